#include "MidiAndAudio/Midi/MidiCommInterface.h"

#include "DebugTracer/DebugTracer.h"
#include "Notification/Notification.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace KZ
{

//==============================================================================
LMidiCaptureNotificationData::Allocator& LMidiCaptureNotificationData::GetAllocator()
{
    // Never destroyed: records may be released by threads still running at exit.
    static Allocator* allocator = new Allocator();
    return *allocator;
}

// Built before main so the first capture finds the allocator ready.
static const bool gCaptureAllocatorReady = (LMidiCaptureNotificationData::GetAllocator(), true);

void* LMidiCaptureNotificationData::operator new (std::size_t size)
{
    return GetAllocator().Allocate (size);
}

void LMidiCaptureNotificationData::operator delete (void* p) noexcept
{
    GetAllocator().Free (p);
}

namespace
{
std::atomic<std::uint64_t> gArrivalCount { 0 };

// Numbers and times are taken together, so both rise in the same order.
std::mutex gArrivalLock;
std::array<std::uint64_t, InputArrival::kKeptTimes> gArrivalTimes {};

// The message thread's: what it handles and has handled.
std::atomic<InputArrival::WaitingProbe> gWaitingProbe { nullptr };
std::atomic<std::uint64_t> gLastHandledPlace { 0 };
std::atomic<bool> gFutureStampLogged { false };
thread_local int tHandlingDepth = 0;
thread_local std::uint64_t tHandlingAt = 0;

// The places of input events a box's loop runs inside (a tap that opened a
// box): handled up to their box, everything before them is.
thread_local std::vector<std::uint64_t> tOuterPlaces;

// The boxes showing now (where each began) and the last ones that closed.
struct BoxSpan
{
    std::uint64_t from = 0;
    std::uint64_t until = 0; // the first arrival after the box
};
thread_local std::vector<std::uint64_t> tOpenBoxes;
thread_local std::deque<BoxSpan> tClosedBoxes;
} // namespace

std::uint64_t LMidiCaptureNotificationData::TakeArrivalNumber (std::uint64_t& timeUs) noexcept
{
    std::lock_guard<std::mutex> lock (gArrivalLock);
    timeUs = InputArrival::NowUs();
    const std::uint64_t number = gArrivalCount.load();
    gArrivalTimes[number % InputArrival::kKeptTimes] = timeUs;
    gArrivalCount.store (number + 1);
    return number;
}

std::uint64_t LMidiCaptureNotificationData::GetArrivalCount() noexcept
{
    return gArrivalCount.load();
}

//==============================================================================
std::uint64_t InputArrival::NowUs() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t> (now.tv_sec) * 1000000u + static_cast<std::uint64_t> (now.tv_nsec) / 1000u;
}

std::uint64_t InputArrival::CountAt (std::uint64_t timeUs) noexcept
{
    std::lock_guard<std::mutex> lock (gArrivalLock);
    const std::uint64_t count = gArrivalCount.load();
    std::uint64_t first = count > kKeptTimes ? count - kKeptTimes : 0;
    // The first kept message stamped at or after the moment (the times rise
    // with the numbers). A message stamped at the same microsecond came
    // after the event: the event was stamped before the message was read.
    std::uint64_t last = count;
    while (first < last)
    {
        const std::uint64_t middle = first + (last - first) / 2;
        if (gArrivalTimes[middle % kKeptTimes] >= timeUs)
            last = middle;
        else
            first = middle + 1;
    }
    return first;
}

void InputArrival::BeginHandling (std::uint64_t timeUs)
{
    if (tHandlingDepth++ > 0)
        return;
    // A stamp ahead of the clock would place the event after messages that
    // come later; it happened now at the latest.
    const std::uint64_t now = NowUs();
    if (timeUs > now)
    {
        if (! gFutureStampLogged.exchange (true))
            gDebugTracer.LogLine (1, "An input event was stamped %llu us ahead of the clock; such a stamp is taken as now",
                                  static_cast<unsigned long long> (timeUs - now));
        timeUs = now;
    }
    tHandlingAt = CountAt (timeUs);
}

void InputArrival::EndHandling()
{
    if (tHandlingDepth == 0 || --tHandlingDepth > 0)
        return;
    std::uint64_t last = gLastHandledPlace.load();
    while (tHandlingAt > last && ! gLastHandledPlace.compare_exchange_weak (last, tHandlingAt))
    {
    }
    // What waited for this event is the pages' now, not at the next tick.
    LMidiCommInterface::DeliverInInputOrder();
}

std::uint64_t InputArrival::SwitchPoint() noexcept
{
    return tHandlingDepth > 0 ? tHandlingAt : LMidiCaptureNotificationData::GetArrivalCount();
}

void InputArrival::SetWaitingProbe (WaitingProbe probe) noexcept
{
    gWaitingProbe.store (probe);
}

bool InputArrival::InputBeforeHandled (std::uint64_t arrival) noexcept
{
    // The event in hand, or one a box runs inside, came after the message:
    // so did everything not yet handled (input comes in time order).
    if (tHandlingDepth > 0)
        return arrival < tHandlingAt;
    for (const std::uint64_t place : tOuterPlaces)
        if (arrival < place)
            return true;
    if (arrival < gLastHandledPlace.load())
        return true;
    const WaitingProbe probe = gWaitingProbe.load();
    return probe == nullptr || ! probe();
}

InputArrival::BoxShows::BoxShows() : mSavedDepth (tHandlingDepth), mSavedAt (tHandlingAt)
{
    tOpenBoxes.push_back (SwitchPoint());
    if (tHandlingDepth > 0)
        tOuterPlaces.push_back (tHandlingAt);
    // The box's own input (its buttons, a key) has places of its own.
    tHandlingDepth = 0;
}

InputArrival::BoxShows::~BoxShows()
{
    // Until the first message after the box (or after the input that
    // closed it, whichever came later).
    const std::uint64_t until = std::max (SwitchPoint(), tOpenBoxes.back());
    if (until > tOpenBoxes.back())
        tClosedBoxes.push_back (BoxSpan { tOpenBoxes.back(), until });
    if (tClosedBoxes.size() > kKeptBoxes)
        tClosedBoxes.pop_front();
    tOpenBoxes.pop_back();
    tHandlingDepth = mSavedDepth;
    tHandlingAt = mSavedAt;
    if (mSavedDepth > 0)
        tOuterPlaces.pop_back();
}

bool InputArrival::CameWhileABoxShowed (std::uint64_t arrival) noexcept
{
    for (const std::uint64_t from : tOpenBoxes)
        if (arrival >= from)
            return true;
    for (const BoxSpan& box : tClosedBoxes)
        if (arrival >= box.from && arrival < box.until)
            return true;
    return false;
}

//==============================================================================
MidiArrivalWindow::MidiArrivalWindow (bool listening)
    : mListening (listening), mOpenFrom (InputArrival::SwitchPoint()), mLastSwitch (mOpenFrom)
{
}

std::uint64_t MidiArrivalWindow::Switch (bool listening)
{
    // A change never goes before one recorded already (an input handled
    // late after a change made at the count).
    const std::uint64_t at = std::max (InputArrival::SwitchPoint(), mLastSwitch);
    SwitchAt (listening, at);
    return at;
}

void MidiArrivalWindow::SwitchAt (bool listening, std::uint64_t arrivalCount)
{
    if (listening == mListening)
        return;
    mListening = listening;
    mLastSwitch = std::max (mLastSwitch, arrivalCount);
    if (listening)
    {
        // Nothing came while it was off: the last span goes on.
        if (! mClosed.empty() && mClosed.back().until == arrivalCount)
        {
            mOpenFrom = mClosed.back().from;
            mClosed.pop_back();
        }
        else
            mOpenFrom = arrivalCount;
        return;
    }
    if (mOpenFrom < arrivalCount)
        mClosed.push_back (Span { mOpenFrom, arrivalCount });
    if (mClosed.size() > kMaxClosedSpans)
        mClosed.pop_front();
}

bool MidiArrivalWindow::Contains (std::uint64_t arrival) const noexcept
{
    if (mListening && arrival >= mOpenFrom)
        return true;
    for (const Span& span : mClosed)
        if (arrival >= span.from && arrival < span.until)
            return true;
    return false;
}

bool MidiArrivalWindow::Admit (std::uint64_t arrival)
{
    while (! mClosed.empty() && mClosed.front().until <= arrival)
        mClosed.pop_front();
    return Contains (arrival);
}

//==============================================================================
namespace
{
// The records queued for the clients that listen in input order, each with
// the layer that captured it. A layer is known here from its making until it
// forgets itself; an entry holds no reference of it, so a layer whose last
// outside reference goes shuts down as ever.
struct InInputOrder
{
    struct Entry
    {
        const LMidiCommInterface* comm;
        RCPtr<LMidiCaptureNotificationData> record;
    };

    std::mutex lock;
    std::vector<const LMidiCommInterface*> live;
    std::deque<Entry> entries;
    // Dropped since the message thread last took the queue's records.
    std::uint64_t dropped = 0;
    std::atomic<LMidiCommInterface::InInputOrderWake> wake { nullptr };
};

InInputOrder& GetInInputOrder()
{
    // Never destroyed: layers may go after static destruction began.
    static InInputOrder* queue = new InInputOrder();
    return *queue;
}

thread_local bool tDeliveringInInputOrder = false;

// A record of a message whose time is no longer kept: its place among the
// input is not known.
bool TooOld (const LMidiCaptureNotificationData& record) noexcept
{
    const std::uint64_t count = LMidiCaptureNotificationData::GetArrivalCount();
    return count > InputArrival::kKeptTimes && record.arrival < count - InputArrival::kKeptTimes;
}

// Under the queue's lock: one more record dropped; the first of a run says so.
void CountDropped (InInputOrder& queue)
{
    if (queue.dropped++ == 0)
        gDebugTracer.LogLine (1, "MIDI messages for the pages dropped unread: the message thread has not taken them, "
                                 "and only those of the last %zu messages wait (the total follows once it takes them)",
                              InputArrival::kKeptTimes);
}

// Under the queue's lock: the run of drops has ended (the message thread
// took records again, or no layer is left); its total.
void LogDroppedTotal (InInputOrder& queue, const char* when)
{
    if (queue.dropped == 0)
        return;
    gDebugTracer.LogLine (1, "MIDI messages for the pages dropped unread: %llu in all, %s",
                          static_cast<unsigned long long> (std::exchange (queue.dropped, 0)), when);
}
} // namespace

void LMidiCommInterface::SetInInputOrderWake (InInputOrderWake wake)
{
    InInputOrder& queue = GetInInputOrder();
    std::lock_guard<std::mutex> lock (queue.lock);
    queue.wake.store (wake);
}

LMidiCommInterface::LMidiCommInterface()
{
    InInputOrder& queue = GetInInputOrder();
    std::lock_guard<std::mutex> lock (queue.lock);
    queue.live.push_back (this);
}

LMidiCommInterface::~LMidiCommInterface()
{
    ForgetInInputOrder();
}

void LMidiCommInterface::ForgetInInputOrder() noexcept
{
    std::deque<InInputOrder::Entry> gone;
    {
        InInputOrder& queue = GetInInputOrder();
        std::lock_guard<std::mutex> lock (queue.lock);
        queue.live.erase (std::remove (queue.live.begin(), queue.live.end(), this), queue.live.end());
        for (auto it = queue.entries.begin(); it != queue.entries.end();)
        {
            if (it->comm == this)
            {
                gone.push_back (std::move (*it));
                it = queue.entries.erase (it);
            }
            else
                ++it;
        }
        if (queue.live.empty())
            LogDroppedTotal (queue, "before the MIDI input closed");
    }
    // The records go outside the lock.
}

std::size_t LMidiCommInterface::GetInInputOrderCount()
{
    InInputOrder& queue = GetInInputOrder();
    std::lock_guard<std::mutex> lock (queue.lock);
    return queue.entries.size();
}

std::size_t LMidiCommInterface::DeliverInInputOrder()
{
    // A handler that runs a loop of its own (a box) comes back here: the
    // outer call goes on with what is left once it returns.
    if (tDeliveringInInputOrder)
        return 0;
    tDeliveringInInputOrder = true;
    InInputOrder& queue = GetInInputOrder();
    std::size_t handled = 0;
    bool took = false;
    for (;;)
    {
        RCPtr<LMidiCommInterface> comm;
        RCPtr<LMidiCaptureNotificationData> record;
        bool inBox = false;
        {
            std::lock_guard<std::mutex> lock (queue.lock);
            if (queue.entries.empty())
                break;
            InInputOrder::Entry& next = queue.entries.front();
            // Its place among the input is no longer known (a layer's
            // delivery that fell that far behind).
            if (next.record != nullptr && TooOld (*next.record))
            {
                CountDropped (queue);
                record = std::move (next.record);
                queue.entries.pop_front();
                ++handled;
                continue;
            }
            inBox = next.record != nullptr && InputArrival::CameWhileABoxShowed (next.record->arrival);
            if (next.record != nullptr && ! inBox && ! InputArrival::InputBeforeHandled (next.record->arrival))
                break;
            // Known here, so its last reference has not gone: this one keeps
            // it through the delivery.
            if (! inBox && std::find (queue.live.begin(), queue.live.end(), next.comm) != queue.live.end())
                comm = RCPtr<LMidiCommInterface> (const_cast<LMidiCommInterface*> (next.comm));
            record = std::move (next.record);
            queue.entries.pop_front();
            if (! took)
            {
                took = true;
                LogDroppedTotal (queue, "before the message thread took them again");
            }
        }
        ++handled;
        if (inBox)
        {
            char bytes[3 * 8 + 1] = {};
            for (std::uint32_t i = 0; i < record->data.GetCount() && i < 8; ++i)
                std::snprintf (bytes + (i == 0 ? 0 : 3 * i - 1), 4, i == 0 ? "%02X" : " %02X",
                               static_cast<unsigned> (static_cast<unsigned char> (record->data.GetDataConst()[i])));
            gDebugTracer.LogLine (-1, "MIDI message %s came while a box showed: no page counts it", bytes);
            continue;
        }
        if (comm == nullptr || record == nullptr)
            continue;
        comm->DeliverTo (InternNotificationID (kNidMidiDataCapturedInInputOrder), comm, record);
    }
    tDeliveringInInputOrder = false;
    return handled;
}

std::uintptr_t LMidiCommInterface::GetPortId (const RCPtr<LRefCountedObject>& handle) const
{
    return reinterpret_cast<std::uintptr_t> (handle.Get());
}

int LMidiCommInterface::FindFilterEntry (const LNotificationClient* client) const
{
    const std::uint32_t count = mFilters.GetCount();
    for (std::uint32_t i = 0; i < count; ++i)
        if (mFilters.GetAtConst (i).client.Get() == client)
            return static_cast<int> (i);
    return -1;
}

RCPtr<LIMidiFilterByIncludePrefixList> LMidiCommInterface::GetMessageFilter (const RCPtr<LNotificationClient>& client)
{
    MutexLock lock (mFilterLock);
    const int at = FindFilterEntry (client.Get());
    if (at < 0 || mFilters.GetAtConst (static_cast<std::uint32_t> (at)).filter == nullptr)
        return nullptr;
    return mFilters.GetAtConst (static_cast<std::uint32_t> (at)).filter->Clone();
}

KZRESULT LMidiCommInterface::SetMessageFilter (const RCPtr<LNotificationClient>& client,
                                               const RCPtr<LIMidiFilterByIncludePrefixList>& filter)
{
    // The entry to drop is released after the lock: its client reference may
    // be the client's last.
    MidiFilterEntry dropped;
    {
        MutexLock lock (mFilterLock);
        const int at = FindFilterEntry (client.Get());
        if (at >= 0)
        {
            MidiFilterEntry& entry = mFilters.GetAt (static_cast<std::uint32_t> (at));
            if (filter != nullptr)
            {
                entry.filter = filter->Clone();
            }
            else
            {
                mFilters.RemoveAt (static_cast<std::uint32_t> (at), dropped);
            }
        }
        else if (filter != nullptr && client != nullptr)
        {
            MidiFilterEntry entry;
            entry.client = client;
            entry.filter = filter->Clone();
            mFilters.Add (entry);
        }
    }
    return KZ_OK;
}

KZRESULT LMidiCommInterface::DeliverCapturedData (RCPtr<LMidiCaptureNotificationData>& record)
{
    const RCPtr<LNotificationDistributor> self (this);
    return DeliverCapturedDataAs (self, record);
}

KZRESULT LMidiCommInterface::DeliverCapturedDataAs (const RCPtr<LNotificationDistributor>& self,
                                                    RCPtr<LMidiCaptureNotificationData>& record)
{
    const KZRESULT result = DeliverTo (InternNotificationID (kNidMidiDataCaptured), self, record);
    if (record == nullptr || FindClientPool (InternNotificationID (kNidMidiDataCapturedInInputOrder)) == nullptr)
        return result;
    // The records dropped go after the lock.
    std::vector<RCPtr<LMidiCaptureNotificationData>> dropped;
    {
        InInputOrder& queue = GetInInputOrder();
        std::lock_guard<std::mutex> lock (queue.lock);
        if (std::find (queue.live.begin(), queue.live.end(), this) == queue.live.end())
            return result;
        // The message thread has not come by for thousands of messages.
        while (! queue.entries.empty()
               && (queue.entries.size() >= kMaxInInputOrder
                   || (queue.entries.front().record != nullptr && TooOld (*queue.entries.front().record))))
        {
            CountDropped (queue);
            dropped.push_back (std::move (queue.entries.front().record));
            queue.entries.pop_front();
        }
        if (TooOld (*record))
        {
            CountDropped (queue);
            return result == KZ_S_FALSE ? KZ_OK : result;
        }
        queue.entries.push_back (InInputOrder::Entry { this, record });
        if (queue.entries.size() == 1)
            if (const InInputOrderWake wake = queue.wake.load())
                wake();
    }
    return result == KZ_S_FALSE ? KZ_OK : result;
}

KZRESULT LMidiCommInterface::DeliverTo (const char* id, const RCPtr<LNotificationDistributor>& self,
                                        const RCPtr<LMidiCaptureNotificationData>& record)
{
    RCPtr<LNotificationClientPool> pool = FindClientPool (id);
    if (pool == nullptr)
        return KZ_S_FALSE;

    MutexLock filterLock (mFilterLock);
    const RCPtr<LNotification> notification = LNotification::Create (id, record.Get());
    // Each client is judged by its filter as it is about to be served, under
    // the pool's lock: one judged and then served by a registration index
    // could be another client by then, one a removal below had moved into
    // that place, served a second time.
    pool->DeliverAll (self, ConstRCPtr<LNotification> (notification), [this, &record] (const LNotificationClient& client) {
        const int at = FindFilterEntry (&client);
        if (at < 0 || record == nullptr)
            return true;
        const RCPtr<LIMidiFilterByIncludePrefixList>& filter = mFilters.GetAtConst (static_cast<std::uint32_t> (at)).filter;
        return filter == nullptr || filter->Accept (record->data.GetDataConst(), record->data.GetCount());
    });
    return KZ_OK;
}

KZRESULT LMidiCommInterface::RemoveContainedReferences()
{
    Array<MidiFilterEntry> dropped;
    {
        MutexLock lock (mFilterLock);
        dropped = mFilters;
        mFilters.RemoveAll();
    }
    dropped.RemoveAll();
    UnregisterAllClients();
    return LRefCountedObject::RemoveContainedReferences();
}

} // namespace KZ
