/*
 * Reads clocks, temperatures and processor times from text files under /proc and /sys, and
 * switches thermal zones 1 and 2. Only the load sampler keeps state: Update reads /proc/stat,
 * subtracts each core's previous counters and stores the difference, which GetCoreTimes hands out
 * for CpuLoadPercent. A load figure therefore covers the time between two Update calls, and the
 * first one covers the time since boot because the stored counters start at zero. Clocks,
 * temperatures and zone modes are read afresh on each call. The sampler takes no lock, so callers
 * on several threads have to serialise their calls.
 */
#include "PX04Common/Platform/SystemStatus.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace KZ
{
namespace PX04
{

namespace
{

bool ReadNumber (const StringT& path, double& out)
{
    StringT word;
    if (! ReadFirstWord (path, word))
        return false;
    // atof gives 0 for text that is not a number, so a true result means only that a word was
    // read.
    out = std::atof (word.GetCString());
    return true;
}

void FillSums (CpuTimes& times)
{
    times.systemTotal = times.system + times.irq + times.softirq;
    times.total = times.user + times.nice + times.system + times.idle + times.iowait + times.irq + times.softirq;
}

// Ten counters from the stream; the first seven kept.
bool ReadCounters (std::istream& words, CpuTimes& times)
{
    // All ten must parse, although three are dropped; a shorter line returns false before times is
    // touched.
    std::uint64_t values[10] = {};
    for (std::uint64_t& value : values)
        if (! (words >> value))
            return false;
    times.user = values[0];
    times.nice = values[1];
    times.system = values[2];
    times.idle = values[3];
    times.iowait = values[4];
    times.irq = values[5];
    times.softirq = values[6];
    return true;
}

bool ZoneModePath (int zone, StringT& path)
{
    if (zone != 1 && zone != 2)
    {
        std::fprintf (stderr, "Unknown zone: %d", zone);
        return false;
    }
    path = BoardPath (StringT::Format ("/sys/class/thermal/thermal_zone%d/mode", zone));
    return true;
}

bool WriteZoneMode (int zone, const StringT& text)
{
    StringT path;
    if (! ZoneModePath (zone, path))
        return false;
    std::fprintf (stderr, "Writing \"%s\" to %s\n", text.GetCString(), path.GetCString());
    bool result = WriteTextFile (path, text);
    if (result && text == "disabled")
    {
        // Cooling devices count from 0 and zones from 1, so zone 2 resets cooling_device1. This
        // runs only after the mode write succeeded, and its own failure makes the whole call fail.
        const StringT cooling = BoardPath (StringT::Format ("/sys/class/thermal/cooling_device%d/cur_state", zone - 1));
        std::fprintf (stderr, "Writing \"0\" to %s\n", cooling.GetCString());
        result = WriteTextFile (cooling, "0");
    }
    return result;
}

bool ReadZoneModeWord (int zone, StringT& word)
{
    StringT path;
    return ZoneModePath (zone, path) && ReadFirstWord (path, word);
}

} // namespace

unsigned CpuLoadPercent (const CpuTimes& delta)
{
    // Guards the division, and also the subtraction: an idle count above the total would push the
    // result below zero, which becomes a huge unsigned number.
    if (delta.total == 0 || delta.idle > delta.total)
        return 0;
    // With idle 2 of total 3, 200 / 3 gives 66 and the load is 34, so fractions round the load up.
    // Only idle is taken off, so iowait counts as load.
    return static_cast<unsigned> (100 - delta.idle * 100 / delta.total);
}

void CpuLoadSampler::Update()
{
    std::ifstream stream (BoardPath ("/proc/stat").GetCString());
    if (! stream.is_open())
        return;
    std::string line;
    // The first line holds the sums over all cores; reading it here leaves the loop below starting
    // at the per-core lines.
    if (std::getline (stream, line))
    {
        std::istringstream words (line);
        std::string label;
        CpuTimes times;
        if (words >> label && ReadCounters (words, times))
            mMachine = times;
    }
    for (int i = 0; i < 4 && std::getline (stream, line); ++i)
    {
        if (line.compare (0, 3, "cpu") != 0)
            continue;
        // Cutting off "cpu" leaves the core number as the first word: "cpu2 100 ..." yields index
        // 2, then the counters. The slot comes from that number, not from the line's position, so
        // a gap in the numbering does not shift the cores.
        std::istringstream words (line.substr (3));
        unsigned index = 0;
        CpuTimes now;
        if (! (words >> index) || ! ReadCounters (words, now))
            continue;
        if (index >= kCoreCount)
        {
            gDebugTracer.LogLine (1, "Unexpected CPU index: %d", static_cast<int> (index));
            continue;
        }
        // This is a reference into mCores, so the new counters may be stored only after the
        // subtractions; stored earlier, each difference would be 0.
        const CpuTimes& old = mCores[index];
        CpuTimes delta;
        delta.user = now.user - old.user;
        delta.nice = now.nice - old.nice;
        delta.system = now.system - old.system;
        delta.idle = now.idle - old.idle;
        delta.iowait = now.iowait - old.iowait;
        delta.irq = now.irq - old.irq;
        delta.softirq = now.softirq - old.softirq;
        FillSums (delta);
        mDeltas[index] = delta;
        mCores[index] = now;
    }
}

bool CpuLoadSampler::GetCoreTimes (unsigned core, CpuTimes& out) const
{
    if (core >= kCoreCount)
        return false;
    // Before the first successful Update this is an all-zero record, for which CpuLoadPercent
    // gives 0. A core missing from a later reading keeps its previous difference.
    out = mDeltas[core];
    return true;
}

// cpufreq reports kHz, while the DDR and GPU readings below are in Hz.
bool CpuLoadSampler::GetCpuFrequency (int core, double& kHz) const
{
    return ReadNumber (BoardPath (StringT::Format ("/sys/devices/system/cpu/cpu%d/cpufreq/scaling_cur_freq", core)), kHz);
}

bool CpuLoadSampler::GetDdrFrequency (double& hz) const
{
    return ReadNumber (BoardPath ("/sys/kernel/debug/clk/ddrphy/clk_rate"), hz);
}

bool CpuLoadSampler::GetGpuFrequency (double& hz) const
{
    return ReadNumber (BoardPath ("/sys/class/devfreq/ffa30000.gpu/cur_freq"), hz);
}

bool GetTemperature (int zone, double& celsius)
{
    double value = 0;
    if (! ReadNumber (BoardPath (StringT::Format ("/sys/class/thermal/thermal_zone%d/temp", zone)), value))
        return false;
    // The kernel reports thousandths of a degree: 45500 becomes 45.5.
    celsius = value / 1000.0;
    return true;
}

bool GetThermalZoneMode (int zone, int& mode)
{
    StringT word;
    if (! ReadZoneModeWord (zone, word))
        return false;
    if (word == "enabled")
        mode = 0;
    else if (word == "disabled")
        mode = 1;
    else
    {
        // An unknown word sets mode to -1, whereas an unreadable file or a wrong zone leaves it as
        // it was.
        mode = -1;
        return false;
    }
    return true;
}

bool SetThermalZoneMode (int zone, int mode)
{
    if (mode != 0 && mode != 1)
        return false;
    return WriteZoneMode (zone, mode == 0 ? "enabled" : "disabled");
}

bool SetAllThermalZoneModes (const StringT& modeText)
{
    // Both writes run before the results are combined, so a failure in zone 1 does not keep zone 2
    // from being set.
    const bool first = WriteZoneMode (1, modeText);
    const bool second = WriteZoneMode (2, modeText);
    return first && second;
}

bool GetThermalZoneModesText (StringT& out)
{
    StringT zone1, zone2;
    const bool first = ReadZoneModeWord (1, zone1);
    const bool second = ReadZoneModeWord (2, zone2);
    if (! first)
        zone1 = StringT();
    if (! second)
        zone2 = StringT();
    // The text is produced even when the result is false; a zone that could not be read shows up
    // with nothing after its label.
    out = StringT::Format ("zone1: %s\nzone2: %s", zone1.GetCString(), zone2.GetCString());
    return first && second;
}

} // namespace PX04
} // namespace KZ
