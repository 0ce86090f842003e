#pragma once

#include "Utilities/Storage/ConstRCPtrArray.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// An array of owning pointers RCPtr<T>: ConstRCPtrArray's slots seen with
// non-const access. Both faces work on the one block of slots, so the array
// can be handed out read-only as a ConstRCPtrArray or an
// IIterable<ConstRCPtr<T>>. Called on the array itself, every operation is
// the RCPtr<T> one.
//
// Copying copies the pointers (each object gains a reference), which makes
// the array usable as an element of Array<T>.
// The RCPtr<T> forms of Insert, RemoveAt and RemoveLast hide the ConstRCPtr<T>
// ones on purpose: with both visible, a plain object pointer would convert to
// either and calls such as Add (new T) would be ambiguous.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

template <class T, std::uint32_t G = 1, std::uint32_t S = 0, AllocatorGetter allocator = &GetSystemAllocator>
class RCPtrArray : public IArray<RCPtr<T>>, public ConstRCPtrArray<T, G, S, allocator>
{
    typedef IArray<RCPtr<T>> Interface;
    typedef ConstRCPtrArray<T, G, S, allocator> ConstFace;

public:
    typedef RCPtr<T> ElementType;
    typedef RCPtr<T>* Position;
    typedef IteratorT<RCPtr<T>> Iterator;

    explicit RCPtrArray (std::uint32_t count = 0, std::uint32_t reserve = 0) : Interface(), ConstFace (count, reserve) {}

    RCPtrArray (const RCPtrArray& other) : Interface(), ConstFace() { Interface::Assign (other); }

    // Also safe when other is this array.
    RCPtrArray& operator= (const RCPtrArray& other)
    {
        Interface::Assign (other);
        return *this;
    }

    ~RCPtrArray() override = default;

    // Operations with the same form on both faces.
    std::uint32_t GetCount() const override { return ConstFace::GetCount(); }
    std::uint32_t GetMaxCount() const override { return ConstFace::GetMaxCount(); }
    KZRESULT Swap (std::uint32_t i, std::uint32_t j) override { return ConstFace::Swap (i, j); }
    KZRESULT RemoveAll() override { return ConstFace::RemoveAll(); }
    KZRESULT SetCount (std::uint32_t count) override { return ConstFace::SetCount (count); }
    KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) override { return ConstFace::InsertCount (index, count); }
    KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) override { return ConstFace::RemoveRange (index, count); }

    // The slots as RCPtr<T>; unchecked element access, as on the other face.
    RCPtr<T>* GetData() override { return reinterpret_cast<RCPtr<T>*> (this->Slots()); }
    const RCPtr<T>* GetDataConst() const override { return const_cast<RCPtrArray*> (this)->GetData(); }
    RCPtr<T>& GetAt (std::uint32_t index) override { return GetData()[index]; }
    const RCPtr<T>& GetAtConst (std::uint32_t index) const override { return GetDataConst()[index]; }

    Position GetFirstPosition() const override { return Interface::GetFirstPosition(); }
    Position GetEndPosition() const override { return Interface::GetEndPosition(); }
    Position GetLastPosition() const override { return Interface::GetLastPosition(); }
    Position GetBeforeFirstPosition() const override { return Interface::GetBeforeFirstPosition(); }

    // Returns index (so Add returns the new element's index).
    KZRESULT Insert (std::uint32_t index, const RCPtr<T>& item) override { return this->InsertObject (index, item.Get()); }

    // Moves the element's reference into out, which gives up what it held.
    // An index outside throws Out of Range. Returns the new count.
    KZRESULT RemoveAt (std::uint32_t index, RCPtr<T>& out) override
    {
        if (index >= GetCount())
            KZ_THROW_OUT_OF_RANGE (nullptr);
        out.Attach (this->TakeSlot (index));
        return static_cast<KZRESULT> (GetCount());
    }

    // out is emptied first; on an empty array: assertion and KZ_E_FAIL.
    KZRESULT RemoveLast (RCPtr<T>& out) override
    {
        out.Reset();
        if (GetCount() == 0)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
        T* object = nullptr;
        const KZRESULT result = this->TakeLast (object);
        out.Attach (object);
        return result;
    }

    using Interface::Add;
    using Interface::AdvancePosition;
    using Interface::AppendArray;
    using Interface::AppendIterable;
    using Interface::Assign;
    using Interface::GetAtPosition;
    using Interface::GetAtPositionConst;
    using Interface::GetConstEndIterator;
    using Interface::GetConstIterator;
    using Interface::GetConstReverseEndIterator;
    using Interface::GetConstReverseIterator;
    using Interface::GetElementPtr;
    using Interface::GetEndIterator;
    using Interface::GetIterator;
    using Interface::GetReverseEndIterator;
    using Interface::GetReverseIterator;
    using Interface::IndexOfIdentical;
    using Interface::IsEmpty;
};

#pragma GCC diagnostic pop

} // namespace KZ
