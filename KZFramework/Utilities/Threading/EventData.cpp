#include "Utilities/Threading/EventData.h"

#include "Utilities/Threading/Deadline.h"

#include <cerrno>

namespace KZ
{

LEventData::LEventData()
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init (&mutexAttributes);
    pthread_mutexattr_settype (&mutexAttributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init (&mMutex, &mutexAttributes);
    pthread_mutexattr_destroy (&mutexAttributes);

    pthread_condattr_t conditionAttributes;
    pthread_condattr_init (&conditionAttributes);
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

namespace
{

struct FixedMask
{
    std::uint64_t value;
    std::uint64_t operator()() const noexcept { return value; }
};

struct SharedMask
{
    const std::atomic<std::uint64_t>& value;
    std::uint64_t operator()() const noexcept { return value.load(); }
};

} // namespace

template <class MaskSource>
int LEventData::Change (const MaskSource& mask, bool set)
{
    Lock();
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
    // Every waiter re-tests its own bits: with a shared word a signal may be
    // meant for another waiter than the one a single wake-up would reach.
    pthread_cond_broadcast (&mCondition);
    Unlock();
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
        const timespec deadline = DeadlineAfter (ms);
        int error = 0;
        for (;;)
        {
            if (error != 0)
                break;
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
        mSignalWord &= ~bits;
    }
    else if (mode == kWaitAnyLowest)
    {
        KZ_ASSERT (mSignalWord != 0);
        if (mSignalWord != 0)
        {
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
    return Change (FixedMask { mask }, true);
}

int LEventData::Reset (std::uint64_t mask)
{
    if (mask == 0)
        return 0;
    return Change (FixedMask { mask }, false);
}

unsigned LEventData::Wait (std::uint64_t mask, int mode, unsigned ms)
{
    if (mask == 0)
        return kWaitEmptyMask;
    return WaitFor (FixedMask { mask }, mode, ms);
}

int LEventData::Set (const std::atomic<std::uint64_t>& mask)
{
    return Change (SharedMask { mask }, true);
}

int LEventData::Reset (const std::atomic<std::uint64_t>& mask)
{
    return Change (SharedMask { mask }, false);
}

unsigned LEventData::Wait (const std::atomic<std::uint64_t>& mask, int mode, unsigned ms)
{
    return WaitFor (SharedMask { mask }, mode, ms);
}

} // namespace KZ
