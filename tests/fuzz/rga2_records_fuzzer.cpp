// The blitter's completion records as read from its descriptor: the walk the
// page flipper makes. Every record it hands over lies whole inside the data,
// in order, each where the previous one's length led; the walk takes every
// byte or says why it stopped, and that reason holds for what is left.

#include <juce_events/native/juce_linuxfb_Platform.h>

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using juce::linuxfb::rga2::CompletionRecord;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The flipper reads at most 1024 bytes at once; longer inputs still walk.
    const std::vector<unsigned char> bytes (data, data + size);
    std::size_t expectedOffset = 0;
    std::size_t records = 0;
    const auto end = juce::linuxfb::rga2::walkCompletionRecords (bytes.data(), bytes.size(), [&] (const CompletionRecord& record)
    {
        KZ_FUZZ_CHECK (expectedOffset + sizeof (CompletionRecord) <= size);
        CompletionRecord atOffset;
        std::memcpy (&atOffset, data + expectedOffset, sizeof (atOffset));
        KZ_FUZZ_CHECK (std::memcmp (&atOffset, &record, sizeof (record)) == 0);
        KZ_FUZZ_CHECK (record.length >= sizeof (CompletionRecord) && record.length <= size - expectedOffset);
        expectedOffset += record.length;
        ++records;
    });

    KZ_FUZZ_CHECK (end.offset == expectedOffset);
    KZ_FUZZ_CHECK (end.offset <= size);
    KZ_FUZZ_CHECK (end.complete == (end.offset == size));
    KZ_FUZZ_CHECK (records <= size / sizeof (CompletionRecord));
    if (end.complete)
        return 0;
    const std::size_t left = size - end.offset;
    if (end.truncated)
    {
        KZ_FUZZ_CHECK (left < sizeof (CompletionRecord));
        return 0;
    }
    KZ_FUZZ_CHECK (left >= sizeof (CompletionRecord));
    std::uint32_t length = 0;
    std::memcpy (&length, data + end.offset + offsetof (CompletionRecord, length), sizeof (length));
    KZ_FUZZ_CHECK (length == end.badLength);
    KZ_FUZZ_CHECK (length < sizeof (CompletionRecord) || length > left);
    return 0;
}
