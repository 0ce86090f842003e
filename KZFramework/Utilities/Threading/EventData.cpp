/*
 * Implements signalling and waiting on the bits of one 64-bit word. Setters and resetters go
 * through ChangeBits, which alters the word under the mutex and broadcasts after releasing it;
 * waiters go through WaitFor, which tests the word under the same mutex and sleeps on the
 * condition. Both are templates over a mask source, so a constant mask and one that may be
 * renumbered share the same code.
 */
#include "Utilities/Threading/EventData.h"

#include "Utilities/Threading/Deadline.h"

#include <cerrno>

namespace KZ
{

LEventData::LEventData()
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init (&mutexAttributes);
    // Recursive because a pool holds Lock while it renumbers its events and calls RemoveBit, which
    // locks again.
    pthread_mutexattr_settype (&mutexAttributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init (&mMutex, &mutexAttributes);
    pthread_mutexattr_destroy (&mutexAttributes);

    pthread_condattr_t conditionAttributes;
    pthread_condattr_init (&conditionAttributes);
    // Must be the clock DeadlineAfter reads, since pthread_cond_timedwait compares the absolute
    // deadline with the condition's own clock.
    pthread_condattr_setclock (&conditionAttributes, kWaitClock);
    pthread_cond_init (&mCondition, &conditionAttributes);
    pthread_condattr_destroy (&conditionAttributes);
}

LEventData::~LEventData()
{
    pthread_cond_destroy (&mCondition);
    pthread_mutex_destroy (&mMutex);
}

bool LEventData::IsSignalled (std::uint64_t mask, bool any) const noexcept
{
    return any ? (mSignalWord & mask) != 0 : (mSignalWord & mask) == mask;
}

std::uint64_t LEventData::GetSignalWord()
{
    Lock();
    const std::uint64_t word = mSignalWord;
    Unlock();
    return word;
}

void LEventData::RemoveBit (unsigned bit)
{
    if (bit >= 64)
        return;
    Lock();
    const std::uint64_t below = (std::uint64_t { 1 } << bit) - 1;
    // Shifting right then left drops the bit and closes the gap: removing bit 2 from 1101 keeps 01
    // below, moves bit 3 to bit 2 and gives 101. Bit 63 is handled apart because a shift by 64 is
    // undefined.
    const std::uint64_t above = bit == 63 ? 0 : mSignalWord >> (bit + 1) << bit;
    mSignalWord = (mSignalWord & below) | above;
    Unlock();
}

namespace
{

struct FixedMask
{
    std::uint64_t value;
    std::uint64_t operator()() const noexcept { return value; }
};

struct SharedMask
{
    // A reference, so each call sees the current mask; the atomic must outlive the operation.
    const std::atomic<std::uint64_t>& value;
    std::uint64_t operator()() const noexcept { return value.load(); }
};

} // namespace

template <class MaskSource>
int LEventData::ChangeBits (const MaskSource& mask, bool set, const std::atomic<LEventData*>* home)
{
    Lock();
    if (home != nullptr && home->load() != this)
    {
        Unlock();
        return kMovedAway;
    }
    // Read only now that the mutex is held, so a renumbering done under it is seen whole.
    const std::uint64_t bits = mask();
    if (bits == 0)
    {
        Unlock();
        return 0;
    }
    if (set)
        mSignalWord |= bits;
    else
        mSignalWord &= ~bits;
    Unlock();
    // Woken after the unlock, so that the waiter does not wake only to block
    // on the mutex. Every waiter re-tests its own bits: with a shared word a
    // signal may be meant for another waiter than one a single wake-up would
    // reach. The caller holds a reference, so the word outlives this call.
    pthread_cond_broadcast (&mCondition);
    return 1;
}

template <class MaskSource>
unsigned LEventData::WaitFor (const MaskSource& mask, int mode, unsigned ms)
{
    const bool any = mode == kWaitAnyLowest;
    Lock();
    std::uint64_t bits = mask();
    if (bits == 0)
    {
        Unlock();
        return kWaitEmptyMask;
    }

    if (! IsSignalled (bits, any))
    {
        if (ms == 0)
        {
            // A poll: the deadline has passed already.
            Unlock();
            return kWaitTimedOut;
        }
        // Absolute and computed once, so wake-ups meant for other waiters do not lengthen the
        // wait.
        const timespec deadline = DeadlineAfter (ms);
        int error = 0;
        for (;;)
        {
            if (error != 0)
                break;
            // The mutex was released during the sleep, so the mask may have changed.
            bits = mask();
            if (IsSignalled (bits, any))
                break;
            error = pthread_cond_timedwait (&mCondition, &mMutex, &deadline);
        }
        if (error != 0)
        {
            Unlock();
            KZ_ASSERT (error != EINVAL);
            return kWaitTimedOut;
        }
    }

    unsigned result = kWaitSignalled;
    if (mode == kWaitAllClear || mode == kWaitAllClearAlt)
    {
        // Still under the mutex of the successful test, so one Set lets just one auto-reset waiter
        // through.
        mSignalWord &= ~bits;
    }
    else if (mode == kWaitAnyLowest)
    {
        KZ_ASSERT (mSignalWord != 0);
        if (mSignalWord != 0)
        {
            // Searches the whole word, not just the mask: 1010 returns 1 and leaves 1000 for the
            // next wait.
            result = static_cast<unsigned> (__builtin_ctzll (mSignalWord));
            mSignalWord &= ~(std::uint64_t { 1 } << result);
        }
    }
    Unlock();
    return result;
}

int LEventData::Set (std::uint64_t mask)
{
    if (mask == 0)
        return 0;
    return ChangeBits (FixedMask { mask }, true, nullptr);
}

int LEventData::Reset (std::uint64_t mask)
{
    if (mask == 0)
        return 0;
    return ChangeBits (FixedMask { mask }, false, nullptr);
}

unsigned LEventData::Wait (std::uint64_t mask, int mode, unsigned ms)
{
    if (mask == 0)
        return kWaitEmptyMask;
    return WaitFor (FixedMask { mask }, mode, ms);
}

int LEventData::Change (const std::atomic<std::uint64_t>& mask, bool set, const std::atomic<LEventData*>& home)
{
    return ChangeBits (SharedMask { mask }, set, &home);
}

unsigned LEventData::Wait (const std::atomic<std::uint64_t>& mask, int mode, unsigned ms)
{
    return WaitFor (SharedMask { mask }, mode, ms);
}

} // namespace KZ
