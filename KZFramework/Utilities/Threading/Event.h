#pragma once

#include "Utilities/Threading/EventData.h"

namespace KZ
{

//==============================================================================
// A waitable signal: some bits (its mask) of a shared LEventData. Auto-reset
// (mode 1, the default everywhere): the wait that takes the signal clears it,
// and several Sets before a Wait count as one. Manual reset (mode 0): it stays
// signalled until Reset. Waits return kWaitSignalled, kWaitTimedOut, or
// kWaitEmptyMask for an event built with a bit number of 64 or more.
//
// Destroying an event wakes every thread still waiting on it with
// kWaitSignalled before the destructor returns.
class Event
{
public:
    // A signal word of its own, bit 0.
    explicit Event (int mode = kWaitAllClear);
    // Auto-reset, bit 'bit' of a shared word (a pool's).
    Event (const RCPtr<LEventData>& data, unsigned bit);
    virtual ~Event();

    Event (const Event&) = delete;
    Event& operator= (const Event&) = delete;

    // 1 when the mask's bits were changed, 0 for an empty mask.
    int Set();
    int Reset();
    unsigned Wait (unsigned ms);

    // An opaque identity of the event.
    const void* GetHandle() const noexcept;
    int GetWaiterCount() const noexcept;
    bool HasWaiters() const noexcept { return GetWaiterCount() != 0; }

    // For pools. SetMask takes no lock of its own: the caller holds the
    // signal word's mutex while it renumbers events.
    void SetMask (std::uint64_t mask) noexcept;
    std::uint64_t GetMask() const noexcept;
    RCPtr<LEventData> GetData() const;
    // Moves the event out of its (shared) word into a new word of its own,
    // bit 0; signals pending in the old word stay there.
    void Detach();

private:
    struct Record;
    Record* const mRecord;
};

//==============================================================================
// A manual-reset event with a traffic light's names: green is signalled.
class TrafficLight : public Event
{
public:
    TrafficLight() : Event (kWaitAllKeep) {}
    ~TrafficLight() override = default;

    int SetGreen() { return Set(); }
    int SetRed() { return Reset(); }
    unsigned WaitForGreen (unsigned ms) { return Wait (ms); }
    // Only looks: a manual-reset wait clears nothing.
    bool IsGreen() { return Wait (0) != kWaitTimedOut; }
};

//==============================================================================
// The shareable owner of one Event; passed around as RCPtr<LEvent> wherever
// objects share an event (completion and gate events, the events of pools).
class LEvent : public virtual LRefCountedObject
{
public:
    explicit LEvent (bool autoReset = true);
    LEvent (const RCPtr<LEventData>& data, unsigned bit);
    ~LEvent() override;

    int Set() { return mEvent->Set(); }
    int Reset() { return mEvent->Reset(); }
    unsigned Wait (unsigned ms) { return mEvent->Wait (ms); }
    const void* GetHandle() const noexcept { return mEvent->GetHandle(); }
    int GetWaiterCount() const noexcept { return mEvent->GetWaiterCount(); }

    void SetMask (std::uint64_t mask) noexcept { mEvent->SetMask (mask); }
    std::uint64_t GetMask() const noexcept { return mEvent->GetMask(); }
    void Detach() { mEvent->Detach(); }

    Event& GetEvent() noexcept { return *mEvent; }

private:
    Event* const mEvent;
};

} // namespace KZ
