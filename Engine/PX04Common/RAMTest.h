#pragma once

#include "TestAppCommon/ThreadedTest.h"
#include "Utilities/Storage/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace KZ
{
namespace PX04
{

// Where the RAM test gets its memory: the C library, below a limit that
// tests set so that the test never takes the real memory of the machine.
IAllocator& GetRamTestAllocator() noexcept;
// 0: no limit. A request of more bytes fails as if the system had no memory.
void SetRamTestAllocationLimit (std::uint64_t bytes) noexcept;
// Where the allocator takes its blocks from; null: the C library. Tests
// hand in memory with faults of their own making.
void SetRamTestMemorySource (IAllocator* source) noexcept;
// The data of the largest block the allocator handed out and still holds.
void* GetRamTestLargestBlock (std::size_t& size) noexcept;

typedef LBufferT<1, 0, 4096, char*, &GetRamTestAllocator> RamTestBuffer;

// Takes as much memory as the system gives, leaves 64 MiB of it, and writes
// and reads back two alternating bit patterns over the whole block, then
// each word's own offset to find address faults.
class LRAMTest : public LThreadedTest
{
public:
    static constexpr std::uint32_t kFirstRequest = 0x79C00000u; // 1948 MiB
    static constexpr std::uint32_t kStep = 0x100000u;           // 1 MiB
    static constexpr std::uint32_t kHeadroom = 0x4000000u;      // 64 MiB
    static constexpr std::uint32_t kPatternSize = 4096u;

    LRAMTest() = default;

    static RCPtr<LThreadedTest> Create();

    // Fills the block with the pattern in pattern-sized chunks and compares
    // it back: 0, or -1 at the first chunk that differs. beforeRead runs
    // between the two passes; stopped is asked every kStopCheckBytes and
    // ends the pass with -2 (a pass over the whole memory takes seconds, and
    // a quitting application waits for it).
    static int FillAndCompare (char* block, std::uint32_t blockSize, const char* pattern, std::uint32_t patternSize,
                               const std::function<void()>& beforeRead = {},
                               const std::function<bool()>& stopped = {});

    // Writes each 32-bit word its own byte offset and reads the words back:
    // 0, or -1 at the first that differs. beforeRead and stopped as above.
    static int CheckAddresses (char* block, std::uint32_t blockSize, const std::function<void()>& beforeRead = {},
                               const std::function<bool()>& stopped = {});

    static constexpr std::uint32_t kStopCheckBytes = 0x100000u;

protected:
    int Run() override;

private:
    RCPtr<RamTestBuffer> AllocateTestBlock();
    int FillAndCompareLogged (RamTestBuffer& block, const RamTestBuffer& pattern, const std::function<bool()>& stopped);
};

} // namespace PX04
} // namespace KZ
