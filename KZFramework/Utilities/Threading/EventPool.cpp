#include "Utilities/Threading/EventPool.h"

#include "DebugTracer/DebugTracer.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cxxabi.h>
#include <mutex>
#include <sched.h>

namespace KZ
{

namespace
{

// Bits 0 to count - 1 (all 64 from 64 on).
std::uint64_t LowBits (unsigned count) noexcept
{
    return count >= 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << count) - 1;
}

} // namespace

//==============================================================================
struct EventPool::Record
{
    RCPtrArray<LEvent, 1, 0> events;
    AtomicCounter waiters;
    RCPtr<LEventData> data { new LEventData() };
    std::uint64_t mask = 0;
};

EventPool::EventPool (unsigned count) : mRecord (new Record())
{
    mRecord->events.SetCount (count);
    for (unsigned i = 0; i < count; ++i)
        mRecord->events.GetAt (i) = new LEvent (mRecord->data, i);
    mRecord->mask = LowBits (count);
}

EventPool::~EventPool()
{
    mRecord->events.SetCount (0);
    mRecord->data = nullptr;
    delete mRecord;
}

unsigned EventPool::WaitAny (unsigned ms)
{
    mRecord->waiters.Increment();
    const unsigned result = mRecord->data->Wait (mRecord->mask, kWaitAnyLowest, ms);
    mRecord->waiters.Decrement();
    return result;
}

int EventPool::Set (int index)
{
    return mRecord->events.GetAt (static_cast<std::uint32_t> (index))->Set();
}

RCPtr<LEvent>& EventPool::GetEvent (int index)
{
    return mRecord->events.GetAt (static_cast<std::uint32_t> (index));
}

int EventPool::GetCount() const
{
    return static_cast<int> (mRecord->events.GetCount());
}

//==============================================================================
// Everything the dispatching thread works on. The events array and the mask
// change only on that thread, while it serves a request.
class LEventPoolEx::Record : public virtual LRefCountedObject
{
public:
    Record (Callback userCallback, void* userContext) : callback (userCallback), context (userContext)
    {
        events.Add (RCPtr<LEvent> (new LEvent (data, 0)));
        mask = 1;
    }

    int Dispatch();

    // Hands a request (add: target null; remove: the event) to the
    // dispatching thread and waits until it is served. Returns the added or
    // removed event, or null when the request failed or the thread has ended.
    RCPtr<LEvent> Request (const RCPtr<LEvent>& target);

    void RequestStop()
    {
        stopping.store (true);
        events.GetAt (0)->Set(); // slot 0 never changes
    }

    const Callback callback;
    void* const context;
    RCPtr<LEventData> data { new LEventData() };
    RCPtrArray<LEvent, 1, 0> events;
    std::uint64_t mask = 0;
    std::atomic<int> count { 1 }; // the events' count, readable from any thread
    std::atomic<bool> stopping { false };

private:
    void Serve();
    RCPtr<LEvent> Add();
    RCPtr<LEvent> Remove (const RCPtr<LEvent>& target);
    void Finish();

    // One request at a time; the dispatching thread answers through served.
    std::mutex requestLock;
    std::mutex pendingLock;
    bool requested = false;
    RCPtr<LEvent> target;
    RCPtr<LEvent> answer;
    bool ended = false;
    Event served;
};

RCPtr<LEvent> LEventPoolEx::Record::Request (const RCPtr<LEvent>& requestTarget)
{
    std::lock_guard<std::mutex> request (requestLock);
    {
        std::lock_guard<std::mutex> lock (pendingLock);
        if (ended || stopping.load())
            return nullptr;
        requested = true;
        target = requestTarget;
        answer = nullptr;
    }
    events.GetAt (0)->Set();
    served.Wait (kWaitForever);
    std::lock_guard<std::mutex> lock (pendingLock);
    RCPtr<LEvent> result = std::move (answer);
    answer = nullptr;
    return result;
}

void LEventPoolEx::Record::Serve()
{
    RCPtr<LEvent> removeTarget;
    {
        std::lock_guard<std::mutex> lock (pendingLock);
        if (! requested)
            return; // a set of the control event without a request
        removeTarget = std::move (target);
        target = nullptr;
    }

    RCPtr<LEvent> result = removeTarget == nullptr ? Add() : Remove (removeTarget);
    count.store (static_cast<int> (events.GetCount()));

    std::lock_guard<std::mutex> lock (pendingLock);
    requested = false;
    answer = std::move (result);
    served.Set();
}

RCPtr<LEvent> LEventPoolEx::Record::Add()
{
    const std::uint32_t at = events.GetCount();
    if (at >= kMaxPoolEvents)
        return nullptr;
    RCPtr<LEvent> added (new LEvent (data, at));
    events.Add (added);
    mask |= std::uint64_t { 1 } << at;
    return added;
}

RCPtr<LEvent> LEventPoolEx::Record::Remove (const RCPtr<LEvent>& removeTarget)
{
    std::uint32_t at = 1;
    while (at < events.GetCount() && events.GetAt (at) != removeTarget)
        ++at;
    if (at >= events.GetCount())
        return nullptr; // the control event or another pool's

    RCPtr<LEvent> removed;
    events.RemoveAt (at, removed);
    removed->Detach();
    // Renumbered under the word's mutex, so that no set or wait sees a half
    // renumbered pool; pending signals move down with their events.
    data->Lock();
    for (std::uint32_t i = at; i < events.GetCount(); ++i)
    {
        events.GetAt (i)->SetMask (0);
        events.GetAt (i)->SetMask (std::uint64_t { 1 } << i);
    }
    data->RemoveBit (at);
    mask = LowBits (events.GetCount());
    data->Unlock();
    return removed;
}

void LEventPoolEx::Record::Finish()
{
    std::lock_guard<std::mutex> lock (pendingLock);
    ended = true;
    if (requested)
    {
        requested = false;
        target = nullptr;
        answer = nullptr;
        served.Set();
    }
}

int LEventPoolEx::Record::Dispatch()
{
    while (! stopping.load())
    {
        const unsigned r = data->Wait (mask, kWaitAnyLowest, kWaitForever);
        if (stopping.load())
            break;
        if (r == 0)
        {
            Serve();
        }
        else if (r < events.GetCount())
        {
            try
            {
                callback (context, &events.GetAt (r));
            }
            catch (abi::__forced_unwind&)
            {
                throw;
            }
            catch (...)
            {
                const std::string text = DescribeCurrentException();
                gDebugTracer.LogLine (1, "LEventPoolEx : callback ended by an exception: %s", text.c_str());
            }
        }
        // Anything else (the time-out of the endless wait) does nothing.
    }
    Finish();
    return 0;
}

//==============================================================================
LEventPoolEx::LEventPoolEx (Callback callback, void* context) : mRecord (new Record (callback, context))
{
    StartThread();
}

LEventPoolEx::~LEventPoolEx()
{
    if (StopThread())
    {
        mRecord->events.SetCount (0);
        mRecord->data = nullptr;
    }
    // Otherwise the thread still holds the record and releases it at its end.
}

RCPtr<LEvent> LEventPoolEx::AddEvent()
{
    if (GetRunState() != kRunning || GetThread().HasExited())
        return nullptr;
    return mRecord->Request (nullptr);
}

KZRESULT LEventPoolEx::RemoveEvent (const RCPtr<LEvent>& event)
{
    if (event == nullptr || GetRunState() != kRunning || GetThread().HasExited())
        return KZ_E_INVALIDARG;
    // Nobody may wait on it while its bit is renumbered.
    while (event->GetWaiterCount() != 0)
        sched_yield();
    return mRecord->Request (event) != nullptr ? KZ_OK : KZ_E_INVALIDARG;
}

int LEventPoolEx::GetCount() const
{
    return mRecord->count.load();
}

int LEventPoolEx::ThreadProc()
{
    // The only touch of the owner: from here on the thread works on its own
    // reference to the record.
    RCPtr<Record> record = mRecord;
    return record->Dispatch();
}

void LEventPoolEx::WakeThread()
{
    mRecord->RequestStop();
}

} // namespace KZ
