#pragma once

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

// The path is one the test made itself (a fresh temporary directory).
inline WavInfo ReadWavIndependently (const std::string& path)
{
    WavInfo info;
    const std::string command = std::string ("python3 '") + KZ_READ_WAV_SCRIPT + "' '" + path + "' 2>/dev/null";
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return info;
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread (chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append (chunk, n);
    if (pclose (pipe) != 0)
        return info;
    std::istringstream in (out);
    if (! (in >> info.channels >> info.width >> info.rate >> info.frames))
        return info;
    for (long v; in >> v;)
        info.samples.push_back (v);
    info.ok = true;
    return info;
}

} // namespace KZTest
