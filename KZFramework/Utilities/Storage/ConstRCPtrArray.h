#pragma once

#include "ObjectBase/Exception.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace KZ
{

//==============================================================================
// An array of owning pointers stored as one block of bare object pointers
// (an owning pointer has the size and layout of one). Every non-null slot
// owns exactly one reference of its object: storing an element takes one
// (so a locked object is stored as a private copy), overwriting, removing
// or destroying the array gives it up. Null is a legal element and is what
// every new slot holds.
//
// This is the read-only face of RCPtrArray, which adds the same operations
// with RCPtr<T> elements over the same slots.
//
// G is the growth step and S the slack, both in slots (BufferT's rule): with
// G = 1, S = 0 every change of the count reallocates. The allocator is the
// slot buffer's.
//
// Unlike Array<T>: GetAt is unchecked, RemoveAt and RemoveRange throw an
// Out of Range exception for an index outside, Insert and InsertCount report
// it with an assertion and KZ_E_INVALIDARG.
template <class T, std::uint32_t G = 1, std::uint32_t S = 0, AllocatorGetter allocator = &GetSystemAllocator>
class ConstRCPtrArray : public IArray<ConstRCPtr<T>>
{
    static_assert (sizeof (ConstRCPtr<T>) == sizeof (T*) && sizeof (RCPtr<T>) == sizeof (T*),
                   "owning pointers are read straight from the slots");

public:
    typedef ConstRCPtr<T> ElementType;

    // count null slots; capacity for reserve slots when that is more.
    explicit ConstRCPtrArray (std::uint32_t count = 0, std::uint32_t reserve = 0)
        : mSlots (count * kSlotSize, reserve > count ? reserve * kSlotSize : 0, true)
    {
    }

    // The copy holds the same objects, each with one more reference.
    ConstRCPtrArray (const ConstRCPtrArray& other) : IArray<ConstRCPtr<T>>(), mSlots() { this->Assign (other); }

    // Also safe when other is this array.
    ConstRCPtrArray& operator= (const ConstRCPtrArray& other)
    {
        this->Assign (other);
        return *this;
    }

    virtual ~ConstRCPtrArray() { RemoveSlots (0, GetCount(), true); }

    std::uint32_t GetCount() const override { return mSlots.GetSize() / kSlotSize; }

    // Exchanges the two pointers; no count changes.
    KZRESULT Swap (std::uint32_t i, std::uint32_t j) override
    {
        const std::uint32_t count = GetCount();
        if (i >= count || j >= count)
            return KZ_E_INVALIDARG;
        T** slots = Slots();
        T* kept = slots[i];
        slots[i] = slots[j];
        slots[j] = kept;
        return KZ_OK;
    }

    // Returns index (so Add returns the new element's index).
    KZRESULT Insert (std::uint32_t index, const ConstRCPtr<T>& item) override
    {
        return InsertObject (index, const_cast<T*> (item.Get()));
    }

    // Moves the element's reference into out, which gives up what it held.
    // Returns the new count.
    KZRESULT RemoveAt (std::uint32_t index, ConstRCPtr<T>& out) override
    {
        if (index >= GetCount())
            KZ_THROW_OUT_OF_RANGE (nullptr);
        out.Attach (TakeSlot (index));
        return static_cast<KZRESULT> (GetCount());
    }

    // out is emptied first; on an empty array: assertion and KZ_E_FAIL.
    KZRESULT RemoveLast (ConstRCPtr<T>& out) override
    {
        out.Reset();
        if (GetCount() == 0)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
        T* object = nullptr;
        const KZRESULT result = TakeLast (object);
        out.Attach (object);
        return result;
    }

    // Shrinking releases the dropped elements; growing appends null slots.
    KZRESULT SetCount (std::uint32_t count) override
    {
        const std::uint32_t old = GetCount();
        if (count < old)
            return RemoveRange (count, old - count);
        if (count > old)
        {
            const KZRESULT result = ResizeSlots (count);
            if (result < 0)
                return result;
            std::memset (Slots() + old, 0, (count - old) * kSlotSize);
        }
        return static_cast<KZRESULT> (count);
    }

    // Inserts count null slots at index; returns the new count.
    KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) override
    {
        const std::uint32_t old = GetCount();
        if (count == 0)
            return static_cast<KZRESULT> (old);
        if (index > old)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        if (index == old)
            return SetCount (old + count);
        const KZRESULT result = ResizeSlots (old + count);
        if (result < 0)
        {
            KZ_ASSERT (false);
            return result;
        }
        T** slots = Slots();
        std::memmove (slots + index + count, slots + index, (old - index) * kSlotSize);
        std::memset (slots + index, 0, count * kSlotSize);
        return static_cast<KZRESULT> (old + count);
    }

    // Releases the elements of the range in ascending order, after the array
    // has closed the gap. A range running past the end throws Out of Range
    // and changes nothing. Returns the new count.
    KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) override
    {
        if (count == 0)
            return static_cast<KZRESULT> (GetCount());
        if (index >= GetCount() || count > GetCount() - index)
            KZ_THROW_OUT_OF_RANGE (nullptr);
        return RemoveSlots (index, count, true);
    }

    ConstRCPtr<T>* GetData() override { return reinterpret_cast<ConstRCPtr<T>*> (Slots()); }

protected:
    static constexpr std::uint32_t kSlotSize = sizeof (T*);

    T** Slots() noexcept { return mSlots.GetTypedData(); }

    // Stores object in a new slot at index, taking one reference. The
    // pointer is read before the slots move, so an element of this array may
    // be inserted again.
    KZRESULT InsertObject (std::uint32_t index, T* object)
    {
        const KZRESULT result = this->InsertCount (index, 1);
        if (result < 0)
            return result;
        reinterpret_cast<ConstRCPtr<T>&> (Slots()[index]) = object;
        return static_cast<KZRESULT> (index);
    }

    // Removes the slot at index (inside the array) and hands its reference
    // to the caller.
    T* TakeSlot (std::uint32_t index)
    {
        T* object = Slots()[index];
        RemoveSlots (index, 1, false);
        return object;
    }

    // Hands the last element's reference to the caller and shrinks by one;
    // SetCount's result. The array must not be empty.
    KZRESULT TakeLast (T*& object)
    {
        const std::uint32_t last = GetCount() - 1;
        object = Slots()[last];
        Slots()[last] = nullptr;
        return this->SetCount (last);
    }

private:
    KZRESULT ResizeSlots (std::uint32_t count)
    {
        if (std::uint64_t (count) * kSlotSize > kMaxBufferSize)
            return KZ_E_NOROOM;
        return mSlots.Resize (count * kSlotSize);
    }

    // Closes the gap of the range, then (with release) gives up the removed
    // references in ascending order: an object's destructor then finds the
    // array consistent. Returns the new count.
    KZRESULT RemoveSlots (std::uint32_t index, std::uint32_t count, bool release)
    {
        const std::uint32_t old = GetCount();
        if (count == 0)
            return static_cast<KZRESULT> (old);
        if (index > old || count > old - index)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        T** slots = Slots();
        // One removed element (the common case) needs no list.
        T* single = release && count == 1 ? slots[index] : nullptr;
        std::unique_ptr<T*[]> several;
        if (release && count > 1)
        {
            several.reset (new T*[count]);
            std::memcpy (several.get(), slots + index, count * kSlotSize);
        }
        std::memmove (slots + index, slots + index + count, (old - index - count) * kSlotSize);
        // Should the shrink fail, the surplus slots stay as null elements
        // rather than second owners of moved references.
        std::memset (slots + old - count, 0, count * kSlotSize);
        mSlots.Resize ((old - count) * kSlotSize);
        if (single != nullptr)
            single->Release();
        for (std::uint32_t i = 0; several != nullptr && i < count; ++i)
            if (several[i] != nullptr)
                several[i]->Release();
        return static_cast<KZRESULT> (GetCount());
    }

    BufferT<G * sizeof (T*), S * sizeof (T*), 8, T**, allocator> mSlots;
};

} // namespace KZ
