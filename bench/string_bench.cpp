// StringT against std::string and snprintf doing the same work.

#include "Utilities/Storage/StringT.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

// Compares copying, appending and formatting in StringT with std::string and snprintf. Each KZ_
// benchmark has a Ref_ twin that gets the same input. The strings produced are locals of the loop
// body, so destroying them is timed too, and DoNotOptimize keeps the compiler from dropping the
// work.
const std::string kOneKilobyte (1024, 'k');
const char* const kPiece = "sixteen chars.. "; // 16 characters
constexpr int kPieces = 64;                     // 1 KB in all

// Copying a 1 KB text that other strings already share.
void KZ_Copy (benchmark::State& state)
{
    const KZ::StringT source (kOneKilobyte.c_str());
    for (auto _ : state)
    {
        KZ::StringT copy (source);
        benchmark::DoNotOptimize (copy.GetCString());
    }
}

void Ref_Copy (benchmark::State& state)
{
    const std::string source (kOneKilobyte);
    for (auto _ : state)
    {
        // At 1024 characters the text does not fit std::string's internal buffer, so each pass
        // allocates and copies.
        std::string copy (source);
        benchmark::DoNotOptimize (copy.data());
    }
}

// Building 1 KB from 16-character pieces.
void KZ_Append (benchmark::State& state)
{
    const KZ::StringT piece (kPiece);
    for (auto _ : state)
    {
        // Starts empty without reserving, as the reference does, so the cost of growing is
        // included.
        KZ::StringT text;
        for (int i = 0; i < kPieces; ++i)
            text.Append (piece);
        benchmark::DoNotOptimize (text.GetCString());
    }
}

void Ref_Append (benchmark::State& state)
{
    const std::string piece (kPiece);
    for (auto _ : state)
    {
        std::string text;
        for (int i = 0; i < kPieces; ++i)
            text += piece;
        benchmark::DoNotOptimize (text.data());
    }
}

// A typical log-style line with text, integer and fixed-decimal fields.
void KZ_Format (benchmark::State& state)
{
    int n = 0;
    for (auto _ : state)
    {
        // Varies the fields from pass to pass: n = 9 gives channel 9 and level -3.25, n = 23 gives
        // channel 7 and level -22.75.
        ++n;
        KZ::StringT text = KZ::StringT::Format ("%s: channel %d level %.2f dB (%s)", "Subtest 3", n & 15,
                                                -3.25 * (n & 7), "passed");
        benchmark::DoNotOptimize (text.GetCString());
    }
}

void Ref_Format (benchmark::State& state)
{
    int n = 0;
    for (auto _ : state)
    {
        ++n;
        char buffer[16384];
        // written becomes the string's length, so the text must fit the buffer; the longest one
        // here has 46 characters.
        const int written = std::snprintf (buffer, sizeof (buffer), "%s: channel %d level %.2f dB (%s)", "Subtest 3",
                                           n & 15, -3.25 * (n & 7), "passed");
        std::string text (buffer, static_cast<std::size_t> (written));
        benchmark::DoNotOptimize (text.data());
    }
}

} // namespace

BENCHMARK (KZ_Copy);
BENCHMARK (Ref_Copy);
BENCHMARK (KZ_Append);
BENCHMARK (Ref_Append);
BENCHMARK (KZ_Format);
BENCHMARK (Ref_Format);

BENCHMARK_MAIN();
