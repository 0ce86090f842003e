#pragma once

#include "Controls/Panel.h"

namespace KZ
{

// A level display: an overlay bar ("activeOverlay") whose length follows the
// level, an optional peak indicator ("peakLo") travelling towards the
// "peakHi" mark, and a clip light ("clipButton") whose value is its lit
// state. The owner drives it through SetLevels; the meter keeps no clock, so
// peak hold and decay are the owner's business. Its value is the level.
// A skin without the bar or the clip light gets one report and a meter that
// updates what it has. Skin class "Framework.LevelMeter". Message thread only.
class LLevelMeter : public LControl
{
public:
    static constexpr const char* kClassName = "Framework.LevelMeter";
    typedef LNotificationHandler<LLevelMeter> MeterHandler;

    LLevelMeter (const RCPtr<LControl>& parent, const StringT& name);
    ~LLevelMeter() override;

    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    // A value set from outside redraws the bar, hides the peak and applies
    // the clip rule with the stored count.
    void OnValueChanged() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // Level and peak are fractions 0..1 of the meter's length. A clip count
    // other than the stored one lights the clip light; the same count darkens
    // it unless latched. 0.
    virtual KZRESULT SetLevels (std::int32_t clipCount, double level, double peak);
    // SetLevels with the stored clip count.
    virtual KZRESULT SetLevel (double level, double peak);
    // Darkens the clip light; latched, a lit light stays lit until clicked.
    // KZ_E_FAIL (reported) without a clip light.
    virtual KZRESULT SetClipLatched (bool latched);
    virtual bool IsClipLit();
    virtual std::int32_t GetClipCount() { return mClipCount; }
    // Stores the count without any display change.
    virtual void SetClipCount (std::int32_t clipCount) { mClipCount = clipCount; }

    NotificationHandlerResultCode OnClipButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);

    bool IsClipLatched() const { return mClipLatched; }
    int GetOrientation() const { return mOrientation; }
    const RCPtr<LPanel>& GetActiveOverlay() const { return mActiveOverlay; }
    const RCPtr<LPanel>& GetPeakIndicator() const { return mPeakIndicator; }
    const RCPtr<LControl>& GetClipButton() const { return mClipButton; }

private:
    RCPtr<MeterHandler> mMeterHandler;
    std::int32_t mClipCount = 0;
    bool mClipLatched = false;
    PointT<double> mPeakLowPoint;
    PointT<double> mPeakHighPoint;
    RCPtr<LPanel> mPeakIndicator;
    RCPtr<LPanel> mActiveOverlay;
    RCPtr<LControl> mClipButton;
    bool mUpdating = false;
    std::int32_t mOrientation = 0;
    // Set once Initialize has looked for the parts: an update before that
    // only stores the value, which PostInitialize draws.
    bool mPartsLookedUp = false;
};

} // namespace KZ
