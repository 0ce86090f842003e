#include "Utilities/Storage/PurgableObjectCache.h"

#include <gtest/gtest.h>

using namespace KZ;

namespace
{
class Thing : public virtual LRefCountedObject
{
public:
    explicit Thing (int v) : value (v) {}
    int value;
};

std::uintptr_t KeyOf (const std::uintptr_t& source) { return source; }
unsigned BucketOf (const std::uintptr_t& key) { return GetAddressBits (key); }

typedef PurgableObjectCache<Thing, std::uintptr_t, std::uintptr_t, &KeyOf, 8, &BucketOf> Cache;

// Looks key up and fills its slot when empty; returns whether it was filled.
bool Use (Cache& cache, std::uintptr_t key)
{
    RCPtr<Thing>& slot = cache.Get (key, false);
    if (slot != nullptr)
        return false;
    slot = new Thing (static_cast<int> (key));
    return true;
}

std::uintptr_t Key (int i) { return 0x10000u + static_cast<std::uintptr_t> (i) * 16u; }

TEST (CacheTest, FillsInOrderThenReusesTheOldest)
{
    Cache cache;
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE (Use (cache, Key (i)));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (i, cache.FindEntryIndex (Key (i)));
    EXPECT_FALSE (Use (cache, Key (0))); // hit: entry 0 is now the newest

    EXPECT_TRUE (Use (cache, Key (300)));
    EXPECT_EQ (1, cache.FindEntryIndex (Key (300))); // entry 1 was the oldest
    EXPECT_EQ (-1, cache.FindEntryIndex (Key (1)));
    EXPECT_EQ (256, cache.GetKeyCount());
}

TEST (CacheTest, AnEmptiedEntryIsReusedFirst)
{
    Cache cache;
    for (int i = 0; i < 256; ++i)
        Use (cache, Key (i));
    cache.Get (Key (200), false) = nullptr; // drawn without keep cached: the most recent, but purgeable
    EXPECT_TRUE (Use (cache, Key (500)));
    EXPECT_EQ (200, cache.FindEntryIndex (Key (500)));
}

TEST (CacheTest, TiesGoToFewerLookupsThenLowerPosition)
{
    Cache cache;
    for (int i = 0; i < 256; ++i)
        Use (cache, Key (i));
    const std::uint32_t now = cache.GetAccessCounter();
    for (int i = 0; i < 256; ++i)
        cache.GetEntry (i).lastUse = now - 1;
    cache.GetEntry (3).lastUse = now - 1000;
    cache.GetEntry (7).lastUse = now - 1000;
    cache.GetEntry (9).lastUse = now - 1000;
    cache.GetEntry (3).useCount = 5;
    cache.GetEntry (7).useCount = 2;
    cache.GetEntry (9).useCount = 2;
    Use (cache, Key (600));
    EXPECT_EQ (7, cache.FindEntryIndex (Key (600)));
}

TEST (CacheTest, ResetEmptiesAndUseCountSaturates)
{
    Cache cache;
    Use (cache, Key (1));
    ASSERT_NE (nullptr, cache.Get (Key (1), false).Get());
    EXPECT_EQ (nullptr, cache.Get (Key (1), true).Get());
    EXPECT_EQ (1u, cache.GetEntry (0).useCount);

    cache.GetEntry (0).useCount = 0xFFFFFFFEu;
    cache.Get (Key (1), false);
    cache.Get (Key (1), false);
    EXPECT_EQ (0xFFFFFFFFu, cache.GetEntry (0).useCount);

    cache.SetAccessCounter (0xFFFFFFFFu);
    cache.Get (Key (1), false);
    EXPECT_EQ (0u, cache.GetAccessCounter());
    EXPECT_EQ (0u, cache.GetEntry (0).lastUse);
}

TEST (CacheTest, PeriodicReleaseAfterFiveMinutesOfDisuse)
{
    Cache cache;
    std::uint32_t lastRelease = 1000;
    Use (cache, Key (1));
    Use (cache, Key (2));
    Use (cache, Key (3));

    EXPECT_FALSE (cache.ReleaseIfDue (1000 + 300000, lastRelease)); // not more than 300 s
    // The first release marks the counter; nothing is released yet.
    EXPECT_TRUE (cache.ReleaseIfDue (1000 + 300001, lastRelease));
    EXPECT_EQ (301001u, lastRelease);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE (nullptr, cache.Get (Key (i), false).Get()) << i;
    // Lookups above move key 1 to 3 past the mark; 2 is looked up again later.
    EXPECT_TRUE (cache.ReleaseIfDue (lastRelease + 300001, lastRelease));
    cache.Get (Key (2), false);
    Use (cache, Key (4));
    EXPECT_TRUE (cache.ReleaseIfDue (lastRelease + 400000, lastRelease));
    EXPECT_EQ (-1 < cache.FindEntryIndex (Key (1)), true); // key kept
    EXPECT_EQ (nullptr, cache.GetEntry (cache.FindEntryIndex (Key (1))).object.Get());
    // Key 3 was the very last lookup before the previous release: it stays.
    EXPECT_NE (nullptr, cache.GetEntry (cache.FindEntryIndex (Key (3))).object.Get());
    EXPECT_NE (nullptr, cache.GetEntry (cache.FindEntryIndex (Key (2))).object.Get());
    EXPECT_NE (nullptr, cache.GetEntry (cache.FindEntryIndex (Key (4))).object.Get());
    // Used again, the same entry is filled again.
    const int entry = cache.FindEntryIndex (Key (1));
    EXPECT_TRUE (Use (cache, Key (1)));
    EXPECT_EQ (entry, cache.FindEntryIndex (Key (1)));

    // The counter wraps: the difference is what counts.
    std::uint32_t nearWrap = 0xFFFFFF00u;
    EXPECT_TRUE (cache.ReleaseIfDue (nearWrap + 300001u, nearWrap));
}

TEST (CacheTest, HashedListKeepsCountAndReplaces)
{
    HashedList<int, std::uintptr_t, &BucketOf, 8> list;
    int none = -1;
    EXPECT_TRUE (list.Add (0x10, 1));
    EXPECT_TRUE (list.Add (0x1010, 2)); // same bucket
    EXPECT_FALSE (list.Add (0x10, 3));
    EXPECT_EQ (2, list.GetCount());
    EXPECT_EQ (3, list.Find (0x10, none));
    EXPECT_EQ (2, list.Find (0x1010, none));
    EXPECT_EQ (&none, &list.Find (0x20, none));
    EXPECT_TRUE (list.Remove (0x10));
    EXPECT_FALSE (list.Remove (0x10));
    EXPECT_EQ (1, list.GetCount());
    list.Clear();
    EXPECT_EQ (0, list.GetCount());
    EXPECT_EQ (&none, &list.Find (0x1010, none));
}

TEST (CacheTest, KeysArePointerSized)
{
    // Two addresses that differ only above bit 31 are two keys.
    if (sizeof (void*) < 8)
        GTEST_SKIP() << "32-bit build";
    Cache cache;
    const std::uintptr_t low = 0x1000u;
    const std::uintptr_t high = low + (static_cast<std::uintptr_t> (1) << 40);
    Use (cache, low);
    EXPECT_TRUE (Use (cache, high));
    EXPECT_NE (cache.FindEntryIndex (low), cache.FindEntryIndex (high));
}
} // namespace
