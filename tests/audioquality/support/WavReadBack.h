#pragma once

#include "CommandOutput.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace KZTest
{

// What Python's wave module reads from a file.
struct WavInfo
{
    bool ok = false;
    int channels = 0, width = 0, rate = 0, frames = 0;
    std::vector<long> samples; // interleaved
};

// One reader run for all paths (the interpreter starts slowly). The paths
// are ones the test made itself, in a fresh temporary directory.
inline std::vector<WavInfo> ReadWavsIndependently (const std::vector<std::string>& paths)
{
    std::vector<WavInfo> infos (paths.size());
    std::string command = std::string ("python3 '") + KZ_READ_WAV_SCRIPT + "'";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    std::string out;
    if (! OutputOfCommand (command + " 2>/dev/null", out))
        return infos;
    std::istringstream in (out);
    for (WavInfo& info : infos)
    {
        std::string header, samples;
        if (! std::getline (in, header) || ! std::getline (in, samples))
            break;
        std::istringstream h (header), s (samples);
        if (! (h >> info.channels >> info.width >> info.rate >> info.frames))
            continue;
        for (long v; s >> v;)
            info.samples.push_back (v);
        info.ok = true;
    }
    return infos;
}

inline WavInfo ReadWavIndependently (const std::string& path)
{
    return ReadWavsIndependently ({ path }).front();
}

} // namespace KZTest
