#pragma once

#include "ObjectBase/Assertion.h"

#include <atomic>
#include <cstdint>

namespace KZ
{

// Signed 32-bit counter; every operation is sequentially consistent.
class AtomicCounter
{
public:
    AtomicCounter() noexcept : mValue (0)
    {
        KZ_ASSERT ((reinterpret_cast<std::uintptr_t> (this) & 3u) == 0);
    }

    AtomicCounter (const AtomicCounter&) = delete;
    AtomicCounter& operator= (const AtomicCounter&) = delete;

    std::int32_t Get() const noexcept { return mValue.load (std::memory_order_seq_cst); }

    // Increment and Decrement return the new value.
    std::int32_t Increment() noexcept { return mValue.fetch_add (1, std::memory_order_seq_cst) + 1; }
    std::int32_t Decrement() noexcept { return mValue.fetch_sub (1, std::memory_order_seq_cst) - 1; }

    // Increments unless the value is 0; whether it did.
    bool IncrementUnlessZero() noexcept
    {
        std::int32_t value = mValue.load (std::memory_order_seq_cst);
        while (value != 0)
            if (mValue.compare_exchange_weak (value, value + 1, std::memory_order_seq_cst))
                return true;
        return false;
    }

    // Add and Set return the previous value.
    std::int32_t Add (std::int32_t delta) noexcept { return mValue.fetch_add (delta, std::memory_order_seq_cst); }
    std::int32_t Set (std::int32_t value) noexcept { return mValue.exchange (value, std::memory_order_seq_cst); }

private:
    std::atomic<std::int32_t> mValue;
};

static_assert (sizeof (AtomicCounter) == 4, "AtomicCounter is one 32-bit integer");

} // namespace KZ
