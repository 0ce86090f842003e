#pragma once

#include "ObjectBase/Exception.h"
#include "ObjectBase/NonCopyable.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdint>
#include <utility>

namespace KZ
{

//==============================================================================
// First-in, first-out ring of owning pointers; every cross-thread hand-over
// of objects goes through one. The mutex belongs to the queue's owner (it
// may be shared by several queues); with it any number of threads may push
// and pop, without it the queue is for one thread. The mutex is recursive,
// so an owner may hold it around a whole drain loop.
//
// One slot always stays empty: a ring of m slots holds m - 1 elements, and a
// push into a full ring first grows it by one slot, keeping the order. The
// ring never shrinks; it reallocates only every 256 slots.
//
// References move with the elements: Push takes one for the ring, Pop hands
// the ring's reference to the caller.
template <class T, AllocatorGetter allocator = &GetSystemAllocator>
class RCPtrQueue : private NonCopyable
{
public:
    explicit RCPtrQueue (Mutex* mutex = nullptr) : mRing (256, 256), mMutex (mutex) {}

    std::uint32_t GetCount() const
    {
        MutexLock lock (mMutex);
        return CountHeld();
    }

    bool IsFull() const
    {
        MutexLock lock (mMutex);
        return FullHeld();
    }

    bool IsEmpty() const
    {
        MutexLock lock (mMutex);
        return CountHeld() == 0;
    }

    // Appends item (null included) as the newest element. Fails only when
    // a full ring cannot grow (no memory): the queue is then left as it was
    // rather than overwriting its oldest element.
    KZRESULT Push (const RCPtr<T>& item)
    {
        MutexLock lock (mMutex);
        if (mRing.GetCount() == 0)
        {
            const KZRESULT result = mRing.SetCount (2);
            if (result < 0)
                return result;
            mWriteIndex = mReadIndex = 0;
        }
        if (FullHeld())
        {
            const KZRESULT result = GrowFullRing();
            if (result < 0)
                return result;
        }
        KZ_ASSERT (! FullHeld());

        // The slot is filled before the index moves on: should taking the
        // reference throw, the queue is as it was.
        mRing.GetAt (mWriteIndex) = item;
        mWriteIndex = (mWriteIndex + 1) % mRing.GetCount();
        return KZ_OK;
    }

    // Removes and returns the oldest element. An empty queue throws a
    // Runtime Error and stays as it was: callers test IsEmpty first.
    RCPtr<T> Pop()
    {
        MutexLock lock (mMutex);
        if (CountHeld() == 0)
            KZ_THROW_RUNTIME_ERROR (nullptr);
        RCPtr<T> oldest (std::move (mRing.GetAt (mReadIndex)));
        mReadIndex = (mReadIndex + 1) % mRing.GetCount();
        return oldest;
    }

    // The ring's slots, free ones included.
    std::uint32_t GetSlotCount() const
    {
        MutexLock lock (mMutex);
        return mRing.GetCount();
    }

private:
    // For callers holding the mutex.
    std::uint32_t CountHeld() const
    {
        const std::uint32_t slots = mRing.GetCount();
        return slots == 0 ? 0 : (mWriteIndex + slots - mReadIndex) % slots;
    }

    bool FullHeld() const { return mRing.GetCount() == CountHeld() + 1; }

    // A full ring has its one free slot at the write index, so the read
    // index is just behind it, or at 0 with the write index on the last
    // slot. A null slot inserted at the read index moves the oldest element
    // and everything after it up by one; the order stays.
    KZRESULT GrowFullRing()
    {
        const std::uint32_t slots = mRing.GetCount();
        KZ_ASSERT (mReadIndex == mWriteIndex + 1 || (mReadIndex == 0 && mWriteIndex == slots - 1));
        if (mReadIndex < mWriteIndex)
        {
            KZ_ASSERT (mWriteIndex == slots - 1);
            ++mWriteIndex;
        }
        const KZRESULT result = mRing.InsertCount (mReadIndex, 1);
        if (result < 0)
        {
            if (mReadIndex < mWriteIndex)
                --mWriteIndex;
            return result;
        }
        mReadIndex = (mReadIndex + 1) % mRing.GetCount();
        return KZ_OK;
    }

    RCPtrArray<T, 256, 256, allocator> mRing;
    std::uint32_t mWriteIndex = 0;
    std::uint32_t mReadIndex = 0;
    Mutex* mMutex;
};

} // namespace KZ
