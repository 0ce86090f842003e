/*
 * Exercises the block pool through its two counters, first directly and then behind class-level
 * new and delete. GetBlockCount covers the blocks in use and the free ones alike, while
 * GetFreeCount covers those waiting for reuse. Only a request of exactly the item size touches
 * either counter; other sizes and foreign pointers pass the pool by. The last test shares one
 * static allocator, so it compares with the count it found at its start.
 */
#include "Utilities/Storage/ReuseAllocator.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace KZ;
using KZTest::CapturedStderrOf;

namespace
{

struct Item
{
    long long a;
    int b;
};

typedef ReuseAllocator<Item, 4> ItemAllocator;

} // namespace

TEST (ReuseAllocator, AFreedBlockIsHandedOutAgain)
{
    for (bool locking : { true, false })
    {
        ItemAllocator allocator (locking);
        void* first = allocator.Allocate (sizeof (Item));
        void* second = allocator.Allocate (sizeof (Item));
        ASSERT_NE (first, second);
        EXPECT_EQ (0u, reinterpret_cast<std::uintptr_t> (first) % alignof (Item));
        std::memset (first, 0xAB, sizeof (Item)); // the whole storage is the caller's
        std::memset (second, 0xCD, sizeof (Item));

        allocator.Free (first);
        EXPECT_EQ (1u, allocator.GetFreeCount());
        EXPECT_EQ (first, allocator.Allocate (sizeof (Item)));
        // Still 2: the third request was met from the free list, so no third block was made.
        EXPECT_EQ (2u, allocator.GetBlockCount());
        EXPECT_EQ (0u, allocator.GetFreeCount());

        // The block freed last comes back first.
        allocator.Free (first);
        allocator.Free (second);
        EXPECT_EQ (second, allocator.Allocate (sizeof (Item)));
        EXPECT_EQ (first, allocator.Allocate (sizeof (Item)));
        EXPECT_EQ (2u, allocator.GetBlockCount());
        allocator.Free (first);
        allocator.Free (second);
    }
}

TEST (ReuseAllocator, OtherSizesAndForeignPointersGoToTheCLibrary)
{
    ItemAllocator allocator;
    void* bigger = allocator.Allocate (sizeof (Item) + 8);
    ASSERT_NE (nullptr, bigger);
    EXPECT_EQ (0u, allocator.GetBlockCount());
    allocator.Free (bigger);

    // Same size as a block, but never one: nothing in front of it is read
    // (AddressSanitizer watches), and it is not adopted.
    void* foreign = std::malloc (sizeof (Item));
    // own makes the pool hold one real block, so a block count of 1 and a free count of 0 show
    // that freeing foreign changed neither.
    void* own = allocator.Allocate (sizeof (Item));
    allocator.Free (foreign);
    EXPECT_EQ (1u, allocator.GetBlockCount());
    EXPECT_EQ (0u, allocator.GetFreeCount());
    allocator.Free (own);
    allocator.Free (nullptr);
    EXPECT_EQ (1u, allocator.GetFreeCount());
}

TEST (ReuseAllocator, ABlockFreedTwiceIsReportedAndNeverHandedOutTwice)
{
    ItemAllocator allocator;
    void* block = allocator.Allocate (sizeof (Item));
    allocator.Free (block);
    const std::string written = CapturedStderrOf ([&] { allocator.Free (block); });
    EXPECT_TRUE (KZTest::IsAssertionFrom (written, "ReuseAllocator.h")) << written;
    EXPECT_EQ (1u, allocator.GetFreeCount());

    // If the second Free had linked the block in again, these two calls would both return it and
    // two owners would share the storage.
    void* first = allocator.Allocate (sizeof (Item));
    void* second = allocator.Allocate (sizeof (Item));
    EXPECT_EQ (block, first);
    EXPECT_NE (first, second);
    allocator.Free (first);
    allocator.Free (second);
}

namespace
{

ItemAllocator& PooledAllocator()
{
    static ItemAllocator allocator;
    return allocator;
}

struct Pooled
{
    static void* operator new (std::size_t size) { return PooledAllocator().Allocate (size); }
    // Free gets the pointer without a size, so it has to tell pool blocks from malloc storage by
    // itself; a BiggerPooled comes through here too.
    static void operator delete (void* p) noexcept { PooledAllocator().Free (p); }
    Item item {};
};

static_assert (sizeof (Pooled) == sizeof (Item), "a Pooled is one Item");

struct BiggerPooled : Pooled
{
    char extra[32] {};
};

} // namespace

TEST (ReuseAllocator, ServesTheClassOperatorsOfItsType)
{
    const std::uint32_t before = PooledAllocator().GetBlockCount();
    // Each delete returns the block that the next new takes, so ten rounds add 1 to the count, not
    // 10.
    for (int i = 0; i < 10; ++i)
        delete new Pooled();
    EXPECT_EQ (before + 1, PooledAllocator().GetBlockCount());

    // A derived class is larger: served by malloc and given back to free.
    delete new BiggerPooled();
    EXPECT_EQ (before + 1, PooledAllocator().GetBlockCount());
}
