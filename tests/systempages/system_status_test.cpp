/*
 * Builds a status page with nine labels on a simulated board, feeds it the files a Linux board
 * would offer and checks the text the labels show. StatusPage and StatusStrings make the page and
 * its formats from one label list, and the fixture writes known readings once the page exists. A
 * test then rewrites or removes files, moves time with IdleAt and reads a label back through
 * Shown. CPU load is a difference between two samples, so the load tests call UpdateValues for a
 * baseline before they write the next counters.
 */
#include "SystemPagesFixture.h"

using namespace KZ;
using namespace KZTest;

namespace
{

const char* const kPanel = "TestApp.SystemStatusPanel.PX04";
// The page and its strings are both built from this list, so a name added here gets a label and a
// format together.
const char* const kLabels[] = { "cpu0InfoLabel", "cpu1InfoLabel", "cpu2InfoLabel", "cpu3InfoLabel", "memoryClockLabel",
                                "gpuClockLabel", "tempThermalZone1Label", "tempThermalZone2Label", "activeTouchesLabel" };

std::string StatusPage (const std::string& omit = "")
{
    std::string labels;
    int y = 0;
    for (const char* name : kLabels)
    {
        // The comparison is by content, since omit is a std::string; the default empty omit
        // matches no name and keeps all nine labels.
        if (omit != name)
            labels += LabelAt (name, 0, y, 200, 16);
        // An omitted label still uses up its row, so the others keep their places. The ninth
        // starts at 144 and ends at 160, within the panel's 200.
        y += 18;
    }
    return Placed (kPanel, "status", "LL", 0, 0, 300, 200, "", labels);
}

std::string StatusStrings()
{
    std::string strings = "<S>" + Table ("Framework.Panel", "status", { { "VALUE_FAILED_TO_READ", "n/a" } });
    // The first four letters become the format, so cpu0InfoLabel gets "cpu0: %s". Both thermal
    // labels get "temp: %s" and differ only in their values.
    for (const char* name : kLabels)
        strings += Table (kPanel, name, { { "LABEL", (std::string (name).substr (0, 4) + ": %s").c_str() } });
    return strings + "</S>";
}

// /proc/stat with the four cores' counters (user, idle; the rest 0).
std::string Stat (const std::uint64_t (&cores)[4][2])
{
    // The summary line stays at zero, so a load taken from it instead of the cpuN lines could not
    // give the expected percentages.
    std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int i = 0; i < 4; ++i)
        text += "cpu" + std::to_string (i) + " " + std::to_string (cores[i][0]) + " 0 0 " + std::to_string (cores[i][1])
                + " 0 0 0 0 0 0\n";
    return text + "intr 1\n";
}

struct StatusPageFixture : public ::testing::Test
{
    StatusPageFixture() : page (StatusPage(), StatusStrings())
    {
        const std::uint64_t start[4][2] = { { 100, 100 }, { 100, 100 }, { 100, 100 }, { 100, 100 } };
        page.WriteBoardFile ("/proc/stat", Stat (start));
        // cpufreq counts in kHz: core 0 gets 600000, shown as 0.6 GHz, and core 3 gets 2400000.
        for (int core = 0; core < 4; ++core)
            page.WriteBoardFile ("/sys/devices/system/cpu/cpu" + std::to_string (core) + "/cpufreq/scaling_cur_freq",
                                 std::to_string (600000 * (core + 1)) + "\n");
        // The two clock rates are in Hz, while the thermal zones below count thousandths of a
        // degree, so 45500 is 45.5 C.
        page.WriteBoardFile ("/sys/kernel/debug/clk/ddrphy/clk_rate", "786000000\n");
        page.WriteBoardFile ("/sys/class/devfreq/ffa30000.gpu/cur_freq", "400000000\n");
        page.WriteBoardFile ("/sys/class/thermal/thermal_zone1/temp", "45500\n");
        page.WriteBoardFile ("/sys/class/thermal/thermal_zone2/temp", "51000\n");
    }

    std::string Shown (const char* name) { return Text (page.Get (std::string ("status/") + name)); }

    SystemPage page;
};

} // namespace

TEST_F (StatusPageFixture, ShowsEachValueThroughItsLabelsFormat)
{
    // The panel took its first sample at creation from the seed tree's
    // counters; the fixture's counters start a new interval.
    ASSERT_NE (nullptr, page.Get<LSystemStatusPanel> ("status").Get()) << page.thrown << page.createOutput;
    page.Get<LSystemStatusPanel> ("status")->UpdateValues();
    // Core 0 busy all the time, core 1 idle all the time, cores 2 and 3 a third busy.
    const std::uint64_t next[4][2] = { { 400, 100 }, { 100, 400 }, { 200, 300 }, { 200, 300 } };
    page.WriteBoardFile ("/proc/stat", Stat (next));
    page.IdleAt (200000);
    EXPECT_EQ ("cpu0: 0.6 GHz 100%", Shown ("cpu0InfoLabel"));
    EXPECT_EQ ("cpu1: 1.2 GHz   0%", Shown ("cpu1InfoLabel"));
    // 100 of the 300 new ticks are busy, 33.3 percent, so the expected 34 holds the panel to
    // rounding up. The number is padded to three places, which gives the second space.
    EXPECT_EQ ("cpu2: 1.8 GHz  34%", Shown ("cpu2InfoLabel"));
    EXPECT_EQ ("memo: 786.000 MHz", Shown ("memoryClockLabel"));
    EXPECT_EQ ("gpuC: 400 MHz", Shown ("gpuClockLabel"));
    EXPECT_EQ ("temp: 45.5 C", Shown ("tempThermalZone1Label"));
    EXPECT_EQ ("temp: 51.0 C", Shown ("tempThermalZone2Label"));
    EXPECT_EQ ("acti: 0", Shown ("activeTouchesLabel"));
}

// Core 3's counters equal the baseline, so its interval has 0 ticks and no percentage can be
// formed. Both failures show n/a through the label's own format, and the neighbours keep their
// values: core 0 gained 50 busy and 50 idle ticks, which is 50%.
TEST_F (StatusPageFixture, AMissingFrequencyOrACoreWithoutTimeFailsThatCoreOnly)
{
    ASSERT_NE (nullptr, page.Get<LSystemStatusPanel> ("status").Get());
    page.Get<LSystemStatusPanel> ("status")->UpdateValues();
    page.RemoveBoardFile ("/sys/devices/system/cpu/cpu2/cpufreq/scaling_cur_freq");
    // Core 3 was offline: nothing accounted to it since the last sample.
    const std::uint64_t next[4][2] = { { 150, 150 }, { 150, 150 }, { 150, 150 }, { 100, 100 } };
    page.WriteBoardFile ("/proc/stat", Stat (next));
    page.IdleAt (200000);
    EXPECT_EQ ("cpu0: 0.6 GHz  50%", Shown ("cpu0InfoLabel"));
    EXPECT_EQ ("cpu1: 1.2 GHz  50%", Shown ("cpu1InfoLabel"));
    EXPECT_EQ ("cpu2: n/a", Shown ("cpu2InfoLabel"));
    EXPECT_EQ ("cpu3: n/a", Shown ("cpu3InfoLabel"));
    EXPECT_EQ ("gpuC: 400 MHz", Shown ("gpuClockLabel"));
}

TEST_F (StatusPageFixture, CountsThePressedPointersAtTheNextTickAfterFiveMs)
{
    ASSERT_NE (nullptr, page.Get<LSystemStatusPanel> ("status").Get());
    page.IdleAt (200000);
    EXPECT_EQ ("acti: 0", Shown ("activeTouchesLabel"));
    // Both points lie to the right of the 200 wide labels but inside the 300 wide panel. The
    // presses differ in their last argument, 3 and 4, and so count as two pointers.
    page.root->OnMouseButton (0, 1, 0, PointT<long> (250, 20), 3);
    page.root->OnMouseButton (0, 1, 0, PointT<long> (260, 40), 4);
    page.IdleAt (200004);
    EXPECT_EQ ("acti: 0", Shown ("activeTouchesLabel")) << "4 ms";
    page.IdleAt (200005);
    EXPECT_EQ ("acti: 2", Shown ("activeTouchesLabel"));
    page.root->OnMouseButton (1, 1, 0, PointT<long> (250, 20), 3);
    page.root->OnMouseButton (1, 1, 0, PointT<long> (260, 40), 4);
}

TEST_F (StatusPageFixture, TheValuesRefreshEvery500MsAlsoAcrossTheCounterWrap)
{
    ASSERT_NE (nullptr, page.Get<LSystemStatusPanel> ("status").Get());
    // This refresh starts the interval 256 ms before the 32-bit tick counter returns to zero; 0xF3
    // is 243 ms past zero, 499 in all. Only an unsigned difference gives that, as a plain
    // comparison would take the later tick for the earlier one.
    page.IdleAt (0xFFFFFF00u);
    EXPECT_EQ ("gpuC: 400 MHz", Shown ("gpuClockLabel"));
    page.WriteBoardFile ("/sys/class/devfreq/ffa30000.gpu/cur_freq", "200000000\n");
    page.IdleAt (0x000000F3u); // 499 ms later
    EXPECT_EQ ("gpuC: 400 MHz", Shown ("gpuClockLabel"));
    page.IdleAt (0x000000F4u); // 500 ms
    EXPECT_EQ ("gpuC: 200 MHz", Shown ("gpuClockLabel"));
}

TEST (SystemStatusPanel, WithoutALabelTheCreationEnds)
{
    // The strings still hold a format for gpuClockLabel, so the label alone is absent.
    SystemPage page (StatusPage ("gpuClockLabel"), StatusStrings());
    EXPECT_EQ (nullptr, page.Get<LSystemStatusPanel> ("status").Get());
    EXPECT_NE (std::string::npos, (page.thrown + page.createOutput).find ("Cannot find child gpuClockLabel"));
}
