#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/Assertion.h"

#include <cstdint>
#include <type_traits>

namespace KZ
{

template <class T> class IIterable;
template <class T> class ConstRCPtr;
template <class T> class RCPtr;

//==============================================================================
// Cursor over an IIterable: the container it walks (not owned), the position
// it stands on and the step (+1 forwards, -1 backwards). Loops compare the
// position with the container's end (or before-first) position.
template <class T>
class IteratorT
{
public:
    typedef T* Position;

    IteratorT() noexcept = default;
    IteratorT (const IIterable<T>* container, Position position, std::int32_t step) noexcept
        : mContainer (container), mPosition (position), mStep (step)
    {
    }

    const IIterable<T>* GetContainer() const noexcept { return mContainer; }
    Position GetPosition() const noexcept { return mPosition; }
    std::int32_t GetStep() const noexcept { return mStep; }

    const T& operator*() const { return mContainer->GetAtPositionConst (mPosition); }
    const T* operator->() const { return &mContainer->GetAtPositionConst (mPosition); }

    IteratorT& operator++()
    {
        mPosition = mContainer->AdvancePosition (mPosition, mStep);
        return *this;
    }

    // The element the iterator stood on; the iterator moves on by one step.
    const T& Next()
    {
        const Position current = mPosition;
        ++*this;
        return mContainer->GetAtPositionConst (current);
    }

    bool operator== (const IteratorT& other) const noexcept { return mPosition == other.mPosition; }
    bool operator!= (const IteratorT& other) const noexcept { return mPosition != other.mPosition; }

private:
    const IIterable<T>* mContainer = nullptr;
    Position mPosition = nullptr;
    std::int32_t mStep = 1;
};

namespace ArrayDetail
{
template <class T> struct IsOwningPointer : std::false_type {};
template <class T> struct IsOwningPointer<ConstRCPtr<T>> : std::true_type {};
template <class T> struct IsOwningPointer<RCPtr<T>> : std::true_type {};

// Whether two elements stand for the same object: pointers and owning
// pointers when they point to the same object, other values when they are
// the same object in memory.
template <class T>
bool IsIdentical (const T& a, const T& b) noexcept
{
    if constexpr (std::is_pointer<T>::value)
        return a == b;
    else if constexpr (IsOwningPointer<T>::value)
        return a.Get() == b.Get();
    else
        return &a == &b;
}

// Addresses compared and moved as unsigned numbers: stepping may leave the
// element block, which pointer arithmetic must not do.
inline std::uintptr_t AddressOf (const void* p) noexcept { return reinterpret_cast<std::uintptr_t> (p); }
} // namespace ArrayDetail

//==============================================================================
// What reading a list needs. A position is the address of an element, or
// null: an empty container has no positions. Positions stay valid only while
// the storage does not move.
template <class T>
class IIterable
{
public:
    typedef T* Position;
    typedef IteratorT<T> Iterator;

    virtual std::uint32_t GetCount() const = 0;

    // Informational; no operation checks against it.
    virtual std::uint32_t GetMaxCount() const { return 0x7fffffffu; }

    virtual Iterator GetConstIterator() const { return Iterator (this, GetFirstPosition(), 1); }
    virtual Iterator GetConstEndIterator() const { return Iterator (this, GetEndPosition(), 1); }
    virtual Iterator GetConstReverseIterator() const { return Iterator (this, GetLastPosition(), -1); }
    virtual Iterator GetConstReverseEndIterator() const { return Iterator (this, GetBeforeFirstPosition(), -1); }

    // Unchecked: the position must stand on an element.
    virtual const T& GetAtPositionConst (const Position& position) const { return *position; }

    // Unchecked by default; Array<T> checks.
    virtual const T& GetAtConst (std::uint32_t index) const { return GetDataConst()[index]; }

    // Moves by step elements; stepping past either end gives exactly the
    // end or the before-first position, so loops always meet their sentinel.
    virtual Position AdvancePosition (const Position& position, std::int32_t step) const
    {
        using ArrayDetail::AddressOf;
        const std::uintptr_t candidate = AddressOf (position)
            + static_cast<std::uintptr_t> (static_cast<std::intptr_t> (step) * static_cast<std::intptr_t> (sizeof (T)));
        const Position before = GetBeforeFirstPosition();
        const Position end = GetEndPosition();
        if (candidate <= AddressOf (before))
            return before;
        return candidate < AddressOf (end) ? reinterpret_cast<Position> (candidate) : end;
    }

    virtual Position GetFirstPosition() const
    {
        return GetCount() == 0 ? nullptr : const_cast<Position> (GetDataConst());
    }

    virtual Position GetEndPosition() const
    {
        const std::uint32_t count = GetCount();
        return count == 0 ? nullptr : PositionAt (count);
    }

    virtual Position GetLastPosition() const
    {
        const std::uint32_t count = GetCount();
        return count == 0 ? nullptr : PositionAt (count - 1);
    }

    // One element before the first; never dereferenced.
    virtual Position GetBeforeFirstPosition() const
    {
        if (GetCount() == 0)
            return nullptr;
        return reinterpret_cast<Position> (ArrayDetail::AddressOf (GetDataConst()) - sizeof (T));
    }

    virtual const T* GetDataConst() const = 0;

    bool IsEmpty() const { return GetCount() == 0; }

    // Index of the first element that is the very object given (for
    // pointers: the same object pointed to), or -1.
    std::int32_t IndexOfIdentical (const T& element) const
    {
        const std::uint32_t count = GetCount();
        Iterator it = GetConstIterator();
        for (std::uint32_t i = 0; i < count; ++i)
            if (ArrayDetail::IsIdentical (it.Next(), element))
                return static_cast<std::int32_t> (i);
        return -1;
    }

protected:
    IIterable() = default;
    IIterable (const IIterable&) = default;
    IIterable& operator= (const IIterable&) = default;
    ~IIterable() = default;

private:
    Position PositionAt (std::uint32_t index) const
    {
        return reinterpret_cast<Position> (ArrayDetail::AddressOf (GetDataConst()) + std::uintptr_t (index) * sizeof (T));
    }
};

//==============================================================================
// Reading plus writing access to the elements in place.
template <class T>
class IIterableModifiable : public IIterable<T>
{
public:
    typedef typename IIterable<T>::Position Position;
    typedef typename IIterable<T>::Iterator Iterator;

    virtual Iterator GetIterator() { return this->GetConstIterator(); }
    virtual Iterator GetEndIterator() { return this->GetConstEndIterator(); }
    virtual Iterator GetReverseIterator() { return this->GetConstReverseIterator(); }
    virtual Iterator GetReverseEndIterator() { return this->GetConstReverseEndIterator(); }

    // Unchecked: the position must stand on an element.
    virtual T& GetAtPosition (const Position& position) { return *position; }

    // Unchecked by default; Array<T> checks.
    virtual T& GetAt (std::uint32_t index) { return GetData()[index]; }

    // KZ_E_INVALIDARG (no assertion) when either index is outside.
    virtual KZRESULT Swap (std::uint32_t i, std::uint32_t j)
    {
        const std::uint32_t count = this->GetCount();
        if (i >= count || j >= count)
            return KZ_E_INVALIDARG;
        T kept (GetAt (i));
        GetAt (i) = GetAt (j);
        GetAt (j) = kept;
        return KZ_OK;
    }

    virtual T* GetData() = 0;
    const T* GetDataConst() const override { return const_cast<IIterableModifiable*> (this)->GetData(); }

    // Unchecked: for a caller that has just sized the array.
    T* GetElementPtr (std::uint32_t index) { return GetData() + index; }

protected:
    IIterableModifiable() = default;
    IIterableModifiable (const IIterableModifiable&) = default;
    IIterableModifiable& operator= (const IIterableModifiable&) = default;
    ~IIterableModifiable() = default;
};

//==============================================================================
// The one container interface. Implementations supply GetCount, SetCount,
// InsertCount, RemoveRange and GetData; everything else has a body here
// written in terms of those. Arrays are values: they are destroyed as their
// concrete type, never through this interface.
//
// Results: counts and indices on success, KZ_E_INVALIDARG for an index
// outside the array, KZ_E_FAIL when a resize does not reach its count.
template <class T>
class IArray : public IIterableModifiable<T>
{
public:
    typedef T ElementType;
    typedef typename IIterable<T>::Position Position;
    typedef typename IIterable<T>::Iterator Iterator;

    virtual KZRESULT RemoveAll() { return SetCount (0) == 0 ? KZ_OK : KZ_E_FAIL; }

    // Returns InsertCount's result (the new count) for implementations that
    // keep this body. The item is copied first: it may be an element of this
    // very array, whose storage InsertCount may move.
    virtual KZRESULT Insert (std::uint32_t index, const T& item)
    {
        T value (item);
        const KZRESULT result = InsertCount (index, 1);
        if (result >= 0)
            this->GetAt (index) = value;
        return result;
    }

    // An index outside the array leaves out untouched and returns
    // RemoveRange's error.
    virtual KZRESULT RemoveAt (std::uint32_t index, T& out)
    {
        if (index < this->GetCount())
            out = this->GetAt (index);
        return RemoveRange (index, 1);
    }

    // Appends the source's elements through iterators on both sides; the
    // source is read after the resize, and exactly as many elements as it
    // had before, so appending an array to itself doubles it.
    virtual KZRESULT AppendIterable (const IIterable<T>& source)
    {
        return AppendWith (source, [this] (Iterator& from, std::uint32_t old, std::uint32_t added) {
            Position to = this->AdvancePosition (this->GetFirstPosition(), static_cast<std::int32_t> (old));
            for (std::uint32_t i = 0; i < added; ++i)
            {
                this->GetAtPosition (to) = from.Next();
                to = this->AdvancePosition (to, 1);
            }
        });
    }

    // Add returns what Insert returns: the new element's index on Array<T>
    // and the pointer arrays, the new count on ArrayBuffer.
    virtual KZRESULT Add (const T& item) { return Insert (this->GetCount(), item); }

    virtual KZRESULT RemoveLast (T& out) { return RemoveAt (this->GetCount() - 1, out); }

    // Assigning an array to itself keeps it.
    virtual KZRESULT Assign (const IIterable<T>& source)
    {
        if (&source == static_cast<const IIterable<T>*> (this))
            return static_cast<KZRESULT> (this->GetCount());
        SetCount (0);
        return AppendIterable (source);
    }

    // Returns the count afterwards, or a failure.
    virtual KZRESULT SetCount (std::uint32_t count) = 0;
    // Returns the new count, or KZ_E_INVALIDARG when index is past the count.
    virtual KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) = 0;
    // Returns the new count, or KZ_E_INVALIDARG when the range is outside.
    virtual KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) = 0;

    // As AppendIterable, writing straight into the contiguous storage.
    virtual KZRESULT AppendArray (const IIterable<T>& source)
    {
        return AppendWith (source, [this] (Iterator& from, std::uint32_t old, std::uint32_t added) {
            T* to = this->GetData() + old;
            for (std::uint32_t i = 0; i < added; ++i, ++to)
                *to = from.Next();
        });
    }

protected:
    IArray() = default;
    IArray (const IArray&) = default;
    IArray& operator= (const IArray&) = default;
    ~IArray() = default;

private:
    // Sizes the array for the source's elements behind the present ones,
    // then has copy write them from the source's iterator. Returns the new
    // total, or KZ_E_FAIL when the resize falls short.
    template <class Copier>
    KZRESULT AppendWith (const IIterable<T>& source, Copier copy)
    {
        const std::uint32_t old = this->GetCount();
        const std::uint32_t added = source.GetCount();
        const std::uint64_t total = std::uint64_t (old) + added;
        if (added == 0)
            return static_cast<KZRESULT> (old);
        if (total > 0x7fffffffu || SetCount (static_cast<std::uint32_t> (total)) != static_cast<KZRESULT> (total))
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
        Iterator from = source.GetConstIterator();
        copy (from, old, added);
        return static_cast<KZRESULT> (total);
    }
};

} // namespace KZ
