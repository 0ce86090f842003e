#pragma once

#include "Defs/KZResult.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Thread.h"

#include <cstdint>

namespace KZ
{

// At most this many events share one signal word.
constexpr unsigned kMaxPoolEvents = 64;

//==============================================================================
// A fixed, numbered set of auto-reset events on one shared signal word, so
// that one thread can wait for whichever is signalled first and learn its
// number. Event i owns bit i; events from 64 on get an empty mask and never
// signal. One waiting thread per pool.
class EventPool
{
public:
    explicit EventPool (unsigned count);
    // Nobody may be waiting in WaitAny any more.
    virtual ~EventPool();

    EventPool (const EventPool&) = delete;
    EventPool& operator= (const EventPool&) = delete;

    // The number of a signalled event (its signal taken; the lowest number
    // first), kWaitTimedOut, or kWaitEmptyMask for a pool of no events.
    unsigned WaitAny (unsigned ms);

    // Unchecked index: 0 to GetCount () - 1.
    int Set (int index);
    RCPtr<LEvent>& GetEvent (int index);
    int GetCount() const;

private:
    struct Record;
    Record* const mRecord;
};

//==============================================================================
// A pool with its own dispatching thread that calls a callback for every
// signalled event, and whose set of events grows and shrinks while it runs.
// Event 0 is the control event that wakes the dispatching thread; the user's
// events are numbered from 1. Adding and removing are requests served by the
// dispatching thread, one at a time; the requester waits until it is served.
//
// The dispatching thread works on a counted record of its own, so it never
// touches a pool destroyed while a callback of it was still running.
class LEventPoolEx : public ThreadOwnerBase, public virtual LRefCountedObject
{
public:
    // Called on the dispatching thread with the context and the pool's slot
    // of the signalled event (valid during the call).
    typedef void (*Callback) (void* context, RCPtr<LEvent>* event);

    LEventPoolEx (Callback callback, void* context);
    ~LEventPoolEx() override;

    // A new event (numbered by the count before), or null when the pool
    // already holds 64 events or its thread is not running.
    RCPtr<LEvent> AddEvent();
    // KZ_E_INVALIDARG for the control event or an event of another pool; the
    // events behind it move down by one number. The removed event lives on as
    // a stand-alone event for whoever still holds it.
    KZRESULT RemoveEvent (const RCPtr<LEvent>& event);

    int GetCount() const;

    class Record;

protected:
    int ThreadProc() override;
    void WakeThread() override;

private:
    RCPtr<Record> mRecord;
};

} // namespace KZ
