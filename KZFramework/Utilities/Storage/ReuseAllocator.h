#pragma once

#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Threading/Mutex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace KZ
{

//==============================================================================
// A per-type free-list allocator for small objects made and dropped at a
// steady rate (queued work items, notification parameters, captured data).
// Blocks for one T are created on demand, handed out again after they are
// freed (the one freed last first) and given back to the system only when the
// allocator is destroyed. N is the growth step of its bookkeeping arrays.
//
// T's class-specific operator new and operator delete call Allocate and Free.
// A request of another size (a class derived from T) is served by malloc, and
// Free passes any pointer that is not one of its blocks on to free: it finds
// its blocks by address, never by reading memory in front of a pointer it
// did not hand out. A block freed twice is reported and kept out of the free
// list, so it is never handed out twice.
template <class T, std::uint32_t N>
class ReuseAllocator
{
public:
    // withMutex false: for one thread only.
    explicit ReuseAllocator (bool withMutex = true)
    {
        // Leaves each array with the room of one growth step.
        mBlocks.SetCount (1);
        mBlocks.SetCount (0);
        mByAddress.SetCount (1);
        mByAddress.SetCount (0);
        mMutex = withMutex ? new Mutex() : nullptr;
    }

    virtual ~ReuseAllocator()
    {
        for (std::uint32_t i = mBlocks.GetCount(); i-- > 0;)
            delete mBlocks.GetAt (i);
        mBlocks.RemoveAll();
        mByAddress.RemoveAll();
        mFreeHead = nullptr;
        mFreeCount = 0;
        delete mMutex;
    }

    ReuseAllocator (const ReuseAllocator&) = delete;
    ReuseAllocator& operator= (const ReuseAllocator&) = delete;

    void* Allocate (std::size_t size)
    {
        if (size != sizeof (T))
            return std::malloc (size);

        MutexLock lock (mMutex);
        Block* block = mFreeHead;
        if (block != nullptr)
        {
            mFreeHead = block->nextFree;
            --mFreeCount;
        }
        else
        {
            block = new Block;
            block->index = mBlocks.GetCount();
            mBlocks.Add (block);
            mByAddress.Insert (InsertionPoint (block), block);
        }
        block->nextFree = nullptr;
        block->inUse = true;
        return block->storage;
    }

    void Free (void* p)
    {
        if (p == nullptr)
            return;

        MutexLock lock (mMutex);
        Block* block = Find (p);
        if (block == nullptr)
        {
            std::free (p);
            return;
        }
        if (! block->inUse)
        {
            KZ_ASSERT (false); // freed twice
            return;
        }
        block->inUse = false;
        block->nextFree = mFreeHead;
        mFreeHead = block;
        ++mFreeCount;
    }

    // The slot index of p, one of this allocator's blocks (in use or free);
    // anything else is reported and gives -1.
    std::int32_t IndexOf (const void* p) const
    {
        MutexLock lock (mMutex);
        const Block* block = Find (p);
        if (block == nullptr)
        {
            KZ_ASSERT (false);
            return -1;
        }
        return static_cast<std::int32_t> (block->index);
    }

    std::uint32_t GetBlockCount() const
    {
        MutexLock lock (mMutex);
        return mBlocks.GetCount();
    }

    std::uint32_t GetFreeCount() const
    {
        MutexLock lock (mMutex);
        return mFreeCount;
    }

private:
    static constexpr std::size_t kStorageAlignment = std::max (alignof (T), alignof (std::max_align_t));

    struct Block
    {
        std::uint32_t index = 0;
        bool inUse = false;
        Block* nextFree = nullptr; // the free list, the block freed last at its head
        alignas (kStorageAlignment) unsigned char storage[sizeof (T)];
    };

    static std::uintptr_t AddressOf (const void* p) noexcept { return reinterpret_cast<std::uintptr_t> (p); }

    // The first position in mByAddress whose block lies at or above block.
    std::uint32_t InsertionPoint (const Block* block) const
    {
        std::uint32_t low = 0;
        std::uint32_t high = mByAddress.GetCount();
        while (low < high)
        {
            const std::uint32_t middle = low + (high - low) / 2;
            if (AddressOf (mByAddress.GetAtConst (middle)) < AddressOf (block))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    // The block whose storage is p, or null; compares addresses only.
    Block* Find (const void* p) const
    {
        const std::uintptr_t address = AddressOf (p);
        if (address < offsetof (Block, storage))
            return nullptr;
        const Block* candidate = reinterpret_cast<const Block*> (address - offsetof (Block, storage));
        const std::uint32_t at = InsertionPoint (candidate);
        if (at < mByAddress.GetCount() && mByAddress.GetAtConst (at) == candidate)
            return mByAddress.GetAtConst (at);
        return nullptr;
    }

    ArrayBuffer<Block*, N, 1600> mBlocks;    // by index
    ArrayBuffer<Block*, N, 1600> mByAddress; // the same blocks in address order
    Block* mFreeHead = nullptr;
    std::uint32_t mFreeCount = 0;
    Mutex* mMutex = nullptr;
};

} // namespace KZ
