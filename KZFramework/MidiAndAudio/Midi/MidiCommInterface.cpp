#include "MidiAndAudio/Midi/MidiCommInterface.h"

#include "Notification/Notification.h"

#include <atomic>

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
} // namespace

std::uint64_t LMidiCaptureNotificationData::TakeArrivalNumber() noexcept
{
    return gArrivalCount.fetch_add (1);
}

std::uint64_t LMidiCaptureNotificationData::GetArrivalCount() noexcept
{
    return gArrivalCount.load();
}

//==============================================================================
MidiArrivalWindow::MidiArrivalWindow (bool listening)
    : mListening (listening), mOpenFrom (LMidiCaptureNotificationData::GetArrivalCount())
{
}

std::uint64_t MidiArrivalWindow::Switch (bool listening)
{
    const std::uint64_t now = LMidiCaptureNotificationData::GetArrivalCount();
    SwitchAt (listening, now);
    return now;
}

void MidiArrivalWindow::SwitchAt (bool listening, std::uint64_t arrivalCount)
{
    if (listening == mListening)
        return;
    mListening = listening;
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
