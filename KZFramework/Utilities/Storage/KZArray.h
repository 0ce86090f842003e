#pragma once

#include "Utilities/Storage/Iterable.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace KZ
{

//==============================================================================
// The general array: elements of any default-constructible, copyable type in
// one growable vector. Element access by index is checked and throws
// std::out_of_range; Insert and Add return the new element's index.
//
// Storage is never reserved ahead and never given back: RemoveAll and a
// smaller SetCount keep the capacity.
template <class T>
class Array : public IArray<T>
{
    static_assert (! std::is_same<T, bool>::value, "no contiguous storage for bool: use ArrayBuffer<bool>");

public:
    typedef typename IArray<T>::Position Position;
    typedef typename IArray<T>::Iterator Iterator;

    Array() = default;

    Array (const Array& other) : IArray<T>(), mItems (other.mItems) {}
    Array (Array&& other) noexcept : IArray<T>(), mItems (std::move (other.mItems)) {}

    // Also safe when other is this array.
    Array& operator= (const Array& other)
    {
        if (this != &other)
            mItems = other.mItems;
        return *this;
    }

    Array& operator= (Array&& other) noexcept
    {
        if (this != &other)
            mItems = std::move (other.mItems);
        return *this;
    }

    virtual ~Array() = default;

    std::uint32_t GetCount() const override { return static_cast<std::uint32_t> (mItems.size()); }

    const T& GetAtConst (std::uint32_t index) const override { return mItems.at (index); }
    T& GetAt (std::uint32_t index) override { return mItems.at (index); }

    // Returns index. Inserting an element of this same array inserts its
    // value as it was before the call, also when the storage moves.
    KZRESULT Insert (std::uint32_t index, const T& item) override
    {
        if (index > GetCount())
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        T value (item);
        mItems.insert (mItems.begin() + index, std::move (value));
        return static_cast<KZRESULT> (index);
    }

    // Returns the new element's index.
    KZRESULT Add (const T& item) override
    {
        mItems.push_back (item); // copes with an element of this array
        return static_cast<KZRESULT> (mItems.size() - 1);
    }

    // Checked: an index outside throws std::out_of_range before out or the
    // array changes.
    KZRESULT RemoveAt (std::uint32_t index, T& out) override
    {
        out = GetAt (index);
        return RemoveRange (index, 1);
    }

    // New elements are value-initialised (zero numbers, empty strings).
    KZRESULT SetCount (std::uint32_t count) override
    {
        mItems.resize (count);
        return static_cast<KZRESULT> (GetCount());
    }

    KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) override
    {
        if (index > GetCount())
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        if (count > 0)
            mItems.insert (mItems.begin() + index, count, T());
        return static_cast<KZRESULT> (GetCount());
    }

    // Even an empty range needs an existing index.
    KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) override
    {
        const std::uint32_t size = GetCount();
        if (index >= size || count > size - index)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        mItems.erase (mItems.begin() + index, mItems.begin() + index + count);
        return static_cast<KZRESULT> (GetCount());
    }

    T* GetData() override { return mItems.empty() ? nullptr : mItems.data(); }

private:
    std::vector<T> mItems;
};

} // namespace KZ
