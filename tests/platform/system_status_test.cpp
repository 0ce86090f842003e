/*
 * Checks the readings of processor load, clocks, temperatures and thermal zones against files in a
 * simulated board tree. The load cases write a /proc/stat, update a sampler and read the figures
 * of single cores back, so the order of writes and updates decides what is measured. The thermal
 * case calls the setters and then compares the mode and cooling files, the captured log and the
 * getters with what was asked for.
 */
#include "PX04Common/Platform/SystemStatus.h"

#include "BoardFixture.h"

#include <array>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class SystemStatusTest : public BoardFixture
{
protected:
    // One machine line and four core lines; core n gets the counters given.
    void WriteStat (const std::vector<std::array<unsigned long long, 7>>& cores)
    {
        // The machine line is filler: its counters add up to 28, a total that no case expects of a
        // core.
        std::string text = "cpu  1 2 3 4 5 6 7 0 0 0\n";
        for (std::size_t n = 0; n < cores.size(); ++n)
        {
            text += "cpu" + std::to_string (n);
            for (unsigned long long v : cores[n])
                text += " " + std::to_string (v);
            // The three counters after the seven given stay zero, so a core's total is the plain
            // sum of what the case lists.
            text += " 0 0 0\n";
        }
        text += "intr 1 2 3\n";
        Write ("/proc/stat", text);
    }
};

} // namespace

TEST_F (SystemStatusTest, CoreLoadFromTwoSamples)
{
    CpuLoadSampler sampler;
    // Core 0 has 100 + 50 + 1000 = 1150 ticks, 50 of them system time. Core 2 has 10 in each
    // field, so 70 in total; its 30 of system time are system, irq and softirq together.
    WriteStat ({ { 100, 0, 50, 1000, 0, 0, 0 }, { 100, 0, 50, 1000, 0, 0, 0 },
                 { 10, 10, 10, 10, 10, 10, 10 }, { 0, 0, 0, 0, 0, 0, 0 } });
    sampler.Update();
    CpuTimes times;
    ASSERT_TRUE (sampler.GetCoreTimes (0, times));
    EXPECT_EQ (1150u, times.total); // counted since boot
    EXPECT_EQ (50u, times.systemTotal);
    ASSERT_TRUE (sampler.GetCoreTimes (2, times));
    EXPECT_EQ (70u, times.total);
    EXPECT_EQ (30u, times.systemTotal);

    // Core 0 idle, core 1 fully busy, core 2 half, core 3 did not advance.
    WriteStat ({ { 100, 0, 50, 1100, 0, 0, 0 }, { 160, 0, 90, 1000, 0, 0, 0 },
                 { 20, 10, 10, 20, 10, 10, 10 }, { 0, 0, 0, 0, 0, 0, 0 } });
    sampler.Update();
    // These come from the differences between the two samples: core 0 gained 100 idle ticks, core
    // 1 gained 60 user and 40 system, core 2 gained 10 user and 10 idle. Core 3 gained nothing,
    // and a zero total must give 0 rather than a division by zero.
    const unsigned expected[] = { 0, 100, 50, 0 };
    for (unsigned core = 0; core < 4; ++core)
    {
        ASSERT_TRUE (sampler.GetCoreTimes (core, times));
        EXPECT_EQ (expected[core], CpuLoadPercent (times)) << core;
    }
    ASSERT_TRUE (sampler.GetCoreTimes (3, times));
    EXPECT_EQ (0u, times.total);
    EXPECT_FALSE (sampler.GetCoreTimes (4, times));
}

TEST_F (SystemStatusTest, AnUnexpectedCoreIndexIsLoggedAndSkipped)
{
    CpuLoadSampler sampler;
    Write ("/proc/stat", "cpu  1 1 1 1 1 1 1 0 0 0\ncpu0 1 1 1 1 1 1 1 0 0 0\ncpu7 5 5 5 5 5 5 5 0 0 0\n");
    const std::string log = Captured ([&] { sampler.Update(); });
    EXPECT_TRUE (Contains (log, "Unexpected CPU index: 7"));
    CpuTimes times;
    ASSERT_TRUE (sampler.GetCoreTimes (0, times));
    EXPECT_EQ (7u, times.total);

    // Without the file nothing changes.
    Remove ("/proc/stat");
    // The total stays the 7 of the first update; a failed read must not count as a sample of
    // zeros.
    sampler.Update();
    ASSERT_TRUE (sampler.GetCoreTimes (0, times));
    EXPECT_EQ (7u, times.total);
}

TEST (CpuLoadTest, ZeroTimeGivesZeroLoad)
{
    CpuTimes none;
    EXPECT_EQ (0u, CpuLoadPercent (none));
    CpuTimes busy;
    busy.user = 3;
    busy.total = 3;
    EXPECT_EQ (100u, CpuLoadPercent (busy));
    CpuTimes third;
    third.idle = 2;
    third.total = 3;
    EXPECT_EQ (34u, CpuLoadPercent (third)); // 100 - 66: the fraction goes first
}

TEST_F (SystemStatusTest, ClocksAndTemperatures)
{
    CpuLoadSampler sampler;
    double value = 0;
    EXPECT_TRUE (sampler.GetCpuFrequency (2, value));
    EXPECT_DOUBLE_EQ (1416000.0, value);
    EXPECT_TRUE (sampler.GetDdrFrequency (value));
    EXPECT_DOUBLE_EQ (856000000.0, value);
    EXPECT_TRUE (sampler.GetGpuFrequency (value));
    EXPECT_DOUBLE_EQ (400000000.0, value);
    EXPECT_TRUE (GetTemperature (0, value));
    EXPECT_DOUBLE_EQ (45.678, value);

    // The mark has to survive both refused calls: these getters leave the out value alone when
    // they fail.
    value = -1;
    EXPECT_FALSE (sampler.GetCpuFrequency (4, value));
    EXPECT_FALSE (GetTemperature (9, value));
    EXPECT_DOUBLE_EQ (-1, value);
}

TEST_F (SystemStatusTest, ThermalZoneModesAndCoolingDevices)
{
    struct Case
    {
        int zone, mode;
        const char* modeText;
        const char* coolingFile;
        const char* coolingAfter;
    };
    const Case cases[] = {
        { 2, 1, "disabled", "/sys/class/thermal/cooling_device1/cur_state", "0" },
        { 1, 1, "disabled", "/sys/class/thermal/cooling_device0/cur_state", "0" },
        { 2, 0, "enabled", "/sys/class/thermal/cooling_device1/cur_state", "7" },
    };
    for (const Case& c : cases)
    {
        // Starting from 7 tells a written 0 from a file left alone: disabling zone 2 resets
        // cooling_device1, while enabling it leaves the 7.
        Write (c.coolingFile, "7");
        const std::string log = Captured ([&] { EXPECT_TRUE (SetThermalZoneMode (c.zone, c.mode)); });
        const std::string modeFile = "/sys/class/thermal/thermal_zone" + std::to_string (c.zone) + "/mode";
        EXPECT_EQ (c.modeText, Read (modeFile));
        EXPECT_EQ (c.coolingAfter, Read (c.coolingFile));
        EXPECT_TRUE (Contains (log, "Writing \"" + std::string (c.modeText) + "\" to " + Path (modeFile) + "\n"));
        EXPECT_EQ (c.mode == 1, Contains (log, "Writing \"0\" to " + Path (c.coolingFile)));
        int mode = -9;
        EXPECT_TRUE (GetThermalZoneMode (c.zone, mode));
        EXPECT_EQ (c.mode, mode);
    }

    std::string log = Captured ([&] { EXPECT_FALSE (SetThermalZoneMode (3, 0)); });
    EXPECT_EQ ("Unknown zone: 3", log);
    EXPECT_FALSE (SetThermalZoneMode (1, 2));
    int mode = 0;
    Captured ([&] { EXPECT_FALSE (GetThermalZoneMode (0, mode)); });
    Write ("/sys/class/thermal/thermal_zone1/mode", "bogus");
    EXPECT_FALSE (GetThermalZoneMode (1, mode));
    // Here a failure does replace the out value: mode began as 0, which would read as enabled, and
    // ends as -1.
    EXPECT_EQ (-1, mode);

    Captured ([&] { EXPECT_TRUE (SetAllThermalZoneModes ("enabled")); });
    StringT text;
    EXPECT_TRUE (GetThermalZoneModesText (text));
    EXPECT_STREQ ("zone1: enabled\nzone2: enabled", text.GetCString());
    // With zone 2 gone the call fails as a whole, yet zone 1 is still switched, and the text keeps
    // a line for zone 2 with nothing after the colon.
    Remove ("/sys/class/thermal/thermal_zone2");
    Captured ([&] { EXPECT_FALSE (SetAllThermalZoneModes ("disabled")); });
    EXPECT_EQ ("disabled", Read ("/sys/class/thermal/thermal_zone1/mode"));
    EXPECT_FALSE (GetThermalZoneModesText (text));
    EXPECT_STREQ ("zone1: disabled\nzone2: ", text.GetCString());
}
