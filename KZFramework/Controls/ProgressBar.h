#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

class LLabel;
class LPanel;

// Shows how far a job has come: the part "activeOverlay" as wide as the
// value, the percentage in "percentCompleteLabel" and, once estimating, the
// time left in "timeRemainingLabel", worded from the framework strings.
// The value's range is 0 to 100. Skin class "Framework.ProgressBar".
// Message thread only.
class LProgressBar : public LControl
{
public:
    typedef LNotificationHandler<LProgressBar> ProgressBarHandler;
    static constexpr const char* kClassName = "Framework.ProgressBar";

    LProgressBar (const RCPtr<LControl>& parent, const StringT& name);
    ~LProgressBar() override;

    // Shows the time label with the count worded; a negative count shows 0.
    virtual void SetTimeRemaining (int seconds);
    // On: the estimate restarts from now and the current value.
    virtual void EnableTimeRemaining (bool on);

    void OnValueChanged() override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    bool IsEstimating() const { return estimating; }
    const RCPtr<LPanel>& GetActiveOverlay() const { return activeOverlay; }
    const RCPtr<LLabel>& GetTimeLabel() const { return timeLabel; }
    const RCPtr<LLabel>& GetPercentLabel() const { return percentLabel; }

private:
    enum TextIndex { kHour, kHours, kMinute, kMinutes, kSecond, kSeconds, kRemaining, kTextCount };

    RCPtr<ProgressBarHandler> handler;
    RCPtr<LPanel> activeOverlay;
    RCPtr<LLabel> timeLabel;
    RCPtr<LLabel> percentLabel;
    StringT texts[kTextCount];
    double startTime = 0.0;
    double startValue = 0.0;
    double lastTime = 0.0;
    double lastValue = 0.0;
    bool estimating = false;
};

} // namespace KZ
