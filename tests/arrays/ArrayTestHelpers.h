#pragma once

#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace KZTest
{

// The elements in the order a walk meets them, walked the way the system
// walks: forwards from the first position until the end position, backwards
// from the last until the before-first position.
template <class T>
std::vector<T> WalkedContents (const KZ::IIterable<T>& items, bool forwards)
{
    std::vector<T> seen;
    const auto end = forwards ? items.GetEndPosition() : items.GetBeforeFirstPosition();
    for (auto it = forwards ? items.GetConstIterator() : items.GetConstReverseIterator(); it.GetPosition() != end; ++it)
    {
        seen.push_back (*it);
        if (seen.size() > items.GetCount())
            break; // a walk that does not meet its end
    }
    return seen;
}

template <class T>
std::vector<T> ForwardContents (const KZ::IIterable<T>& items) { return WalkedContents (items, true); }

template <class T>
std::vector<T> BackwardContents (const KZ::IIterable<T>& items) { return WalkedContents (items, false); }

// Forwards to the C library and counts what the arrays ask for; refuses
// every request while failing is set.
class TestAllocator : public KZ::IAllocator
{
public:
    int mallocs = 0;
    int reallocs = 0;
    int frees = 0;
    std::size_t lastSize = 0;
    bool failing = false;

    void* Malloc (std::size_t size) noexcept override
    {
        ++mallocs;
        lastSize = size;
        return failing ? nullptr : std::malloc (size);
    }
    void* Calloc (std::size_t count, std::size_t size) noexcept override
    {
        ++mallocs;
        lastSize = count * size;
        return failing ? nullptr : std::calloc (count, size);
    }
    void* Realloc (void* block, std::size_t size) noexcept override
    {
        ++reallocs;
        lastSize = size;
        return failing ? nullptr : std::realloc (block, size);
    }
    void Free (void* block) noexcept override
    {
        ++frees;
        std::free (block);
    }

    int Requests() const { return mallocs + reallocs; }
    void Reset() { *this = TestAllocator(); }
};

inline TestAllocator& TheTestAllocator()
{
    static TestAllocator allocator;
    return allocator;
}

inline KZ::IAllocator& GetTestAllocator() noexcept { return TheTestAllocator(); }

// Fills an array through its interface.
template <class A, class T>
void FillWith (A& array, std::initializer_list<T> values)
{
    array.RemoveAll();
    for (const T& value : values)
        array.Add (static_cast<typename A::ElementType> (value));
}

} // namespace KZTest
