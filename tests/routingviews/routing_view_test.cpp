// The routing views over the simulated sound cards: their choices, when the
// engines stream, what reaches them, and the signal through the cabled card.

#include "RoutingViewsFixture.h"

#include "ThreadingTestHelpers.h"

using namespace KZ;
using namespace KZTest;

namespace
{
// Counted in the captured stderr as the mark of a start: one occurrence means the stream started
// or restarted once, none means it was left running.
constexpr const char* kCardLine = "Device: QB17, ; Direct hardware device without any conversions";

std::vector<std::string> Items (const RCPtr<LComboBox>& box)
{
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < box->GetItemCount(); ++i)
        items.push_back (box->GetItem (i)->ToString().GetCString());
    return items;
}

std::string Selected (const RCPtr<LComboBox>& box)
{
    // Without an item at the selected index the text is "(none)", so a comparison fails readably
    // instead of dereferencing null.
    const RCPtr<LTaggableObject> item = box->GetItem (box->GetSelectedIndex());
    return item != nullptr ? item->ToString().GetCString() : std::string ("(none)");
}

// The multi-device view with its 7 x 8 matrix, and a button elsewhere.
struct MultiPage : RoutingPage
{
    MultiPage() : RoutingPage (Elsewhere() + RoutingView (kMultiViewClass, "7", "8")) {}
    RCPtr<LMultiDeviceAudioRoutingTestView> View() { return Get<LMultiDeviceAudioRoutingTestView> ("view"); }
    // The cast is unchecked: the view's engine must really be an LWatchedRoutingEngine, whose
    // block counters and expected level the signal test uses.
    LWatchedRoutingEngine& Engine() { return static_cast<LWatchedRoutingEngine&> (*View()->GetEngine()); }
    // Cell (r, c) of the 240 x 120 matrix at (0, 30).
    std::string Touch (unsigned r, unsigned c)
    {
        // Rows are 120 / 7, about 17.14 pixels high, so the offset is computed in floating point
        // and cut to a whole pixel last. Cell (2, 5) gives 34.28 + 8, cut to 42, and a click at
        // (165, 72), inside row 2, which spans about 64 to 81 on the page.
        return CapturedStderrOf ([&] { Click (30 * c + 15, 30 + static_cast<long> (120.0 * r / 7.0 + 8.0)); });
    }
    // Selects by position in the list, not by value, and returns what the change wrote to stderr,
    // so a caller can look for a restart in it.
    std::string Choose (const char* box, int index)
    {
        return CapturedStderrOf ([&] { Get<LComboBox> (std::string ("view/") + box)->SetSelectedIndex (index); });
    }
    // Asks both sides: the engine says it is prepared, and the simulated card has three opens
    // standing. The counter drops to 0 after a stop, so it tells what is open now and not how
    // often it was opened.
    bool Streaming() { return Engine().IsPrepared() && Sim::AlsaCounter ("QB17", "open") == 3; }
};

// No separators between rows here: cell (r, c) is character r * columns + c.
std::string CellsOf (const RoutingMatrix& matrix)
{
    std::string cells;
    for (unsigned long r = 0; r < matrix.rows; ++r)
        for (unsigned long c = 0; c < matrix.columns; ++c)
            cells += matrix.Get (r, c) != 0 ? '1' : '0';
    return cells;
}
} // namespace

TEST (MultiDeviceRoutingView, TheBoxesHoldTheConfigurationsChoicesAndNothingStreams)
{
    MultiPage page;
    ASSERT_EQ ("", page.thrown);
    const RCPtr<LMultiDeviceAudioRoutingTestView> view = page.View();
    ASSERT_NE (nullptr, view.Get());
    const RoutingViewControls& controls = view->GetControls();
    EXPECT_EQ ((std::vector<std::string> { "48000" }), Items (controls.sampleRateComboBox));
    EXPECT_EQ ("48000", Selected (controls.sampleRateComboBox));
    EXPECT_EQ ((std::vector<std::string> { "20", "50", "100", "200", "500", "1000", "2000", "5000", "10000", "20000" }),
               Items (controls.sineWaveFrequencyComboBox));
    EXPECT_EQ ("1000", Selected (controls.sineWaveFrequencyComboBox));
    EXPECT_EQ ((std::vector<std::string> { "0", "-3", "-6", "-12", "-18", "-24", "-36", "-48", "-200" }),
               Items (controls.sineWaveLevelComboBox));
    EXPECT_EQ ("0", Selected (controls.sineWaveLevelComboBox));
    // Creating the view fills the boxes but must not touch the hardware, so neither card has been
    // opened yet.
    EXPECT_FALSE (page.Engine().IsPrepared());
    EXPECT_EQ (0, Sim::AlsaCounter ("QB17", "open"));
    EXPECT_EQ (0, Sim::AlsaCounter ("UAC2Gadget", "open"));
    EXPECT_EQ (0u, view->GetChildModules().GetCount()) << "no verdict of its own";
}

TEST (MultiDeviceRoutingView, StreamsWhileTheFocusIsInsideTheView)
{
    MultiPage page;
    // The log of the focus change must hold exactly one start.
    const std::string into = page.FocusOn ("view");
    EXPECT_EQ (1, Occurrences (into, kCardLine)) << into;
    EXPECT_TRUE (page.Streaming());
    ASSERT_EQ (3u, page.Engine().GetEntryCount());
    EXPECT_EQ (48000.0, page.Engine().GetEntry (1).client->GetSampleRate());
    EXPECT_EQ (48000.0, page.Engine().GetEntry (2).client->GetSampleRate());
    EXPECT_EQ (1000.0, page.Engine().GetGeneratorSettings().frequency);
    EXPECT_EQ (0.0, page.Engine().GetGeneratorSettings().levelDb);
    const RoutingMatrix& routes = page.Engine().GetRoutingMatrix();
    EXPECT_EQ (7ul, routes.rows);
    EXPECT_EQ (8ul, routes.columns);
    // The start hands the panel's cells to the engine in full size, 7 * 8 = 56, even when nothing
    // is routed.
    EXPECT_EQ (std::string (56, '0'), CellsOf (routes));

    // Between two controls inside the view the focus stays inside: no restart.
    const std::string between = page.FocusOn ("view/inside");
    // Makes sure the focus really moved; otherwise the missing restart below would prove nothing.
    EXPECT_EQ (page.Get ("view/inside").Get(), page.root->GetFocusedControl().Get());
    EXPECT_EQ (0, Occurrences (between, kCardLine)) << between;
    EXPECT_TRUE (page.Streaming());

    // Leaving the view stops the engine and closes both cards, not just the one the other checks
    // watch.
    page.FocusOn ("elsewhere");
    EXPECT_FALSE (page.Engine().IsPrepared());
    EXPECT_EQ (0, Sim::AlsaCounter ("QB17", "open"));
    EXPECT_EQ (0, Sim::AlsaCounter ("UAC2Gadget", "open"));
}

TEST (MultiDeviceRoutingView, FocusMovingFromTheViewToAControlInsideRestarts)
{
    // The last argument leaves the view without a visible button to pass the focus to, so the view
    // itself holds it, as the assertion below confirms.
    RoutingPage page (Elsewhere() + RoutingView (kMultiViewClass, "7", "8", "", "", true));
    const RCPtr<LMultiDeviceAudioRoutingTestView> view = page.Get<LMultiDeviceAudioRoutingTestView> ("view");
    ASSERT_NE (nullptr, view.Get());
    const std::string into = page.FocusOn ("view");
    ASSERT_EQ (view.Get(), page.root->GetFocusedControl().Get()) << page.root->GetFocusedControl()->GetName().GetCString();
    EXPECT_EQ (1, Occurrences (into, kCardLine)) << into;
    EXPECT_TRUE (view->GetEngine()->IsPrepared());

    // Once the button appears, the focus moves on to it.
    const std::string inside = CapturedStderrOf ([&] {
        // The button is shown first and focused second. Both steps are captured together, so the
        // single start counted below covers the whole move.
        page.Get ("view/inside")->SetVisible (true);
        page.Get ("view/inside")->SetFocus (true);
    });
    ASSERT_EQ (page.Get ("view/inside").Get(), page.root->GetFocusedControl().Get());
    EXPECT_EQ (1, Occurrences (inside, kCardLine)) << "restarted: " << inside;
    EXPECT_TRUE (view->GetEngine()->IsPrepared());
    // Three and not six: the restart closed the earlier opens before it made its own.
    EXPECT_EQ (3, Sim::AlsaCounter ("QB17", "open"));
}

TEST (MultiDeviceRoutingView, AFrequencyChosenWhileStreamingChangesOnlyTheFrequency)
{
    MultiPage page;
    page.FocusOn ("view");
    // Level and route are moved off their starting values first. A frequency change that rebuilt
    // the settings from defaults, or sent an empty matrix, would then show.
    page.Choose ("sineWaveLevelComboBox", 1);
    page.Touch (2, 5);
    ASSERT_TRUE (page.Streaming());
    ASSERT_EQ (-3.0, page.Engine().GetGeneratorSettings().levelDb);
    const std::string routes = CellsOf (page.Engine().GetRoutingMatrix());
    // Cell (2, 5) is character 2 * 8 + 5 = 21 of the text.
    ASSERT_EQ ('1', routes[2 * 8 + 5]) << routes;

    // Index 7 of the frequency list is 5000.
    const std::string log = page.Choose ("sineWaveFrequencyComboBox", 7);
    EXPECT_EQ (0, Occurrences (log, kCardLine)) << "no restart: " << log;
    EXPECT_TRUE (page.Streaming());
    EXPECT_EQ (5000.0, page.Engine().GetGeneratorSettings().frequency);
    EXPECT_EQ (-3.0, page.Engine().GetGeneratorSettings().levelDb);
    EXPECT_EQ (routes, CellsOf (page.Engine().GetRoutingMatrix()));
}

TEST (MultiDeviceRoutingView, ChoicesMadeWhileStoppedApplyAtTheNextStart)
{
    MultiPage page;
    // Index 3 of the levels is -12 and index 0 of the frequencies is 20. With no stream to receive
    // them, they have to be picked up from the boxes at the next start.
    page.Choose ("sineWaveLevelComboBox", 3);
    page.Choose ("sineWaveFrequencyComboBox", 0);
    EXPECT_FALSE (page.Engine().IsPrepared());
    EXPECT_EQ (0, Sim::AlsaCounter ("QB17", "open"));
    page.FocusOn ("view");
    ASSERT_TRUE (page.Streaming());
    EXPECT_EQ (-12.0, page.Engine().GetGeneratorSettings().levelDb);
    EXPECT_EQ (20.0, page.Engine().GetGeneratorSettings().frequency);

    // And again after a stop.
    page.FocusOn ("elsewhere");
    // Index 8 is -200. The first start applied -12, so a start that reused its earlier settings
    // would fail here.
    page.Choose ("sineWaveLevelComboBox", 8);
    page.FocusOn ("view");
    EXPECT_EQ (-200.0, page.Engine().GetGeneratorSettings().levelDb);
}

TEST (MultiDeviceRoutingView, AMissingChildEndsItsCreationNamingIt)
{
    // The child left out, and how the message begins without it. The two columns are kept apart
    // because the message does not always repeat the child's name.
    const std::pair<const char*, const char*> cases[] = {
        { "sampleRateComboBox", "Failed to find sampleRateComboBox" },
        { "sineWaveFrequencyComboBox", "Failed to find sineWaveFreqComboBox" },
        { "sineWaveLevelComboBox", "Failed to find sineWaveLevelComboBox" },
        { "audioRoutingPanel", "Failed to find audioRoutingPanel" },
        { "routingPanel", "Failed to find routingPanel" },
    };
    for (const auto& c : cases)
    {
        // Both views look up the same children, so each case runs against either class and must
        // end with the same message.
        for (const char* className : { kMultiViewClass, kSingleViewClass })
        {
            RoutingPage page (RoutingView (className, "7", "8", c.first));
            EXPECT_TRUE (StartsWith (page.thrown, std::string ("Runtime Error : Null Pointer : ") + c.second))
                << className << ": " << page.thrown;
        }
    }
}

TEST (MultiDeviceRoutingView, TheGeneratorRoutedToOutputFourComesBackOnInputZeroAtItsLevel)
{
    MultiPage page;
    page.FocusOn ("view");
    page.Choose ("sineWaveLevelComboBox", 2);
    // Set before the route exists, so the blocks counted in atLevel are measured against -6 dB
    // from the moment the signal can arrive.
    page.Engine().expectedLevelDb = -6.0;
    // Row 0 carries the generator and column 4 is output 4, which the simulated card feeds back to
    // input 0.
    page.Touch (0, 4);
    ASSERT_TRUE (page.Streaming());
    ASSERT_EQ ('1', CellsOf (page.Engine().GetRoutingMatrix())[4]);
    // Blocks arrive while the test waits, so it polls for a count instead of reading it once.
    // Forty blocks at the level rule out a chance match.
    EXPECT_TRUE (Eventually ([&] { return page.Engine().atLevel.load() >= 40; }))
        << page.Engine().atLevel.load() << " of " << page.Engine().blocks.load() << " blocks at -6 dB";

    // Taken away again: input 0 falls silent.
    page.Touch (0, 4);
    // Read after the route is gone; blocks already under way may still carry the tone, which is
    // why up to 19 more are tolerated below.
    const int before = page.Engine().atLevel.load();
    const int blocks = page.Engine().blocks.load();
    // Waits until over 200 further blocks have passed. Without this, a stream that had stopped
    // would also bring no more blocks at the level, and the check below would pass for the wrong
    // reason.
    EXPECT_TRUE (Eventually ([&] { return page.Engine().blocks.load() > blocks + 200; }));
    EXPECT_LT (page.Engine().atLevel.load(), before + 20) << "the level stopped arriving";
}

//==============================================================================
namespace
{
// The view is created hidden, because this one streams while it is visible; a visible one could
// start before the test had looked at it. The default 5 x 6 matrix is the size its engine accepts.
struct SinglePage : RoutingPage
{
    explicit SinglePage (const std::string& rows = "5", const std::string& columns = "6")
        : RoutingPage (Elsewhere() + RoutingView (kSingleViewClass, rows, columns, "", "IsVisible=\"false\""))
    {
    }
    RCPtr<LAudioRoutingTestView> View() { return Get<LAudioRoutingTestView> ("view"); }
    // The engine has a test object only while running, so null is checked along with the three
    // opens on the card.
    bool Streaming() { return View()->GetEngine()->GetTest() != nullptr && Sim::AlsaCounter ("QB17", "open") == 3; }
};
} // namespace

TEST (SingleDeviceRoutingView, ShowingStartsAndHidingStopsWhateverTheFocusDoes)
{
    SinglePage page;
    ASSERT_EQ ("", page.thrown);
    const RCPtr<LAudioRoutingTestView> view = page.View();
    ASSERT_NE (nullptr, view.Get());
    const RoutingViewControls& controls = view->GetControls();
    EXPECT_EQ ("48000", Selected (controls.sampleRateComboBox));
    // The other view starts at 1000 as well, but there it is index 5 of a longer list.
    EXPECT_EQ ("1000", Selected (controls.sineWaveFrequencyComboBox)) << "index 0 of the default list";
    EXPECT_EQ ("0", Selected (controls.sineWaveLevelComboBox));
    unsigned rows = 0, columns = 0;
    controls.routingPanel->GetSize (rows, columns);
    EXPECT_EQ (5u, rows);
    EXPECT_EQ (6u, columns);
    EXPECT_FALSE (page.Streaming());

    // The focus is put outside the view first, so the start that follows can come only from
    // showing it.
    page.FocusOn ("elsewhere");
    CapturedStderrOf ([&] { view->SetVisible (true); });
    EXPECT_TRUE (page.Streaming());
    EXPECT_EQ (48000.0, view->GetEngine()->GetTest()->GetDevice()->GetCurrentSampleRate());
    // Both variables start at values other than the expected 1000 and 0, so a getter that writes
    // nothing is noticed.
    double frequency = 0.0, level = 1.0;
    view->GetEngine()->GetSineWaveFrequency (frequency);
    view->GetEngine()->GetSineWaveLevel (level);
    EXPECT_EQ (1000.0, frequency);
    EXPECT_EQ (0.0, level);

    // The focus coming and going changes nothing.
    page.FocusOn ("view/inside");
    page.FocusOn ("elsewhere");
    EXPECT_TRUE (page.Streaming());

    // Choices and routes reach the running test.
    CapturedStderrOf ([&] { page.Click (4 * 40 + 20, 30 + 12); });
    Array<unsigned long long> masks;
    ASSERT_EQ (KZ_OK, view->GetEngine()->GetRoutingMatrix (masks));
    ASSERT_EQ (5u, masks.GetCount());
    // The 240 x 120 matrix has cells of 40 x 24 here, so the click at (180, 42) meets row 0,
    // column 4: bit 4, or 0x10, in the first mask.
    EXPECT_EQ (0x10ull, masks.GetAt (0));
    CapturedStderrOf ([&] { controls.sineWaveLevelComboBox->SetSelectedIndex (2); });
    view->GetEngine()->GetSineWaveLevel (level);
    EXPECT_EQ (-6.0, level);

    CapturedStderrOf ([&] { view->SetVisible (false); });
    EXPECT_FALSE (page.Streaming());
    EXPECT_EQ (0, Sim::AlsaCounter ("QB17", "open"));
    // Focus inside the hidden view must not start it either; only visibility counts.
    page.FocusOn ("view/inside");
    EXPECT_FALSE (page.Streaming());
}

TEST (SingleDeviceRoutingView, AMatrixOfAnotherSizeStreamsNoRoutes)
{
    SinglePage page ("7", "8");
    CapturedStderrOf ([&] { page.View()->SetVisible (true); });
    // The engine wants 5 x 6 and refuses the panel's 7 x 8 with the result the panel itself gives
    // for a wrong size. Nothing is cut to fit, so its masks stay at zero.
    EXPECT_EQ (static_cast<KZRESULT> (0x80000003), page.View()->ApplyRouting());
    Array<unsigned long long> masks;
    ASSERT_EQ (KZ_OK, page.View()->GetEngine()->GetRoutingMatrix (masks));
    for (std::uint32_t i = 0; i < masks.GetCount(); ++i)
        EXPECT_EQ (0ull, masks.GetAt (i));
}
