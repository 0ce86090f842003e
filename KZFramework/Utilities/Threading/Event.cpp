#include "Utilities/Threading/Event.h"

#include <mutex>
#include <sched.h>

namespace KZ
{

struct Event::Record
{
    Record (RCPtr<LEventData> signalWord, std::uint64_t bits, int waitMode)
        : data (std::move (signalWord)), current (data.Get()), mask (bits), mode (waitMode)
    {
    }

    // Set, Reset and Wait work on their own reference to the word, so that a
    // waiter woken by a Set may destroy the event while the setter is still
    // leaving the word's mutex.
    int Change (bool set);

    AtomicCounter waiters;
    // Guards the reference against Detach while it is copied.
    std::mutex dataLock;
    RCPtr<LEventData> data;
    // The word the event lives in now; changed by Detach under the old
    // word's mutex, so that a Set holding that mutex sees whether it moved.
    std::atomic<LEventData*> current { nullptr };
    // Atomic: a pool renumbers it under the word's mutex, and the word's
    // operations read it under that mutex.
    std::atomic<std::uint64_t> mask;
    const int mode;
};

namespace
{

std::uint64_t BitMask (unsigned bit) noexcept
{
    return bit < 64 ? std::uint64_t { 1 } << bit : 0;
}

} // namespace

Event::Event (int mode) : mRecord (new Record (RCPtr<LEventData> (new LEventData()), 1, mode)) {}

Event::Event (const RCPtr<LEventData>& data, unsigned bit)
    : mRecord (new Record (data, BitMask (bit), kWaitAllClear))
{
}

Event::~Event()
{
    // Wake whoever still waits (it returns kWaitSignalled) before the record goes.
    while (mRecord->waiters.Get() != 0)
    {
        Set();
        sched_yield();
    }
    delete mRecord;
}

int Event::Record::Change (bool set)
{
    for (;;)
    {
        RCPtr<LEventData> word;
        {
            std::lock_guard<std::mutex> lock (dataLock);
            word = data;
        }
        const int result = word->Change (mask, set, current);
        if (result != LEventData::kMovedAway)
            return result;
        // Detached meanwhile: the next round uses the new word.
    }
}

int Event::Set()
{
    return mRecord->Change (true);
}

int Event::Reset()
{
    return mRecord->Change (false);
}

unsigned Event::Wait (unsigned ms)
{
    mRecord->waiters.Increment();
    RCPtr<LEventData> data = GetData();
    const unsigned result = data->Wait (mRecord->mask, mRecord->mode, ms);
    data = nullptr;
    mRecord->waiters.Decrement();
    return result;
}

const void* Event::GetHandle() const noexcept
{
    return mRecord;
}

int Event::GetWaiterCount() const noexcept
{
    return mRecord->waiters.Get();
}

void Event::SetMask (std::uint64_t mask) noexcept
{
    mRecord->mask.store (mask);
}

std::uint64_t Event::GetMask() const noexcept
{
    return mRecord->mask.load();
}

RCPtr<LEventData> Event::GetData() const
{
    std::lock_guard<std::mutex> lock (mRecord->dataLock);
    return mRecord->data;
}

void Event::Detach()
{
    RCPtr<LEventData> fresh (new LEventData());
    std::lock_guard<std::mutex> lock (mRecord->dataLock);
    RCPtr<LEventData> previous = mRecord->data;
    previous->Lock();
    mRecord->mask.store (0);
    mRecord->data = fresh;
    mRecord->current.store (fresh.Get());
    mRecord->mask.store (1);
    previous->Unlock();
}

//==============================================================================
LEvent::LEvent (bool autoReset) : mEvent (new Event (autoReset ? kWaitAllClear : kWaitAllKeep)) {}

LEvent::LEvent (const RCPtr<LEventData>& data, unsigned bit) : mEvent (new Event (data, bit)) {}

LEvent::~LEvent()
{
    delete mEvent;
}

} // namespace KZ
