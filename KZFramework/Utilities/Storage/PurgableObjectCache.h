#pragma once

#include "ObjectBase/Assertion.h"
#include "ObjectBase/RefCountedObject.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KZ
{

//==============================================================================
// Index from keys to entries: 2^HashBits buckets chosen by Hash, each scanned
// from its last pair to its first.
template <class Entry, class Key, unsigned (*Hash) (const Key&), int HashBits>
class HashedList
{
public:
    static constexpr unsigned kBucketCount = 1u << HashBits;

    HashedList() : mBuckets (kBucketCount) {}

    std::int32_t GetCount() const noexcept { return mCount; }

    void Clear()
    {
        for (auto& bucket : mBuckets)
            bucket.clear();
        mCount = 0;
    }

    // The stored entry pointer for key, or defaultValue when absent.
    Entry& Find (const Key& key, Entry& defaultValue)
    {
        auto& bucket = mBuckets[Hash (key) % kBucketCount];
        for (std::size_t i = bucket.size(); i-- > 0;)
            if (bucket[i].first == key)
                return bucket[i].second;
        return defaultValue;
    }

    // True when the key was new; false when its entry pointer was replaced.
    bool Add (const Key& key, Entry entry)
    {
        Entry none {};
        Entry& found = Find (key, none);
        if (&found != &none)
        {
            found = entry;
            return false;
        }
        mBuckets[Hash (key) % kBucketCount].emplace_back (key, entry);
        ++mCount;
        return true;
    }

    bool Remove (const Key& key)
    {
        auto& bucket = mBuckets[Hash (key) % kBucketCount];
        for (std::size_t i = bucket.size(); i-- > 0;)
        {
            if (bucket[i].first == key)
            {
                bucket.erase (bucket.begin() + static_cast<std::ptrdiff_t> (i));
                --mCount;
                return true;
            }
        }
        return false;
    }

private:
    std::int32_t mCount = 0;
    std::vector<std::vector<std::pair<Key, Entry>>> mBuckets;
};

//==============================================================================
template <class T, class Key>
class PurgableCacheEntry
{
public:
    virtual ~PurgableCacheEntry() = default;
    virtual bool IsPurgeable() const { return object == nullptr; }

    // A new key empties the object and restarts the statistics.
    void AssignKey (const Key& newKey)
    {
        key = newKey;
        object = nullptr;
        lastUse = 0;
        useCount = 0;
    }

    Key key {};
    RCPtr<T> object;
    std::uint32_t lastUse = 0;
    std::uint32_t useCount = 0;
};

//==============================================================================
// A fixed number of entries, each holding the cached object of one key. A
// lookup hands out the object slot of its key; the caller fills an empty slot.
// When every entry is taken, the first one without object is reused, else the
// least recently used (ties: fewer lookups, then lower position). Keys of
// emptied entries stay indexed, so only the object has to be rebuilt.
// Message thread only: nothing is locked.
template <class T, class Source, class Key, Key (*GetKey) (const Source&), int HashBits, unsigned (*Hash) (const Key&)>
class PurgableObjectCache
{
public:
    typedef PurgableCacheEntry<T, Key> Entry;

    static constexpr std::uint32_t kReleaseIntervalMs = 300000;

    explicit PurgableObjectCache (std::int32_t capacity = 256)
        : mCapacity (capacity), mEntries (static_cast<std::size_t> (capacity))
    {
    }
    virtual ~PurgableObjectCache() = default;

    PurgableObjectCache (const PurgableObjectCache&) = delete;
    PurgableObjectCache& operator= (const PurgableObjectCache&) = delete;

    RCPtr<T>& Get (const Source& source, bool reset)
    {
        const Key key = GetKey (source);
        Entry* none = nullptr;
        Entry* entry = mIndex.Find (key, none);
        if (entry != nullptr && IsOwnEntry (entry))
        {
            if (reset)
            {
                entry->lastUse = 0;
                entry->useCount = 0;
                entry->object = nullptr;
            }
        }
        else if (mIndex.GetCount() < mCapacity)
        {
            entry = &mEntries[static_cast<std::size_t> (mIndex.GetCount())];
            entry->AssignKey (key);
            mIndex.Add (key, entry);
        }
        else
        {
            entry = &mEntries[ChooseVictim()];
            Entry* indexed = mIndex.Find (entry->key, none);
            KZ_ASSERT (indexed == entry);
            KZ_ASSERT (mIndex.Remove (entry->key));
            entry->AssignKey (key);
            mIndex.Add (key, entry);
        }

        KZ_ASSERT (entry->key == key);
        KZ_ASSERT (mIndex.Find (key, none) == entry);

        if (entry->useCount != 0xFFFFFFFFu)
            ++entry->useCount;
        ++mAccessCounter;
        entry->lastUse = mAccessCounter;
        return entry->object;
    }

    // Runs the periodic release when more than five minutes (signed 32-bit
    // difference of the millisecond counter) passed since lastRelease: every
    // entry not looked up since the previous release loses its object (its
    // key stays). Returns whether it ran.
    bool ReleaseIfDue (std::uint32_t now, std::uint32_t& lastRelease)
    {
        if (static_cast<std::int32_t> (now - lastRelease) <= static_cast<std::int32_t> (kReleaseIntervalMs))
            return false;
        for (Entry& e : mEntries)
        {
            if (static_cast<std::int32_t> (e.lastUse - mPurgeMark) < 0)
            {
                e.lastUse = 0;
                e.useCount = 0;
                e.object = nullptr;
            }
        }
        mPurgeMark = mAccessCounter;
        lastRelease = now;
        return true;
    }

    // Empties every entry's object (keys stay).
    void EmptyObjects()
    {
        for (Entry& e : mEntries)
        {
            if (e.object != nullptr)
            {
                e.object = nullptr;
                e.lastUse = 0;
                e.useCount = 0;
            }
        }
    }

    std::int32_t GetCapacity() const noexcept { return mCapacity; }
    std::uint32_t GetAccessCounter() const noexcept { return mAccessCounter; }
    std::uint32_t GetPurgeMark() const noexcept { return mPurgeMark; }
    std::int32_t GetKeyCount() const noexcept { return mIndex.GetCount(); }
    const Entry& GetEntry (std::size_t i) const { return mEntries.at (i); }
    Entry& GetEntry (std::size_t i) { return mEntries.at (i); }
    // Position of the entry holding key, or -1.
    int FindEntryIndex (const Key& key)
    {
        Entry* none = nullptr;
        Entry* e = mIndex.Find (key, none);
        return e == nullptr ? -1 : static_cast<int> (e - mEntries.data());
    }

    // For tests of counter wrap-around.
    void SetAccessCounter (std::uint32_t value) noexcept { mAccessCounter = value; }

private:
    bool IsOwnEntry (const Entry* e) const noexcept
    {
        return e >= mEntries.data() && e < mEntries.data() + mEntries.size();
    }

    std::size_t ChooseVictim() const
    {
        std::uint32_t bestAge = 0, bestUseCount = 0xFFFFFFFFu;
        std::size_t best = 0;
        for (std::size_t i = 0; i < mEntries.size(); ++i)
        {
            const Entry& e = mEntries[i];
            if (e.IsPurgeable())
                return i;
            const std::uint32_t age = mAccessCounter - e.lastUse;
            if (age > bestAge || (age == bestAge && e.useCount < bestUseCount))
            {
                bestAge = age;
                bestUseCount = e.useCount;
                best = i;
            }
        }
        return best;
    }

    std::int32_t mCapacity;
    std::uint32_t mAccessCounter = 0;
    std::uint32_t mPurgeMark = 0;
    std::vector<Entry> mEntries;
    HashedList<Entry*, Key, Hash, HashBits> mIndex;
};

// Bits 4 to 11 of a key: the bucket of address-like keys.
template <class Key>
unsigned GetAddressBits (const Key& key) noexcept
{
    return static_cast<unsigned> ((static_cast<std::uintptr_t> (key) & 0xFFFu) >> 4);
}

} // namespace KZ
