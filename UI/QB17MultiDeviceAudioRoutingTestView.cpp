#include "QB17MultiDeviceAudioRoutingTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardIO.h"
#include "PX04Common/Platform/UsbServices.h"
#include "TestAppCommon/ApplicationSettings.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <cerrno>
#include <cstdlib>

namespace KZ
{

namespace
{
std::uint16_t ReadId (IIniFileManager& manager, IniFileHandle handle, const char* key, std::uint16_t fallback)
{
    if (manager.KeyExists (handle, StringT (key)) <= 0)
        return fallback;
    std::int32_t number = 0;
    long value = -1;
    if (manager.GetInt (handle, StringT (key), -1, number) >= 0 && number > 0)
        value = number;
    else
    {
        StringT text;
        if (manager.GetString (handle, StringT (key), StringT(), text) >= 0 && ! text.IsEmpty())
        {
            char* end = nullptr;
            errno = 0;
            const long parsed = std::strtol (text.GetCString(), &end, 0);
            if (errno == 0 && end != nullptr && *end == '\0')
                value = parsed;
        }
    }
    if (value <= 0 || value > 0xFFFF)
    {
        gDebugTracer.LogLine (1, "Setting %s is no USB id; using 0x%04x", key, static_cast<unsigned> (fallback));
        return fallback;
    }
    return static_cast<std::uint16_t> (value);
}
} // namespace

LQB17MultiDeviceAudioRoutingTestView::LQB17MultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent,
                                                                            const StringT& name)
    : LMultiDeviceAudioRoutingTestView (parent, name)
{
}

// The port must not stay a sound card, nor the multiplexer external, after
// the page: the enable under way is ended, the removal runs in its bound.
LQB17MultiDeviceAudioRoutingTestView::~LQB17MultiDeviceAudioRoutingTestView()
{
    mJobs.Cancel();
    mJobs.StopAfterPutBack (RemovalJob(), kRemovalMs);
}

KZRESULT LQB17MultiDeviceAudioRoutingTestView::Initialize()
{
    const KZRESULT result = LMultiDeviceAudioRoutingTestView::Initialize();
    if (result >= 0)
        mGadgetLabel = FindChildAs<LTestStatusMultiLookLabel> (*this, "gadgetStatusLabel");
    return result;
}

KZRESULT LQB17MultiDeviceAudioRoutingTestView::RemoveContainedReferences()
{
    mGadgetLabel = nullptr;
    return LMultiDeviceAudioRoutingTestView::RemoveContainedReferences();
}

void LQB17MultiDeviceAudioRoutingTestView::ReadGadgetIds (std::uint16_t& vendorId, std::uint16_t& productId)
{
    vendorId = kDefaultVendorId;
    productId = kDefaultProductId;
    IApplicationSettings* settings = GetApplicationSettings();
    if (settings == nullptr)
        return;
    IIniFileManager* manager = settings->GetIniFileManager();
    const IniFileHandle handle = settings->GetSettingsFileHandle (0);
    if (manager == nullptr || handle == nullptr)
        return;
    vendorId = ReadId (*manager, handle, kVendorIdSetting, kDefaultVendorId);
    productId = ReadId (*manager, handle, kProductIdSetting, kDefaultProductId);
}

void LQB17MultiDeviceAudioRoutingTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    const bool was = param != nullptr && (param->oldConditions & LConditionsParam::kShowing) != 0;
    const bool is = param != nullptr && (param->newConditions & LConditionsParam::kShowing) != 0;
    if (is && ! was)
    {
        mShown = true;
        // A removal not started yet is pointless now: the gadget it would
        // remove is wanted again.
        mJobs.Cancel();
        mPort->phase = kQueued;
        const bool posted = mJobs.PostWithResult (EnableJob(), [this] (bool made) { OnGadgetMade (made); });
        if (posted)
        {
            // Said at once as it will be: the multiplexer is another's now,
            // or it is the page's (still, or free) and the gadget is made.
            mShownPhase = mPort->holding.load() || PX04::UsbMuxOwner().IsFree() ? kMaking : kWaiting;
            ShowPhase (mShownPhase);
        }
        else
            OnGadgetMade (false);
        // A start the focus asks for now waits for the gadget.
        LMultiDeviceAudioRoutingTestView::OnConditionsChanged (param);
    }
    else if (was && ! is)
    {
        mShown = false;
        LMultiDeviceAudioRoutingTestView::OnConditionsChanged (param);
        // The focus may stay inside a hidden page: the gadget's sound card
        // must not go away under a running stream.
        Stop();
        // An enable still waiting for the multiplexer leaves the line, one
        // running is ended; then the removal puts back what it changed.
        mJobs.Cancel();
        mJobs.PostPutBack (RemovalJob(), kRemovalMs);
    }
    else
        LMultiDeviceAudioRoutingTestView::OnConditionsChanged (param);
}

std::function<bool (const RCPtr<LCommandStop>&)> LQB17MultiDeviceAudioRoutingTestView::EnableJob() const
{
    std::uint16_t vendorId = 0, productId = 0;
    ReadGadgetIds (vendorId, productId);
    const std::shared_ptr<Port> port = mPort;
    return [vendorId, productId, port] (const RCPtr<LCommandStop>& stop) {
        // The page may go between any two steps: a stop is honoured before
        // each change, and the removal puts back only what was changed.
        const auto stopped = [&stop] { return stop != nullptr && stop->IsStopped(); };
        if (! port->mux.IsHeld())
        {
            PX04::BoardPartOwner& owner = PX04::UsbMuxOwner();
            port->mux = owner.Take ({ "the Audio routing page", "Audio routing" }, stop,
                                    [port, &owner] (const PX04::BoardPartTaker& holder) {
                                        gDebugTracer.LogLine (-1, "USB audio gadget: %s", owner.WaitingLine (holder).c_str());
                                        port->phase = kWaiting;
                                    });
            if (! port->mux.IsHeld())
                return false;
            port->holding = true;
        }
        if (stopped())
            return false;
        port->phase = kMaking;
        // Kept from a showing whose removal was dropped: nothing to do.
        if (port->made)
            return true;
        port->switched = true;
        PX04::SetUsbMuxState (port->mux, 1);
        if (stopped())
            return false;
        port->changed = true;
        port->made = PX04::EnableUac2Gadget (StringT (kManufacturer), StringT (kProduct), vendorId, productId,
                                             kSampleSize, kCaptureChannels, kPlaybackChannels, kSampleRate, stop);
        return port->made;
    };
}

// A job the worker's stop cannot drop; the multiplexer goes back to
// internal (a file write) whatever the script did.
PX04::BoardJobWorker::Work LQB17MultiDeviceAudioRoutingTestView::RemovalJob() const
{
    const std::shared_ptr<Port> port = mPort;
    return [port] (const RCPtr<LCommandStop>& stop) {
        if (! port->mux.IsHeld())
            return; // no enable took it: nothing was changed
        if (port->changed)
        {
            PX04::DisableUac2Gadget (stop);
            port->made = false;
            port->changed = false;
        }
        if (port->switched)
        {
            PX04::SetUsbMuxState (port->mux, 0);
            port->switched = false;
        }
        port->holding = false;
        port->mux.Release();
    };
}

void LQB17MultiDeviceAudioRoutingTestView::ProcessIdle()
{
    LMultiDeviceAudioRoutingTestView::ProcessIdle();
    // The enable has come to wait for the multiplexer, or to have it: said
    // while nothing newer is shown.
    const int phase = mPort->phase.load();
    if (mShown && mJobs.IsBusy() && phase != kQueued && phase != mShownPhase)
    {
        mShownPhase = phase;
        ShowPhase (phase);
    }
    mJobs.Deliver();
}

void LQB17MultiDeviceAudioRoutingTestView::ShowPhase (int phase)
{
    if (phase == kWaiting)
        ShowGadget ("LABEL_WAITING", "waiting...", ITestModule::Testing);
    else
        ShowGadget ("LABEL_CONNECTING", "connecting...", ITestModule::Testing);
}

KZRESULT LQB17MultiDeviceAudioRoutingTestView::Start()
{
    if (mJobs.IsBusy())
    {
        mStartWanted = true;
        return KZ_OK;
    }
    mStartWanted = false;
    return LMultiDeviceAudioRoutingTestView::Start();
}

void LQB17MultiDeviceAudioRoutingTestView::Stop()
{
    mStartWanted = false;
    LMultiDeviceAudioRoutingTestView::Stop();
}

void LQB17MultiDeviceAudioRoutingTestView::OnGadgetMade (bool made)
{
    if (made)
        ShowGadget ("LABEL_READY", "ready", ITestModule::Untested);
    else
    {
        gDebugTracer.LogLine (1, "USB audio gadget not made: the routing page has no gadget card to stream through");
        ShowGadget ("LABEL_FAILED", "failed", ITestModule::Failed);
    }
    // A removal asked for since then goes first.
    if (mStartWanted && ! mJobs.IsBusy())
        Start();
}

void LQB17MultiDeviceAudioRoutingTestView::ShowGadget (const char* id, const char* fallback, int result)
{
    if (mGadgetLabel == nullptr)
        return;
    mGadgetLabel->SetText (GetStringOr (*mGadgetLabel, id, fallback));
    mGadgetLabel->ShowLookForState (result);
}

} // namespace KZ
