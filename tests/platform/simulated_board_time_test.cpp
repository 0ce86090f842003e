// The simulated board's clock and CPU counters go on as the board's do.
#include "PX04Common/Platform/Network.h"
#include "PX04Common/Platform/SystemStatus.h"

#include "BoardFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
