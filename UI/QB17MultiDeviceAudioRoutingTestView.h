#pragma once

#include "PX04Common/Platform/BoardPartOwner.h"
#include "TestAppCommon/ControlBoardJobs.h"
#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KZ
{

class LTestStatusMultiLookLabel;

//==============================================================================
// The product's routing page. While it is shown the board's USB device port
// is a USB audio device for a host computer: the multiplexer is switched to
// the external port and the audio gadget created before any stream can
// start; on hiding, the streams stop before the gadget and its sound card
// go away, and the multiplexer is switched back.
//
// The switch-over runs on a board job worker, in the order asked (the
// gadget's script takes seconds, and a hung one must not stop the station):
// the streams wait for the gadget, starting when it is there if the page
// still wants them. The multiplexer is shared with the USB-B and storage
// tests: the enable takes its owner (waiting its turn) and the page holds it
// while shown, the gadget streaming through it; the removal and the switch
// back run still holding it, then let it go. The optional label
// "gadgetStatusLabel" says where the gadget is: "LABEL_WAITING" (Testing
// look) while another holds the multiplexer, "LABEL_CONNECTING" while the
// gadget is made, then "LABEL_READY", or "LABEL_FAILED" in the Failed look
// (logged) when the script failed; the page then streams what it can
// without it. The removal and the switch back are never dropped: a page
// going away ends the enable under way, and the removal gets kRemovalMs
// before it is ended; the multiplexer goes back to internal whatever the
// script did. Message thread only.
class LQB17MultiDeviceAudioRoutingTestView : public LMultiDeviceAudioRoutingTestView
{
public:
    static constexpr const char* kManufacturer = "Tallow";
    static constexpr const char* kProduct = "Tallow Pedalboard";
    static constexpr int kSampleSize = 3;
    static constexpr int kCaptureChannels = 2;
    static constexpr int kPlaybackChannels = 2;
    static constexpr int kSampleRate = 48000;

    // The ids when the settings give none (or none that fits 16 bits).
    static constexpr std::uint16_t kDefaultVendorId = 0x1209;
    static constexpr std::uint16_t kDefaultProductId = 0x4B31;
    static constexpr const char* kVendorIdSetting = "UsbGadgetVendorId";
    static constexpr const char* kProductIdSetting = "UsbGadgetProductId";
    // How long the removal may hold up the page's end (the quit): its
    // script ends in a pause of a second.
    static constexpr unsigned kRemovalMs = 2500;

    LQB17MultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LQB17MultiDeviceAudioRoutingTestView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    void ProcessIdle() override;
    // Streams only once no gadget change is pending; until then the start
    // waits for it.
    KZRESULT Start() override;
    void Stop() override;

    // A gadget change is asked for or under way.
    bool IsGadgetBusy() const { return mJobs.IsBusy(); }

    // The gadget's ids from the application settings file (a number, or a
    // text such as "0x1209").
    static void ReadGadgetIds (std::uint16_t& vendorId, std::uint16_t& productId);

private:
    // What the worker's jobs share: the multiplexer's hold, touched by the
    // jobs only (one at a time), and whether the enable waits for it.
    struct Port
    {
        PX04::BoardPartOwner::Hold mux;
        std::atomic<bool> waiting { false };
    };

    void PutBack();
    PX04::BoardJobWorker::Work PutBackJob() const;
    void OnGadgetMade (bool made);
    void ShowGadget (const char* id, const char* fallback, int result);

    const std::shared_ptr<Port> mPort = std::make_shared<Port>();
    ControlBoardJobs mJobs { *this, "USB audio gadget" };
    RCPtr<LTestStatusMultiLookLabel> mGadgetLabel;
    bool mStartWanted = false;
    // A removal is owed: the enable was posted since the last one.
    bool mGadgetWanted = false;
    // The label says the enable waits for the multiplexer.
    bool mShowsWaiting = false;
};

} // namespace KZ
