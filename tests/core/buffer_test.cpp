/*
 * Checks how byte buffers pick their capacity, keep their contents and report failure when they
 * are resized, filled, copied or refused memory. A single global allocator counts requests and can
 * be told to fail or to hand out oddly placed blocks; the buffer types reach it through a function
 * given as a template argument. The fixture resets that allocator before each test, so counters
 * and switches start clean. Most size tests run a table of steps in which each step starts from
 * the capacity the one before left behind, with a byte pattern showing what survived.
 */
#include "Utilities/Storage/Buffer.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace KZ;
using namespace KZTest;

namespace
{

// Forwards to the C library, counting calls. Can refuse every request, and
// can hand out blocks at changing offsets from the C library's alignment so
// that aligned buffers see their alignment offset change on reallocation.
class TestAllocator : public IAllocator
{
public:
    int mallocs = 0;
    int reallocs = 0;
    int frees = 0;
    bool failing = false;
    bool shifting = false;

    void* Malloc (std::size_t size) noexcept override
    {
        // Counted before the outcome is known, so a refused request shows in the counter too.
        ++mallocs;
        return Get (size);
    }

    void* Calloc (std::size_t count, std::size_t size) noexcept override
    {
        // Goes through Malloc, so a zeroed request raises the malloc counter.
        void* block = Malloc (count * size);
        if (block != nullptr)
            std::memset (block, 0, count * size);
        return block;
    }

    void* Realloc (void* block, std::size_t size) noexcept override
    {
        ++reallocs;
        // A null block has nothing to copy, so it takes this plain path even while shifting.
        if (! shifting || block == nullptr)
        {
            // As with the C library's realloc, a null result leaves the old block allocated and
            // unchanged.
            if (failing)
                return nullptr;
            // Raw turns a shifted address back into the one the C library gave out; an address
            // that is not in the map passes through unchanged.
            void* moved = std::realloc (Raw (block), size);
            if (moved != nullptr)
                mBlocks.erase (block);
            return moved;
        }
        // The new block is taken before the old one is released, so the two addresses always
        // differ and a refusal leaves the old block whole.
        void* fresh = Get (size);
        if (fresh == nullptr)
            return nullptr;
        std::memcpy (fresh, block, std::min (size, mBlocks[block].size));
        // Release rather than Free, so that a move is not counted as a free.
        Release (block);
        return fresh;
    }

    void Free (void* block) noexcept override
    {
        ++frees;
        Release (block);
    }

    // Also forgets the block map. A shifted block still alive here could no longer be traced to
    // its raw address, so buffers must be gone before the reset.
    void Reset()
    {
        *this = TestAllocator();
    }

private:
    struct Block
    {
        void* raw;
        std::size_t size;
    };

    void* Get (std::size_t size)
    {
        if (failing)
            return nullptr;
        if (! shifting)
            return std::malloc (size);
        // 4, 8, 12, 0 bytes past a 64-byte boundary in turn, so that
        // consecutive blocks need different offsets for 16-byte alignment.
        mShift = (mShift + 4) % 16;
        // The 128 extra bytes cover the worst case: up to 63 to reach the boundary plus a shift of
        // up to 12.
        char* raw = static_cast<char*> (std::malloc (size + 128));
        // With raw at 16 past a boundary this adds 48; the outer remainder turns 64 into 0 when
        // raw is already on one.
        char* aligned = raw + (64 - reinterpret_cast<std::uintptr_t> (raw) % 64) % 64;
        void* block = aligned + mShift;
        mBlocks[block] = Block { raw, size };
        return block;
    }

    void* Raw (void* block)
    {
        auto found = mBlocks.find (block);
        return found != mBlocks.end() ? found->second.raw : block;
    }

    // Does not look at the failing switch, so buffers can still give back their memory while
    // requests are refused.
    void Release (void* block)
    {
        void* raw = Raw (block);
        mBlocks.erase (block);
        std::free (raw);
    }

    // Maps each shifted address handed out to its raw block and requested size. Blocks given
    // straight from the C library have no entry.
    std::map<void*, Block> mBlocks;
    std::size_t mShift = 0;
};

TestAllocator gTestAllocator;

// The buffer templates take the address of this function, so a buffer needs no allocator object of
// its own.
IAllocator& GetTestAllocator() noexcept
{
    return gTestAllocator;
}

class BufferTest : public testing::Test
{
protected:
    void SetUp() override { gTestAllocator.Reset(); }
};

// The numbers are the step to which capacity is rounded up, the spare bytes a shrink may leave in
// place, and the alignment of the data. Alignments of 16 and 4096 add 15 and 4095 bytes to the
// capacity, while 8 adds none.
typedef BufferT<1, 128, 8, char*, &GetTestAllocator> TextBuffer;
typedef BufferT<4, 0, 8, void**, &GetTestAllocator> PointerBuffer;
typedef BufferT<1024, 1024, 8, void**, &GetTestAllocator> PointerQueueBuffer;
typedef BufferT<1, 0, 16, float*, &GetTestAllocator> SampleBuffer;
typedef BufferT<1, 0, 4096, char*, &GetTestAllocator> PageBuffer;
typedef LBufferT<1, 0, 8, char*, &GetTestAllocator> LByteBuffer;
typedef LBufferT<1, 0, 4096, char*, &GetTestAllocator> LPageBuffer;

// Bytes run 1, 8, 15 and so on. As 7 is odd, values repeat only after 256 bytes, so content moved
// by a few bytes does not match.
void FillPattern (IBuffer& buffer)
{
    auto* bytes = static_cast<unsigned char*> (buffer.GetData());
    for (std::uint32_t i = 0; i < buffer.GetSize(); ++i)
        bytes[i] = static_cast<unsigned char> (i * 7 + 1);
}

// The count lets a caller check only the part that had to survive, as bytes gained by growing hold
// no pattern yet.
bool HasPattern (const IBuffer& buffer, std::uint32_t count)
{
    const auto* bytes = static_cast<const unsigned char*> (buffer.GetData());
    for (std::uint32_t i = 0; i < count; ++i)
        if (bytes[i] != static_cast<unsigned char> (i * 7 + 1))
            return false;
    return true;
}

// One resize with the capacity expected after it, and whether the allocator's Realloc is called on
// the way.
struct ResizeStep
{
    std::uint32_t size;
    std::uint32_t capacity;
    bool reallocates;
};

template <class Buffer>
void RunResizeSteps (std::uint32_t initialSize, std::uint32_t initialCapacity, std::initializer_list<ResizeStep> steps)
{
    Buffer buffer (initialSize);
    ASSERT_EQ (initialCapacity, buffer.GetCapacity());
    FillPattern (buffer);
    for (const ResizeStep& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "resize " << buffer.GetSize() << " -> " << step.size);
        // Only the shorter of the old and new sizes can survive: 171 to 300 keeps 171 bytes.
        const std::uint32_t kept = std::min (buffer.GetSize(), step.size);
        const int reallocsBefore = gTestAllocator.reallocs;
        // On success Resize returns the new size, not KZ_OK.
        EXPECT_EQ (static_cast<KZRESULT> (step.size), buffer.Resize (step.size));
        EXPECT_EQ (step.size, buffer.GetSize());
        EXPECT_EQ (step.capacity, buffer.GetCapacity());
        EXPECT_EQ (step.reallocates, gTestAllocator.reallocs != reallocsBefore);
        EXPECT_TRUE (HasPattern (buffer, kept));
        // Refilled over the whole new size, so the next step can check bytes that this one added.
        FillPattern (buffer);
    }
}

} // namespace

TEST_F (BufferTest, TextBufferShrinksLazilyWithinItsSlack)
{
    // From 300, a size of 172 leaves 128 spare bytes and keeps the block; 171 leaves 129, one too
    // many, and gets a block of exactly 171.
    RunResizeSteps<TextBuffer> (300, 300,
                                { { 200, 300, false }, { 172, 300, false }, { 171, 171, true }, { 300, 300, true },
                                  { 100, 100, true }, { 101, 101, true } });
}

TEST_F (BufferTest, PointerBufferGrowsByItsGranularity)
{
    // Sizes 10, 9 and 12 all round up to 12 and share a block; 13 needs 16. Without slack, a
    // shrink reallocates as soon as the rounded size drops, as from 16 to 8.
    RunResizeSteps<PointerBuffer> (10, 12,
                                   { { 9, 12, false }, { 12, 12, false }, { 13, 16, true }, { 8, 8, true }, { 5, 8, false },
                                     { 4, 4, true } });
}

TEST_F (BufferTest, QueueBufferKeepsUpTo1024SpareBytes)
{
    // Spare bytes are counted from the requested size, not the rounded one: 2048 - 1023 is 1025
    // and reallocates, though 1023 rounds up to 1024. Going to 0 drops the block without calling
    // Realloc.
    RunResizeSteps<PointerQueueBuffer> (2048, 2048,
                                        { { 1024, 2048, false }, { 1023, 1024, true }, { 1025, 2048, true },
                                          { 0, 0, false } });
}

TEST_F (BufferTest, EveryChangeOfSizeReallocatesWithoutSlack)
{
    RunResizeSteps<BufferT<1, 0, 8, char*, &GetTestAllocator>> (10, 10, { { 9, 9, true }, { 9, 9, false }, { 11, 11, true } });
}

TEST_F (BufferTest, AlignedSamplesKeepAlignmentAndContentWhenTheBlockMoves)
{
    // Successive blocks start at different distances from a 16-byte boundary. A block 4 past one
    // needs 12 bytes of padding and the next, 8 past, needs 8, so the buffer has to move the
    // content within the new block.
    gTestAllocator.shifting = true;
    SampleBuffer samples (64 * sizeof (float));
    ASSERT_EQ (64 * sizeof (float) + 15, samples.GetCapacity());
    for (int i = 0; i < 64; ++i)
        samples.GetTypedData()[i] = 0.5f * static_cast<float> (i);

    // Grows and shrinks in turn. With no slack each size needs a new capacity, so each round moves
    // the block.
    for (std::uint32_t count : { 100u, 80u, 200u, 30u })
    {
        SCOPED_TRACE (count);
        const std::uintptr_t before = reinterpret_cast<std::uintptr_t> (samples.GetData());
        const std::uint32_t kept = std::min<std::uint32_t> (samples.GetSize() / sizeof (float), count);
        ASSERT_EQ (static_cast<KZRESULT> (count * sizeof (float)), samples.Resize (count * sizeof (float)));
        const std::uintptr_t after = reinterpret_cast<std::uintptr_t> (samples.GetData());
        EXPECT_NE (before, after);
        EXPECT_EQ (0u, after % 16);
        EXPECT_EQ (count * sizeof (float) + 15, samples.GetCapacity());
        for (std::uint32_t i = 0; i < kept; ++i)
            ASSERT_EQ (0.5f * static_cast<float> (i), samples.GetTypedData()[i]) << i;
        // Writes just the floats gained by growing; the others must come through every earlier
        // move.
        for (std::uint32_t i = kept; i < count; ++i)
            samples.GetTypedData()[i] = 0.5f * static_cast<float> (i);
    }
}

TEST_F (BufferTest, PageAlignedBufferHasRoomForItsAlignment)
{
    PageBuffer page (10000);
    EXPECT_EQ (10000u + 4095u, page.GetCapacity());
    EXPECT_EQ (0u, reinterpret_cast<std::uintptr_t> (page.GetData()) % 4096);
    // A length of -1 fills from the offset to the end.
    page.Fill (0xAB, 0, -1);
    EXPECT_EQ (5000, page.Resize (5000));
    EXPECT_EQ (0u, reinterpret_cast<std::uintptr_t> (page.GetData()) % 4096);
    EXPECT_EQ (0xAB, static_cast<unsigned char> (page.GetTypedData()[4999]));
}

TEST_F (BufferTest, AllocateKeepsABlockOfTheSameCapacityAndItsBytes)
{
    PointerBuffer buffer (10);
    FillPattern (buffer);
    const int mallocs = gTestAllocator.mallocs;
    // 10 and 11 both round up to 12, so the block already fits and its bytes stay.
    EXPECT_EQ (11, buffer.Allocate (11));
    EXPECT_EQ (mallocs, gTestAllocator.mallocs);
    EXPECT_TRUE (HasPattern (buffer, 10));

    EXPECT_EQ (20, buffer.Allocate (20));
    // A different capacity is met with a fresh Malloc rather than a Realloc.
    EXPECT_EQ (mallocs + 1, gTestAllocator.mallocs);
    EXPECT_EQ (20u, buffer.GetCapacity());

    EXPECT_EQ (0, buffer.Allocate (0));
    EXPECT_EQ (0u, buffer.GetCapacity());
    EXPECT_EQ (nullptr, buffer.GetData());
}

TEST_F (BufferTest, ConstructorAllocatesInitialCapacityThenResizes)
{
    // The arguments are the size and the capacity to reserve first. The later resize to 10 would
    // cut the reserve down if the slack were under 90 bytes.
    TextBuffer reserved (10, 100, true);
    EXPECT_EQ (10u, reserved.GetSize());
    EXPECT_EQ (100u, reserved.GetCapacity()); // 90 spare bytes are within the slack
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ (0, reserved.GetTypedData()[i]);
}

TEST_F (BufferTest, FillChecksItsRange)
{
    const struct
    {
        std::uint32_t offset;
        std::int32_t length;
        KZRESULT result;
        const char* after; // the 10 bytes afterwards
        bool asserts;
    } cases[] = {
        { 2, 3, KZ_OK, "..xxx.....", false },
        { 7, -1, KZ_OK, ".......xxx", false },
        { 10, -1, KZ_OK, "..........", false },
        { 0, 0, KZ_OK, "..........", false },
        { 11, -1, KZ_E_INVALIDARG, "..........", true },
        { 8, 3, KZ_E_INVALIDARG, "..........", true },
        { 0xFFFFFFF0u, 100, KZ_E_INVALIDARG, "..........", true },
    };
    // An offset equal to the size is valid when nothing is left to fill, as with 10 and -1. Offset
    // 8 with length 3 ends at 11, past the 10 bytes, and writes nothing rather than the two that
    // fit.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.offset << ", " << c.length);
        BufferT<1, 0, 8, char*> buffer (10);
        buffer.Fill ('.', 0, -1);
        KZRESULT result = 0;
        const std::string reported = CapturedStderrOf ([&] { result = buffer.Fill ('x', c.offset, c.length); });
        EXPECT_EQ (c.result, result);
        EXPECT_EQ (std::string (c.after), std::string (buffer.GetTypedData(), 10));
        EXPECT_EQ (c.asserts, IsAssertionFrom (reported, "Buffer.h")) << reported;
    }
}

TEST_F (BufferTest, Fill16WritesUnitsAndLeavesAnOddByte)
{
    BufferT<1, 0, 8, unsigned char*> buffer (9);
    buffer.Fill (0, 0, -1);
    // From offset 2 there are 7 bytes: three whole units and one left over. The odd byte raises an
    // assertion, yet the call still succeeds.
    const std::string reported = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, buffer.Fill16 (0xBEEF, 2, -1)); });
    EXPECT_TRUE (IsAssertionFrom (reported, "Buffer.h")) << reported;
    const unsigned char* bytes = buffer.GetTypedData();
    std::uint16_t unit;
    for (int at : { 2, 4, 6 })
    {
        // Copied out because a byte buffer should not be read through a pointer to a wider type.
        std::memcpy (&unit, bytes + at, 2);
        EXPECT_EQ (0xBEEF, unit);
    }
    EXPECT_EQ (0, bytes[8]);
    EXPECT_EQ (0, bytes[0]);

    // Both bytes of the value are equal, so the check does not depend on byte order.
    EXPECT_EQ (KZ_OK, buffer.Fill16 (0x0101, 0, 1));
    EXPECT_EQ (1, bytes[0]);
    // The length counts units, not bytes: two units from offset 6 end at 10, past the 9 bytes.
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, buffer.Fill16 (1, 6, 2)); });
}

TEST_F (BufferTest, ElementAccessOutsideTheSizeGivesNull)
{
    BufferT<4, 0, 8, std::uint32_t*> words (12);
    // The argument is a byte offset, so 8 is the third 4-byte element. Offset 9 leaves only 3 of
    // the 12 bytes, too few for an element.
    EXPECT_EQ (words.GetTypedData() + 2, words.GetElementAt (8));
    std::uint32_t* outside = nullptr;
    const std::string reported = CapturedStderrOf ([&] { outside = words.GetElementAt (9); });
    EXPECT_EQ (nullptr, outside);
    EXPECT_TRUE (IsAssertionFrom (reported, "Buffer.h")) << reported;
}

TEST_F (BufferTest, CopiesHoldTheBytesFromTheOffset)
{
    RCPtr<LByteBuffer> buffer (new LByteBuffer (10));
    FillPattern (*buffer);

    RCPtr<LIBuffer> shorter = buffer->CreateResizedCopy (3, 0);
    ASSERT_EQ (3u, shorter->GetSize());
    EXPECT_TRUE (HasPattern (*shorter, 3));

    RCPtr<LIBuffer> longer = buffer->CreateResizedCopy (20, 0);
    ASSERT_EQ (20u, longer->GetSize());
    EXPECT_TRUE (HasPattern (*longer, 10));
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ (0, static_cast<const char*> (longer->GetData())[i]);

    // Only bytes 8 and 9 exist from this offset; the other two bytes of the copy are zero.
    RCPtr<LIBuffer> shifted = buffer->CreateResizedCopy (4, 8);
    EXPECT_EQ (0, std::memcmp (shifted->GetData(), static_cast<const char*> (buffer->GetData()) + 8, 2));
    EXPECT_EQ (0, static_cast<const char*> (shifted->GetData())[2]);

    // An offset equal to the size is accepted and gives a copy of zeros only.
    RCPtr<LIBuffer> past = buffer->CreateResizedCopy (4, 10);
    EXPECT_EQ (0, std::memcmp (past->GetData(), "\0\0\0\0", 4));

    RCPtr<LIBuffer> copy (buffer->CreateCopy());
    ASSERT_NE (nullptr, copy.Get());
    EXPECT_NE (buffer->GetData(), copy->GetData());
    EXPECT_TRUE (HasPattern (*copy, 10));
    EXPECT_EQ (1, copy->GetRefCount());
}

TEST_F (BufferTest, LockedBufferTakenBySecondOwnerIsCopied)
{
    RCPtr<LIBuffer> owner (new LByteBuffer (16));
    FillPattern (*owner);
    owner->SetLocked (true);
    // Taking a locked buffer gives the new pointer its own copy, so the first owner's count stays
    // at 1.
    RCPtr<LIBuffer> second (owner);
    EXPECT_NE (owner.Get(), second.Get());
    EXPECT_TRUE (HasPattern (*second, 16));
    EXPECT_EQ (1, owner->GetRefCount());
}

// Memory that cannot be had keeps the old block and is reported.
TEST_F (BufferTest, FailedAllocationKeepsTheOldBlock)
{
    TextBuffer text (300);
    FillPattern (text);
    SampleBuffer samples (64);
    FillPattern (samples);
    PageBuffer page (8192);
    FillPattern (page);

    // Switched on only after the buffers have their blocks, which must then outlast each refusal.
    gTestAllocator.failing = true;
    IBuffer* buffers[] = { &text, &samples, &page };
    for (IBuffer* buffer : buffers)
    {
        const void* data = buffer->GetData();
        const std::uint32_t size = buffer->GetSize();
        const std::uint32_t capacity = buffer->GetCapacity();
        // Four times the size exceeds each buffer's capacity, so a new block is really asked for.
        EXPECT_EQ (KZ_E_NOROOM, buffer->Resize (size * 4));
        EXPECT_EQ (KZ_E_NOROOM, buffer->Allocate (size * 4));
        EXPECT_EQ (KZ_E_NOROOM, buffer->Resize (0x7fffff00u));
        EXPECT_EQ (data, buffer->GetData());
        EXPECT_EQ (size, buffer->GetSize());
        EXPECT_EQ (capacity, buffer->GetCapacity());
        EXPECT_TRUE (HasPattern (*buffer, size));
    }
}

TEST_F (BufferTest, HugeRequestsAreRefusedWithoutAllocating)
{
    // The size plus the alignment reserve would not fit the 32-bit capacity.
    PageBuffer page (100);
    FillPattern (page);
    // The allocator counts refused requests as well, so an equal sum proves that it was not even
    // asked.
    const int calls = gTestAllocator.mallocs + gTestAllocator.reallocs;
    // 0xFFFFF800 plus 4095 would wrap round to 2047. 0x80000000 is refused too; sizes come back as
    // a KZRESULT, where negative values mean failure.
    for (std::uint32_t size : { 0xFFFFFFFFu, 0xFFFFF800u, 0x80000000u })
    {
        EXPECT_EQ (KZ_E_NOROOM, page.Resize (size));
        EXPECT_EQ (KZ_E_NOROOM, page.Allocate (size));
    }
    EXPECT_EQ (calls, gTestAllocator.mallocs + gTestAllocator.reallocs);
    EXPECT_EQ (100u, page.GetSize());
    EXPECT_TRUE (HasPattern (page, 100));
}

TEST_F (BufferTest, CopiesThatCannotBeMadeAreNull)
{
    RCPtr<LIBuffer> page (new LPageBuffer (4096));
    gTestAllocator.failing = true;
    EXPECT_TRUE (page->CreateCopy().IsNull());
    EXPECT_TRUE (page->CreateResizedCopy (100, 0).IsNull());

    // A locked buffer whose copy cannot be made: the pointer taking it throws
    // the Logic Error naming the pointer's type and keeps nothing.
    page->SetLocked (true);
    RCPtr<LIBuffer> second;
    try
    {
        second = page;
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const std::logic_error& e)
    {
        // Searching back from position 0 can match only at the start, which leaves the source
        // position at the end of the text unchecked.
        EXPECT_EQ (0, std::string (e.what()).rfind ("Logic Error : N2KZ8LIBufferE :  : ", 0)) << e.what();
    }
    EXPECT_TRUE (second.IsNull());
    EXPECT_EQ (1, page->GetRefCount());
}
