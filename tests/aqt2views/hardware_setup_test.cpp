// The hardware setup panel and its button on the audio quality page.

#include "AQT2ViewFixture.h"

#include "Controls/MultiStateButton.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{
// What a user sees of the panel and its button at one moment. The tests fill it by position, so
// the order of the fields matters.
struct Setup
{
    bool shown;
    int look;
    std::string info, message, button;
};

// Picture and texts are read even when the panel is hidden, so a test can also check what it keeps
// meanwhile.
Setup SetupOf (AQT2Fixture& app)
{
    const RCPtr<LTestView> view = app.View();
    const RCPtr<LHardwareSetupView> setup = view->GetHardwareSetup();
    return { setup->IsShowing (true), setup->GetControlsLabel()->GetActiveLookIndex(), Text (setup->GetInfoLabel()),
             Text (setup->GetMessageLabel()), view->GetHardwareSetupButton()->GetText().GetCString() };
}

// Compares field by field, so a failure names the differing field and, through when, the step of
// the test.
void ExpectSetup (const Setup& expected, const Setup& actual, const char* when)
{
    EXPECT_EQ (expected.shown, actual.shown) << when;
    EXPECT_EQ (expected.look, actual.look) << when;
    EXPECT_EQ (expected.info, actual.info) << when;
    EXPECT_EQ (expected.message, actual.message) << when;
    EXPECT_EQ (expected.button, actual.button) << when;
}
} // namespace

TEST (AQT2HardwareSetup, AfterCreationItShowsConfigurationZeroAndTheButtonOffersToHideIt)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
    // Picture 0 belongs to configuration 0, and there is no message until one is set.
    ExpectSetup ({ true, 0, "Setup one", "", "Hide setup" }, SetupOf (app), "created");
}

TEST (AQT2HardwareSetup, AConfigurationChoosesThePictureAndTheTextButNotTheMessage)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    // Loads strings without the third setup text, so configuration 2 has a picture but no key.
    ASSERT_NE (nullptr, app.LoadPage (ViewOptions(), AQT2Strings (LScriptedTestView::kClassName, false)).Get())
        << app.written;
    const RCPtr<LHardwareSetupView> setup = app.View()->GetHardwareSetup();
    // Set once and expected in each check below, which shows that SetConfiguration leaves it
    // alone.
    setup->SetMessage ("Plug the cables");
    setup->SetConfiguration (1);
    ExpectSetup ({ true, 1, "Setup two", "Plug the cables", "Hide setup" }, SetupOf (app), "configuration 1");

    // Without its key the text is empty; the picture still follows.
    const std::string missing = CapturedStderrOf ([&] { setup->SetConfiguration (2); });
    ExpectSetup ({ true, 2, "", "Plug the cables", "Hide setup" }, SetupOf (app), "no key");
    // One assertion, for the key alone: picture 2 is still within looks 0 to 2.
    EXPECT_EQ (1, CountAssertions (missing)) << missing;

    // An index beyond the pictures keeps the picture and changes the text.
    setup->SetConfiguration (1);
    // Starts from configuration 1, so that a kept picture reads 1 and cannot be confused with a
    // fall back to 0.
    const std::string beyond = CapturedStderrOf ([&] { setup->SetConfiguration (7); });
    ExpectSetup ({ true, 1, "", "Plug the cables", "Hide setup" }, SetupOf (app), "beyond the looks");
    // Index 7 lies beyond the three looks, and the strings hold no LABEL_CONFIGURATION_8.
    EXPECT_EQ (2, CountAssertions (beyond)) << "the look and the key: " << beyond;
}

TEST (AQT2HardwareSetup, APanelWithoutItsPictureEndsTheCreation)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    // Put together as LoadPage does it, because the label has to be cut out of the finished
    // document before loading.
    std::string skin = WithFiveLooks (VerdictSkinOf (AQT2ViewSkin()));
    const std::string controls = Labelled ("Framework.Label", "controlsLabel", 0, 30, 150, 20, "L5", 3);
    // If the label's text no longer matches the one in HardwareSetupPanel, find gives npos and
    // erase throws, so the test cannot go on with an uncut skin.
    skin.erase (skin.find (controls), controls.size());
    // LoadWith passes on the exception it caught during creation, and its text is checked here.
    const std::string text = ExceptionTextOf ([&] { app.LoadWith (skin, AQT2Strings()); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : Null Pointer : Cannot find child controlsLabel")) << text;
    EXPECT_TRUE (Contains (text, "AQT2HardwareSetupView")) << text;
}

TEST (AQT2HardwareSetup, TheButtonHidesAndShowsTheSelectedTabsSetup)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
    const RCPtr<LTabControl> tabs = As<LTabControl> (app.View()->FindChild ("tabControl"));

    app.ClickAt (kSetupButton);
    // Hiding changes only the visibility and the button's text; picture and setup text stay those
    // of configuration 0.
    ExpectSetup ({ false, 0, "Setup one", "", "Show setup" }, SetupOf (app), "first press");

    // While hidden a tab change shows nothing.
    tabs->SelectTab (2);
    ASSERT_EQ (2, tabs->GetSelectedTabIndex());
    // The tab is now 2, but the hidden panel still holds configuration 0.
    ExpectSetup ({ false, 0, "Setup one", "", "Show setup" }, SetupOf (app), "tab changed while hidden");

    app.ClickAt (kSetupButton);
    // Showing takes the setup of the tab selected now, 2, and not the one shown when the panel was
    // hidden.
    ExpectSetup ({ true, 2, "Setup three", "", "Hide setup" }, SetupOf (app), "second press");

    // While shown a tab change shows the new tab's setup with no message.
    app.View()->GetHardwareSetup()->SetMessage ("old");
    tabs->SelectTab (1);
    // The message set for the former tab is gone, unlike after a direct SetConfiguration, which
    // keeps it.
    ExpectSetup ({ true, 1, "Setup two", "", "Hide setup" }, SetupOf (app), "tab changed while shown");
}

TEST (AQT2HardwareSetup, AResetSelectsTabZeroAndShowsItsSetupEvenWhenHidden)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
    const RCPtr<LTabControl> tabs = As<LTabControl> (app.View()->FindChild ("tabControl"));
    // Chosen while the panel is shown, so it holds the third setup when it is hidden. The reset
    // therefore has to change tab, picture, text and visibility.
    tabs->SelectTab (2);
    app.ClickAt (kSetupButton);
    ASSERT_FALSE (SetupOf (app).shown);
    app.View()->ResetTestResult();
    EXPECT_EQ (0, tabs->GetSelectedTabIndex());
    ExpectSetup ({ true, 0, "Setup one", "", "Hide setup" }, SetupOf (app), "reset");
}

TEST (AQT2HardwareSetup, AfterAResetTheTabButtonsMarkTabZeroSelectedAndUntested)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ViewOptions options;
    // Gives the tabs multi-state buttons, whose state is read below; the cast there needs them.
    options.resultTabs = true;
    ASSERT_NE (nullptr, app.LoadPage (options).Get()) << app.written;
    const RCPtr<LTabControl> tabs = As<LTabControl> (app.View()->FindChild ("tabControl"));
    // Moves the selection off tab 0, so that the reset has a mark to take from tab 2 and one to
    // give back to tab 0.
    tabs->SelectTab (2);
    app.Pump();
    app.View()->ResetTestResult();
    // Lets pending notices reach the buttons before their states are read.
    app.Pump();
    // A tab button's state is its page's result, plus 4 on the selected page.
    const int expected[] = { 4, 0, 0 };
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const RCPtr<LMultiStateButton> button = As<LMultiStateButton> (tabs->GetTabButton (i));
        ASSERT_NE (nullptr, button.Get()) << i;
        // Untested counts 0, so tab 0 reads 0 + 4 = 4, and tab 2 must have lost its 4.
        EXPECT_EQ (expected[i], button->GetState()) << "tab " << i;
    }
}
