#pragma once

#include "ObjectBase/RefCountedObject.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace KZ
{

// Results of the waits of events and event pools.
constexpr unsigned kWaitSignalled = 0;
constexpr unsigned kWaitTimedOut = 258;
constexpr unsigned kWaitEmptyMask = 0xFFFFFFFFu;
// Not special-cased: a deadline about 49.7 days ahead.
constexpr unsigned kWaitForever = 0xFFFFFFFFu;

// Wait modes of LEventData::Wait.
enum EventWaitMode
{
    kWaitAllKeep = 0,    // every bit of the mask; nothing cleared (manual reset)
    kWaitAllClear = 1,   // every bit of the mask; the mask's bits cleared (auto reset)
    kWaitAnyLowest = 2,  // any bit; the lowest signalled bit of the word cleared, its index returned
    kWaitAllClearAlt = 3 // as kWaitAllClear
};

//==============================================================================
// The primitive under every event: a 64-bit signal word guarded by a
// recursive mutex, with one condition variable (on the monotonic clock) on
// which waiting threads sleep. Events own bits of it: a stand-alone event bit
// 0 of a word of its own, the events of a pool one bit each of a shared word.
class LEventData : public virtual LRefCountedObject
{
public:
    LEventData();
    ~LEventData() override;

    LEventData (const LEventData&) = delete;
    LEventData& operator= (const LEventData&) = delete;

    // 0 for an empty mask (nothing happens); otherwise sets (clears) the
    // mask's bits, wakes the waiting threads and returns 1.
    int Set (std::uint64_t mask);
    int Reset (std::uint64_t mask);

    // Call with the mutex held. any: a bit of the mask; otherwise all of them.
    bool IsSignalled (std::uint64_t mask, bool any) const noexcept;

    // kWaitSignalled, a bit index (mode 2), kWaitTimedOut or kWaitEmptyMask.
    // Whether the bits are signalled is tested before the time-out: a wait
    // whose deadline has passed fails even if its bits were set meanwhile,
    // and leaves them set.
    unsigned Wait (std::uint64_t mask, int mode, unsigned ms);

    // The same, for events whose mask a pool may renumber while they live:
    // the mask is read under the mutex at every test.
    unsigned Wait (const std::atomic<std::uint64_t>& mask, int mode, unsigned ms);
    // Set (set true) or Reset with such a mask, for an event that may move to
    // another word (Detach): home names the word the event lives in and is
    // changed under this word's mutex; kMovedAway when it no longer names
    // this word (nothing changed).
    static constexpr int kMovedAway = -1;
    int Change (const std::atomic<std::uint64_t>& mask, bool set, const std::atomic<LEventData*>& home);

    void Lock() noexcept { pthread_mutex_lock (&mMutex); }
    void Unlock() noexcept { pthread_mutex_unlock (&mMutex); }

    // Drops bit 'bit' from the word and moves every higher bit down by one,
    // so that pending signals follow events that a pool renumbers.
    void RemoveBit (unsigned bit);

    // A snapshot of the word, for inspection.
    std::uint64_t GetSignalWord();

private:
    template <class MaskSource> int ChangeBits (const MaskSource& mask, bool set, const std::atomic<LEventData*>* home);
    template <class MaskSource> unsigned WaitFor (const MaskSource& mask, int mode, unsigned ms);

    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    std::uint64_t mSignalWord = 0;
};

} // namespace KZ
