// CPU, DDR and GPU clocks, per-core load from /proc/stat, thermal zone
// temperatures and the control of zones 1 and 2 with their cooling devices.
#pragma once

#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{
namespace PX04
{

struct CpuTimes
{
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t iowait = 0;
    std::uint64_t irq = 0;
    std::uint64_t softirq = 0;
    std::uint64_t systemTotal = 0; // system + irq + softirq
    std::uint64_t total = 0;       // the first seven together
};

// Load in percent over a delta record: 100 - idle x 100 / total, integer
// division; 0 when no time passed.
unsigned CpuLoadPercent (const CpuTimes& delta);

class CpuLoadSampler
{
public:
    static constexpr unsigned kCoreCount = 4;

    void Update();
    bool GetCoreTimes (unsigned core, CpuTimes& out) const;
    bool GetCpuFrequency (int core, double& kHz) const;
    bool GetDdrFrequency (double& hz) const;
    bool GetGpuFrequency (double& hz) const;

private:
    CpuTimes mMachine;
    CpuTimes mCores[kCoreCount];
    CpuTimes mDeltas[kCoreCount];
};

bool GetTemperature (int zone, double& celsius);
// Zones 1 and 2; mode 0 "enabled", 1 "disabled".
bool GetThermalZoneMode (int zone, int& mode);
bool SetThermalZoneMode (int zone, int mode);
bool SetAllThermalZoneModes (const StringT& modeText);
bool GetThermalZoneModesText (StringT& out);

} // namespace PX04
} // namespace KZ
