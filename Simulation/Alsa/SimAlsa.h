// Test-side handles on the simulated sound cards (Simulation/Alsa): choose the
// scenario alsa-lib loads, and inject faults into the cards at run time.
#pragma once

#include <string>

namespace KZ
{
namespace Sim
{

/** Directory holding one sub-directory per scenario. */
std::string AlsaScenarioRoot();

/** Makes alsa-lib load the named scenario from its next configuration
    update on. Call while no PCM is open. False when it does not exist. */
bool SelectAlsaScenario (const std::string& name);

/** Faults of one card: "unplug" (1/0), "pollerr" (1/0: the poll descriptors
    report errors), "stall_ms" (the next transfer takes that long). */
bool SetAlsaFault (const std::string& card, const std::string& fault, int value);

/** Counters of one card: "poll" (readiness checks), "transfers", "open"
    (bit 0 playback, bit 1 capture currently open), "misses" (captured frames
    with no playback frame sounding), "late" (playback frames written behind
    the hardware), and "playback_rate", "playback_period",
    "playback_channels", "capture_..." as each stream was last prepared,
    and "unplugged" (the fault's value). */
long long AlsaCounter (const std::string& card, const std::string& counter);

} // namespace Sim
} // namespace KZ
