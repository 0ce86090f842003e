// The XLR ground-lift view: the line on the simulated board, its toggle
// button, and its place in the parameter tree.

#include "VerdictsFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{
// Exercises the ground-lift view against a simulated board, where plain files play the part of the
// GPIO line. A test builds a VerdictsFixture, loads a skin that creates the view, and then drives
// it by clicks, by showing and hiding, or by parameter calls. The line is read when the view is
// created and when it is shown again, so a test has to write the value file before one of these
// moments for the button to follow. The later tests cover the ids the view answers for and skins
// that lack the panel or the toggle button.
constexpr const char* kLineValue = "/sys/class/gpio/gpio68/value";
constexpr const char* kLineDirection = "/sys/class/gpio/gpio68/direction";
constexpr const char* kView = "viewDevice/deviceTests/xlrGroundLiftTest";

// The path starts below the root control, so mainControl is not part of it.
RCPtr<LXLRGroundLiftTestView> ViewOf (VerdictsFixture& app) { return app.ControlAs<LXLRGroundLiftTestView> (kView); }
} // namespace

TEST (XLRGroundLift, ShowsTheLineAsTheBoardHasIt)
{
    struct Case
    {
        const char* line;
        double shown;
    };
    // The value is accepted with and without a trailing newline: reading a sysfs file yields one,
    // while the view's own writes leave none.
    const Case cases[] = { { "0\n", 0.0 }, { "1\n", 1.0 }, { "1", 1.0 }, { "0", 0.0 } };
    for (const Case& c : cases)
    {
        // A new fixture for each case, because the line has to be set before Load creates the
        // view.
        VerdictsFixture app;
        app.WriteBoardFile (kLineValue, c.line);
        ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
        const RCPtr<LXLRGroundLiftTestView> view = ViewOf (app);
        ASSERT_NE (nullptr, view.Get());
        EXPECT_EQ (c.shown, view->GetToggleButton()->GetValue()) << c.line;
        EXPECT_EQ ("out", app.BoardFile (kLineDirection));
        // On Linux, writing "out" to a line's direction drives it low, so a line at 1 must still
        // read 1 after the view has made it an output. Only the first character is compared, as
        // the content may end in a newline.
        EXPECT_EQ (c.shown != 0.0, app.BoardFile (kLineValue)[0] == '1') << "the line keeps its value";
    }
}

TEST (XLRGroundLift, EachClickFlipsTheLineAndTheButtonFollows)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    const RCPtr<LXLRGroundLiftTestView> view = ViewOf (app);
    ASSERT_NE (nullptr, view.Get());
    // The line starts at 0, so three clicks cover both directions and a repeat.
    for (const char* expected : { "1", "0", "1" })
    {
        app.Click (kToggle);
        EXPECT_EQ (expected, app.BoardFile (kLineValue));
        EXPECT_EQ (expected[0] == '1' ? 1.0 : 0.0, view->GetToggleButton()->GetValue()) << expected;
    }
}

TEST (XLRGroundLift, ShowingTheViewAgainShowsWhatAnotherPageSwitched)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    const RCPtr<LXLRGroundLiftTestView> view = ViewOf (app);
    ASSERT_EQ (0.0, view->GetToggleButton()->GetValue());
    view->SetVisible (false);
    app.WriteBoardFile (kLineValue, "1");
    EXPECT_EQ (0.0, view->GetToggleButton()->GetValue()) << "nothing is read while hidden";
    view->SetVisible (true);
    EXPECT_EQ (1.0, view->GetToggleButton()->GetValue());
    // Changes of other conditions read nothing.
    app.WriteBoardFile (kLineValue, "0");
    // The file now says 0 while the button shows 1, so a read triggered by enabling would become
    // visible.
    view->SetEnabled (false);
    view->SetEnabled (true);
    EXPECT_EQ (1.0, view->GetToggleButton()->GetValue());
}

TEST (XLRGroundLift, AResetTouchesNeitherTheLineNorTheButton)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    const RCPtr<LXLRGroundLiftTestView> view = ViewOf (app);
    // Moves the line away from its starting 0; a reset that switched it back would otherwise go
    // unnoticed.
    app.Click (kToggle);
    app.Click (kGroundLiftPass);
    ASSERT_EQ (ITestModule::Passed, view->GetTestResult());
    view->ResetTestResult();
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());
    EXPECT_EQ ("1", app.BoardFile (kLineValue));
    EXPECT_EQ (1.0, view->GetToggleButton()->GetValue());
}

TEST (XLRGroundLift, OwnsOnlyItsPanelsId)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    const RCPtr<LXLRGroundLiftTestView> view = ViewOf (app);
    ASSERT_EQ (static_cast<std::int32_t> (kGroundLiftVerdictId), view->GetFirstParamID());
    // Cast to the type FindModule returns, so that both pointers refer to the same base of the
    // panel.
    EXPECT_EQ (dynamic_cast<LParameterizedModule*> (app.Control (std::string (kView) + "/manualVerificationTest").Get()),
               view->FindModule (kGroundLiftVerdictId).Get());
    // The neighbours 41 and 39 and the id 0 each give null and exactly one assertion, raised in
    // RootModuleInterface.h.
    for (std::uint32_t id : { kGroundLiftVerdictId + 1, kGroundLiftVerdictId - 1, 0u })
    {
        RCPtr<LParameterizedModule> found;
        const std::string written = CapturedStderrOf ([&] { found = view->FindModule (id); });
        EXPECT_EQ (nullptr, found.Get()) << id;
        EXPECT_EQ (1, CountAssertions (written)) << id << ": " << written;
        EXPECT_TRUE (Contains (written, "RootModuleInterface.h")) << written;
    }
}

TEST (XLRGroundLift, WithoutAPanelTheViewStaysUntested)
{
    VerdictsFixture app;
    DeviceSkinOptions options;
    // Without the panel the view has no child module, and therefore no result other than Untested.
    options.groundLiftPanel = "";
    ASSERT_NE (nullptr, app.Load (DeviceSkin (options)).Get());
    const RCPtr<LXLRGroundLiftTestView> view = ViewOf (app);
    ASSERT_NE (nullptr, view.Get());
    EXPECT_EQ (0u, view->GetChildModules().GetCount());
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());
    RCPtr<IManualVerificationTest> panel;
    // Asking for the absent panel is reported once and returns null, so a caller has to check the
    // pointer.
    const std::string written = CapturedStderrOf ([&] { panel = view->GetManualVerificationTest(); });
    EXPECT_EQ (nullptr, panel.Get());
    EXPECT_EQ (1, CountAssertions (written)) << written;
    // Its verdict id has no module: a delivery is logged and goes nowhere.
    const std::string delivered = CapturedStderrOf ([&] {
        app.Main()->ApplyReceivedParamValue (DescriptorOf (kGroundLiftVerdictId), Variant (std::int8_t (2)));
    });
    EXPECT_TRUE (Contains (delivered, "MainControl No Module for Received ParamID = 40")) << delivered;
}

TEST (XLRGroundLift, AMissingToggleButtonEndsItsCreation)
{
    VerdictsFixture app;
    // The root is a plain panel, so the exception comes from creating the view alone, with no main
    // control involved.
    const std::string skin = Box ("mainControl", 0, 0, 300, 200, "",
                                          Box ("xlr", 0, 0, 150, 200, "", "", "TestApp.Device.XLRGroundLiftTest"),
                                          "Framework.Panel");
    // Load catches the exception while standard error is captured and throws it again afterwards,
    // which is how it arrives here.
    const std::string text = ExceptionTextOf ([&] { app.Load (skin); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Cannot find child toggleXLRGroundLiftButton")) << text;
}
