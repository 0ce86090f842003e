#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

class LScrollbar;

// A control whose client area scrolls over a larger extent; the base of
// panels, dialogs, list boxes and the text box. The bars are its children
// "hBar" and "vBar" (scroll bars), shown only while the content does not
// fit; an optional child "corner" fills the corner between them and carries
// their thickness. The view keeps the bars and its scroll offset in step
// both ways, scrolls on the wheel and can take its extent from its
// children. Axis 0 is horizontal, axis 1 vertical. Message thread only.
class LScrollView : public LControl
{
public:
    typedef LNotificationHandler<LScrollView> ScrollViewHandler;

    LScrollView (const RCPtr<LControl>& parent, const StringT& name);
    ~LScrollView() override;

    // 1 when both values are within 2.220446049250313e-15 of the stored
    // ones; else stores them, calls OnClientExtentChanged and sends
    // "NID_CLIENT_EXTENT_CHANGE"; 0.
    KZRESULT SetClientExtent (double width, double height);
    // Bit 0: width from the children, bit 1: height; the margins are added.
    // Mode 0 switches the automatic extent off. 0.
    KZRESULT SetAutoClientExtent (std::uint32_t mode, std::int32_t marginX, std::int32_t marginY);
    // 1 with the automatic extent off, else SetClientExtent's result.
    KZRESULT ApplyAutoClientExtent();
    // Shows and hides the bars for the extent and brings their values in
    // step; 1 when already running, else 0.
    virtual KZRESULT UpdateScrollBars();
    // Mode 0 scrolls by pixels, 1 by whole steps of stepSize pixels.
    void SetStepMode (int axis, std::uint32_t mode, std::int32_t stepSize);
    // Lets a left drag scroll the view.
    void SetDragAutoScroll (bool on) { mDragAutoScroll = on ? 1u : 0u; }

    // The corner's size, else the vertical bar's width and the horizontal
    // bar's height as they are now.
    SizeT<double> GetBarThickness();
    // How far the content reaches past the viewport, per axis; never below 0.
    SizeT<double> GetScrollRange();
    // The right and bottom edges of the children, rounded; docked axes skipped.
    SizeT<std::int32_t> GetChildrenExtent();
    bool IsHorizontalBarShowing() const;
    bool IsVerticalBarShowing() const;
    const SizeT<double>& GetContentExtent() const { return mClientExtent; }

    NotificationHandlerResultCode OnScrollBarValueChange (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification);

    // Hooks for derived controls.
    virtual void OnClientExtentChanged (const SizeT<double>& extent);
    virtual void OnViewportChanged() {}
    // 1 when the vertical bar appeared or disappeared, 0 for the horizontal.
    virtual void OnScrollBarVisibilityChanged (int) {}

    KZRESULT BeginRectangleChange() override;
    KZRESULT EndRectangleChange() override;
    void OnScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
    void OnChildRectangleChanged (LControl* child) override;
    KZRESULT GetMaximumSize (SizeT<double>& size) override;
    KZRESULT SetScrollOffset (const PointT<double>& offset) override;
    RectT<double> GetScrollLimits() override;
    // The client area less the showing bars.
    RectT<double> GetLayoutArea() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    void OnWindowAvailable() override;
    KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor) override;
    KZRESULT OnVerticalWheel (const RCPtr<LMouseWheelParam>& param) override;
    KZRESULT OnHorizontalWheel (const RCPtr<LMouseWheelParam>& param) override;
    KZRESULT Initialize() override;
    KZRESULT ApplyCreateParams() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    // What an offscreen surface must hold: the content as far as the
    // children reach, at least one pixel.
    SizeT<double> GetClientExtent() override;
    void OnChildRemoved (const RCPtr<LControl>& child, int index) override;

    const RCPtr<ScrollViewHandler>& GetScrollViewHandler() const { return mScrollViewHandler; }
    const RCPtr<LControl>& GetCorner() const { return mCorner; }
    const RCPtr<LScrollbar>& GetHorizontalBar() const { return mHBar; }
    const RCPtr<LScrollbar>& GetVerticalBar() const { return mVBar; }

protected:
    KZRESULT BindScrollBars();
    void ShowScrollBar (int axis, bool show);
    void SyncScrollBars();
    void SyncScrollBar (int axis);
    // The bar's value for the offset, with its own notification held back.
    void MoveBarToOffset (int axis, double offset);

    RCPtr<ScrollViewHandler> mScrollViewHandler;
    bool mUpdatingBars = false;
    bool mSettingOffset = false;
    bool mRectangleChanging = false;
    RCPtr<LScrollbar> mHBar;
    RCPtr<LScrollbar> mVBar;
    RCPtr<LControl> mCorner;
    SizeT<double> mClientExtent;
    // Width of the vertical bar, height of the horizontal bar.
    SizeT<double> mBarThickness;
    std::uint32_t mStepMode[2] = { 0, 0 };
    std::int32_t mStepSize[2] = { 0, 0 };
    std::uint32_t mAutoExtentMode = 0;
    std::int32_t mAutoMarginX = 0;
    std::int32_t mAutoMarginY = 0;
    std::uint32_t mDragAutoScroll = 0;
};

} // namespace KZ
