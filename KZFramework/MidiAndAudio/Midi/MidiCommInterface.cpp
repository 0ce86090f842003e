#include "MidiAndAudio/Midi/MidiCommInterface.h"

#include "Notification/Notification.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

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

std::atomic<InputArrival::WaitingProbe> gWaitingProbe { nullptr };
std::mutex gHandledLock;
std::condition_variable gHandledChanged;
std::uint64_t gLastHandledUs = 0;
std::atomic<std::thread::id> gInputThread {};
int gInputThreadWaits = 0; // under gHandledLock

thread_local int tHandlingDepth = 0;
thread_local std::uint64_t tHandlingAt = 0;
thread_local std::uint64_t tHandlingUs = 0;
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
    const std::uint64_t oldest = count > kKeptTimes ? count - kKeptTimes : 0;
    std::uint64_t first = count;
    // A message stamped at the same microsecond came after the event: the
    // event was stamped before the message was read.
    while (first > oldest && gArrivalTimes[(first - 1) % kKeptTimes] >= timeUs)
        --first;
    return first;
}

void InputArrival::BeginHandling (std::uint64_t timeUs)
{
    if (tHandlingDepth++ > 0)
        return;
    tHandlingUs = timeUs;
    tHandlingAt = CountAt (timeUs);
}

void InputArrival::EndHandling()
{
    if (tHandlingDepth == 0 || --tHandlingDepth > 0)
        return;
    {
        std::lock_guard<std::mutex> lock (gHandledLock);
        if (tHandlingUs > gLastHandledUs)
            gLastHandledUs = tHandlingUs;
    }
    gHandledChanged.notify_all();
}

std::uint64_t InputArrival::SwitchPoint() noexcept
{
    return tHandlingDepth > 0 ? tHandlingAt : LMidiCaptureNotificationData::GetArrivalCount();
}

void InputArrival::SetWaitingProbe (WaitingProbe probe) noexcept
{
    gInputThread.store (probe != nullptr ? std::this_thread::get_id() : std::thread::id());
    gWaitingProbe.store (probe);
    gHandledChanged.notify_all();
}

InputArrival::InputThreadWaits::InputThreadWaits()
{
    if (gInputThread.load() != std::this_thread::get_id())
        return;
    mCounted = true;
    {
        std::lock_guard<std::mutex> lock (gHandledLock);
        ++gInputThreadWaits;
    }
    gHandledChanged.notify_all();
}

InputArrival::InputThreadWaits::~InputThreadWaits()
{
    if (! mCounted)
        return;
    std::lock_guard<std::mutex> lock (gHandledLock);
    --gInputThreadWaits;
}

namespace
{
std::atomic<int> gHeldCount { 0 };

struct CountsAsHeld
{
    bool counted = false;
    void Count()
    {
        if (! counted)
            ++gHeldCount;
        counted = true;
    }
    ~CountsAsHeld()
    {
        if (counted)
            --gHeldCount;
    }
};
} // namespace

int InputArrival::GetHeldCount() noexcept { return gHeldCount.load(); }

bool InputArrival::WaitForInputBefore (std::uint64_t timeUs, std::chrono::milliseconds bound,
                                       bool (*stopped) (const void*), const void* context)
{
    CountsAsHeld held;
    // The input thread tells each event it handles; that nothing waits any
    // more it cannot tell (libinput empties with no event), so the look is
    // also repeated every few milliseconds.
    constexpr std::chrono::milliseconds kLookAgain (2);
    const auto end = std::chrono::steady_clock::now() + bound;
    std::unique_lock<std::mutex> lock (gHandledLock);
    for (;;)
    {
        const WaitingProbe probe = gWaitingProbe.load();
        if (probe == nullptr || gLastHandledUs >= timeUs || gInputThreadWaits > 0
            || (stopped != nullptr && stopped (context)))
            return true;
        lock.unlock();
        const bool waiting = probe();
        lock.lock();
        if (! waiting)
            return true;
        held.Count();
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        gHandledChanged.wait_for (lock, std::min<std::chrono::steady_clock::duration> (kLookAgain, end - now));
    }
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
LMidiCommInterface::LMidiCommInterface() = default;
LMidiCommInterface::~LMidiCommInterface() = default;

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
    const char* id = InternNotificationID (kNidMidiDataCaptured);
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
