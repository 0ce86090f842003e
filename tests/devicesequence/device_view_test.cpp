/*
 * Drives the device view through its idle calls, id lookups and published results, and checks what
 * comes out in the log, the focus and the child pages. Device builds a page from a skin and finds
 * the view and its nested pages by path; a case then ticks the page, or calls Init and FindModule,
 * or publishes results on the sub pages. Whether the startup keys were sent is remembered for the
 * whole process, so every case resets it before it begins. Ids are tested as offsets from the
 * first id given to Init, with the pages starting at offsets 0, 25 and 44.
 */
#include "DeviceSequenceHelpers.h"
#include "InputTestHelpers.h"

#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"

using namespace KZ;
using namespace KZTest;

namespace
{

// A panel that takes the focus and counts the Enter keys it gets.
class LEnterCounter : public LPanel
{
public:
    static constexpr const char* kClassName = "Test.EnterCounter";
    using LPanel::LPanel;
    // Enter stops here and is only counted; any other key takes the panel's normal way. The count
    // therefore shows which control a startup key reached, which the log does not tell.
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override
    {
        if (key->key != KeyCode::VirtualKey (VKEY_RETURN))
            return LPanel::ProcessKey (key);
        ++enters;
        return KZ_OK;
    }
    int enters = 0;
};

// If the skin cannot be built, view is null and page.createError says why, so cases assert on view
// before they use it.
struct Device
{
    explicit Device (const std::string& skin = DeviceViewSkin()) : page (skin)
    {
        view = page.Get<LDeviceView> ({ "view" });
    }

    // Finds a page of the outer tab control; the result is null when there is no such page or it
    // is not of the class asked for.
    template <class T = LTestPage>
    RCPtr<T> Page (const char* name)
    {
        return page.Get<T> ({ "view", "tabControl", "pageHolder", name });
    }
    // Goes one level deeper: each outer page has a tab control and page holder of its own.
    template <class T = LTestPage>
    RCPtr<T> SubPage (const char* outer, const char* name)
    {
        return page.Get<T> ({ "view", "tabControl", "pageHolder", outer, "tabControl", "pageHolder", name });
    }
    // Publishes result on every test page but the serial one.
    void PassAllBut (const char* outer, const char* name, ITestModule::TestResult other = ITestModule::Passed)
    {
        // The page named by outer and name gets the other result and the rest get Passed. SubPage
        // asks for LTestPage here, so a page of another class, such as the serial view, comes back
        // null and is skipped.
        for (const auto& [pageName, pages] : { std::pair ("ui", &UIPages()), std::pair ("device", &DevicePages()),
                                               std::pair ("system", &SystemPages()) })
            for (const PageSpec& spec : *pages)
                if (RCPtr<LTestPage> sub = SubPage (pageName, spec.name))
                    sub->Publish (std::string (pageName) == outer && std::string (spec.name) == name ? other
                                                                                                       : ITestModule::Passed);
    }

    // Declared before view because the constructor needs it to find the view, and so that the
    // view's reference is released before the page goes.
    SequencePage page;
    RCPtr<LDeviceView> view;
};

// Resets the startup keys on both sides of a case, so the cases can run in any order and leave
// nothing behind for tests outside this fixture.
class DeviceViewTest : public testing::Test
{
protected:
    void SetUp() override { LDeviceView::ResetStartupKeysForTesting(); }
    void TearDown() override { LDeviceView::ResetStartupKeysForTesting(); }
};

// Counts idle calls by ticking the page: a key on call 1, none on calls 2 to 10, one on call 11
// and none on the 20 calls after that.
TEST_F (DeviceViewTest, StartupEntersGoOutOnTheFirstAndEleventhIdleCallOncePerProcess)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput << device.page.createError;

    std::string first = CapturedStderrOf ([&] { device.page.Tick(); });
    EXPECT_EQ (1, CountOf (first, "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN")) << first;

    std::string log;
    for (int call = 2; call <= 10; ++call)
        log += CapturedStderrOf ([&] { device.page.Tick(); });
    EXPECT_EQ (0, CountOf (log, "Sending Key")) << log;
    // One key out of two is not enough: the flag turns true only with the eleventh call.
    EXPECT_FALSE (LDeviceView::AreStartupKeysSent());

    const std::string eleventh = CapturedStderrOf ([&] { device.page.Tick(); });
    EXPECT_EQ (1, CountOf (eleventh, "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN")) << eleventh;
    EXPECT_TRUE (LDeviceView::AreStartupKeysSent());

    std::string later;
    for (int call = 0; call < 20; ++call)
        later += CapturedStderrOf ([&] { device.page.Tick(); });
    EXPECT_EQ (0, CountOf (later, "Sending Key")) << later;
    // The search text stops before the key's name, so a key other than Enter would be counted as
    // well. The total over all 31 calls has to be 2.
    EXPECT_EQ (2, CountOf (first + log + eleventh + later, "LDeviceView::ProcessIdle Sending Key: "));

    // A view created later in the same process sends nothing.
    Device second;
    ASSERT_NE (nullptr, second.view.Get());
    std::string secondLog;
    // Fifteen calls go past both the first and the eleventh, the two at which a fresh process
    // would send.
    for (int call = 0; call < 15; ++call)
        secondLog += CapturedStderrOf ([&] { second.page.Tick(); });
    EXPECT_EQ (0, CountOf (secondLog, "Sending Key")) << secondLog;
}

// The first key goes to the control the view's focus lands on; the second
// to that control only while it still holds the focus: once the focus has
// moved on (the first key's click opened a page, or the operator chose
// another control) the second key would act on what is in use now.
TEST_F (DeviceViewTest, TheSecondKeyGoesWhereTheFirstWentOnlyWhileThatControlStillHoldsTheFocus)
{
    struct Case
    {
        const char* what;
        bool moveAway;
        int counterEnters;
        const char* focused;
    };
    // In both cases the first key reaches the counter. If the focus stays, the second one does
    // too, making 2; if it moves to "away", the counter stays at 1 and "away" gets nothing.
    const Case cases[] = { { "the focus stayed", false, 2, "counter" }, { "the focus moved on", true, 1, "away" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // SetUp runs once for the whole test, so the second round of the loop needs its own reset
        // or it would send no keys.
        LDeviceView::ResetStartupKeysForTesting();
        // "counter" is the view's first focusable child; the focus starts outside the view.
        std::string skin = DeviceViewSkin();
        // The first '>' closes the opening tag of the view, so the counter lands in front of all
        // its other children and becomes the first candidate for the focus.
        skin.insert (skin.find ('>') + 1, Placed (LEnterCounter::kClassName, "counter", "LL", 0, 0, 10, 10));
        SequencePage page (Placed (LEnterCounter::kClassName, "away", "LL", 0, 0, 10, 10) + skin, "<S/>",
                           [] (LControlFactory& factory) {
                               factory.RegisterClass (LEnterCounter::kClassName, &ControlCreator<LEnterCounter>);
                           });
        const RCPtr<LEnterCounter> counter = page.Get<LEnterCounter> ({ "view", "counter" });
        const RCPtr<LEnterCounter> away = page.Get<LEnterCounter> ({ "away" });
        ASSERT_NE (nullptr, counter.Get()) << page.createError;
        ASSERT_NE (nullptr, away.Get());
        // With the focus outside the view, the first key has to bring it in; otherwise the check
        // for "counter" below would prove nothing.
        away->SetFocus (true);
        ASSERT_EQ ("away", page.Focused());

        CapturedStderrOf ([&] { page.Tick(); });
        EXPECT_EQ ("counter", page.Focused());
        EXPECT_EQ (1, counter->enters);
        // Stands for the operator choosing another control between the two keys.
        if (c.moveAway)
            away->SetFocus (true);
        std::string log;
        for (int call = 2; call <= 11; ++call)
            log += CapturedStderrOf ([&] { page.Tick(); });
        // The line is logged in both cases, even when the key reaches neither counter, so the log
        // alone cannot tell the cases apart and the counts below are needed.
        EXPECT_EQ (1, CountOf (log, "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN")) << log;
        EXPECT_EQ (c.focused, page.Focused());
        EXPECT_EQ (0, away->enters);
        EXPECT_EQ (c.counterEnters, counter->enters);
    }
}

// On the product's tabs the first key opens the first page at once, with
// no click left pending to take the selection back later, and the second
// key leaves the page alone: its focus (and with it a MIDI page's input)
// never goes off and on again.
TEST_F (DeviceViewTest, TheFirstKeyOpensTheFirstPageAtOnceAndTheSecondLeavesItInUse)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get()) << device.page.createOutput << device.page.createError;
    const RCPtr<LControl> first = device.SubPage<LControl> ("ui", UIPages()[0].name);
    ASSERT_NE (nullptr, first.Get());
    // Records the focus changes of the first page in InputLog, both for the page itself and for
    // controls inside it.
    const RCPtr<LNameRecorder> focusChanges (new LNameRecorder ("focus "));
    focusChanges->Listen (RCPtr<LNotificationDistributor> (first.Get()),
                          { "NID_HAS_FOCUS_CONDITION_CHANGE", "NID_CONTAINS_FOCUS_CONDITION_CHANGE" });

    CapturedStderrOf ([&] { device.page.Tick(); });
    EXPECT_TRUE (first->HasOrContainsFocus()) << "focused: " << device.page.Focused();
    // Looks for a tab button whose simulated press is still under way. Such a press would finish
    // later and could switch the page again. Names without a button are skipped.
    const auto pressPending = [&] {
        for (const char* name : { "ui", "device", "system", "diagnostic", "extra" })
            if (const RCPtr<LButton> tab = device.page.Get<LButton> ({ "view", "tabControl", "buttonHolder", name }))
                if (tab->IsSimulatedPressActive())
                    return true;
        return false;
    };
    EXPECT_FALSE (pressPending());
    const std::string opened = device.page.Focused();
    // The first key's own focus changes are dropped here, so whatever the log holds at the end
    // came from calls 2 to 11.
    InputLog().clear();

    for (int call = 2; call <= 11; ++call)
        CapturedStderrOf ([&] { device.page.Tick(); });
    // Makes sure that the second key's turn has really passed; without it an empty log could just
    // mean that the key was still to come.
    ASSERT_TRUE (LDeviceView::AreStartupKeysSent());
    EXPECT_EQ (opened, device.page.Focused());
    EXPECT_FALSE (pressPending());
    EXPECT_EQ (std::vector<std::string>(), InputLog()) << "the first page's focus never changed";
    focusChanges->UnregisterFromAllDistributors();
}

// The expected counts are running totals. From 5000, a gap of 999999 polls nothing and 1000000
// gives the first poll. The next gap counts from that poll: 1 and 999999 later the total is still
// 1, and 1000001 later it becomes 2.
TEST_F (DeviceViewTest, TheBoardIsPolledOnlyMoreThan999999MicrosecondsApart)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    std::int64_t now = 5000;
    // The clock reads the local variable by reference, so each step sets the time by assigning to
    // it, without real waiting.
    device.view->SetStatusPollClock ([&now] { return now; });
    struct Step
    {
        std::int64_t at;
        std::uint32_t polls;
    };
    for (const Step& step : { Step { 5000 + 999999, 0 }, Step { 5000 + 1000000, 1 }, Step { 5000 + 1000001, 1 },
                              Step { 5000 + 1999999, 1 }, Step { 5000 + 2000001, 2 } })
    {
        now = step.at;
        CapturedStderrOf ([&] { device.page.Tick(); });
        EXPECT_EQ (step.polls, device.view->GetStatusPollCount()) << step.at;
    }
}

// One input and one output, both with the name of the same port: the checker neither picks up
// further ports nor watches a single direction.
TEST_F (DeviceViewTest, TheCheckerWatchesTheBoardsFirstPortBothWays)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    const RCPtr<LMidiDeviceStatusChecker>& checker = device.view->GetStatusChecker();
    ASSERT_NE (nullptr, checker.Get());
    ASSERT_EQ (1u, checker->GetInputs().GetCount());
    ASSERT_EQ (1u, checker->GetOutputs().GetCount());
    EXPECT_STREQ ("VestrelBoard (1)", checker->GetInputs().GetAtConst (0).name.GetCString());
    EXPECT_STREQ ("VestrelBoard (1)", checker->GetOutputs().GetAtConst (0).name.GetCString());
}

// Two rules in one: the button must be in the skin, yet the view keeps it invisible.
TEST_F (DeviceViewTest, TheDiagnosticButtonIsHiddenAndRequired)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    const RCPtr<LControl> button = device.page.Get ({ "view", "diagnosticButton" });
    ASSERT_NE (nullptr, button.Get());
    EXPECT_FALSE (button->IsVisible());

    // The argument leaves the button out of the skin. Creating the view then fails, so the lookup
    // gives null and the reason is found in createError.
    Device without (DeviceViewSkin (false));
    EXPECT_EQ (nullptr, without.view.Get());
    EXPECT_NE (std::string::npos,
               without.page.createError.find ("Runtime Error : Null Pointer : Failed to find child diagnosticButton"))
        << without.page.createError;
}

TEST_F (DeviceViewTest, IdsAreRoutedByOffsetToTheThreePages)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    // A first id other than 0 shows that the view subtracts it: id 124 is offset 24 and belongs to
    // the last UI page, while 125 is offset 25 and goes to the device page.
    device.view->Init (nullptr, 100, 0);
    struct Case
    {
        std::uint32_t offset;
        const char* outer;
        const char* page;
    };
    // The first and the last offset of each of the three pages: 0 and 24, 25 and 43, 44 and 52. An
    // error of one at a border would send an id to the neighbouring page.
    for (const Case& c : { Case { 0, "ui", "switchTest" }, Case { 24, "ui", "ctpTest" }, Case { 25, "device", "ioTest" },
                           Case { 43, "device", "audioAuxTest" }, Case { 44, "system", "memoryTest" },
                           Case { 52, "system", "serialTest" } })
    {
        SCOPED_TRACE (c.offset);
        const RCPtr<LParameterizedModule> found = device.view->FindModule (100 + c.offset);
        const RCPtr<LControl> expected = device.SubPage<LControl> (c.outer, c.page);
        ASSERT_NE (nullptr, expected.Get());
        // The control is cast to the module type first, so that both sides are pointers to the
        // same base; the addresses of two different bases of one object need not be equal.
        EXPECT_EQ (dynamic_cast<LParameterizedModule*> (expected.Get()), found.Get());
    }
    RCPtr<LParameterizedModule> beyond;
    // Offset 53 is one past the last. The lookup has to return null and write exactly one
    // assertion, not fall back to a page.
    const std::string written = CapturedStderrOf ([&] { beyond = device.view->FindModule (100 + 53); });
    EXPECT_EQ (nullptr, beyond.Get());
    EXPECT_EQ (1, CountAssertions (written)) << written;
}

// With 7 as the first id the pages start at 7, 32 and 51. The getters have to return the very
// objects found by path, not other views of the same class.
TEST_F (DeviceViewTest, InitGivesThePagesTheirFirstIds)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    device.view->Init (nullptr, 7, 0);
    EXPECT_EQ (7, device.Page<LUITestsView> ("ui")->IUITests::GetFirstParamID());
    EXPECT_EQ (7 + 25, device.Page<LDeviceTestsView> ("device")->IDeviceTests::GetFirstParamID());
    EXPECT_EQ (7 + 44, device.Page<LSystemTestsView> ("system")->ISystemTests::GetFirstParamID());
    EXPECT_EQ (device.Page<LUITestsView> ("ui").Get(), dynamic_cast<LUITestsView*> (device.view->GetUITests().Get()));
    EXPECT_EQ (device.Page<LSystemTestsView> ("system").Get(),
               dynamic_cast<LSystemTestsView*> (device.view->GetSystemTests().Get()));
}

// Follows the readiness of the serial view as results change: not ready with one page Untested,
// ready once all the counted ones passed, and not ready again after a failure.
TEST_F (DeviceViewTest, OnlyTheThreePagesCountAndTheSerialViewIsReadyOnlyWhileAllPassed)
{
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    const RCPtr<LSerialTestView> serial = device.SubPage<LSerialTestView> ("system", "serialTest");
    ASSERT_NE (nullptr, serial.Get());
    EXPECT_FALSE (serial->IsReadyForScan());
    // These are the UI, device and system pages; the extra page in the skin is not among them.
    ASSERT_EQ (3u, device.view->GetChildModules().GetCount());

    // The serial test itself stays Untested; the extra page too.
    device.PassAllBut ("system", "rtcTest", ITestModule::Untested);
    // A single Untested page is enough to keep the whole result Untested although the others
    // passed.
    EXPECT_EQ (ITestModule::Untested, device.view->GetTestResult());
    EXPECT_FALSE (serial->IsReadyForScan());

    device.SubPage ("system", "rtcTest")->Publish (ITestModule::Passed);
    EXPECT_EQ (ITestModule::Passed, device.view->GetTestResult());
    EXPECT_TRUE (serial->IsReadyForScan());
    // The extra page is still Untested while the view reports Passed, which shows that it does not
    // count.
    EXPECT_EQ (ITestModule::Untested, device.Page ("extra")->GetTestResult());
    EXPECT_TRUE (serial->FindChild ("serialNumberInputTextBox")->IsVisible());

    // A later failure anywhere else makes it not ready again.
    device.SubPage ("device", "ioTest")->Publish (ITestModule::Failed);
    // The failure comes from a different outer page than the serial view, so it has to travel up
    // to the device view and back down to the system page.
    EXPECT_EQ (ITestModule::Failed, device.view->GetTestResult());
    EXPECT_FALSE (serial->IsReadyForScan());
    EXPECT_FALSE (serial->FindChild ("serialNumberInputTextBox")->IsVisible());
}

// Asks the two pages directly, not through the device view, for each offset in the ranges. This
// case is outside the fixture and so resets the startup keys itself.
TEST (TestPages, UIAndDevicePagesRouteEveryOffsetToThePageThatOwnsIt)
{
    LDeviceView::ResetStartupKeysForTesting();
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    device.view->Init (nullptr, 0, 0);
    // Both ends are included, and offsets count from the page's own first id, not from the view's.
    struct Range
    {
        const char* outer;
        std::uint32_t first, last;
        const char* page;
    };
    const RCPtr<LUITestsView> ui = device.Page<LUITestsView> ("ui");
    const RCPtr<LDeviceTestsView> dev = device.Page<LDeviceTestsView> ("device");
    ASSERT_NE (nullptr, ui.Get());
    ASSERT_NE (nullptr, dev.Get());
    // Each range begins where the one before it ends, for example 16 to 19 for the pots and 20 to
    // 21 for the LEDs, so a shifted border shows up at the exact offset.
    for (const Range& r : { Range { "ui", 13, 13, "switchTest" }, Range { "ui", 14, 15, "encoderTest" },
                            Range { "ui", 16, 19, "potTest" }, Range { "ui", 20, 21, "ledTest" },
                            Range { "ui", 22, 22, "displayTest" }, Range { "ui", 23, 24, "ctpTest" },
                            Range { "device", 0, 3, "ioTest" }, Range { "device", 4, 8, "mediaTest" },
                            Range { "device", 9, 14, "audioQualityTest" }, Range { "device", 15, 15, "xlrGroundLiftTest" },
                            Range { "device", 16, 17, "phantomPowerTest" }, Range { "device", 18, 18, "audioAuxTest" } })
        for (std::uint32_t offset = r.first; offset <= r.last; ++offset)
        {
            SCOPED_TRACE (std::string (r.page) + " " + std::to_string (offset));
            const bool onUI = std::string (r.outer) == "ui";
            // The view was given 0, so a UI id equals its offset, while the device page starts at
            // 25: its last offset, 18, is id 43.
            const RCPtr<LParameterizedModule> found
                = onUI ? ui->IUITests::FindModule (offset) : dev->IDeviceTests::FindModule (25 + offset);
            EXPECT_EQ (dynamic_cast<LParameterizedModule*> (device.SubPage<LControl> (r.outer, r.page).Get()), found.Get());
        }
    // Each page is asked for the first id past its end: 25 already belongs to the device page and
    // 44 to the system page. A page must refuse such an id with one assertion and null.
    for (const auto& [module, id] : { std::pair<LParameterizedModule*, std::uint32_t> (ui.Get(), 25),
                                      std::pair<LParameterizedModule*, std::uint32_t> (dev.Get(), 25 + 19) })
    {
        RCPtr<LParameterizedModule> found;
        const std::string written = CapturedStderrOf ([&] { found = module->FindModule (id); });
        EXPECT_EQ (nullptr, found.Get());
        EXPECT_EQ (1, CountAssertions (written)) << written;
    }
    LDeviceView::ResetStartupKeysForTesting();
}

// Works on the system page alone and gives it its first id directly, so the outcome does not
// depend on how the device view hands out ids.
TEST (TestPages, TheSystemPageGivesItsChildrenTheirIdsAndLeavesTheSerialTestOutOfItsResult)
{
    LDeviceView::ResetStartupKeysForTesting();
    Device device;
    ASSERT_NE (nullptr, device.view.Get());
    const RCPtr<LSystemTestsView> system = device.Page<LSystemTestsView> ("system");
    ASSERT_NE (nullptr, system.Get());
    system->ISystemTests::Init (nullptr, 44, 0);
    std::vector<std::int32_t> ids;
    for (const PageSpec& spec : SystemPages())
        ids.push_back (dynamic_cast<LParameterizedModule*> (device.SubPage<LControl> ("system", spec.name).Get())
                           ->GetFirstParamID());
    // The gaps give the number of ids each page takes: four for memory, one each for the clock and
    // version tests, and the serial test starts at 50.
    EXPECT_EQ ((std::vector<std::int32_t> { 44, 48, 49, 50 }), ids);

    // Routing by offset on the system page, and the assertion at its end.
    for (const auto& [first, last, name] : { std::tuple (0u, 3u, "memoryTest"), std::tuple (4u, 4u, "rtcTest"),
                                             std::tuple (5u, 5u, "versionTest"), std::tuple (6u, 8u, "serialTest") })
        for (std::uint32_t offset = first; offset <= last; ++offset)
        {
            const RCPtr<LParameterizedModule> found = system->ISystemTests::FindModule (44 + offset);
            EXPECT_EQ (dynamic_cast<LParameterizedModule*> (device.SubPage<LControl> ("system", name).Get()), found.Get())
                << offset;
        }
    // Id 53 comes right after the serial test's last one, 52, so it belongs to no page.
    const std::string written = CapturedStderrOf ([&] { EXPECT_EQ (nullptr, system->ISystemTests::FindModule (44 + 9).Get()); });
    EXPECT_EQ (1, CountAssertions (written)) << written;

    // The serial test is one of the four child modules, so it gets ids and is found by routing,
    // even though its result is left out below.
    EXPECT_EQ (4u, system->GetChildModules().GetCount());
    for (const char* name : { "memoryTest", "rtcTest", "versionTest" })
        device.SubPage ("system", name)->Publish (ITestModule::Passed);
    EXPECT_EQ (ITestModule::Passed, system->GetTestResult()) << "the serial test is Untested and does not count";
    // Counter-check: an Untested page that does count pulls the result back to Untested, so the
    // Passed above is due to the serial test being left out and not to Untested being ignored in
    // general.
    device.SubPage ("system", "rtcTest")->Publish (ITestModule::Untested);
    EXPECT_EQ (ITestModule::Untested, system->GetTestResult());
    LDeviceView::ResetStartupKeysForTesting();
}

} // namespace
