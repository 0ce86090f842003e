// The control FIFO's line handling: any bytes, handed to the splitter in
// chunks of any size, give the same lines as handed over whole, none longer
// than the bound nor holding a line end; every line the command reader takes
// reads back as the same command from its written form.

#include "App/ControlFifo.h"
#include "App/ControlLines.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace KZ::Sim;

namespace
{

struct Split
{
    std::vector<std::string> lines;
    int drops = 0;

    bool operator== (const Split& o) const { return lines == o.lines && drops == o.drops; }
};

Split SplitInChunks (const char* data, std::size_t size, std::size_t chunk)
{
    Split split;
    LineSplitter splitter;
    const LineSplitter::Handler handle = [&split] (const std::string& line) { split.lines.push_back (line); };
    const LineSplitter::DropHandler dropped = [&split] { ++split.drops; };
    for (std::size_t at = 0; at < size; at += chunk)
        splitter.Take (data + at, std::min (chunk, size - at), handle, dropped);
    splitter.Finish (handle, dropped);
    return split;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the chunks the reader gets the rest in.
    const std::size_t chunk = static_cast<std::size_t> (data[0]) + 1;
    const char* text = reinterpret_cast<const char*> (data + 1);
    --size;

    const Split whole = SplitInChunks (text, size, size == 0 ? 1 : size);
    const Split chunked = SplitInChunks (text, size, chunk);
    KZ_FUZZ_CHECK (chunked == whole);
    for (const auto& line : whole.lines)
    {
        KZ_FUZZ_CHECK (line.size() <= LineSplitter::kMaxLine);
        KZ_FUZZ_CHECK (line.find ('\n') == std::string::npos);
        const auto command = ParseControlLine (line);
        if (! command)
            continue;
        const std::string written = FormatControlCommand (*command);
        const auto again = ParseControlLine (written);
        KZ_FUZZ_CHECK (again.has_value() && *again == *command);
    }
    return 0;
}
