/*
 * Keeps a panel of labels current with processor load, clock rates, temperatures and the number of
 * pointers down. ProcessIdle drives two independent timers from one counter reading: one for the
 * touch count, one for the measured values. UpdateValues and UpdateActiveTouches collect the
 * figures, and ShowValue writes either the figure or the panel's failure text. mLoadSampler holds
 * state between updates, so Initialize primes it before the first tick.
 */
#include "PX04Common/SystemStatusPanel.h"

#include "Application/ApplicationPlatform.h"
#include "ControlBase/RootWindow.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
// True on the first call for a timer, then once the interval has passed. The unsigned difference
// holds across a wrap: last 4294967290 and now 10 give 16.
bool Due (bool done, std::uint32_t last, std::uint32_t now, std::uint32_t interval)
{
    return ! done || static_cast<std::uint32_t> (now - last) >= interval;
}
} // namespace

LSystemStatusPanel::LSystemStatusPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LSystemStatusPanel::~LSystemStatusPanel() { mStatusPanelHandler = nullptr; }

// Labels become null here, so the update methods test each one before writing to it.
KZRESULT LSystemStatusPanel::RemoveContainedReferences()
{
    for (RCPtr<LLabel>& label : mCpuLabels)
        label = nullptr;
    for (RCPtr<LLabel>& label : mTemperatureLabels)
        label = nullptr;
    mMemoryClockLabel = mGpuClockLabel = mActiveTouchesLabel = nullptr;
    return LPanel::RemoveContainedReferences();
}

KZRESULT LSystemStatusPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    mStatusPanelHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    // The core number is part of the child's name: core 0 needs "cpu0InfoLabel", and so on up to
    // kCoreCount - 1.
    for (unsigned core = 0; core < kCoreCount; ++core)
        mCpuLabels[core] = KZ_FIND_REQUIRED_CHILD (LLabel, *this, StringT::Format ("cpu%uInfoLabel", core));
    mMemoryClockLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "memoryClockLabel");
    mGpuClockLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "gpuClockLabel");
    // Index 0 holds the label of zone 1; UpdateValues relies on this offset when it asks for zone
    // i + 1.
    mTemperatureLabels[0] = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "tempThermalZone1Label");
    mTemperatureLabels[1] = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "tempThermalZone2Label");
    mActiveTouchesLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "activeTouchesLabel");
    // The first load shown covers the time since now.
    mLoadSampler.Update();
    RegisterForIdle();
    return 0;
}

void LSystemStatusPanel::ProcessIdle()
{
    // Read once, so both timers judge the same moment.
    const std::uint32_t now = GetApplicationPlatform().getMillisecondCounter();
    if (Due (mTouchesRefreshed, mLastTouchRefresh, now, kTouchIntervalMs))
    {
        mTouchesRefreshed = true;
        mLastTouchRefresh = now;
        UpdateActiveTouches();
    }
    if (Due (mValuesRefreshed, mLastValueRefresh, now, kValueIntervalMs))
    {
        mValuesRefreshed = true;
        mLastValueRefresh = now;
        UpdateValues();
    }
}

void LSystemStatusPanel::UpdateValues()
{
    // Sampled once before the loop, so the loads of the cores come from the same update.
    mLoadSampler.Update();
    for (unsigned core = 0; core < kCoreCount; ++core)
    {
        if (mCpuLabels[core] == nullptr)
            continue;
        double kHz = 0;
        PX04::CpuTimes delta;
        // A core with no time accounted (offline) has no load to show.
        const bool read = mLoadSampler.GetCpuFrequency (static_cast<int> (core), kHz)
                          && mLoadSampler.GetCoreTimes (core, delta) && delta.total > 0;
        // The frequency arrives in kHz, so 1200000 prints as "1.2 GHz". The load is computed only
        // when read is true, that is with a total above zero.
        ShowValue (*mCpuLabels[core], ! read,
                   read ? StringT::Format ("%1.1f GHz %3u%%", kHz / 1000000.0, PX04::CpuLoadPercent (delta))
                        : StringT());
    }
    double hz = 0;
    bool read = mLoadSampler.GetDdrFrequency (hz);
    // These rates are in Hz: 924000000 prints as "924.000 MHz" here, while the GPU rate below has
    // no decimals.
    if (mMemoryClockLabel != nullptr)
        ShowValue (*mMemoryClockLabel, ! read, read ? StringT::Format ("%.3f MHz", hz / 1000000.0) : StringT());
    read = mLoadSampler.GetGpuFrequency (hz);
    if (mGpuClockLabel != nullptr)
        ShowValue (*mGpuClockLabel, ! read, read ? StringT::Format ("%.0f MHz", hz / 1000000.0) : StringT());
    // Each zone is read and judged by itself, so one failing sensor does not blank the other.
    for (int i = 0; i < 2; ++i)
    {
        double celsius = 0;
        read = PX04::GetTemperature (i + 1, celsius);
        if (mTemperatureLabels[i] != nullptr)
            ShowValue (*mTemperatureLabels[i], ! read, read ? StringT::Format ("%.1f C", celsius) : StringT());
    }
}

void LSystemStatusPanel::UpdateActiveTouches()
{
    if (mActiveTouchesLabel == nullptr)
        return;
    const RCPtr<LControl> top = GetTopControl();
    const RCPtr<LRootWindow> root = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>();
    // Without a root window there is nothing to count, so the label gets the failure text instead
    // of a misleading 0.
    if (root == nullptr)
    {
        KZ_ASSERT (false);
        ShowValue (*mActiveTouchesLabel, true, StringT());
        return;
    }
    // Checked every few milliseconds; the label changes only with the count.
    const int down = root->CountPointersDown (1);
    if (down == mShownTouches)
        return;
    // Remembers the count just shown, which the comparison above uses to skip rewriting the label.
    mShownTouches = down;
    ShowValue (*mActiveTouchesLabel, false, StringT::Format ("%d", down));
}

void LSystemStatusPanel::ShowValue (LLabel& label, bool failed, const StringT& value)
{
    // The failure text comes from the panel's strings, not the label's; value is ignored then, so
    // callers pass an empty one.
    ShowLabelValue (label, failed ? GetString ("VALUE_FAILED_TO_READ") : value);
}

void LSystemStatusPanel::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LPanel::OnConditionsChanged (param);
    if (param == nullptr)
        return;
    const bool showing = (param->newConditions & LConditionsParam::kShowing) != 0;
    const bool wasShowing = (param->oldConditions & LConditionsParam::kShowing) != 0;
    // Only a flip of the showing bit changes the registration. The refresh times are kept while
    // hidden, so after a pause longer than both intervals the first tick refreshes everything.
    if (showing && ! wasShowing)
        RegisterForIdle();
    else if (! showing && wasShowing)
        UnregisterForIdle();
}

NotificationHandlerResultCode LSystemStatusPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                  const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LPanel> (*this, mStatusPanelHandler, sender, notification);
}

KZRESULT LSystemStatusPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // Names the same table as OnNotification; Initialize creates it and the destructor releases
    // it.
    return UnregisterAtLevel<LPanel> (*this, mStatusPanelHandler, sender, name);
}

} // namespace KZ
