/*
 * Takes as much memory as it can get, up to a fixed first request, writes known values over it and
 * reads them back to find faulty RAM. Run builds two small patterns, gets one big block from
 * AllocateTestBlock, passes both patterns over it and then checks addresses. The buffers draw on
 * one process-wide allocator, whose limit and source can be changed from outside and which
 * remembers its largest block. Each check returns 0, -1 for a difference or -2 for a stop, and Run
 * turns these into its result.
 */
#include "PX04Common/RAMTest.h"

#include "PX04Common/Platform/BoardPlatform.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

namespace KZ
{
namespace PX04
{

namespace
{

// Free and Realloc go to the source set at that moment, so the source may change only while no
// block is held; otherwise a block would reach an allocator that did not hand it out. The limit
// applies to each request alone, not to the sum of live blocks.
class RamTestAllocator : public IAllocator
{
public:
    void* Malloc (std::size_t size) noexcept override
    {
        const std::uint64_t limit = mLimit.load();
        if (limit != 0 && size > limit)
            return nullptr;
        void* block = Source().Malloc (size);
        Remember (block, size);
        return block;
    }

    void* Calloc (std::size_t count, std::size_t size) noexcept override
    {
        const std::uint64_t limit = mLimit.load();
        // The product is formed in 64 bits, so with a 32-bit size_t a large count cannot wrap and
        // slip under the limit.
        if (limit != 0 && static_cast<std::uint64_t> (count) * size > limit)
            return nullptr;
        void* block = Source().Calloc (count, size);
        Remember (block, count * size);
        return block;
    }

    void* Realloc (void* block, std::size_t size) noexcept override
    {
        const std::uint64_t limit = mLimit.load();
        if (limit != 0 && size > limit)
            return nullptr;
        // Forgotten before the call: once Realloc has run, the old address may already belong to
        // another thread's block.
        Forget (block);
        void* moved = Source().Realloc (block, size);
        Remember (moved, size);
        return moved;
    }

    void Free (void* block) noexcept override
    {
        // Forgotten before the release, or another thread could be given the same address, record
        // it, and have its record wiped here.
        Forget (block);
        Source().Free (block);
    }

    void SetLimit (std::uint64_t bytes) noexcept { mLimit.store (bytes); }
    void SetSource (IAllocator* source) noexcept { mSource.store (source); }

    void* GetLargest (std::size_t& size) noexcept
    {
        std::lock_guard<std::mutex> lock (mMutex);
        size = mLargestSize;
        return mLargest;
    }

private:
    IAllocator& Source() noexcept
    {
        IAllocator* source = mSource.load();
        return source != nullptr ? *source : mSystem;
    }

    void Remember (void* block, std::size_t size) noexcept
    {
        std::lock_guard<std::mutex> lock (mMutex);
        // A failed request leaves the record alone. Of two blocks of equal size the later one is
        // kept, because the comparison includes equality.
        if (block != nullptr && size >= mLargestSize)
        {
            mLargest = block;
            mLargestSize = size;
        }
    }

    void Forget (void* block) noexcept
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (block != nullptr && block == mLargest)
        {
            mLargest = nullptr;
            mLargestSize = 0;
        }
    }

    std::atomic<std::uint64_t> mLimit { 0 };
    std::atomic<IAllocator*> mSource { nullptr };
    SystemAllocator mSystem;
    std::mutex mMutex;
    void* mLargest = nullptr;
    std::size_t mLargestSize = 0;
};

RamTestAllocator& Allocator() noexcept
{
    // Never destroyed: buffers may be released during static destruction.
    static RamTestAllocator* allocator = new RamTestAllocator();
    return *allocator;
}

// What the kernel can still give without swapping or reclaiming the memory of
// others; the largest value when /proc/meminfo does not tell.
std::uint64_t MemoryAvailable()
{
    std::ifstream stream (BoardPath ("/proc/meminfo").GetCString());
    std::string line;
    while (std::getline (stream, line))
    {
        std::istringstream fields (line);
        std::string name, unit;
        std::uint64_t value = 0;
        // "MemAvailable: 1024000 kB" splits into name, value and unit and gives 1024000 * 1024 =
        // 1048576000 bytes. A line without a unit fails the third extraction and is passed over.
        if (fields >> name >> value >> unit && name == "MemAvailable:" && unit == "kB")
            return value * 1024;
    }
    return std::numeric_limits<std::uint64_t>::max();
}

double MiB (std::uint32_t bytes)
{
    return static_cast<double> (static_cast<float> (bytes) * (1.0f / 1048576.0f));
}

} // namespace

IAllocator& GetRamTestAllocator() noexcept
{
    return Allocator();
}

void SetRamTestAllocationLimit (std::uint64_t bytes) noexcept
{
    Allocator().SetLimit (bytes);
}

void SetRamTestMemorySource (IAllocator* source) noexcept
{
    Allocator().SetSource (source);
}

// Address and size are read together under the lock, but the lock ends with the call: the pointer
// is usable only while the block's owner keeps it.
void* GetRamTestLargestBlock (std::size_t& size) noexcept
{
    return Allocator().GetLargest (size);
}

RCPtr<LThreadedTest> LRAMTest::Create()
{
    return RCPtr<LThreadedTest> (new LRAMTest());
}

int LRAMTest::Run()
{
    RCPtrArray<RamTestBuffer> patterns;
    // The two words are complements, so over both passes each bit of the block has to hold a 1 and
    // a 0.
    const std::uint32_t words[2] = { 0xAAAAAAAAu, 0x55555555u };
    for (int i = 0; i < 2; ++i)
    {
        RCPtr<RamTestBuffer> pattern (new RamTestBuffer (0));
        patterns.Add (pattern);
        pattern->Allocate (kPatternSize);
        if (pattern->GetSize() != kPatternSize || pattern->GetData() == nullptr)
            return Failed;
    }
    for (int i = 0; i < 2; ++i)
    {
        RamTestBuffer& pattern = *patterns.GetAt (i);
        for (std::uint32_t w = 0; w < pattern.GetSize() / 4; ++w)
            std::memcpy (pattern.GetTypedData() + 4 * w, &words[i], 4);
    }

    RCPtr<RamTestBuffer> block = AllocateTestBlock();
    if (block == nullptr || block->GetData() == nullptr)
        return Failed;

    const auto stopped = [this] { return IsStopRequested(); };
    for (std::uint32_t i = 0; i < patterns.GetCount(); ++i)
        if (const int result = FillAndCompareLogged (*block, *patterns.GetAt (i), stopped); result != 0)
            return result == -2 ? Aborted : Failed;
    if (const int result = CheckAddresses (block->GetTypedData(), block->GetSize(), {}, stopped); result != 0)
        return result == -2 ? Aborted : Failed;
    return Succeeded;
}

// Searches downwards in 1 MiB steps for a size that succeeds, then gives the block back and takes
// 64 MiB less, which stays free for the rest of the system. With 1000 MiB available, the requests
// from 1948 to 1001 MiB are turned down without being tried; if 1000 succeeds, the second round
// starts at 936. The block returned may hold no data, which Run checks.
RCPtr<RamTestBuffer> LRAMTest::AllocateTestBlock()
{
    RCPtr<RamTestBuffer> block (new RamTestBuffer (0));

    // Under overcommit a request succeeds whatever is free and filling the
    // block calls the OOM killer: more than is available counts as failed.
    const std::uint64_t available = MemoryAvailable();
    auto allocate = [&block, available] (std::uint32_t request) {
        block->Allocate (request <= available ? request : 0u);
    };
    auto shrinkUntilAllocated = [&block, &allocate] (std::uint32_t request) {
        allocate (request);
        // The comparison with kStep keeps the unsigned request from wrapping below zero.
        while (request >= kStep && block->GetData() == nullptr)
        {
            request -= kStep;
            allocate (request);
        }
        return block->GetData() != nullptr ? block->GetSize() : 0u;
    };

    Log (StringT::Format ("Trying to allocate %.0f MiB", MiB (kFirstRequest)));
    const std::uint32_t allocated = shrinkUntilAllocated (kFirstRequest);
    Log (StringT::Format ("Successful allocation: %.0f MiB", MiB (allocated)));

    if (allocated > kHeadroom)
    {
        // Released first, so that the old and the new block never have to fit side by side.
        block->Allocate (0);
        const std::uint32_t request = allocated - kHeadroom;
        Log (StringT::Format ("Trying to reduce allocated memory to %.0f MiB", MiB (request)));
        const std::uint32_t final = shrinkUntilAllocated (request);
        Log (StringT::Format ("Final allocation: %.0f MiB", MiB (final)));
    }
    return block;
}

namespace
{
// True at each kStopCheckBytes boundary when the caller asks to stop.
bool RamPassStopped (const std::function<bool()>& stopped, std::uint32_t offset, std::uint32_t chunk)
{
    // With 4096-byte chunks, offset 0xFF000 is the first to ask: 0xFF000 / 0x100000 is 0 and
    // 0x100000 / 0x100000 is 1. The callback thus runs once in 256 chunks, and an empty one is
    // never called.
    return stopped && offset / LRAMTest::kStopCheckBytes != (offset + chunk) / LRAMTest::kStopCheckBytes && stopped();
}
} // namespace

int LRAMTest::FillAndCompare (char* block, std::uint32_t blockSize, const char* pattern, std::uint32_t patternSize,
                              const std::function<void()>& beforeRead, const std::function<bool()>& stopped)
{
    // The whole block is written before any of it is read, so a write that disturbs another place
    // can show up. patternSize must not be 0, or offset would never advance. The last chunk is cut
    // to fit: 10000 bytes go as 4096, 4096 and 1808.
    for (std::uint32_t offset = 0; offset < blockSize; offset += patternSize)
    {
        if (RamPassStopped (stopped, offset, patternSize))
            return -2;
        std::memcpy (block + offset, pattern, std::min (patternSize, blockSize - offset));
    }
    if (beforeRead)
        beforeRead();
    for (std::uint32_t offset = 0; offset < blockSize; offset += patternSize)
    {
        if (RamPassStopped (stopped, offset, patternSize))
            return -2;
        if (std::memcmp (block + offset, pattern, std::min (patternSize, blockSize - offset)) != 0)
            return -1;
    }
    return 0;
}

int LRAMTest::CheckAddresses (char* block, std::uint32_t blockSize, const std::function<void()>& beforeRead,
                              const std::function<bool()>& stopped)
{
    // Every word holds a value no other word holds, so a word reached
    // through a wrong address line reads back another word's offset. The
    // words go through a page-sized chunk: block copies and compares, like
    // the pattern passes.
    std::uint32_t chunk[kPatternSize / 4];
    // Up to three bytes after the last whole word stay untested: a size of 4099 gives an end of
    // 4096.
    const std::uint32_t end = blockSize - blockSize % 4;
    auto fillChunk = [&chunk] (std::uint32_t offset, std::uint32_t bytes) {
        for (std::uint32_t i = 0; i < bytes / 4; ++i)
            chunk[i] = offset + 4 * i;
    };
    for (std::uint32_t offset = 0; offset < end; offset += kPatternSize)
    {
        if (RamPassStopped (stopped, offset, kPatternSize))
            return -2;
        const std::uint32_t bytes = std::min (kPatternSize, end - offset);
        fillChunk (offset, bytes);
        std::memcpy (block + offset, chunk, bytes);
    }
    if (beforeRead)
        beforeRead();
    for (std::uint32_t offset = 0; offset < end; offset += kPatternSize)
    {
        if (RamPassStopped (stopped, offset, kPatternSize))
            return -2;
        const std::uint32_t bytes = std::min (kPatternSize, end - offset);
        // The expected words are computed anew from the offset, since the chunk still holds those
        // of another offset; at offset 4096, chunk[1] becomes 4100.
        fillChunk (offset, bytes);
        if (std::memcmp (block + offset, chunk, bytes) != 0)
            return -1;
    }
    return 0;
}

int LRAMTest::FillAndCompareLogged (RamTestBuffer& block, const RamTestBuffer& pattern,
                                    const std::function<bool()>& stopped)
{
    Log ("Filling buffer with pattern");
    return FillAndCompare (block.GetTypedData(), block.GetSize(), pattern.GetTypedData(), pattern.GetSize(),
                           [this] { Log ("Reading buffer and comparing with pattern"); }, stopped);
}

} // namespace PX04
} // namespace KZ
