// The control FIFO's line splitter against the least any splitter does: one
// look for the line end in each chunk as the reader gets it (4 KiB). A line
// far over the bound costs the same per byte as short lines.

#include "App/ControlFifo.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{

constexpr std::size_t kChunk = 4096;

std::string LongLine()
{
    return std::string (8 * 1024 * 1024, 'x') + "\n";
}

std::string ShortLines()
{
    std::string text;
    while (text.size() < 8 * 1024 * 1024)
        text += "touch down 0 0.50000 0.25000\ntouch up 0\nmidi encoder 3 1\n";
    return text;
}

void Split (benchmark::State& state, const std::string& text)
{
    std::size_t lines = 0;
    const KZ::Sim::LineSplitter::Handler handle = [&lines] (const std::string&) { ++lines; };
    const KZ::Sim::LineSplitter::DropHandler dropped = [&lines] { ++lines; };
    for (auto _ : state)
    {
        KZ::Sim::LineSplitter splitter;
        for (std::size_t at = 0; at < text.size(); at += kChunk)
            splitter.Take (text.data() + at, std::min (kChunk, text.size() - at), handle, dropped);
        benchmark::DoNotOptimize (lines);
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations() * text.size()));
}

// Every line end found, and each line copied out once.
void Find (benchmark::State& state, const std::string& text)
{
    std::size_t lines = 0;
    for (auto _ : state)
    {
        std::string line;
        for (std::size_t at = 0; at < text.size(); at += kChunk)
        {
            const char* data = text.data() + at;
            std::size_t size = std::min (kChunk, text.size() - at);
            while (const auto* end = static_cast<const char*> (std::memchr (data, '\n', size)))
            {
                line.append (data, static_cast<std::size_t> (end - data));
                ++lines;
                line.clear();
                size -= static_cast<std::size_t> (end - data) + 1;
                data = end + 1;
            }
            line.append (data, std::min<std::size_t> (size, 64 * 1024 - line.size()));
        }
        benchmark::DoNotOptimize (lines);
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations() * text.size()));
}

void KZ_LongLine (benchmark::State& state) { Split (state, LongLine()); }
void Ref_LongLine (benchmark::State& state) { Find (state, LongLine()); }
void KZ_ShortLines (benchmark::State& state) { Split (state, ShortLines()); }
void Ref_ShortLines (benchmark::State& state) { Find (state, ShortLines()); }

} // namespace

BENCHMARK (KZ_LongLine);
BENCHMARK (Ref_LongLine);
BENCHMARK (KZ_ShortLines);
BENCHMARK (Ref_ShortLines);

BENCHMARK_MAIN();
