// The operator's verdict from the click to the engine and back, climbing
// the views; resets, and panels without a main control or an engine.

#include "VerdictsFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{
// The panel paths extend their view's path, and both views sit under kPage, so a recorder can be
// placed at each level a verdict climbs through: panel, view, page.
constexpr const char* kGroundLiftPanel = "viewDevice/deviceTests/xlrGroundLiftTest/manualVerificationTest";
constexpr const char* kAuxPanel = "viewDevice/deviceTests/audioAuxTest/manualVerificationTest";
constexpr const char* kGroundLiftView = "viewDevice/deviceTests/xlrGroundLiftTest";
constexpr const char* kPage = "viewDevice/deviceTests";
} // namespace

// Each case listens at the panel, the view and the page, clicks, and checks twice: straight after
// the clicks, then again after Pump has delivered the engine's reports.
TEST (VerificationPanel, AVerdictIsWrittenReadBackAndClimbsToThePage)
{
    struct Case
    {
        const char* what;
        std::vector<Spot> clicks;
        int verdict;
    };
    const Case cases[] = {
        { "pass", { kGroundLiftPass }, ITestModule::Passed },
        { "fail", { kGroundLiftFail }, ITestModule::Failed },
        { "pass then fail", { kGroundLiftPass, kGroundLiftFail }, ITestModule::Failed },
        { "fail then pass", { kGroundLiftFail, kGroundLiftPass }, ITestModule::Passed },
    };
    for (const Case& c : cases)
    {
        // A new fixture per case, so that no verdict carries over from the one before.
        VerdictsFixture app;
        ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
        // Pumped before the recorders attach, so that the exact counts below cover the clicks and
        // nothing left over from loading.
        app.Pump();
        const RCPtr<LResultRecorder> atPanel = LResultRecorder::On (app.Control (kGroundLiftPanel));
        const RCPtr<LResultRecorder> atView = LResultRecorder::On (app.Control (kGroundLiftView));
        const RCPtr<LResultRecorder> atPage = LResultRecorder::On (app.Control (kPage));
        for (const Spot& spot : c.clicks)
            app.Click (spot);
        // There has been no Pump yet: the write to the engine and the climb to the page both
        // happen inside the click itself.
        EXPECT_EQ (c.verdict, app.Verdict (kGroundLiftVerdictId)) << c.what;
        EXPECT_EQ (c.verdict, atPanel->results.back()) << c.what;
        EXPECT_EQ (c.verdict, atView->results.back()) << c.what;
        // The other view is untested: the page is failed or untested.
        EXPECT_EQ (c.verdict == ITestModule::Failed ? ITestModule::Failed : ITestModule::Untested, atPage->results.back())
            << c.what;
        EXPECT_EQ (c.clicks.size(), atPanel->results.size()) << c.what;

        // The engine reports each change; each is handed to the panel, which publishes again.
        app.Pump();
        // For "pass then fail" that is 2 results from the clicks plus 2 from the engine's reports,
        // 4 in all. Reports that were dropped or merged would give a smaller number.
        EXPECT_EQ (2 * c.clicks.size(), atPanel->results.size()) << c.what;
        EXPECT_EQ (c.verdict, atPanel->results.back()) << c.what;
        EXPECT_EQ (2 * c.clicks.size(), atView->results.size()) << c.what;
        EXPECT_EQ (c.verdict, As<LTestModuleView> (app.Control (kGroundLiftView))->GetTestResult()) << c.what;
        // The recorders are detached while app, and with it the controls they listen to, still
        // exists.
        for (const RCPtr<LResultRecorder>& recorder : { atPanel, atView, atPage })
            recorder->UnregisterFromAllDistributors();
    }
}

// The recorder sits on viewDevice, one level above the page, so a Passed there shows that the
// combined result climbs past the page. It needs both verdicts: with the ground-lift one alone the
// page stays Untested.
TEST (VerificationPanel, BothPassedMakeThePagePassed)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    const RCPtr<LResultRecorder> atDevice = LResultRecorder::On (app.Control ("viewDevice"));
    app.Click (kGroundLiftPass);
    app.Click (kAuxPass);
    EXPECT_EQ (ITestModule::Passed, atDevice->results.back());
    EXPECT_EQ (ITestModule::Passed, As<LTestModuleView> (app.Control (kPage))->GetTestResult());
    atDevice->UnregisterFromAllDistributors();
}

// The two panels start with different verdicts, neither of them 0, so a reset that missed either
// one would show.
TEST (VerificationPanel, APageResetWritesUntestedToEveryPanelAndOnlyThePagePublishes)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Click (kGroundLiftPass);
    app.Click (kAuxFail);
    // The engine's reports of the two clicks must be delivered before the recorders attach. Left
    // pending, they could make the panels publish later and blur what the reset itself causes.
    app.Pump();
    // These are the raw engine values: a pass click stores 2, a fail click 1, and the reset below
    // brings both back to 0.
    ASSERT_EQ (2, app.Verdict (kGroundLiftVerdictId));
    ASSERT_EQ (1, app.Verdict (kAuxVerdictId));
    const RCPtr<LResultRecorder> atPanel1 = LResultRecorder::On (app.Control (kGroundLiftPanel));
    const RCPtr<LResultRecorder> atPanel2 = LResultRecorder::On (app.Control (kAuxPanel));
    const RCPtr<LResultRecorder> atPage = LResultRecorder::On (app.Control (kPage));

    As<LTestModuleView> (app.Control (kPage))->ResetTestResult();
    EXPECT_EQ (0, app.Verdict (kGroundLiftVerdictId));
    EXPECT_EQ (0, app.Verdict (kAuxVerdictId));
    // Checked without a Pump in between, because the engine's reports of the reset would make the
    // panels publish too. The silence expected here is that of the reset call itself.
    EXPECT_TRUE (atPanel1->results.empty());
    EXPECT_TRUE (atPanel2->results.empty());
    // The views between publish as they reset; the page's last word is Untested.
    ASSERT_FALSE (atPage->results.empty());
    EXPECT_EQ (ITestModule::Untested, atPage->results.back());
    EXPECT_EQ (ITestModule::Untested, As<LTestModuleView> (app.Control (kPage))->GetTestResult());
    for (const RCPtr<LResultRecorder>& recorder : { atPanel1, atPanel2, atPage })
        recorder->UnregisterFromAllDistributors();
}

TEST (VerificationPanel, WithoutAMainControlNothingIsWrittenButThePanelPublishes)
{
    VerdictsFixture app;
    DeviceSkinOptions options;
    // The top control becomes a plain panel, so the verification panel finds no main control to
    // write through.
    options.topClass = "Framework.Panel";
    ASSERT_NE (nullptr, app.Load (DeviceSkin (options)).Get());
    app.Pump();
    const RCPtr<LResultRecorder> atPanel = LResultRecorder::On (app.Control (kGroundLiftPanel));
    const std::string written = CapturedStderrOf ([&] { app.Click (kGroundLiftPass); });
    // Exactly one assertion is expected from the click, and it must come from the panel's own
    // source file.
    EXPECT_EQ (1, CountAssertions (written)) << written;
    EXPECT_EQ (0, CountAssertions (app.written)) << app.written;
    EXPECT_TRUE (Contains (written, "ManualVerificationTestPanel.cpp")) << written;
    EXPECT_EQ (0, app.Verdict (kGroundLiftVerdictId));
    // The panel publishes what it reads back. Nothing was written, so a click on pass still gives
    // Untested.
    EXPECT_EQ ((std::vector<int> { ITestModule::Untested }), atPanel->results);
    atPanel->UnregisterFromAllDistributors();
}

TEST (VerificationPanel, WithoutAnEngineThePanelHasNoResultAndCountsAsUntested)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Click (kGroundLiftPass);
    // Makes sure the view really had a result, so that the Untested further down can be put down
    // to the missing engine.
    ASSERT_EQ (ITestModule::Passed, As<LTestModuleView> (app.Control (kGroundLiftView))->GetTestResult());
    SetApplicationRootModuleEngine (nullptr);
    // No verdict is -1, so the check below cannot succeed by accident on the starting value.
    int panelResult = -1;
    std::string written = CapturedStderrOf ([&] {
        panelResult = As<LManualVerificationTestPanel> (app.Control (kGroundLiftPanel))->GetTestResult();
    });
    // 5 lies outside the verdicts 0, 1 and 2. The panel returns it when it has no result at all,
    // and the view above turns it into Untested.
    EXPECT_EQ (5, panelResult);
    EXPECT_TRUE (Contains (written, "ManualVerificationTestPanel.cpp")) << written;
    int viewResult = -1;
    written = CapturedStderrOf ([&] { viewResult = As<LTestModuleView> (app.Control (kGroundLiftView))->GetTestResult(); });
    EXPECT_EQ (ITestModule::Untested, viewResult);
    EXPECT_TRUE (Contains (written, "TestModule.cpp")) << written;
}

TEST (VerificationPanel, ARefusedWriteIsLoggedAndTheOldVerdictStays)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Click (kGroundLiftFail);
    app.Pump();
    ASSERT_EQ (ITestModule::Failed, app.Verdict (kGroundLiftVerdictId));
    // The device goes: the engine refuses writes from now on.
    CapturedStderrOf ([&] { app.engine.engine->Unplug(); });
    ASSERT_NE (LRootModuleEngine::kConnected, app.engine.engine->GetConnectionState());
    // Deliver whatever the unplugging queued before the recorder attaches, since exactly one
    // result is expected from the click.
    app.Pump();

    const RCPtr<LResultRecorder> atPanel = LResultRecorder::On (app.Control (kGroundLiftPanel));
    const std::string written = CapturedStderrOf ([&] { app.Click (kGroundLiftPass); });
    // The click does reach the main control, which logs the refused value 2, a pass. The panel
    // then reads the engine again and publishes the Failed that is still there.
    EXPECT_TRUE (Contains (written, "LMainControl::OnValueChangedInternal refused: paramID: 40  value: 2\n")) << written;
    EXPECT_EQ (ITestModule::Failed, app.Verdict (kGroundLiftVerdictId));
    EXPECT_EQ ((std::vector<int> { ITestModule::Failed }), atPanel->results)
        << "what the engine holds, not what was pressed";
    atPanel->UnregisterFromAllDistributors();
}

TEST (VerificationPanel, FindersAcceptOnlyAPanelOfThatName)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    LControl& view = *app.Control (kGroundLiftView);
    // Both sides are compared as LControl pointers. For the interface below, a dynamic_cast is
    // needed to reach the matching part of the same object, as its address may differ from the
    // control's.
    EXPECT_EQ (app.Control (kGroundLiftPanel).Get(),
               static_cast<LControl*> (FindManualVerificationPanel (view, "manualVerificationTest").Get()));
    EXPECT_EQ (dynamic_cast<IManualVerificationTest*> (app.Control (kGroundLiftPanel).Get()),
               FindManualVerificationTest (view, "manualVerificationTest").Get());
    // Two ways to fail: a name that no child has, and the name of the toggle button, which is not
    // a verification panel.
    for (const char* name : { "nothing", "toggleXLRGroundLiftButton" })
    {
        RCPtr<LManualVerificationTestPanel> panel;
        const std::string written = CapturedStderrOf ([&] { panel = FindManualVerificationPanel (view, name); });
        EXPECT_EQ (nullptr, panel.Get()) << name;
        EXPECT_EQ (1, CountAssertions (written)) << name;
        EXPECT_EQ (nullptr, FindManualVerificationTest (view, name).Get()) << name;
    }
}

TEST (VerificationPanel, AMissingButtonEndsItsCreation)
{
    VerdictsFixture app;
    const std::string skin = Box ("mainControl", 0, 0, 300, 200, "",
                                          PanelBox ("TestApp.TorqueManualVerificationTest", 0, 0, false),
                                          "Framework.Panel");
    // The failure comes out of Load as an exception and not as a null result. Just the start of
    // the text is compared, up to the button's name.
    const std::string text = ExceptionTextOf ([&] { app.Load (skin); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Failed to find passButton")) << text;
}
