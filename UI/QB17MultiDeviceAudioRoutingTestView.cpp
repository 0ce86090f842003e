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
    if (mGadgetWanted)
        mJobs.StopAfterPutBack (PutBackJob(), kRemovalMs);
    else
        mJobs.Stop();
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
        std::uint16_t vendorId = 0, productId = 0;
        ReadGadgetIds (vendorId, productId);
        const std::shared_ptr<Port> port = mPort;
        const bool posted = mJobs.PostWithResult (
            [vendorId, productId, port] (const RCPtr<LCommandStop>& stop) {
                if (! port->mux.IsHeld())
                {
                    port->mux = PX04::UsbMuxOwner().Take (
                        "the Audio routing page", [stop] { return stop->IsStopped(); },
                        [port] (const std::string& holder) {
                            gDebugTracer.LogLine (-1, "USB audio gadget: waiting for the USB mux (held by %s)",
                                                  holder.c_str());
                            port->waiting = true;
                        });
                    port->waiting = false;
                    if (! port->mux.IsHeld())
                        return false;
                }
                PX04::SetUsbMuxState (port->mux, 1);
                return PX04::EnableUac2Gadget (StringT (kManufacturer), StringT (kProduct), vendorId, productId,
                                               kSampleSize, kCaptureChannels, kPlaybackChannels, kSampleRate, stop);
            },
            [this] (bool made) { OnGadgetMade (made); });
        mGadgetWanted = posted;
        mShowsWaiting = false;
        if (posted)
            ShowGadget ("LABEL_CONNECTING", "connecting...", ITestModule::Testing);
        else
            OnGadgetMade (false);
        // A start the focus asks for now waits for the gadget.
        LMultiDeviceAudioRoutingTestView::OnConditionsChanged (param);
    }
    else if (was && ! is)
    {
        LMultiDeviceAudioRoutingTestView::OnConditionsChanged (param);
        // The focus may stay inside a hidden page: the gadget's sound card
        // must not go away under a running stream.
        Stop();
        PutBack();
    }
    else
        LMultiDeviceAudioRoutingTestView::OnConditionsChanged (param);
}

void LQB17MultiDeviceAudioRoutingTestView::PutBack()
{
    if (! mGadgetWanted)
        return;
    mGadgetWanted = false;
    mJobs.PostPutBack (PutBackJob(), kRemovalMs);
}

// A job the worker's stop cannot drop; the multiplexer goes back to
// internal (a file write) whatever the script did.
PX04::BoardJobWorker::Work LQB17MultiDeviceAudioRoutingTestView::PutBackJob() const
{
    const std::shared_ptr<Port> port = mPort;
    return [port] (const RCPtr<LCommandStop>& stop) {
        if (! port->mux.IsHeld())
            return; // the enable never switched it
        PX04::DisableUac2Gadget (stop);
        PX04::SetUsbMuxState (port->mux, 0);
        port->mux.Release();
    };
}

void LQB17MultiDeviceAudioRoutingTestView::ProcessIdle()
{
    LMultiDeviceAudioRoutingTestView::ProcessIdle();
    // The enable waits for another holder of the multiplexer: said while
    // nothing newer is shown.
    const bool waiting = mPort->waiting.load();
    if (waiting != mShowsWaiting && mJobs.IsBusy())
    {
        mShowsWaiting = waiting;
        if (waiting)
            ShowGadget ("LABEL_WAITING", "waiting...", ITestModule::Testing);
        else
            ShowGadget ("LABEL_CONNECTING", "connecting...", ITestModule::Testing);
    }
    mJobs.Deliver();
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
        gDebugTracer.LogLine (1, "USB audio gadget not made: the routing page streams without it");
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
