// The product's routing page with the USB audio gadget: the multiplexer and
// the gadget script around the streams, in order.

#include "RoutingViewsFixture.h"

#include "SettingsFixture.h"

#include "ConditionWait.h"

#include "Utilities/Threading/Thread.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{
constexpr const char* kMux = "/sys/devices/platform/usb-mux/state";

std::string Trimmed (std::string text)
{
    while (! text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The gadget label's texts.
std::string LabelStrings()
{
    std::string table = std::string ("<S><StringTable ID=\"") + kGadgetViewClass + "|gadgetStatusLabel\">";
    for (const auto& entry : { std::make_pair ("LABEL", "USB: off"), std::make_pair ("LABEL_WAITING", "USB: waiting"),
                               std::make_pair ("LABEL_CONNECTING", "USB: connecting"),
                               std::make_pair ("LABEL_READY", "USB: ready"), std::make_pair ("LABEL_FAILED", "USB: failed") })
        table += std::string ("<String ID=\"") + entry.first + "\"><Locale LCID=\"9\">" + entry.second
                 + "</Locale></String>";
    return table + "</StringTable></S>";
}

// The page as the tab control holds it: the only control of its holder that
// can take the focus, so the focus cannot move to a sibling when the page
// is hidden. What happened, in order: the shell's gadget scripts, each with
// the multiplexer and the product card as they were when it ran. With a
// label, the page says where the gadget is.
struct GadgetPage : RoutingPage
{
    explicit GadgetPage (bool withLabel = false)
        : RoutingPage (Elsewhere()
                           + Placed ("Framework.Panel", "holder", "LL", 0, 0, 300, 160, "TabStop=\"2\"",
                                     RoutingView (kGadgetViewClass, "7", "8", "", "IsVisible=\"false\"", false,
                                                  withLabel ? Placed (LRoutingResultLabel::kClassName,
                                                                      "gadgetStatusLabel", "L14", 0, 140, 200, 20)
                                                            : std::string())),
                       300, 200, LabelStrings())
    {
        // The last case's page put the multiplexer back as it went, within
        // its bound; a board still held by it is not this case's to judge.
        EXPECT_TRUE (ComesTrue ([] { return ! PX04::UsbMuxOwner().IsHeld(); }))
            << "the multiplexer is still held by " << PX04::UsbMuxOwner().GetHolder();
        const std::shared_ptr<ThreadGate> held = gate;
        const std::shared_ptr<std::atomic<int>> status = exitStatus;
        Sim::SimulatedBoard::Get().AddTool ("sh", [this, held, status] (const std::vector<std::string>& argv, std::string&) {
            const std::string& script = argv.size() == 3 ? argv[2] : std::string();
            const std::string what = script.find ("idVendor") != std::string::npos ? "enable"
                                     : script.find ("rmdir") != std::string::npos  ? "disable"
                                                                                    : "other";
            // Recorded as the script starts; the page reads them only once
            // the worker has told it the script ended.
            events.push_back (what + " mux=" + Trimmed (BoardFile (kMux)) + " card="
                              + std::to_string (Sim::AlsaCounter ("QB17", "open")));
            scripts.push_back (script);
            held->Pass();
            return status->load();
        });
    }
    // The page goes (and removes its gadget) while the recorder still exists.
    ~GadgetPage()
    {
        CapturedStderrOf ([&] { root->SetRootControl (nullptr); });
        Sim::SimulatedBoard::Get().RemoveTool ("sh");
    }
    RCPtr<LQB17MultiDeviceAudioRoutingTestView> View() { return Get<LQB17MultiDeviceAudioRoutingTestView> ("holder/view"); }
    LWatchedRoutingEngine& Engine() { return static_cast<LWatchedRoutingEngine&> (*View()->GetEngine()); }
    // Shown or hidden, with the gadget's change made.
    std::string Show (bool shown)
    {
        return CapturedStderrOf ([&] {
            View()->SetVisible (shown);
            Settle();
        });
    }
    // Idle ticks until no gadget change is pending (the bound only catches
    // a hang).
    void Settle()
    {
        EXPECT_TRUE (ComesTrue ([&] {
            Idle();
            return ! View()->IsGadgetBusy();
        })) << "the gadget's scripts never ended";
    }
    void Idle() { root->Distribute (LNotification::Create ("NID_IDLE")); }
    std::string Label() { return Get ("holder/view/gadgetStatusLabel")->GetText().GetCString(); }
    int LabelLook() { return Get ("holder/view/gadgetStatusLabel")->GetActiveLookIndex(); }

    // The scripts wait at the gate while it is closed, and exit with the status.
    const std::shared_ptr<ThreadGate> gate = std::make_shared<ThreadGate>();
    const std::shared_ptr<std::atomic<int>> exitStatus = std::make_shared<std::atomic<int>> (0);

    std::vector<std::string> events;
    std::vector<std::string> scripts;
};
} // namespace

TEST (GadgetRoutingPage, ShowingSwitchesToTheExternalPortAndCreatesTheGadgetBeforeAnyStream)
{
    GadgetPage page;
    ASSERT_EQ ("", page.thrown);
    ASSERT_NE (nullptr, page.View().Get());
    EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
    EXPECT_TRUE (page.events.empty()) << "nothing while hidden";

    EXPECT_FALSE (page.Engine().IsPrepared());

    page.Show (true);
    EXPECT_EQ ("external", Trimmed (page.BoardFile (kMux)));
    ASSERT_EQ ((std::vector<std::string> { "enable mux=external card=0" }), page.events);
    EXPECT_NE (std::string::npos, page.scripts[0].find ("echo 0x1209 > idVendor && echo 0x4b31 > idProduct"))
        << "the built-in ids: " << page.scripts[0];
    EXPECT_NE (std::string::npos, page.scripts[0].find ("'Tallow Pedalboard'")) << page.scripts[0];
    EXPECT_NE (std::string::npos, page.scripts[0].find ("echo 48000  > functions/uac2_px04.otg0/srate"));
    EXPECT_NE (std::string::npos, page.scripts[0].find ("echo 3  > functions/uac2_px04.otg0/c_ssize"));
    EXPECT_NE (std::string::npos, page.scripts[0].find ("echo 3  > functions/uac2_px04.otg0/p_chmask"));

    page.FocusOn ("holder/view");
    EXPECT_TRUE (page.Engine().IsPrepared());
    EXPECT_EQ (3, Sim::AlsaCounter ("QB17", "open"));
    EXPECT_EQ (3, Sim::AlsaCounter ("UAC2Gadget", "open"));
}

TEST (GadgetRoutingPage, TheGadgetIdsComeFromTheSettings)
{
    // A number, or a text in C notation; anything that is no 16-bit id keeps
    // the built-in one.
    struct Case
    {
        int vendorNumber;
        const char* productText;
        const char* expected;
    };
    const Case cases[] = {
        { 4660, "0xab", "echo 0x1234 > idVendor && echo 0x00ab > idProduct" },
        { 65535, "513", "echo 0xffff > idVendor && echo 0x0201 > idProduct" },
        { 70000, "pedal", "echo 0x1209 > idVendor && echo 0x4b31 > idProduct" },
        { -5, "0x10000", "echo 0x1209 > idVendor && echo 0x4b31 > idProduct" },
    };
    for (const Case& c : cases)
    {
        TestApplicationSettings settings;
        settings.GetIniFileManager()->SetInt (settings.GetSettingsFileHandle (0), StringT ("UsbGadgetVendorId"),
                                              c.vendorNumber);
        settings.Preset ("UsbGadgetProductId", c.productText);
        SetApplicationSettings (&settings);
        {
            GadgetPage page;
            page.Show (true);
            ASSERT_EQ (1u, page.scripts.size());
            EXPECT_NE (std::string::npos, page.scripts[0].find (c.expected)) << c.expected << "\n" << page.scripts[0];
        }
        SetApplicationSettings (nullptr);
    }
}

TEST (GadgetRoutingPage, HidingStopsTheStreamsThenRemovesTheGadgetThenSwitchesBack)
{
    GadgetPage page;
    page.Show (true);
    page.FocusOn ("holder/view/inside");
    ASSERT_TRUE (page.Engine().IsPrepared());
    ASSERT_EQ (3, Sim::AlsaCounter ("QB17", "open"));

    // Hidden while the focus stays inside: the streams must still stop
    // before the gadget's card goes.
    page.Show (false);
    EXPECT_EQ ((std::vector<std::string> { "enable mux=external card=0", "disable mux=external card=0" }),
               page.events);
    EXPECT_FALSE (page.Engine().IsPrepared());
    EXPECT_EQ (0, Sim::AlsaCounter ("UAC2Gadget", "open"));
    EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
}

TEST (GadgetRoutingPage, HiddenWithTheFocusLeftInsideItStillStopsBeforeTheGadgetGoes)
{
    // Hiding the whole window's control moves no focus: the page stops
    // showing while the focus stays in it.
    GadgetPage page;
    page.Show (true);
    page.FocusOn ("holder/view/inside");
    ASSERT_TRUE (page.Engine().IsPrepared());
    CapturedStderrOf ([&] {
        page.root->GetRootControl()->SetVisible (false);
        page.Settle();
    });
    ASSERT_TRUE (page.Get ("holder/view/inside")->HasOrContainsFocus()) << "the focus stayed";
    EXPECT_EQ ((std::vector<std::string> { "enable mux=external card=0", "disable mux=external card=0" }),
               page.events);
    EXPECT_FALSE (page.Engine().IsPrepared());
    EXPECT_EQ (0, Sim::AlsaCounter ("UAC2Gadget", "open"));
    EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
}

TEST (GadgetRoutingPage, HidingAfterTheFocusLeftAlsoRemovesTheGadget)
{
    GadgetPage page;
    page.Show (true);
    page.FocusOn ("holder/view");
    page.FocusOn ("elsewhere");
    ASSERT_FALSE (page.Engine().IsPrepared());
    page.Show (false);
    EXPECT_EQ ((std::vector<std::string> { "enable mux=external card=0", "disable mux=external card=0" }),
               page.events);
    EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
}

TEST (GadgetRoutingPage, FocusAndHoverChangesWhileShownTouchNeitherMuxNorGadget)
{
    GadgetPage page;
    page.Show (true);
    page.WriteBoardFile (kMux, "untouched");
    page.FocusOn ("holder/view");
    page.FocusOn ("holder/view/inside");
    CapturedStderrOf ([&] { page.Move (20, 10); });
    CapturedStderrOf ([&] { page.Move (100, 100); });
    page.FocusOn ("elsewhere");
    EXPECT_EQ (1u, page.events.size());
    EXPECT_EQ ("untouched", page.BoardFile (kMux));
}

// The gadget's script hangs: showing the page returns at once and says the
// gadget is being made; a focus that asks for the streams waits for it while
// idle ticks go on. Hiding and showing again meanwhile: the removal the
// hiding asked for never runs (the showing made it pointless). When the
// scripts end, the last showing's gadget is there and the streams start,
// once.
TEST (GadgetRoutingPage, AHungScriptHoldsUpNothingAndTheStreamsWaitForTheGadget)
{
    GadgetPage page (true);
    ASSERT_EQ ("", page.thrown);
    ASSERT_EQ ("USB: off", page.Label());
    page.gate->Close();
    CapturedStderrOf ([&] { page.View()->SetVisible (true); });
    EXPECT_TRUE (page.View()->IsGadgetBusy());
    EXPECT_EQ ("USB: connecting", page.Label());
    EXPECT_EQ (ITestModule::Testing, page.LabelLook());
    page.FocusOn ("holder/view");
    ASSERT_TRUE (ComesTrue ([&] {
        page.Idle();
        return page.gate->IsHolding();
    }));
    for (int tick = 0; tick < 20; ++tick)
        page.Idle();
    EXPECT_FALSE (page.Engine().IsPrepared()) << "no stream before the gadget";
    EXPECT_EQ ("USB: connecting", page.Label());

    CapturedStderrOf ([&] {
        page.View()->SetVisible (false);
        page.View()->SetVisible (true);
        page.Get ("holder/view")->SetFocus (true);
    });
    EXPECT_FALSE (page.Engine().IsPrepared());
    page.gate->Open();
    page.Settle();
    EXPECT_EQ ((std::vector<std::string> { "enable mux=external card=0", "enable mux=external card=0" }), page.events);
    EXPECT_EQ ("USB: ready", page.Label());
    EXPECT_EQ (ITestModule::Untested, page.LabelLook());
    EXPECT_TRUE (page.Engine().IsPrepared());
    EXPECT_EQ (3, Sim::AlsaCounter ("UAC2Gadget", "open")) << "the streams started once";
    EXPECT_EQ ("external", Trimmed (page.BoardFile (kMux)));
}

// A gadget script that fails: the page says so in the Failed look and logs
// it. A board without its gadget has no gadget card: the engine cannot
// prepare it and the page streams nothing, at once, without waiting.
TEST (GadgetRoutingPage, AFailedScriptShowsAsFailedAndNothingWaitsForTheGadget)
{
    GadgetPage page (true);
    *page.exitStatus = 1;
    Sim::SetAlsaFault ("UAC2Gadget", "unplug", 1);
    const std::string log = page.Show (true);
    EXPECT_EQ ("USB: failed", page.Label());
    EXPECT_EQ (ITestModule::Failed, page.LabelLook());
    EXPECT_NE (std::string::npos, log.find ("USB audio gadget not made: the routing page has no gadget card")) << log;
    page.FocusOn ("holder/view");
    EXPECT_FALSE (page.Engine().IsPrepared());
    EXPECT_FALSE (page.View()->IsGadgetBusy());
    Sim::SetAlsaFault ("UAC2Gadget", "unplug", 0);
}

// The multiplexer is another's (a USB-B test switched it): showing the page
// switches nothing and makes no gadget until it is given back, the label
// saying the page waits; then the page takes it, in turn, and goes on.
TEST (GadgetRoutingPage, TheEnableWaitsForTheMultiplexerAnotherHolds)
{
    GadgetPage page (true);
    PX04::BoardPartOwner::Hold other = PX04::UsbMuxOwner().Take ("the USB-B test");
    page.WriteBoardFile (kMux, "external");
    const std::string log = CapturedStderrOf ([&] {
        page.View()->SetVisible (true);
        // Said at once, before the worker has asked: never "connecting"
        // first.
        EXPECT_EQ ("USB: waiting", page.Label());
        EXPECT_TRUE (ComesTrue ([&] {
            page.Idle();
            return PX04::UsbMuxOwner().GetWaiters() == 1;
        }));
        EXPECT_EQ ("USB: waiting", page.Label());
        EXPECT_EQ (ITestModule::Testing, page.LabelLook());
        // The other holder switches it back as it lets go: nobody else wrote.
        page.WriteBoardFile (kMux, "internal");
        for (int tick = 0; tick < 20; ++tick)
            page.Idle();
        EXPECT_TRUE (page.events.empty());
        EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
        other.Release();
        page.Settle();
    });
    EXPECT_NE (std::string::npos, log.find ("USB audio gadget: Waiting for the USB mux (held by the USB-B test)")) << log;
    EXPECT_EQ ((std::vector<std::string> { "enable mux=external card=0" }), page.events);
    EXPECT_EQ ("USB: ready", page.Label());
    EXPECT_EQ ("the Audio routing page", PX04::UsbMuxOwner().GetHolder()) << "held while shown";
}

// Hiding ends what the showing started. An enable still waiting for the
// multiplexer leaves the line at once, never takes it once the other lets
// go, and changes nothing on the board; one whose script runs is ended (its
// command killed) before the removal runs, and the removal puts back what
// it changed.
TEST (GadgetRoutingPage, HidingEndsAnEnableThatWaitsOrRunsBeforeTheRemoval)
{
    const unsigned previous = SetCommandDeadlineMs (CommandKind::Gadget, 600000);
    {
        SCOPED_TRACE ("waiting for the multiplexer");
        GadgetPage page (true);
        PX04::BoardPartOwner::Hold other = PX04::UsbMuxOwner().Take ("the USB-B test");
        page.WriteBoardFile (kMux, "external");
        CapturedStderrOf ([&] { page.View()->SetVisible (true); });
        ASSERT_TRUE (ComesTrue ([] { return PX04::UsbMuxOwner().GetWaiters() == 1; }));
        const std::string log = page.Show (false);
        EXPECT_EQ (0, PX04::UsbMuxOwner().GetWaiters()) << "left the line";
        other.Release();
        for (int tick = 0; tick < 20; ++tick)
            page.Idle();
        EXPECT_FALSE (PX04::UsbMuxOwner().IsHeld()) << "never taken afterwards";
        EXPECT_TRUE (page.events.empty());
        EXPECT_EQ ("external", Trimmed (page.BoardFile (kMux))) << "the other holder's state, untouched";
        EXPECT_EQ (std::string::npos, log.find ("Setting USB mux state")) << log;
    }
    {
        SCOPED_TRACE ("its script running");
        GadgetPage page;
        Sim::SimulatedBoard::Get().SetToolHangs ("sh", true);
        CapturedStderrOf ([&] { page.View()->SetVisible (true); });
        ASSERT_TRUE (ComesTrue ([] { return Sim::SimulatedBoard::Get().GetHungCalls() == 1; }));
        std::string log = CapturedStderrOf ([&] {
            page.View()->SetVisible (false);
            // The enable's call ends, and the removal's call is asked.
            EXPECT_TRUE (ComesTrue ([&] {
                page.Idle();
                int removals = 0;
                for (const Sim::SimCommandCall& call : Sim::SimulatedBoard::Get().GetCalls())
                    removals += call.text.find ("rmdir") != std::string::npos ? 1 : 0;
                return Sim::SimulatedBoard::Get().GetHungCalls() == 1 && removals == 1;
            }));
            Sim::SimulatedBoard::Get().SetToolHangs ("sh", false);
            page.Settle();
        });
        const std::size_t cancelled = log.find ("Command cancelled: modprobe configfs");
        const std::size_t removal = log.find ("Disabling UAC2 gadget");
        EXPECT_TRUE (cancelled != std::string::npos && cancelled < removal) << log;
        EXPECT_EQ ((std::vector<std::string> { "disable mux=external card=0" }), page.events) << "the enable's script never ran on";
        EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
        EXPECT_FALSE (PX04::UsbMuxOwner().IsHeld());
    }
    SetCommandDeadlineMs (CommandKind::Gadget, previous);
}

namespace
{
// Holds the routing page's enable right after it has taken the multiplexer,
// before its first change, until the case lets it go on.
ThreadGate* gAfterTake = nullptr;

void HoldTheRoutingPageAfterItsTake (const PX04::BoardPartOwner&, const PX04::BoardPartTaker& who)
{
    if (gAfterTake != nullptr && who.name == "the Audio routing page")
        gAfterTake->Pass();
}
} // namespace

// A hide whose stop comes right after the enable took the multiplexer, in
// the gap before its first change: the enable changes nothing (the
// multiplexer is never switched, no script runs), and the removal only
// gives the multiplexer back.
TEST (GadgetRoutingPage, AHideRightAfterTheEnableTookTheMultiplexerChangesNothing)
{
    GadgetPage page (true);
    ThreadGate afterTake;
    afterTake.Close();
    gAfterTake = &afterTake;
    PX04::BoardPartOwner::SetTakenHook (&HoldTheRoutingPageAfterItsTake);
    const std::string log = CapturedStderrOf ([&] {
        page.View()->SetVisible (true);
        EXPECT_TRUE (afterTake.WaitUntilHolding()) << "the enable never took the multiplexer";
        EXPECT_EQ ("the Audio routing page", PX04::UsbMuxOwner().GetHolder());
        page.View()->SetVisible (false);
        afterTake.Open();
        page.Settle();
    });
    PX04::BoardPartOwner::SetTakenHook (nullptr);
    gAfterTake = nullptr;
    EXPECT_TRUE (page.events.empty()) << "neither the enable's script nor the removal's ran";
    EXPECT_EQ (std::string::npos, log.find ("Setting USB mux state")) << log;
    EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
    EXPECT_FALSE (PX04::UsbMuxOwner().IsHeld()) << "given back";
    EXPECT_EQ (std::string::npos, log.find ("not made")) << "a hidden page shows no failure\n" << log;
}

// The removal of a page that was left is bounded by its own deadline, as
// at the quit: with its script hung, the next taker of the multiplexer has
// it once that deadline has passed, internal, without the script ever
// answering.
TEST (GadgetRoutingPage, TheRemovalOfAPageLeftIsBoundedByItsDeadline)
{
    const unsigned previous = SetCommandDeadlineMs (CommandKind::GadgetRemoval, 300);
    GadgetPage page;
    page.Show (true);
    ASSERT_EQ ("external", Trimmed (page.BoardFile (kMux)));
    Sim::SimulatedBoard::Get().SetToolHangs ("sh", true);
    std::string log = CapturedStderrOf ([&] {
        page.View()->SetVisible (false);
        PX04::BoardPartOwner::Hold next = PX04::UsbMuxOwner().Take ("the USB-B test");
        EXPECT_TRUE (next.IsHeld());
        EXPECT_EQ ("internal", Trimmed (page.BoardFile (kMux)));
    });
    EXPECT_NE (std::string::npos, log.find ("deadline of 300 ms")) << log;
    Sim::SimulatedBoard::Get().SetToolHangs ("sh", false);
    page.Settle();
    SetCommandDeadlineMs (CommandKind::GadgetRemoval, previous);
}

// While shown the page holds the multiplexer (the gadget streams through
// it): a test that wants it waits until the page is hidden and has removed
// its gadget and switched the multiplexer back, and finds it internal.
TEST (GadgetRoutingPage, AnotherTakerWaitsUntilTheHiddenPageHasPutTheMultiplexerBack)
{
    GadgetPage page;
    page.Show (true);
    ASSERT_EQ ("external", Trimmed (page.BoardFile (kMux)));
    struct Found
    {
        std::mutex mutex;
        bool taken = false;
        std::string mux;
    };
    const auto found = std::make_shared<Found>();
    std::thread taker ([&page, found] {
        PX04::BoardPartOwner::Hold hold = PX04::UsbMuxOwner().Take ("the USB-B test");
        std::lock_guard<std::mutex> lock (found->mutex);
        found->taken = true;
        found->mux = Trimmed (page.BoardFile (kMux));
    });
    EXPECT_TRUE (ComesTrue ([] { return PX04::UsbMuxOwner().GetWaiters() == 1; }));
    for (int tick = 0; tick < 20; ++tick)
        page.Idle();
    {
        std::lock_guard<std::mutex> lock (found->mutex);
        EXPECT_FALSE (found->taken) << "the page holds it while shown";
    }
    page.Show (false);
    taker.join();
    EXPECT_TRUE (found->taken);
    EXPECT_EQ ("internal", found->mux);
    EXPECT_EQ ((std::vector<std::string> { "enable mux=external card=0", "disable mux=external card=0" }),
               page.events);
}

// The page goes (the quit) while its scripts hang: the enable under way is
// ended, the removal still runs and is ended at its own bound, the
// multiplexer goes back to internal regardless, the owner is given back
// and the worker's thread is joined, not let go. An enable that never had
// the multiplexer (another held it) leaves nothing to put back.
TEST (GadgetRoutingPage, APageGoingWithItsScriptsHungStillPutsTheBoardBack)
{
    const unsigned previous = SetCommandDeadlineMs (CommandKind::Gadget, 600000);
    for (const bool muxFree : { true, false })
    {
        SCOPED_TRACE (muxFree ? "enable hung" : "enable waiting for the multiplexer");
        auto page = std::make_unique<GadgetPage>();
        PX04::BoardPartOwner::Hold other;
        if (! muxFree)
            other = PX04::UsbMuxOwner().Take ("the USB-B test");
        Sim::SimulatedBoard::Get().SetToolHangs ("sh", true);
        CapturedStderrOf ([&] { page->View()->SetVisible (true); });
        if (muxFree)
            ASSERT_TRUE (ComesTrue ([] { return Sim::SimulatedBoard::Get().GetHungCalls() == 1; }));
        else
            ASSERT_TRUE (ComesTrue ([] { return PX04::UsbMuxOwner().GetWaiters() == 1; }));
        EXPECT_EQ (muxFree ? "external" : "internal", Trimmed (page->BoardFile (kMux)));

        std::string log;
        EXPECT_TRUE (EndsWithinBound ([&] { log = CapturedStderrOf ([&] { page->root->SetRootControl (nullptr); }); }));
        EXPECT_EQ ("internal", Trimmed (page->BoardFile (kMux)));
        EXPECT_EQ (0, Thread::GetLetGoCount()) << log;
        EXPECT_EQ (std::string::npos, log.find ("ends on its own")) << log;
        EXPECT_EQ (0, PX04::UsbMuxOwner().GetWaiters());
        if (muxFree)
        {
            EXPECT_NE (std::string::npos, log.find ("Disabling UAC2 gadget")) << log;
            // Its own deadline, or the worker's bound of the same length.
            EXPECT_TRUE (log.find ("USB audio gadget: a step that puts the board back did not end within 2500 ms")
                             != std::string::npos
                         || log.find ("Command did not end within its deadline of 2500 ms") != std::string::npos
                         || log.find ("Command ended after its deadline of 2500 ms") != std::string::npos)
                << log;
            EXPECT_NE (std::string::npos, log.find ("Setting USB mux state to internal")) << log;
            EXPECT_FALSE (PX04::UsbMuxOwner().IsHeld()) << "given back";
        }
        else
        {
            EXPECT_EQ (std::string::npos, log.find ("Disabling UAC2 gadget")) << log;
            EXPECT_EQ (std::string::npos, log.find ("Setting USB mux state")) << log;
            EXPECT_EQ ("the USB-B test", PX04::UsbMuxOwner().GetHolder());
        }
        Sim::SimulatedBoard::Get().SetToolHangs ("sh", false);
        other.Release();
        page.reset();
    }
    SetCommandDeadlineMs (CommandKind::Gadget, previous);
}
