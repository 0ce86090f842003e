// The clock and version pages' verification panels through the tree.
#include "SystemTreeFixture.h"

#include <chrono>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Places the clock view at x 0 and the version view at x 150, both with their verdict panel 150
// down, so the same offset inside a view reaches the same button in either.
std::string ClockAndVersions()
{
    const std::string date = Placed ("TestApp.System.RTCTestView.SetDatePanel", "setDatePanel", "LL", 0, 40, 200, 20, "",
                                     Combo ("month", 0, 0) + Combo ("day", 65, 0) + Combo ("year", 130, 0));
    const std::string time = Placed ("TestApp.System.RTCTestView.SetTimePanel", "setTimePanel", "LL", 0, 65, 200, 20, "",
                                     Combo ("hour", 0, 0) + Combo ("minute", 65, 0) + Combo ("second", 130, 0));
    return Placed ("TestApp.System.RTCTestView", "rtcTest", "LL", 0, 0, 150, 200, "",
                   LabelAt ("dateLabel", 0, 0) + LabelAt ("timeLabel", 0, 20) + date + time
                       + Placed ("Framework.Button", "setDateTimeButton", "L14", 0, 90, 60, 30)
                       + LabelAt ("setResultLabel", 0, 125) + VerdictPanel (0, 150))
           + Placed ("TestApp.System.VersionTestView", "versionTest", "LL", 150, 0, 150, 200, "",
                     LabelAt ("testAppVersionLabel", 0, 0) + VerdictPanel (0, 150));
}

// The clock's format adds nothing, so its label is the bare time; the v in the other shows that
// the version went through its format.
const std::string kStrings = Table ("TestApp.System.RTCTestView", "timeLabel", { { "LABEL", "%s" } })
                             + Table ("TestApp.System.VersionTestView", "testAppVersionLabel", { { "LABEL", "v%s" } });

struct TreePages : public SystemTreeFixture
{
    TreePages()
    {
        // Set before the tree loads, so that its views are created at a known time and not at one
        // left by an earlier test.
        FakeClock::Now() = 1000;
        LoadTree (ClockAndVersions(), kStrings);
    }
    // x picks the view: 25 falls in the clock's and 175 is the same spot in the version's, while y
    // 165 is 15 below the top of the verdict panels. Pump runs before the return, so callers can
    // check the verdict at once.
    void ClickPass (long x)
    {
        CapturedStderrOf ([&] {
            page->Click (x, 165);
            Pump();
        });
    }
};

} // namespace

TEST_F (TreePages, ClockResetTouchesOnlyTheVerificationPanel)
{
    const RCPtr<LRTCTestView> view = At<LRTCTestView> ("viewDevice/systemTests/rtcTest");
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    // The fields run from seconds upwards, with the month counted from 0 and the year from 1900:
    // 09:03:07 on 1 May 2017.
    Sim::SimulatedBoard::Get().SetRtcTime (rtc_time { 7, 3, 9, 1, 4, 117, 0, 0, 0 });
    page->root->Distribute (LNotification::Create ("NID_IDLE"));
    const std::string time = Text (At ("viewDevice/systemTests/rtcTest/timeLabel"));
    EXPECT_EQ ("09:03:07", time);
    ClickPass (25);
    EXPECT_EQ (Passed, Verdict (kRtcVerdictId));
    EXPECT_EQ (ITestModule::Passed, view->GetTestResult());
    // The hour is chosen but not set, so it differs from the clock's 9. A reset that refilled the
    // boxes or wrote them to the clock would fail one of the last two checks.
    At<LComboBox> ("viewDevice/systemTests/rtcTest/setTimePanel/hour")->SetText ("7");
    CapturedStderrOf ([&] {
        view->ResetTestResult();
        Pump();
    });
    EXPECT_EQ (Untested, Verdict (kRtcVerdictId));
    EXPECT_EQ (time, Text (At ("viewDevice/systemTests/rtcTest/timeLabel")));
    EXPECT_EQ ("7", Text (At ("viewDevice/systemTests/rtcTest/setTimePanel/hour")));
    EXPECT_EQ (9, Sim::SimulatedBoard::Get().GetRtcTime().tm_hour);
}

TEST_F (TreePages, VersionsResetRereadsWhileShownAndResetsThePanel)
{
    const RCPtr<LVersionsTestView> view = At<LVersionsTestView> ("viewDevice/systemTests/versionTest");
    ASSERT_NE (nullptr, view.Get()) << thrown << written;
    ClickPass (175);
    EXPECT_EQ (Passed, Verdict (kVersionVerdictId));
    // A marker in place of the version: it gives way to v1.0.23 only if the reset leads to a new
    // reading that is shown.
    At ("viewDevice/systemTests/versionTest/testAppVersionLabel")->SetText ("old");
    CapturedStderrOf ([&] {
        view->ResetTestResult();
        Pump();
        // Idle ticks until the reader's pass has ended and shows (the bound
        // only catches a hang).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        // The bound runs on real time, because the fake clock is not moved here.
        while (view->IsReading() && std::chrono::steady_clock::now() < end)
        {
            page->root->Distribute (LNotification::Create ("NID_IDLE"));
            std::this_thread::yield();
        }
        // The pass can end between a tick and the loop's next check, so this tick is the one sure
        // to come after its end.
        page->root->Distribute (LNotification::Create ("NID_IDLE"));
    });
    // The loop also leaves when the bound runs out, and this check tells that from a finished
    // pass.
    EXPECT_FALSE (view->IsReading());
    EXPECT_EQ (Untested, Verdict (kVersionVerdictId));
    EXPECT_EQ ("v1.0.23", Text (At ("viewDevice/systemTests/versionTest/testAppVersionLabel")));
}
