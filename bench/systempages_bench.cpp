// One refresh of the system status panel: /proc/stat sampled, four core
// clocks, the memory and GPU clocks and two thermal zones read from the
// simulated board's tree, each formatted into its label through the label's
// format. The reference reads the same files with std::ifstream, parses the
// same counters and formats the same texts with snprintf into strings.
// Goal: within 1.5x; the time per iteration is one refresh.

#include "Utilities/Graphics/Font.h"

#include "BenchSupport.h"

#include "ControlBase/RootWindow.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "PX04Common/SystemStatusPanel.h"
#include "SimulatedBoard.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using namespace KZ;

// Times one refresh of a status panel against a hand-written reading of the same files. Board sets
// up a temporary tree with fixed clocks and temperatures, and its Advance writes new CPU counters
// before each refresh. Panel creates the control from the Skin and Strings texts, which are both
// generated from this list of label names, so the two stay in step. The reference works out the
// load from the difference between two samples and therefore carries the previous one from
// iteration to iteration.
const char* const kLabels[] = { "cpu0InfoLabel",    "cpu1InfoLabel", "cpu2InfoLabel",         "cpu3InfoLabel",
                                "memoryClockLabel", "gpuClockLabel", "tempThermalZone1Label", "tempThermalZone2Label",
                                "activeTouchesLabel" };

std::string Skin()
{
    std::string labels;
    for (const char* name : kLabels)
        labels += std::string ("<SubControl Class=\"Framework.Label\" Name=\"") + name
                  + "\"><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"1\"/></SubControl>";
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"LL\" NumLooks=\"1\">"
           "<Look Name=\"A\" Index=\"0\"/></LookList></LookLists><Skin Name=\"S\">"
           "<SubControl Class=\"TestApp.SystemStatusPanel.PX04\" Name=\"status\"><Skin Name=\"s\"/>"
           "<LookList Name=\"LL\" NumLooks=\"1\"/>"
           + labels + "</SubControl></Skin></Skins></R>";
}

std::string Strings()
{
    // The table ID joins the factory name given in Panel and the control name given in Skin; a
    // change to either has to be made here too.
    std::string strings = "<S><StringTable ID=\"KZBench|status\"><String ID=\"VALUE_FAILED_TO_READ\">"
                          "<Locale LCID=\"9\">n/a</Locale></String></StringTable>";
    // For cpu0InfoLabel this gives the format "cpu0InfoLabel: %s". LCID 9 matches the 9 that Panel
    // passes to LoadStringTablesFromText.
    for (const char* name : kLabels)
        strings += std::string ("<StringTable ID=\"TestApp.SystemStatusPanel.PX04|") + name
                   + "\"><String ID=\"LABEL\"><Locale LCID=\"9\">" + name + ": %s</Locale></String></StringTable>";
    return strings + "</S>";
}

// The simulated board on a temporary tree, and the panel built on it.
struct Board
{
    Board()
    {
        // mkdtemp replaces the X's in place, so this must be a writable array. root is set only
        // when both the directory and the board are ready; an empty root marks failure, which the
        // benchmarks check, and makes Write do nothing.
        char pattern[] = "/tmp/kz-systempages-bench-XXXXXX";
        if (::mkdtemp (pattern) != nullptr && Sim::InstallSimulatedBoard (pattern))
            root = pattern;
        // Every value readable, so both sides format every text.
        for (int core = 0; core < 4; ++core)
            Write ("/sys/devices/system/cpu/cpu" + std::to_string (core) + "/cpufreq/scaling_cur_freq", "1416000\n");
        // This clock and the GPU's are in Hz and the temperatures in thousandths of a degree,
        // while the core clocks above are in kHz; the reference's divisors follow from that.
        Write ("/sys/kernel/debug/clk/ddrphy/clk_rate", "786000000\n");
        Write ("/sys/class/devfreq/ffa30000.gpu/cur_freq", "400000000\n");
        Write ("/sys/class/thermal/thermal_zone1/temp", "45500\n");
        Write ("/sys/class/thermal/thermal_zone2/temp", "47000\n");
    }
    // The next /proc/stat: every core a little busier and a little idler,
    // written while the timer is paused.
    void Advance (benchmark::State& state)
    {
        state.PauseTiming();
        // Raised before use, so even the first sample differs from the reference's all-zero start.
        ++ticks;
        std::string text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
        for (int core = 0; core < 4; ++core)
            text += "cpu" + std::to_string (core) + " " + std::to_string (ticks * (core + 1)) + " 0 0 "
                    + std::to_string (ticks * 3) + " 0 0 0 0 0 0\n";
        Write ("/proc/stat", text);
        state.ResumeTiming();
    }
    void Write (const std::string& path, const std::string& content)
    {
        if (root.empty())
            return;
        // path begins with a slash, so the strings are simply joined; the path operator / would
        // drop root and point at the real system file. The stream below creates the file but not
        // its directories.
        std::filesystem::create_directories (std::filesystem::path (root + path).parent_path());
        // The temporary stream closes at the end of the statement, so the content is written out
        // before the refresh reads it.
        std::ofstream (root + path, std::ios::trunc) << content;
    }
    ~Board()
    {
        Sim::SimulatedBoard::Get().Uninstall();
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ignored;
        if (! root.empty())
            std::filesystem::remove_all (root, ignored);
    }
    std::string root;
    unsigned long long ticks = 0;
};

struct Panel
{
    // The classes, strings and skin must all be in the factory before CreateControlByName builds
    // the panel and its labels from them.
    Panel()
    {
        services.factory = new LControlFactory ("KZBench");
        services.factory->RegisterClass ("Framework.Label", &ControlCreator<LLabel>);
        services.factory->RegisterClass ("TestApp.SystemStatusPanel.PX04", &ControlCreator<LSystemStatusPanel>);
        KZBench::QuietStderr quiet;
        const std::string skin = Skin(), strings = Strings(), framework = "<F/>";
        services.factory->LoadStringTablesFromText (strings.data(), strings.size(), framework.data(), framework.size(), 9);
        services.factory->LoadSkinsFromText (skin.data(), skin.size());
        panel = RCPtr<LSystemStatusPanel> (services.factory->CreateControlByName ("status", nullptr));
    }
    KZBench::BenchServices services;
    // Declared after services, so the panel is released before the factory's owner goes away.
    RCPtr<LSystemStatusPanel> panel;
};

void KZ_StatusPanelRefresh (benchmark::State& state)
{
    // Declared before the panel, so the tree and the simulated board outlive it.
    Board board;
    Panel p;
    // The label is checked as well, because a panel without its children would leave formatting
    // work out of the timing.
    if (board.root.empty() || p.panel == nullptr || p.panel->FindChild ("cpu3InfoLabel") == nullptr)
    {
        state.SkipWithError ("no panel");
        return;
    }
    for (auto _ : state)
    {
        board.Advance (state);
        p.panel->UpdateValues();
    }
    // Fetched after the loop, so reading the text back is not timed.
    const StringT shown = p.panel->FindChild ("cpu0InfoLabel")->GetText();
    benchmark::DoNotOptimize (shown);

}

// Parses the first word of the file, so "45500" gives 45500.0. If there is no word to read, value
// keeps its old content and the result is false; a word that is not a number gives 0, as atof
// does, and still counts as read.
bool ReadDouble (const std::string& path, double& value)
{
    std::ifstream stream (path);
    std::string word;
    if (! (stream >> word))
        return false;
    value = std::atof (word.c_str());
    return true;
}

// The reference: the same status files read with std::ifstream.
void Ref_StatusPanelRefresh (benchmark::State& state)
{
    Board board;
    if (board.root.empty())
    {
        state.SkipWithError ("no board");
        return;
    }
    const std::string& r = board.root;
    unsigned long long previous[4][7] = {};
    std::string texts[8];
    char buffer[64];
    for (auto _ : state)
    {
        board.Advance (state);
        unsigned long long now[4][7] = {};
        {
            std::ifstream stat (r + "/proc/stat");
            std::string line;
            // Discards the first line, which holds the sum over all cores.
            std::getline (stat, line);
            for (int core = 0; core < 4 && std::getline (stat, line); ++core)
            {
                // Without "cpu" the line reads "0 1 0 0 3 ...". The first number is the core's
                // index, read only to step over it, and the next seven are the counters; the
                // remaining three fields are not used.
                std::istringstream words (line.substr (3));
                int index = 0;
                words >> index;
                for (unsigned long long& v : now[core])
                    words >> v;
            }
        }
        for (int core = 0; core < 4; ++core)
        {
            // Counter 3 is the idle time. Per tick core 0 gains 1 busy and 3 idle, so its load is
            // 100 - 300 / 4 = 25. Core 3 gains 4 and 3, and integer division gives 100 - 300 / 7 =
            // 100 - 42 = 58.
            unsigned long long total = 0, idle = now[core][3] - previous[core][3];
            for (int i = 0; i < 7; ++i)
                total += now[core][i] - previous[core][i];
            double kHz = 0;
            const bool read = ReadDouble (r + "/sys/devices/system/cpu/cpu" + std::to_string (core)
                                              + "/cpufreq/scaling_cur_freq",
                                          kHz);
            // total > 0 keeps the division from hitting zero when the counters have not moved.
            // 1416000 kHz prints as "1.4 GHz".
            if (read && total > 0)
                std::snprintf (buffer, sizeof (buffer), "%1.1f GHz %3u%%", kHz / 1000000.0,
                               static_cast<unsigned> (100 - idle * 100 / total));
            else
                std::snprintf (buffer, sizeof (buffer), "failed");
            texts[core] = std::string ("cpu: ") + buffer;
        }
        // Done once all cores are worked out: this sample is the base for the next iteration's
        // differences.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 7; ++j)
                previous[i][j] = now[i][j];
        double hz = 0;
        ReadDouble (r + "/sys/kernel/debug/clk/ddrphy/clk_rate", hz);
        // 786000000 Hz prints as "786.000 MHz"; the GPU's 400000000 below, without decimals, as
        // "400 MHz".
        std::snprintf (buffer, sizeof (buffer), "%.3f MHz", hz / 1000000.0);
        texts[4] = std::string ("memory: ") + buffer;
        ReadDouble (r + "/sys/class/devfreq/ffa30000.gpu/cur_freq", hz);
        std::snprintf (buffer, sizeof (buffer), "%.0f MHz", hz / 1000000.0);
        texts[5] = std::string ("gpu: ") + buffer;
        for (int zone = 1; zone <= 2; ++zone)
        {
            double milli = 0;
            ReadDouble (r + "/sys/class/thermal/thermal_zone" + std::to_string (zone) + "/temp", milli);
            std::snprintf (buffer, sizeof (buffer), "%.1f C", milli / 1000.0);
            // Slots 0 to 3 hold the cores, 4 the memory and 5 the GPU, so zones 1 and 2 go to 6
            // and 7.
            texts[5 + zone] = std::string ("zone: ") + buffer;
        }
        benchmark::DoNotOptimize (texts);
    }
}

} // namespace

BENCHMARK (KZ_StatusPanelRefresh)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_StatusPanelRefresh)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
