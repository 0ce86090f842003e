/*
 * Checks the progress bar on a page built from inline layout text: a value set on the bar must
 * show in the overlay's width, the percent label and, once an estimate exists, the time label.
 * Three cases share a fixture that owns the page, holds the bar and reads the label texts back;
 * the other two build a page without the time words and a bar without child parts. The estimate
 * runs on the page's clock, so that case moves the time before feeding in values, and the expected
 * seconds depend on that order.
 */
#include "CoreTestHelpers.h"
#include "StandardControlsHelpers.h"

#include <gtest/gtest.h>

namespace progress_bar_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// The framework table with every time word equal to its id.
std::string FrameworkWords()
{
    // Each word's text is its own id, so an expected string shows which entry the bar picked, for
    // example MINUTES_SINGULAR for 1 and MINUTES_PLURAL for 2.
    std::string table = "<F><StringTable ID=\"Framework\">";
    for (const char* id : { "HOURS_SINGULAR", "HOURS_PLURAL", "MINUTES_SINGULAR", "MINUTES_PLURAL", "SECONDS_SINGULAR",
                            "SECONDS_PLURAL", "REMAINING" })
        table += "<String ID=\"" + std::string (id) + "\"><Locale LCID=\"9\">" + id + "</Locale></String>";
    return table + "</StringTable></F>";
}

// A 200-pixel bar with its three parts.
struct BarPage
{
    BarPage()
        : page (Placed ("Framework.ProgressBar", "bar", "LL", 0, 0, 200, 20, "",
                        At ("Framework.Panel", "activeOverlay", "LL", 0, 0, 10, 20)
                            + At ("Framework.Label", "timeRemainingLabel", "LL", 0, 0, 100, 20)
                            + At ("Framework.Label", "percentCompleteLabel", "LL", 100, 0, 100, 20)),
                "<S/>", FrameworkWords())
    {
        bar = page.Get<LProgressBar> ("bar");
    }

    std::string TimeText() const { return bar->GetTimeLabel()->GetText().GetCString(); }
    std::string PercentText() const { return bar->GetPercentLabel()->GetText().GetCString(); }

    ControlsPage page;
    RCPtr<LProgressBar> bar;
};

} // namespace

TEST (ProgressBar, OverlayWidthAndPercentFollowTheValue)
{
    BarPage p;
    ASSERT_NE (nullptr, p.bar.Get());
    ASSERT_NE (nullptr, p.bar->GetActiveOverlay().Get());
    EXPECT_FALSE (p.bar->IsFocusable());
    EXPECT_FALSE (p.bar->GetTimeLabel()->IsVisible()) << "no estimate yet";

    const struct
    {
        // The overlay's width is the value times the bar's 200 pixels, rounded: 0.333 gives 66.6,
        // so 67. The percent is rounded separately, 33.3 to 33. A width that rounds to 0 hides the
        // overlay.
        double value;
        bool overlayShown;
        double overlayWidth;
        const char* percent;
    } cases[] = {
        { 0.0, false, 0.0, "0" },
        { 0.002, false, 0.0, "0" }, // 0.4 pixels
        { 0.0025, true, 1.0, "0" }, // half a pixel rounds up
        { 0.5, true, 100.0, "50" },
        { 0.333, true, 67.0, "33" },
        { 0.125, true, 25.0, "13" }, // halves round away from zero
        { 0.625, true, 125.0, "63" },
        { 1.0, true, 200.0, "100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        p.bar->SetValue (c.value);
        EXPECT_EQ (c.overlayShown, p.bar->GetActiveOverlay()->IsVisible());
        if (c.overlayShown)
        {
            EXPECT_EQ (c.overlayWidth, p.bar->GetActiveOverlay()->GetRect().width);
        }
        EXPECT_EQ (c.percent, p.PercentText());
    }
    EXPECT_EQ (50.0, p.bar->SetScaledValue (50.0));
    EXPECT_EQ ("50", p.PercentText()) << "the scaled range is 0..100";
}

TEST (ProgressBar, TimeRemainingIsWordedFromTheFrameworkStrings)
{
    BarPage p;
    ASSERT_NE (nullptr, p.bar.Get());
    const struct
    {
        // The count is split into hours, minutes and seconds: 3725 is 3600 + 2 * 60 + 5. Leading
        // units that are 0 are left out, but those below the first one shown stay, so 3600 still
        // names 0 minutes and 0 seconds. A 0 takes the plural.
        int seconds;
        const char* text;
    } cases[] = {
        { 3725, "1 HOURS_SINGULAR 2 MINUTES_PLURAL 5 SECONDS_PLURAL REMAINING" },
        { 0, "0 SECONDS_PLURAL REMAINING" },
        { 3600, "1 HOURS_SINGULAR 0 MINUTES_PLURAL 0 SECONDS_PLURAL REMAINING" },
        { 7260, "2 HOURS_PLURAL 1 MINUTES_SINGULAR 0 SECONDS_PLURAL REMAINING" },
        { 61, "1 MINUTES_SINGULAR 1 SECONDS_SINGULAR REMAINING" },
        { 45, "45 SECONDS_PLURAL REMAINING" },
        { 1, "1 SECONDS_SINGULAR REMAINING" },
    };
    for (const auto& c : cases)
    {
        p.bar->SetTimeRemaining (c.seconds);
        EXPECT_TRUE (p.bar->GetTimeLabel()->IsVisible());
        EXPECT_EQ (c.text, p.TimeText()) << c.seconds;
    }
    // The last row left the text for 1 second, so the 0 expected below shows that a negative count
    // replaces the text as well as being reported.
    const std::string reported = CapturedStderrOf ([&] { p.bar->SetTimeRemaining (-5); });
    EXPECT_NE (std::string::npos, reported.find ("ProgressBar.cpp"));
    EXPECT_EQ ("0 SECONDS_PLURAL REMAINING", p.TimeText()) << "a negative count shows as 0";
}

TEST (ProgressBar, MissingWordsLeaveThemEmpty)
{
    ControlsPage page (Placed ("Framework.ProgressBar", "bar", "LL", 0, 0, 200, 20, "",
                               At ("Framework.Panel", "activeOverlay", "LL", 0, 0, 10, 20)
                                   + At ("Framework.Label", "timeRemainingLabel", "LL", 0, 0, 100, 20)
                                   + At ("Framework.Label", "percentCompleteLabel", "LL", 100, 0, 100, 20)));
    RCPtr<LProgressBar> bar = page.Get<LProgressBar> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    bar->SetTimeRemaining (65);
    // 65 seconds are 1 minute and 5 seconds. A missing word becomes an empty text while the blanks
    // around it stay, hence two blanks after the 1 and two after the 5.
    EXPECT_STREQ ("1  5  ", bar->GetTimeLabel()->GetText().GetCString());
}

TEST (ProgressBar, EstimateFollowsTheRateSinceItWasSwitchedOn)
{
    BarPage p;
    ASSERT_NE (nullptr, p.bar.Get());
    p.page.SetTime (10.0);
    p.bar->SetValue (0.2);
    // Switching on takes the present point as the start, 0.2 at 10 s, so the value has to be set
    // first; the rates below are measured from there.
    p.bar->EnableTimeRemaining (true);
    EXPECT_TRUE (p.bar->IsEstimating());

    p.page.SetTime (11.0);
    p.bar->SetValue (0.2);
    p.bar->SetValue (0.1);
    EXPECT_FALSE (p.bar->GetTimeLabel()->IsVisible()) << "no rise, no estimate";

    // 0.2 in 2 s: 0.1 per second, 0.6 left.
    p.page.SetTime (12.0);
    p.bar->SetValue (0.4);
    EXPECT_TRUE (p.bar->GetTimeLabel()->IsVisible());
    EXPECT_EQ ("6 SECONDS_PLURAL REMAINING", p.TimeText());

    // Within a second of the last sample the rate still counts from the start.
    p.page.SetTime (12.5);
    p.bar->SetValue (0.45);
    EXPECT_EQ ("6 SECONDS_PLURAL REMAINING", p.TimeText()); // 0.55 / (0.25 / 2.5) = 5.5
    // The sample point stayed at 0.4, so a value between the two still counts as a rise.
    p.bar->SetValue (0.42);
    EXPECT_EQ ("7 SECONDS_PLURAL REMAINING", p.TimeText()); // 0.58 / (0.22 / 2.5) = 6.59

    p.page.SetTime (20.0);
    // Nothing is left at 1.0, so the time reads 0 and estimating ends by itself, before the call
    // below that switches it off.
    p.bar->SetValue (1.0);
    EXPECT_EQ ("0 SECONDS_PLURAL REMAINING", p.TimeText());
    EXPECT_FALSE (p.bar->IsEstimating()) << "done at the end";

    p.bar->EnableTimeRemaining (false);
    EXPECT_TRUE (p.bar->GetTimeLabel()->IsVisible()) << "the last text stays";
}

TEST (ProgressBar, ABarWithoutItsPartsIsReportedAndStillWorks)
{
    ControlsPage page (Placed ("Framework.ProgressBar", "bar", "LL", 0, 0, 200, 20));
    RCPtr<LProgressBar> bar = page.Get<LProgressBar> ("bar");
    ASSERT_NE (nullptr, bar.Get());
    EXPECT_NE (std::string::npos, page.createOutput.find ("ProgressBar.cpp"));
    EXPECT_EQ (nullptr, bar->GetActiveOverlay().Get());
    // There is no overlay or label to update here, so the calls below have to get by on the value
    // alone.
    bar->EnableTimeRemaining (true);
    page.SetTime (5.0);
    EXPECT_EQ (0.5, bar->SetValue (0.5));
    bar->SetTimeRemaining (90);
    EXPECT_EQ (50.0, bar->GetScaledValue());
}

} // namespace progress_bar_test
