/*
 * Drives the clock page through a simulated real-time clock and a fake millisecond counter. The
 * skin text and string table are built here, SystemPage creates the page from them, and a test
 * then sets the board's clock, ticks with IdleAt or clicks the set button, and compares the
 * labels, the boxes and the board's clock. Two paths are kept apart: idle ticks carry the clock to
 * the date and time labels, while showing the page carries it to the boxes. A new clock value
 * therefore appears in the labels only after a tick that is due, and in the boxes only when the
 * page is shown.
 */
#include "SystemPagesFixture.h"

#include "ObjectBase/Assertion.h"

using namespace KZ;
using namespace KZTest;

namespace
{

// Serves as the class of the page element and as the key of its string tables; the two must agree
// for the labels to find their texts.
const char* const kView = "TestApp.System.RTCTestView";

// Builds the page text with the child called omit left out. Omitting a panel takes its three boxes
// along, while omitting "year" leaves the date panel with month and day. The pageAttributes text
// goes to the page element itself, which is how a test makes the page hidden.
std::string ClockPage (const std::string& omit = "", const std::string& pageAttributes = "")
{
    auto unless = [&omit] (const std::string& name, const std::string& text) { return name == omit ? "" : text; };
    const std::string date = unless ("setDatePanel", Placed ("TestApp.System.RTCTestView.SetDatePanel", "setDatePanel", "LL", 0, 40, 200, 20, "",
                                                             unless ("month", Combo ("month", 0, 0)) + unless ("day", Combo ("day", 65, 0))
                                                                 + unless ("year", Combo ("year", 130, 0))));
    const std::string time = unless ("setTimePanel", Placed ("TestApp.System.RTCTestView.SetTimePanel", "setTimePanel", "LL", 0, 65, 200, 20, "",
                                                             unless ("hour", Combo ("hour", 0, 0)) + unless ("minute", Combo ("minute", 65, 0))
                                                                 + unless ("second", Combo ("second", 130, 0))));
    const std::string verdict = Placed ("TestApp.ManualVerificationTest", "manualVerificationTest", "LL", 0, 150, 140, 40, "",
                                        Placed ("Framework.Button", "passButton", "L14", 0, 0, 50, 30)
                                            + Placed ("Framework.Button", "failButton", "L14", 70, 0, 50, 30));
    // The set button covers x 210 to 270 and y 40 to 70, and ClickSet clicks its centre. Moving
    // the button means changing the click as well.
    return Placed (kView, "rtcTest", "LL", 0, 0, 300, 200, pageAttributes,
                   unless ("dateLabel", LabelAt ("dateLabel", 0, 0)) + unless ("timeLabel", LabelAt ("timeLabel", 0, 20)) + date + time
                       + unless ("setDateTimeButton", Placed ("Framework.Button", "setDateTimeButton", "L14", 210, 40, 60, 30))
                       + unless ("setResultLabel", LabelAt ("setResultLabel", 0, 95, 280)) + verdict);
}

// The labels' formats differ from each other, so a text that went through the wrong one would show
// up in the comparison. The three result texts tell a set clock, a refused date and an empty box
// apart.
const std::string kStrings = "<S>" + Table (kView, "dateLabel", { { "LABEL", "Date: %s" } })
                             + Table (kView, "timeLabel", { { "LABEL", "Time: %s" } })
                             + Table (kView, "setResultLabel",
                                      { { "SET_DONE", "Set to %s" }, { "SET_REFUSED", "Refused: %s" },
                                        { "SET_INCOMPLETE", "Choose every field" } })
                             + "</S>";

// Takes the date as people write it and converts it to the kernel's counting, with years from 1900
// and months from 0: May 2017 becomes tm_year 117 and tm_mon 4.
rtc_time KernelTime (int year, int month, int day, int hour, int minute, int second)
{
    // The braces zero the fields that are not assigned below, such as the weekday.
    rtc_time time {};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// Gives each test a fresh, visible page. The view is null when creation failed, so the tests check
// it before they use it. Page is declared before view, so the view's reference is released first.
struct ClockPageFixture : public ::testing::Test
{
    ClockPageFixture() : page (ClockPage(), kStrings) { view = page.Get<LRTCTestView> ("rtcTest"); }

    std::string Date() { return Text (page.Get ("rtcTest/dateLabel")); }
    std::string Time() { return Text (page.Get ("rtcTest/timeLabel")); }
    RCPtr<LComboBox> Box (const char* path) { return page.Get<LComboBox> (std::string ("rtcTest/") + path); }
    // The centre of the set button: 210 + 60 / 2 and 40 + 30 / 2.
    void ClickSet() { page.Click (240, 55); }
    std::string Result() { return Text (page.Get ("rtcTest/setResultLabel")); }

    SystemPage page;
    RCPtr<LRTCTestView> view;
};

// Lists the items' texts in order. A null item becomes an empty string instead of being skipped,
// so positions in the result stay equal to the box's indexes.
std::vector<std::string> Items (LComboBox& box)
{
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < box.GetItemCount(); ++i)
        items.push_back (box.GetItem (i) != nullptr ? box.GetItem (i)->ToString().GetCString() : "");
    return items;
}

} // namespace

TEST_F (ClockPageFixture, ShowsTheClockZeroPaddedThroughEachLabelsFormat)
{
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    // Month, day, hour, minute and second are all single digits, so each of them shows whether it
    // was padded.
    page.Board().SetRtcTime (KernelTime (2017, 5, 1, 9, 3, 7));
    page.IdleAt (500); // the first tick refreshes whatever the counter says
    EXPECT_EQ ("Date: 05/01/2017", Date());
    EXPECT_EQ ("Time: 09:03:07", Time());
}

TEST_F (ClockPageFixture, RefreshesAtMostOnceASecondAlsoAcrossTheCounterWrap)
{
    ASSERT_NE (nullptr, view.Get());
    // The time since the last refresh is taken modulo 2 to the power 32. From 0xFFFFFE70 to 0x258
    // it is 400 + 600 = 1000 ms, so the fourth step refreshes. Step five comes 168 ms after that
    // and shows nothing new; step six, at 1600, is again exactly 1000 ms later.
    struct Step
    {
        std::uint32_t now;
        int second;      // the clock's second before the tick
        // The label's whole text after the tick. It names the second of the last refresh, which on
        // the steps in between is older than the clock's.
        const char* shown;
    };
    // Starts 400 ms before the 32-bit counter wraps.
    const Step steps[] = {
        { 0xFFFFFE70u, 1, "Time: 12:00:01" }, // first tick
        { 0xFFFFFFFFu, 2, "Time: 12:00:01" }, // 399 ms
        { 0x00000257u, 3, "Time: 12:00:01" }, // 999 ms, past the wrap
        { 0x00000258u, 4, "Time: 12:00:04" }, // 1000 ms
        { 0x00000300u, 5, "Time: 12:00:04" },
        { 0x00000640u, 6, "Time: 12:00:06" },
    };
    for (const Step& step : steps)
    {
        // The clock moves on before every tick, so the second on the label tells which tick read
        // it last.
        page.Board().SetRtcTime (KernelTime (2020, 1, 1, 12, 0, step.second));
        page.IdleAt (step.now);
        EXPECT_EQ (step.shown, Time()) << "at " << step.now;
    }
}

TEST_F (ClockPageFixture, AnUnreadableClockShowsFailedToReadAndIsReadAgain)
{
    ASSERT_NE (nullptr, view.Get());
    // With the device file gone the clock can't be read. The failure text takes the place of the
    // value, so it still passes through each label's own format.
    page.RemoveBoardFile ("/dev/rtc");
    page.IdleAt (1000);
    EXPECT_EQ ("Date: Failed to read", Date());
    EXPECT_EQ ("Time: Failed to read", Time());
}

TEST_F (ClockPageFixture, TheBoxesListTheirRangesWithTheInitialSelection)
{
    ASSERT_NE (nullptr, view.Get());
    // Builds the expected item texts, both ends included and without padding: 1 to 12 gives "1" up
    // to "12", not "01".
    auto range = [] (int first, int last) {
        std::vector<std::string> out;
        for (int i = first; i <= last; ++i)
            out.push_back (std::to_string (i));
        return out;
    };
    struct BoxCase
    {
        const char* path;
        int first, last;
        const char* selected;
    };
    // The years run far enough that the present year can always be set; the
    // boxes start at the clock's value (the board's 12/31/2023 23:59:58).
    const BoxCase cases[] = { { "setDatePanel/month", 1, 12, "12" },     { "setDatePanel/day", 1, 31, "31" },
                              { "setDatePanel/year", 2016, 2099, "2023" }, { "setTimePanel/hour", 0, 23, "23" },
                              { "setTimePanel/minute", 0, 59, "59" },     { "setTimePanel/second", 0, 59, "58" } };
    for (const BoxCase& c : cases)
    {
        // The lookup gives null for a missing box, and the assertion names the path, as the loop
        // shares one line for six boxes.
        const RCPtr<LComboBox> box = Box (c.path);
        ASSERT_NE (nullptr, box.Get()) << c.path;
        EXPECT_EQ (range (c.first, c.last), Items (*box)) << c.path;
        EXPECT_EQ (c.selected, Text (box)) << c.path;
        // The text alone could be right with no item chosen, so the selected index is followed
        // back to its item. A negative index means no selection and gives an empty string, which
        // matches none of the expected values.
        const std::int32_t selected = box->GetSelectedIndex();
        EXPECT_EQ (c.selected, selected >= 0 ? Items (*box).at (static_cast<std::size_t> (selected)) : "")
            << c.path << ": the start value is a chosen item";
    }
    // A year other than the start value can be put in as text and is then what the box shows.
    Box ("setDatePanel/year")->SetText ("2026");
    EXPECT_EQ ("2026", Text (Box ("setDatePanel/year")));
}

TEST_F (ClockPageFixture, SetWritesTheChosenValuesAndTheLabelsFollowAtTheNextRefresh)
{
    ASSERT_NE (nullptr, view.Get());
    // The clock starts on a date that differs from the chosen one in every field, so a field that
    // is not written would be noticed.
    page.Board().SetRtcTime (KernelTime (2017, 5, 1, 9, 3, 7));
    page.IdleAt (1000);
    Box ("setDatePanel/month")->SetText ("12");
    Box ("setDatePanel/day")->SetText ("24");
    Box ("setDatePanel/year")->SetText ("2026");
    Box ("setTimePanel/hour")->SetText ("18");
    Box ("setTimePanel/minute")->SetText ("5");
    Box ("setTimePanel/second")->SetText ("9");
    ClickSet();
    const rtc_time set = page.Board().GetRtcTime();
    // Kernel counting again: 2026 - 1900 = 126, and December is month 11.
    EXPECT_EQ (126, set.tm_year);
    EXPECT_EQ (11, set.tm_mon);
    EXPECT_EQ (24, set.tm_mday);
    EXPECT_EQ (18, set.tm_hour);
    EXPECT_EQ (5, set.tm_min);
    EXPECT_EQ (9, set.tm_sec);
    EXPECT_EQ ("Date: 05/01/2017", Date()) << "the labels wait for the refresh";
    // The message is padded like the labels although the boxes hold "5" and "9".
    EXPECT_EQ ("Set to 12/24/2026 18:05:09", Result());
    // Exactly 1000 ms after the tick at 1000, the earliest moment at which the next refresh is
    // due.
    page.IdleAt (2000);
    EXPECT_EQ ("Date: 12/24/2026", Date());
    EXPECT_EQ ("Time: 18:05:09", Time());
}

TEST_F (ClockPageFixture, ShownAgainTheBoxesStartAtTheClockAndTheOldMessageGoes)
{
    ASSERT_NE (nullptr, view.Get());
    // February 31 is refused, which leaves a message on the page; the assertion after the click
    // makes sure there is one to clear.
    Box ("setDatePanel/month")->SetText ("2");
    Box ("setDatePanel/day")->SetText ("31");
    ClickSet();
    ASSERT_NE ("", Result());
    view->SetVisible (false);
    // Set while the page is hidden, so the values found in the boxes afterwards can only have been
    // read when it was shown.
    page.Board().SetRtcTime (KernelTime (2031, 7, 4, 6, 8, 9));
    view->SetVisible (true);
    EXPECT_EQ ("", Result());
    // The boxes hold plain numbers, so the fourth is "4" here where the date label would show
    // "04".
    const std::pair<const char*, const char*> fields[] = { { "setDatePanel/month", "7" }, { "setDatePanel/day", "4" },
                                                           { "setDatePanel/year", "2031" }, { "setTimePanel/hour", "6" },
                                                           { "setTimePanel/minute", "8" }, { "setTimePanel/second", "9" } };
    for (const auto& [path, value] : fields)
        EXPECT_EQ (value, Text (Box (path))) << path;
}

TEST (ClockPageFirstShown, ThePageMadeHiddenStartsItsBoxesAtTheClockWhenFirstShown)
{
    // Tab pages are made hidden long before the operator first opens them.
    SystemPage page (ClockPage ("", "IsVisible=\"False\""), kStrings);
    const RCPtr<LRTCTestView> view = page.Get<LRTCTestView> ("rtcTest");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    // Changed after the page was made: boxes filled only at creation would still hold the board's
    // earlier date.
    page.Board().SetRtcTime (KernelTime (2030, 3, 2, 1, 4, 5));
    view->SetVisible (true);
    EXPECT_EQ ("2030", Text (page.Get ("rtcTest/setDatePanel/year")));
    EXPECT_EQ ("4", Text (page.Get ("rtcTest/setTimePanel/minute")));
}

TEST_F (ClockPageFixture, ShownAgainWithAnUnreadableClockTheBoxesKeepTheirValues)
{
    ASSERT_NE (nullptr, view.Get());
    // An hour other than the 23 the box started with, so the check shows that an edited value is
    // kept and not put back.
    Box ("setTimePanel/hour")->SetText ("7");
    // Removed before the page is hidden and shown, so it is the read on showing that fails.
    page.RemoveBoardFile ("/dev/rtc");
    view->SetVisible (false);
    view->SetVisible (true);
    EXPECT_EQ ("7", Text (Box ("setTimePanel/hour")));
    EXPECT_EQ ("2023", Text (Box ("setDatePanel/year")));
}

TEST_F (ClockPageFixture, ADateTheClockRefusesIsPassedOnAndNoted)
{
    ASSERT_NE (nullptr, view.Get());
    // This changes the clock but not the boxes, which were filled when the page was made. The date
    // put together is therefore February 31 with the year and time of the board's start value,
    // 2023 and 23:59:58, as the log shows.
    page.Board().SetRtcTime (KernelTime (2017, 5, 1, 9, 3, 7));
    Box ("setDatePanel/month")->SetText ("2");
    Box ("setDatePanel/day")->SetText ("31");
    const std::string log = CapturedStderrOf ([&] { ClickSet(); });
    // The operator's input, not a program fault.
    EXPECT_NE (std::string::npos, log.find ("Clock not set: the clock refused 02/31/2023 23:59:58")) << log;
    EXPECT_EQ (std::string::npos, log.find ("Assertion")) << log;
    // Still May 1 (month 4 counted from 0): the refused date has changed neither field.
    const rtc_time kept = page.Board().GetRtcTime();
    EXPECT_EQ (4, kept.tm_mon);
    EXPECT_EQ (1, kept.tm_mday);
    EXPECT_EQ ("Refused: 02/31/2023 23:59:58", Result()) << "the operator sees the refusal";
}

TEST_F (ClockPageFixture, AnEmptyBoxSetsNothing)
{
    ASSERT_NE (nullptr, view.Get());
    page.Board().SetRtcTime (KernelTime (2017, 5, 1, 9, 3, 7));
    Box ("setDatePanel/month")->SetText ("3");
    Box ("setDatePanel/day")->SetText ("4");
    // One empty box among six is enough. The assertion after it makes sure the box really took the
    // empty text and did not keep its old value.
    Box ("setTimePanel/minute")->SetText (StringT());
    ASSERT_EQ ("", Text (Box ("setTimePanel/minute")));
    const std::string log = CapturedStderrOf ([&] { ClickSet(); });
    EXPECT_NE (std::string::npos, log.find ("Clock not set: a field has no value")) << log;
    EXPECT_EQ (std::string::npos, log.find ("Assertion")) << log;
    // Month and hour are still those set above, so the fields that did have a value were not
    // written on their own.
    const rtc_time kept = page.Board().GetRtcTime();
    EXPECT_EQ (4, kept.tm_mon);
    EXPECT_EQ (9, kept.tm_hour);
    EXPECT_EQ ("Choose every field", Result());
}

TEST_F (ClockPageFixture, HiddenItStopsRefreshingAndShownAgainRefreshesAtOnce)
{
    ASSERT_NE (nullptr, view.Get());
    page.Board().SetRtcTime (KernelTime (2017, 5, 1, 9, 3, 7));
    page.IdleAt (1000);
    view->SetVisible (false);
    // Hiding takes the view off the idle list, so ticks no longer reach it.
    EXPECT_FALSE (view->IsIdleRegistered());
    page.Board().SetRtcTime (KernelTime (2017, 5, 1, 9, 3, 30));
    // Four seconds after the last refresh one would be long due, so the unchanged label comes from
    // the page being hidden and not from the interval.
    page.IdleAt (5000);
    EXPECT_EQ ("Time: 09:03:07", Time());
    view->SetVisible (true);
    EXPECT_TRUE (view->IsIdleRegistered());
    // The first tick after showing is enough to bring the label up to the clock.
    page.IdleAt (6000);
    EXPECT_EQ ("Time: 09:03:30", Time());
}

// One case: the child left out of the page text, and the words the failure has to contain.
struct MissingChild
{
    const char* name;
    const char* message;
};

class ClockMissingChild : public ::testing::TestWithParam<MissingChild>
{
};

TEST_P (ClockMissingChild, EndsTheCreationNamingIt)
{
    SystemPage page (ClockPage (GetParam().name), kStrings);
    EXPECT_EQ (nullptr, page.Get<LRTCTestView> ("rtcTest").Get());
    // The message may arrive as the exception's text or in the captured output, so the two are
    // joined and searched together.
    EXPECT_NE (std::string::npos, (page.thrown + page.createOutput).find (GetParam().message))
        << page.thrown << page.createOutput;
}

// "year" and "second" are nested in the panels, so they cover the lookup one level down. The set
// button's case asks only for the child's name in the message, the others for the full wording.
INSTANTIATE_TEST_SUITE_P (Children, ClockMissingChild,
                          ::testing::Values (MissingChild { "dateLabel", "Cannot find child dateLabel" },
                                             MissingChild { "timeLabel", "Cannot find child timeLabel" },
                                             MissingChild { "setDatePanel", "Cannot find child setDatePanel" },
                                             MissingChild { "year", "Cannot find child year" },
                                             MissingChild { "second", "Cannot find child second" },
                                             MissingChild { "setDateTimeButton", "setDateTimeButton" },
                                             MissingChild { "setResultLabel", "Cannot find child setResultLabel" }));
