#pragma once

#include "Utilities/Storage/KZArray.h"

namespace KZ
{

// The type under which the test entries of a test-sequence view are passed
// around: an Array of the view's entry record.
template <class TEntry>
class TestEntryArrayT : public Array<TEntry>
{
public:
    TestEntryArrayT() = default;
    TestEntryArrayT (const TestEntryArrayT&) = default;
    TestEntryArrayT (TestEntryArrayT&&) noexcept = default;
    TestEntryArrayT& operator= (const TestEntryArrayT&) = default;
    TestEntryArrayT& operator= (TestEntryArrayT&&) noexcept = default;
    ~TestEntryArrayT() override = default;
};

} // namespace KZ
