#pragma once

#include "Utilities/Storage/Iterable.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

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

// Fills an array through its interface.
template <class A, class T>
void FillWith (A& array, std::initializer_list<T> values)
{
    array.RemoveAll();
    for (const T& value : values)
        array.Add (static_cast<typename A::ElementType> (value));
}

} // namespace KZTest
