#pragma once

#include "PX04Common/Platform/BoardPartOwner.h"
#include "TestAppCommon/ControlBoardJobs.h"
#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"

#include <atomic>
#include <cstdint>
#include <functional>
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
// The switch-over runs on a board job worker (the gadget's script takes
// seconds, and a hung one must not stop the station), driven to what the
// page wants now: showing asks for the gadget, hiding for its removal, and
// a wish a later move made pointless is dropped, not run (an enable and a
// removal that never ran cancel out). Hiding ends what the showing started:
// an enable still waiting for the multiplexer leaves the line without
// taking it, one running is ended (its command killed) before the removal
// runs; an enable that has taken the multiplexer honours the stop before
// each change it makes (the switch, the script), so the removal puts back
// only what was changed. The streams wait for the gadget, starting when it is there if the
// page still wants them. The multiplexer is shared with the USB-B and
// storage tests: the enable takes its owner (waiting its turn) and the page
// holds it while shown, the gadget streaming through it; the removal and
// the switch back run still holding it, then let it go. The removal is
// bounded by its own deadline (kGadgetRemovalDeadlineMs) whether the page
// is hidden or goes with the quit, so the next taker waits at most that;
// the multiplexer goes back to internal whatever the script did. The
// optional label "gadgetStatusLabel" says where the gadget is:
// "LABEL_WAITING" (Testing look) while another holds the multiplexer,
// "LABEL_CONNECTING" while the gadget is made, then "LABEL_READY", or
// "LABEL_FAILED" in the Failed look (logged) when the script failed; the
// page then streams what it can without it. Message thread only.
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
    // How long the removal may hold up the next taker of the multiplexer
    // or the page's end (the quit): its script's own deadline.
    static constexpr unsigned kRemovalMs = kGadgetRemovalDeadlineMs;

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
    // What the enable is doing, for the label.
    enum Phase
    {
        kQueued,  // posted, not started
        kWaiting, // waits for the multiplexer
        kMaking   // has it: makes the gadget
    };

    // What the worker's jobs share: the multiplexer's hold and what the
    // page changed through it, touched by the jobs only (one at a time);
    // the enable's phase and whether the jobs hold the multiplexer, read by
    // the page.
    struct Port
    {
        PX04::BoardPartOwner::Hold mux;
        // The multiplexer was switched for the gadget.
        bool switched = false;
        // The gadget's script was run (and may have made part of it).
        bool changed = false;
        // The script made the gadget, and nothing removed it since.
        bool made = false;
        std::atomic<int> phase { kQueued };
        std::atomic<bool> holding { false };
    };

    std::function<bool (const RCPtr<LCommandStop>&)> EnableJob() const;
    PX04::BoardJobWorker::Work RemovalJob() const;
    void OnGadgetMade (bool made);
    void ShowGadget (const char* id, const char* fallback, int result);
    void ShowPhase (int phase);

    const std::shared_ptr<Port> mPort = std::make_shared<Port>();
    ControlBoardJobs mJobs { *this, "USB audio gadget" };
    RCPtr<LTestStatusMultiLookLabel> mGadgetLabel;
    bool mStartWanted = false;
    bool mShown = false;
    // The enable's phase the label shows.
    int mShownPhase = kQueued;
};

} // namespace KZ
