// The simulated board's clock and CPU counters go on as the board's do,
// and its tools take the board's time: a sleep sleeps.
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/Network.h"
#include "PX04Common/Platform/SystemStatus.h"
#include "PX04Common/Platform/UsbServices.h"

#include "BoardFixture.h"
#include "CommandTestSupport.h"
#include "SimulatedBoardImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class SimulatedBoardTimeTest : public BoardFixture
{
protected:
    void UseCounter()
    {
        Board().SetRtcCounter ([this] { return counter.load(); });
    }

    static std::string Shown (const RtcDateTime& t)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                       t.second);
        return text;
    }

    std::string ReadShown()
    {
        RtcDateTime time;
        return ReadRtc (time) ? Shown (time) : "unreadable";
    }

    std::atomic<std::int64_t> counter { 5000 };
};

} // namespace

TEST_F (SimulatedBoardTimeTest, TheClockRunsOnFromWhereItWasLastSet)
{
    UseCounter();
    struct Step
    {
        std::int64_t advanceMs;
        const char* shown;
    };
    // The board starts at 12/31/2023 23:59:58.
    const Step steps[] = {
        { 0, "12/31/2023 23:59:58" },
        { 999, "12/31/2023 23:59:58" },   // a second not yet full
        { 1, "12/31/2023 23:59:59" },
        { 1500, "01/01/2024 00:00:00" },  // over the year's end
        { 86400 * 1000, "01/02/2024 00:00:00" },
    };
    for (const Step& step : steps)
    {
        counter += step.advanceMs;
        EXPECT_EQ (step.shown, ReadShown()) << "after " << step.advanceMs << " ms";
    }

    // A set starts the count again from the set time.
    RtcDateTime set;
    set.year = 2024;
    set.month = 2;
    set.day = 28;
    set.hour = 23;
    set.minute = 59;
    set.second = 59;
    counter += 700;
    ASSERT_TRUE (SetRtc (set));
    EXPECT_EQ ("02/28/2024 23:59:59", ReadShown());
    counter += 1000;
    EXPECT_EQ ("02/29/2024 00:00:00", ReadShown()) << "a leap year";
    EXPECT_EQ (29, Board().GetRtcTime().tm_mday) << "the board's own reading runs too";

    // A refused set leaves the clock running from the last good one.
    set.month = 2;
    set.day = 31;
    counter += 2000;
    EXPECT_FALSE (SetRtc (set));
    EXPECT_EQ ("02/29/2024 00:00:02", ReadShown());
}

TEST_F (SimulatedBoardTimeTest, WithoutACounterTheClockStandsAndACounterTakesItOnFromThere)
{
    EXPECT_EQ ("12/31/2023 23:59:58", ReadShown());
    UseCounter();
    EXPECT_EQ ("12/31/2023 23:59:58", ReadShown());
    counter += 3000;
    EXPECT_EQ ("01/01/2024 00:00:01", ReadShown());
    // Another install is a fresh board: the clock stands again.
    Board().Install (root);
    counter += 3000;
    EXPECT_EQ ("12/31/2023 23:59:58", ReadShown());
}

TEST_F (SimulatedBoardTimeTest, ASetClockIsKeptAcrossStartsAsTheHostsTimeGoesOn)
{
    std::int64_t host = 1700000000;
    auto start = [this, &host] (bool keep) {
        Board().Install (root);
        UseCounter();
        if (keep)
            Board().KeepRtcAcrossStarts ([&host] { return host; });
    };
    start (true);
    EXPECT_EQ ("12/31/2023 23:59:58", ReadShown()) << "a clock never set";
    RtcDateTime set;
    set.year = 2031;
    set.month = 7;
    set.day = 4;
    set.hour = 12;
    ASSERT_TRUE (SetRtc (set));

    struct Case
    {
        const char* what;
        const char* offsetFile; // written before the start; nullptr: as the last run left it
        bool keep;
        const char* shown;
    };
    const Case cases[] = {
        { "the next start, an hour on", nullptr, true, "07/04/2031 13:00:00" },
        { "a start that keeps nothing", nullptr, false, "12/31/2023 23:59:58" },
        { "the start after it", nullptr, true, "07/04/2031 15:00:00" },
        { "a damaged file", "soon\n", true, "12/31/2023 23:59:58" },
        { "a number past its end", "99999999999999999999\n", true, "12/31/2023 23:59:58" },
        { "a number with more", "60 s\n", true, "12/31/2023 23:59:58" },
    };
    for (const Case& c : cases)
    {
        host += 3600;
        if (c.offsetFile != nullptr)
            Write (Sim::kRtcOffsetFile, c.offsetFile);
        start (c.keep);
        EXPECT_EQ (c.shown, ReadShown()) << c.what;
    }
}

TEST_F (SimulatedBoardTimeTest, TheCountersAreNeverWrittenThroughALinkLeftBesideThem)
{
    const std::string outside = root + "/outside";
    Write ("/outside", "host file");
    ASSERT_EQ (0, ::symlink (outside.c_str(), Path ("/proc/stat.new").c_str()));
    Board().WriteCpuCounters (1000);
    EXPECT_EQ ("host file", Read ("/outside"));
    EXPECT_NE (std::string::npos, Read ("/proc/stat").find ("procs_blocked 0\n"));
    struct stat info;
    EXPECT_NE (0, ::lstat (Path ("/proc/stat.new").c_str(), &info)) << "nothing left beside";
}

TEST_F (SimulatedBoardTimeTest, TheCoresCountTheirTimeSoEachShowsALoad)
{
    CpuLoadSampler sampler;
    Board().WriteCpuCounters (0);
    sampler.Update();
    Board().WriteCpuCounters (2000);
    sampler.Update();
    // The steady shares the simulated cores are given.
    const unsigned expected[] = { 23, 11, 37, 6 };
    for (unsigned core = 0; core < CpuLoadSampler::kCoreCount; ++core)
    {
        CpuTimes delta;
        ASSERT_TRUE (sampler.GetCoreTimes (core, delta)) << core;
        EXPECT_EQ (200u, delta.total) << core << ": 2 s at 100 ticks a second";
        EXPECT_EQ (expected[core], CpuLoadPercent (delta)) << core;
    }
}

TEST_F (SimulatedBoardTimeTest, TheTickerRewritesTheCountersWhileItLivesAndAReaderNeverSeesHalfAFile)
{
    const std::string before = Read ("/proc/stat");
    std::atomic<bool> torn { false };
    std::string seen;
    {
        Sim::SimCpuCounterTicker ticker (5);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        std::string first;
        // Reads race the ticker's writes: every read is a whole file.
        while (std::chrono::steady_clock::now() < deadline)
        {
            const std::string now = Read ("/proc/stat");
            if (now.find ("procs_blocked 0\n") == std::string::npos)
                torn = true;
            if (first.empty())
                first = now;
            else if (now != first)
            {
                seen = now;
                break;
            }
        }
        EXPECT_NE ("", seen) << "the counters never moved";
    }
    EXPECT_FALSE (torn.load());
    EXPECT_NE (before, seen);
    // Gone with its owner: nothing writes any more.
    const std::string after = Read ("/proc/stat");
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (after, Read ("/proc/stat"));
}

namespace
{
// The seconds the action took on the steady clock. A test judges them as a
// lower bound only: a slow host makes them longer, never shorter.
double SecondsOf (const std::function<void()>& action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

bool EnableGadget()
{
    return EnableUac2Gadget ("Korvane", "QB17", 0x1234, 0x5678, 24, 2, 2, 48000);
}
} // namespace

TEST_F (SimulatedBoardTimeTest, SleepReadsItsOperandsAsTheBoardsSleepDoes)
{
    struct Case
    {
        std::vector<std::string> words;
        bool valid;
        double seconds;
    };
    const Case cases[] = {
        { { "sleep", "1" }, true, 1 },        { { "sleep", "0.25" }, true, 0.25 }, { { "sleep", "2s" }, true, 2 },
        { { "sleep", "1.5m" }, true, 90 },    { { "sleep", "1h" }, true, 3600 },   { { "sleep", "1d" }, true, 86400 },
        { { "sleep", "1", "2s" }, true, 3 },  { { "sleep", ".5" }, true, 0.5 },    { { "sleep" }, false, 0 },
        { { "sleep", "" }, false, 0 },        { { "sleep", "-1" }, false, 0 },     { { "sleep", "1x" }, false, 0 },
        { { "sleep", "1", "x" }, false, 0 },  { { "sleep", "." }, false, 0 },      { { "sleep", "1.2.3" }, false, 0 },
    };
    for (const Case& c : cases)
    {
        std::string text;
        for (const std::string& word : c.words)
            text += word + " ";
        double seconds = -1;
        EXPECT_EQ (c.valid, Sim::SleepSeconds (c.words, seconds)) << text;
        if (c.valid)
        {
            EXPECT_DOUBLE_EQ (c.seconds, seconds) << text;
        }
    }
    // Refused on the board as here, at once.
    EXPECT_EQ (1 << 8, RunProgram ({ "sleep", "soon" }));
}

// A freshly installed board sleeps in its own time: a "sleep 1" on its own
// and in the gadget's scripts (two in the enable, one in the removal).
TEST_F (SimulatedBoardTimeTest, TheBoardsSleepsTakeTheBoardsTimeByDefault)
{
    EXPECT_EQ (1.0, Board().GetTimeScale());
    struct Case
    {
        const char* what;
        double seconds;
        std::function<bool()> run;
    };
    const Case cases[] = {
        { "sleep 1", 1.0, [] { return RunProgram ({ "sleep", "1" }, CommandKind::Gadget) == 0; } },
        { "sleep 0.5 0.5", 1.0, [] { return RunProgram ({ "sleep", "0.5", "0.5" }, CommandKind::Gadget) == 0; } },
        { "the gadget's enable", 2.0, &EnableGadget },
        { "the gadget's removal", 1.0, [] { return DisableUac2Gadget(); } },
    };
    for (const Case& c : cases)
    {
        bool ran = false;
        const double seconds = SecondsOf ([&] { ran = c.run(); });
        EXPECT_TRUE (ran) << c.what;
        EXPECT_GE (seconds, c.seconds) << c.what;
    }
}

// A scale set for the board shortens or stretches every sleep of its tools,
// those in its scripts too; 0 ends them at once. Unscaled, the long sleeps
// here would pass the gadget's deadline (15 s) and fail, and the stretched
// ones would end sooner than their bound.
TEST_F (SimulatedBoardTimeTest, ASetScaleTakesItsShareOfTheBoardsTime)
{
    struct Case
    {
        double scale;
        const char* what;
        double atLeast;
        std::function<bool()> run;
    };
    const Case cases[] = {
        { 0.0005, "sleep 2000", 1.0, [] { return RunProgram ({ "sleep", "2000" }, CommandKind::Gadget) == 0; } },
        { 0.0, "sleep 1d", 0.0, [] { return RunProgram ({ "sleep", "1d" }, CommandKind::Gadget) == 0; } },
        { 2.5, "sleep 1", 2.5, [] { return RunProgram ({ "sleep", "1" }, CommandKind::Gadget) == 0; } },
        { 2.0, "the gadget's removal", 2.0, [] { return DisableUac2Gadget(); } },
        { 0.001, "the gadget's enable", 0.002, &EnableGadget },
    };
    for (const Case& c : cases)
    {
        Board().SetTimeScale (c.scale);
        EXPECT_EQ (c.scale, Board().GetTimeScale());
        bool ran = false;
        const double seconds = SecondsOf ([&] { ran = c.run(); });
        EXPECT_TRUE (ran) << c.what << " at " << c.scale;
        EXPECT_GE (seconds, c.atLeast) << c.what << " at " << c.scale;
    }
    // Within its bounds; a scale that is no number leaves the board's own.
    Board().SetTimeScale (-1);
    EXPECT_EQ (0.0, Board().GetTimeScale());
    Board().SetTimeScale (1000);
    EXPECT_EQ (Sim::SimulatedBoard::kMaxTimeScale, Board().GetTimeScale());
    Board().SetTimeScale (std::nan (""));
    EXPECT_EQ (1.0, Board().GetTimeScale());
    // A board installed afresh takes its own time again.
    Board().SetTimeScale (0.5);
    Board().Install (root);
    EXPECT_EQ (1.0, Board().GetTimeScale());
}

// A sleep under way ends with its command (its stop), as a killed process
// does, however much of it is left: on its own and inside a script, and
// held by a hang as before. Left running, it would hold its thread for a day.
TEST_F (SimulatedBoardTimeTest, ASleepUnderWayEndsWithItsCommand)
{
    struct Case
    {
        const char* what;
        bool hangs;
        std::function<int (const RCPtr<LCommandStop>&)> run;
    };
    const Case cases[] = {
        { "sleep 1d", false, [] (const RCPtr<LCommandStop>& stop) { return RunProgram ({ "sleep", "1d" }, CommandKind::Gadget, stop); } },
        { "a script's sleep 1d", false,
          [] (const RCPtr<LCommandStop>& stop) { return RunShellCommand ("sleep 1d && true", CommandKind::Gadget, stop); } },
        { "a hung sleep", true, [] (const RCPtr<LCommandStop>& stop) { return RunProgram ({ "sleep", "1" }, CommandKind::Gadget, stop); } },
    };
    for (const Case& c : cases)
    {
        Board().SetToolHangs ("sleep", c.hangs);
        const RCPtr<LCommandStop> stop (new LCommandStop());
        const auto run = c.run;
        std::future<int> result = InBackground<int> ([run, stop] { return run (stop); });
        ASSERT_TRUE (ComesTrue ([this] { return Board().GetRunningCalls() == 1; })) << c.what;
        stop->Stop();
        EXPECT_EQ (-1, ResultWithinBound (result, -2)) << c.what;
        EXPECT_TRUE (ComesTrue ([this] { return Board().GetRunningCalls() == 0; })) << c.what;
    }
}
