#pragma once

#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"
#include "PX04Common/Platform/SystemStatus.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// The board's state at a glance, for any page's skin: each CPU core's clock
// and load, the memory and GPU clocks, two thermal zones and the number of
// pointers pressed on the screen. The count is refreshed at every idle tick
// (at most every 5 ms), the files twice a second; a value that cannot be
// read shows the panel's "VALUE_FAILED_TO_READ" text and is tried again at
// the next refresh. Message thread only.
class LSystemStatusPanel : public LPanel
{
public:
    typedef LNotificationHandler<LSystemStatusPanel> StatusPanelHandler;

    static constexpr unsigned kCoreCount = PX04::CpuLoadSampler::kCoreCount;
    static constexpr std::uint32_t kTouchIntervalMs = 5;
    static constexpr std::uint32_t kValueIntervalMs = 500;

    LSystemStatusPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LSystemStatusPanel() override;

    KZRESULT Initialize() override;
    void ProcessIdle() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    void UpdateValues();
    void UpdateActiveTouches();
    // The label's "LABEL" format with the value, or with the panel's
    // failure text when failed.
    void ShowValue (LLabel& label, bool failed, const StringT& value);

private:
    RCPtr<StatusPanelHandler> mStatusPanelHandler;
    RCPtr<LLabel> mCpuLabels[kCoreCount];
    RCPtr<LLabel> mMemoryClockLabel, mGpuClockLabel, mActiveTouchesLabel;
    RCPtr<LLabel> mTemperatureLabels[2];
    // Unsigned 32-bit differences of the millisecond counter, so its wrap
    // is an ordinary step; the first tick refreshes both.
    std::uint32_t mLastValueRefresh = 0;
    std::uint32_t mLastTouchRefresh = 0;
    bool mValuesRefreshed = false;
    bool mTouchesRefreshed = false;
    int mShownTouches = -1;   // the count the label shows; -1 before the first
    PX04::CpuLoadSampler mLoadSampler;
};

} // namespace KZ
