/*
 * Runs the RAM test against an allocator whose supply is capped, and checks the result together
 * with the log lines. A fixture case sets the allocation limit first, because the run searches for
 * the largest block below it, then starts the test by its ID or directly with callbacks that can
 * act during the run. A block above 64 MiB is reduced by 64 MiB before the patterns go through it.
 * The last three cases call the static passes on buffers of their own. The limit and the memory
 * source are shared state and must be put back after use.
 */
#include "PX04Common/RAMTest.h"

#include "SystemTestFixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

constexpr std::uint64_t kMiB = 1024 * 1024;

// A buffer of n MiB asks the allocator for n MiB plus the alignment slack.
std::uint64_t LimitFor (std::uint64_t mib)
{
    // Moving a start up to a 4096-byte boundary uses at most 4095 bytes. LimitFor (96) is
    // 100667391, which lets a buffer of 96 MiB through but not one of 97 MiB.
    return mib * kMiB + 4095;
}

// The test goes over its whole block six times; under ThreadSanitizer every
// byte also updates shadow memory, so a run takes far longer than others.
constexpr unsigned kRamPatienceMs = 100000;

class RamTest : public SystemTestFixture
{
protected:
    void SetUp() override
    {
        SystemTestFixture::SetUp();
        // Set after the base's SetUp, so that a value the base may give does not replace this one.
        patienceMs = kRamPatienceMs;
    }

    void TearDown() override
    {
        // The limit outlives the case that set it, and one case leaves just 4096 bytes. Without
        // this line a later test in the same process would start with that.
        SetRamTestAllocationLimit (256u << 20);
        SystemTestFixture::TearDown();
    }
};

// Memory whose address lines fail: a large block's upper half shows the
// pages of its lower half (one memory file mapped twice). Small blocks come
// from the C library.
class AliasedMemory : public IAllocator
{
public:
    static constexpr std::size_t kLarge = 1u << 20;

    void* Malloc (std::size_t size) noexcept override
    {
        if (size < kLarge)
            return std::malloc (size);
        // Each half is rounded up to whole pages, as mmap needs. A request of 8 MiB + 4095 bytes
        // gives 1025 pages a half, 8396800 bytes in all, so the request still fits.
        const std::size_t half = (size / 2 + 4095) / 4096 * 4096;
        const int fd = ::memfd_create ("kz-aliased", MFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        void* lower = MAP_FAILED;
        // Reserves one address range for both halves, although the file is as long as one half.
        // The upper part lies past the file's end, and touching it would raise SIGBUS until the
        // next mapping replaces it.
        if (::ftruncate (fd, static_cast<off_t> (half)) == 0)
            lower = ::mmap (nullptr, 2 * half, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        void* upper = MAP_FAILED;
        // MAP_FIXED lays the start of the file over the reserved upper half, so a write at offset
        // x also shows at half + x. The mappings outlast the close of the descriptor.
        if (lower != MAP_FAILED)
            upper = ::mmap (static_cast<char*> (lower) + half, half, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
        ::close (fd);
        if (upper == MAP_FAILED)
        {
            if (lower != MAP_FAILED)
                ::munmap (lower, 2 * half);
            return nullptr;
        }
        std::lock_guard<std::mutex> lock (mutex);
        mappings[lower] = 2 * half;
        return lower;
    }

    void* Calloc (std::size_t count, std::size_t size) noexcept override { return std::calloc (count, size); }
    // Takes blocks of the C library; an address that Malloc mapped is no valid argument for
    // realloc.
    void* Realloc (void* block, std::size_t size) noexcept override { return std::realloc (block, size); }

    void Free (void* block) noexcept override
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto found = mappings.find (block);
        // An address that is not in the map came from the C library. Null ends up here too, and
        // free accepts it.
        if (found == mappings.end())
        {
            std::free (block);
            return;
        }
        ::munmap (found->first, found->second);
        mappings.erase (found);
    }

    std::mutex mutex;
    std::map<void*, std::size_t> mappings;
};

const char* const kFill = "Filling buffer with pattern";
const char* const kRead = "Reading buffer and comparing with pattern";

} // namespace

TEST_F (RamTest, TakesWhatItGetsLeavesHeadroomAndChecksBothPatterns)
{
    SetRamTestAllocationLimit (LimitFor (96));
    const Outcome outcome = Run ("TID_RAM");
    EXPECT_EQ (0, outcome.result);
    // 96 MiB less 64 MiB leaves 32 MiB. The two fill and read pairs are the two patterns; the
    // address check adds no line of its own.
    const std::vector<std::string> expected = {
        "Trying to allocate 1948 MiB",
        "Successful allocation: 96 MiB",
        "Trying to reduce allocated memory to 32 MiB",
        "Final allocation: 32 MiB",
        kFill, kRead, kFill, kRead,
    };
    EXPECT_EQ (expected, From (outcome.log, expected.front(), expected.size()));
    // The memory goes back when the test ends.
    std::size_t size = 0;
    EXPECT_EQ (nullptr, GetRamTestLargestBlock (size));
}

TEST_F (RamTest, MoreThanTheKernelHasAvailableCountsAsNoMemory)
{
    // The allocator would give 256 MiB; the kernel has 100 MiB to spare.
    Write ("/proc/meminfo", "MemTotal:        2030000 kB\nMemFree:          150000 kB\n"
                            "MemAvailable:     102400 kB\nBuffers:           10000 kB\n");
    SetRamTestAllocationLimit (LimitFor (256));
    const Outcome outcome = Run ("TID_RAM");
    EXPECT_EQ (0, outcome.result);
    const std::vector<std::string> expected = {
        "Trying to allocate 1948 MiB",
        "Successful allocation: 100 MiB",
        "Trying to reduce allocated memory to 36 MiB",
        "Final allocation: 36 MiB",
    };
    EXPECT_EQ (expected, From (outcome.log, expected.front(), expected.size()));
}

TEST_F (RamTest, AtMost64MiBIsTestedWithoutReduction)
{
    // 64 MiB is the edge: taking 64 MiB away would leave nothing to test, so the block is used
    // whole.
    SetRamTestAllocationLimit (LimitFor (64));
    const Outcome outcome = Run ("TID_RAM");
    EXPECT_EQ (0, outcome.result);
    const std::vector<std::string> expected = {
        "Trying to allocate 1948 MiB", "Successful allocation: 64 MiB", kFill, kRead, kFill, kRead,
    };
    EXPECT_EQ (expected, From (outcome.log, expected.front(), expected.size()));
    EXPECT_EQ (0, Count (outcome.log, "Trying to reduce"));
    EXPECT_EQ (0, Count (outcome.log, "Final allocation"));
}

TEST_F (RamTest, NoMemoryForTheBlockFails)
{
    // One byte short of 1 MiB leaves room for small buffers but for no block of a whole MiB, so
    // the search ends at 0 MiB and nothing is filled.
    SetRamTestAllocationLimit (kMiB - 1);
    const Outcome outcome = Run ("TID_RAM");
    EXPECT_EQ (1, outcome.result);
    EXPECT_TRUE (Has (outcome.log, "Successful allocation: 0 MiB"));
    EXPECT_EQ (0, Count (outcome.log, "Filling"));
}

TEST_F (RamTest, NoMemoryForThePatternsFailsSilently)
{
    // The pattern buffers already fail under this limit, so the run ends before the line that
    // opens the search.
    SetRamTestAllocationLimit (4096);
    const Outcome outcome = Run ("TID_RAM");
    EXPECT_EQ (1, outcome.result);
    EXPECT_EQ (0, Count (outcome.log, "Trying to allocate"));
}

TEST_F (RamTest, AReducedRequestThatFailsShrinksStepByStep)
{
    SetRamTestAllocationLimit (LimitFor (200));
    ActingCallbacks callbacks;
    // Acts on the line that reports the first block, before the reduced request goes out. 200 MiB
    // less 64 MiB asks for 136 MiB, which the new limit refuses; the request then shrinks until
    // 100 MiB fits.
    callbacks.action = [] (const std::string& line) {
        // Less is to be had once the first block was found.
        if (line.rfind ("Successful allocation", 0) == 0)
            SetRamTestAllocationLimit (LimitFor (100));
    };
    EXPECT_EQ (0, RunDirectly (LRAMTest::Create(), callbacks, kRamPatienceMs));
    const std::vector<std::string> expected = {
        "Trying to allocate 1948 MiB",
        "Successful allocation: 200 MiB",
        "Trying to reduce allocated memory to 136 MiB",
        "Final allocation: 100 MiB",
    };
    EXPECT_EQ (expected, From (callbacks.Lines(), expected.front(), expected.size()));
}

TEST_F (RamTest, ADifferenceEndsTheTestBeforeTheSecondPattern)
{
    // 66 MiB less 64 MiB leaves a block of 2 MiB, large enough to hold the byte changed below at 1
    // MiB + 5.
    SetRamTestAllocationLimit (LimitFor (66));
    ActingCallbacks callbacks;
    callbacks.action = [] (const std::string& line) {
        // The read line comes after the fill and before the comparison, so no later write of this
        // pattern can hide the flipped bit.
        if (line != kRead)
            return;
        std::size_t size = 0;
        auto* block = static_cast<unsigned char*> (GetRamTestLargestBlock (size));
        ASSERT_NE (nullptr, block);
        ASSERT_GT (size, kMiB + 8192);
        block[kMiB + 5] ^= 0x01; // one bit flips in the middle of a chunk
    };
    // RunDirectly hands back the test's own -1, where Run reports a failure as 1.
    EXPECT_EQ (-1, RunDirectly (LRAMTest::Create(), callbacks, kRamPatienceMs));
    const std::vector<std::string> lines = callbacks.Lines();
    EXPECT_EQ (1, Count (lines, kFill));
    EXPECT_EQ (1, Count (lines, kRead));
    EXPECT_EQ (kRead, lines.back());
}

TEST_F (RamTest, AnUpperHalfThatShowsTheLowerHalfFails)
{
    // Both patterns read back right from such memory; only the words' own
    // offsets tell the halves apart.
    SetRamTestAllocationLimit (LimitFor (8));
    AliasedMemory memory;
    SetRamTestMemorySource (&memory);
    ActingCallbacks callbacks;
    const int result = RunDirectly (LRAMTest::Create(), callbacks, kRamPatienceMs);
    // The source is a local object of this case, so it must be taken out before it goes out of
    // scope.
    SetRamTestMemorySource (nullptr);
    EXPECT_EQ (-1, result);
    const std::vector<std::string> expected = {
        "Trying to allocate 1948 MiB", "Successful allocation: 8 MiB", kFill, kRead, kFill, kRead,
    };
    EXPECT_EQ (expected, callbacks.Lines());
    EXPECT_TRUE (memory.mappings.empty());
}

TEST (RamAddressCheckTest, EveryWordHoldsItsOwnOffset)
{
    // 12294 bytes make 3073 words of 4 bytes and leave 2 bytes over; the last whole word starts at
    // 12288.
    std::vector<char> block (3 * 4096 + 6, 0x5A);
    EXPECT_EQ (0, LRAMTest::CheckAddresses (block.data(), static_cast<std::uint32_t> (block.size())));
    std::uint32_t word = 0;
    std::memcpy (&word, block.data() + 8192, 4);
    EXPECT_EQ (8192u, word);
    EXPECT_EQ (0x5A, block.back()); // a partial word at the end is left alone
    const std::size_t offsets[] = { 0, 4097, 3 * 4096 };
    for (std::size_t offset : offsets)
    {
        // The callback runs between the writing and the reading half. A new call writes all the
        // words again, so a flip does not carry over to the next round. Offset 4097 is the second
        // byte of the word at 4096.
        const int result = LRAMTest::CheckAddresses (block.data(), static_cast<std::uint32_t> (block.size()),
                                                     [&] { block[offset] ^= 0x10; });
        EXPECT_EQ (-1, result) << offset;
    }
}

TEST (RamFillAndCompareTest, ChunksAndDifferences)
{
    std::vector<char> pattern (4096);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char> (0xAA);
    std::vector<char> block (3 * 4096 + 100, 0);
    EXPECT_EQ (0, LRAMTest::FillAndCompare (block.data(), static_cast<std::uint32_t> (block.size()), pattern.data(), 4096));
    EXPECT_EQ (static_cast<char> (0xAA), block.back());
    // These are the first and last byte of the first chunk, the first byte of the third, and the
    // last byte of the 100-byte remainder.
    const std::size_t offsets[] = { 0, 4095, 8192, block.size() - 1 };
    for (std::size_t offset : offsets)
    {
        int result = 0;
        result = LRAMTest::FillAndCompare (block.data(), static_cast<std::uint32_t> (block.size()), pattern.data(), 4096,
                                           [&] { block[offset] = 0; });
        EXPECT_EQ (-1, result) << offset;
    }
}

// A pass over the whole memory takes seconds; a stop request ends it at the
// next MiB, in the writing and in the reading half of each pass.
TEST (RamPassStopTest, APassEndsAtTheNextMiBOnceStopIsAsked)
{
    const std::uint32_t size = 3 * LRAMTest::kStopCheckBytes + 100;
    std::vector<char> pattern (4096, static_cast<char> (0xAA));
    struct Case
    {
        const char* name;
        bool addresses;
        bool stopWhileReading;
    };
    const Case cases[] = {
        { "pattern, writing", false, false },
        { "pattern, reading", false, true },
        { "addresses, writing", true, false },
        { "addresses, reading", true, true },
    };
    for (const Case& c : cases)
    {
        std::vector<char> block (size, 0);
        bool reading = false;
        int asked = 0;
        const auto beforeRead = [&reading] { reading = true; };
        const auto stopped = [&] {
            ++asked;
            // Asks for the stop once the pass is in the half the case names. A writing case gets
            // true at the first question; a reading case gets false until beforeRead has run.
            return reading == c.stopWhileReading;
        };
        const int result = c.addresses
            ? LRAMTest::CheckAddresses (block.data(), size, beforeRead, stopped)
            : LRAMTest::FillAndCompare (block.data(), size, pattern.data(), 4096, beforeRead, stopped);
        // -2 marks a stopped pass and keeps it apart from -1, a difference found.
        EXPECT_EQ (-2, result) << c.name;
        EXPECT_EQ (c.stopWhileReading, reading) << c.name;
        if (! c.stopWhileReading)
        {
            EXPECT_EQ (1, asked) << c.name;
            EXPECT_EQ (0, block.back()) << c.name << ": the pass went on writing";
        }
        const int whole = c.addresses
            ? LRAMTest::CheckAddresses (block.data(), size, {}, [] { return false; })
            : LRAMTest::FillAndCompare (block.data(), size, pattern.data(), 4096, {}, [] { return false; });
        EXPECT_EQ (0, whole) << c.name << ": a pass nobody stops runs to its end";
    }
}
