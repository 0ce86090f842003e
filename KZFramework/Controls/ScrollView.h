#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// A control whose client area scrolls over a larger extent; the base of
// panels, dialogs and list boxes. It keeps a handler map of its own, asked
// before LControl's, and finds its optional parts "corner", "hBar" and
// "vBar" among its children when it initialises.
class LScrollView : public LControl
{
public:
    typedef LNotificationHandler<LScrollView> ScrollViewHandler;

    LScrollView (const RCPtr<LControl>& parent, const StringT& name);
    ~LScrollView() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    SizeT<double> GetClientExtent() override { return mClientExtent; }
    void OnChildRemoved (const RCPtr<LControl>& child, int index) override;

    // 1 when both values are within 2.220446049250313e-15 of the stored
    // ones; else stores them and sends "NID_CLIENT_EXTENT_CHANGE"; 0.
    KZRESULT SetClientExtent (double width, double height);
    // Mode 0 switches the automatic extent off; otherwise the extent follows
    // the children plus the margins.
    KZRESULT SetAutoClientExtent (int mode, double marginX, double marginY);

    // Called after the bars were updated: 1 vertical, 0 horizontal.
    virtual void OnScrollBarVisibilityChanged (int) {}
    // Recomputes what the bars show; 0.
    virtual KZRESULT UpdateScrollBars();
    // Width of the vertical bar, height of the horizontal one (0 when hidden).
    virtual SizeT<double> GetScrollBarSizes();

    const RCPtr<ScrollViewHandler>& GetScrollViewHandler() const { return mScrollViewHandler; }
    const RCPtr<LControl>& GetCorner() const { return mCorner; }
    const RCPtr<LControl>& GetHorizontalBar() const { return mHBar; }
    const RCPtr<LControl>& GetVerticalBar() const { return mVBar; }

protected:
    void RecomputeAutoExtent();

    RCPtr<ScrollViewHandler> mScrollViewHandler;
    RCPtr<LControl> mCorner;
    RCPtr<LControl> mHBar;
    RCPtr<LControl> mVBar;
    SizeT<double> mClientExtent;
    int mScrollModeX = 0;
    int mScrollModeY = 0;
    double mRowUnitX = 1.0;
    double mRowUnitY = 1.0;
    int mAutoExtentMode = 0;
    double mAutoMarginX = 0.0;
    double mAutoMarginY = 0.0;
};

} // namespace KZ
