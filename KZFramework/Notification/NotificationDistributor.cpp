/*
 * Delivers notifications to registered clients, keeping one pool of registrations for each id.
 * Registering and unregistering change the pools under the distributor's mutex; Distribute finds
 * the pool under that mutex, lets go of it and has DeliverAll walk the pool, calling handlers with
 * neither mutex held. Locks nest in one direction: the distributor's first, then either a pool's
 * or that of the process-wide list of distributors. Reference counts follow the registrations, so
 * a distributor with clients stays alive. MarkNewest and UndoMarkNewest set and take back the
 * marks that let newest-only clients skip superseded notifications.
 */
#include "Notification/NotificationDistributor.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

namespace
{

// Never destroyed: distributors may be released by other objects'
// destructors at exit.
Mutex& GetDistributorListMutex()
{
    static Mutex* const mutex = new Mutex();
    return *mutex;
}

// Every distributor with at least one registration, one counted reference
// each. Changed only with the distributor's own mutex held, then this list's.
RCPtrArray<LNotificationDistributor>& GetDistributorList()
{
    static RCPtrArray<LNotificationDistributor> list;
    return list;
}

// The caller holds the list's mutex, since both the entry pointer and the returned index are good
// only while the list does not change. The cast is there to reach GetData; nothing is written.
int IndexOfDistributor (const RCPtrArray<LNotificationDistributor>& list, const LNotificationDistributor* distributor)
{
    const std::uint32_t count = list.GetCount();
    const RCPtr<LNotificationDistributor>* entries = const_cast<RCPtrArray<LNotificationDistributor>&> (list).GetData();
    for (std::uint32_t i = 0; i < count; ++i)
        if (entries[i].Get() == distributor)
            return static_cast<int> (i);
    return -1;
}

} // namespace

//==============================================================================
// Every delivery running on a pool has a cursor of its own in the pool's
// list, so that a removal below it (from a handler or another thread) is
// seen by each delivery, nested and concurrent ones included. Linked and
// unlinked under the pool's mutex.
struct LNotificationDistributor::LNotificationClientPool::ActiveCursor
{
    // The cursor is a local variable of DeliverAll and the pool merely points at it, so every way
    // out of a delivery has to unlink it.
    void Link (LNotificationClientPool& pool) noexcept
    {
        mNext = pool.mActiveCursors;
        pool.mActiveCursors = this;
    }

    // Searches instead of popping the head, since deliveries on different threads may end in any
    // order. Walking the links themselves lets a head and a middle cursor come out by the same
    // assignment.
    void Unlink (LNotificationClientPool& pool) noexcept
    {
        for (ActiveCursor** link = &pool.mActiveCursors; *link != nullptr; link = &(*link)->mNext)
        {
            if (*link == this)
            {
                *link = mNext;
                return;
            }
        }
    }

    // Position of the registration being served. Deliveries count down, so the next candidate is
    // at mIndex - 1.
    int mIndex = 0;
    ActiveCursor* mNext = nullptr;
};

LNotificationDistributor::LNotificationClientPool::LNotificationClientPool (const char* id)
    : mFlags (0), mId (id), mActiveCursors (nullptr)
{
}

LNotificationDistributor::LNotificationClientPool::~LNotificationClientPool() = default;

// The caller holds the pool's mutex; the index means nothing once it is released.
int LNotificationDistributor::LNotificationClientPool::FindClient (const LNotificationClient* client) const
{
    const std::uint32_t count = mRegistrations.GetCount();
    const RCPtr<LNotificationRegisteredClientInfo>* entries =
        const_cast<RCPtrArray<LNotificationRegisteredClientInfo>&> (mRegistrations).GetData();
    for (std::uint32_t i = count; i-- > 0;)
        if (entries[i]->mClient.Get() == client)
            return static_cast<int> (i);
    return -1;
}

KZRESULT LNotificationDistributor::LNotificationClientPool::AddClient (const RCPtr<LNotificationClient>& client,
                                                                        int flags)
{
    if (client == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }

    MutexLock lock (mMutex);
    const int index = FindClient (client.Get());
    if (index < 0)
    {
        // Added at the end, while deliveries walk towards 0, so a client registered from a handler
        // is not reached by the delivery already running.
        mRegistrations.Add (RCPtr<LNotificationRegisteredClientInfo> (new LNotificationRegisteredClientInfo (client, flags)));
        mFlags |= flags;
        return KZ_OK;
    }

    LNotificationRegisteredClientInfo& info = *mRegistrations.GetAt (static_cast<std::uint32_t> (index));
    if (info.mFlags != flags)
    {
        info.mFlags = flags;
        // Rebuilt from all registrations because bits may have gone: with clients at 1 and 2 the
        // union is 3, and setting the second to 1 must bring it down to 1. RemoveClient does not
        // rebuild it, so mFlags may hold more bits than the remaining clients have, but not fewer.
        int all = 0;
        const std::uint32_t count = mRegistrations.GetCount();
        for (std::uint32_t i = 0; i < count; ++i)
            all |= mRegistrations.GetAt (i)->mFlags;
        mFlags = all;
    }
    return KZ_OK;
}

KZRESULT LNotificationDistributor::LNotificationClientPool::RemoveClient (const LNotificationClient* client)
{
    // Released after the pool's mutex: it may hold the last reference of a
    // marked notification, whose payload's destructor is not ours to run
    // under this lock.
    RCPtr<LNotificationRegisteredClientInfo> removed;
    {
        MutexLock lock (mMutex);
        const int index = FindClient (client);
        if (index < 0)
            return KZ_S_FALSE;
        // Later registrations move down by one here, so cursors above the gap must follow. With a
        // cursor at 3, removing 1 makes it 2 and the delivery goes on at 1, the client formerly at
        // 2. Removing 3 itself leaves the cursor at 3, and the delivery goes on at 2 as before.
        mRegistrations.RemoveAt (static_cast<std::uint32_t> (index), removed);
        // Running deliveries keep pointing at the registration they serve.
        for (ActiveCursor* cursor = mActiveCursors; cursor != nullptr; cursor = cursor->mNext)
            if (index < cursor->mIndex)
                --cursor->mIndex;
    }
    return KZ_OK;
}

int LNotificationDistributor::LNotificationClientPool::IndexOfClient (const LNotificationClient* client)
{
    MutexLock lock (mMutex);
    return FindClient (client);
}

void LNotificationDistributor::LNotificationClientPool::MarkNewest (const RCPtr<LNotification>& notification,
                                                                   ReplacedMarks* replacedMarks)
{
    // Previous marks are dropped after the lock, for the same reason as in
    // RemoveClient.
    RCPtrArray<LNotification> replaced;
    {
        MutexLock lock (mMutex);
        const std::uint32_t count = mRegistrations.GetCount();
        for (std::uint32_t i = count; i-- > 0;)
        {
            const RCPtr<LNotificationRegisteredClientInfo>& registration = mRegistrations.GetAt (i);
            LNotificationRegisteredClientInfo& info = *registration;
            // An equal mark is passed over, so replacedMarks lists just the registrations this
            // call changed.
            if ((info.mFlags & kNewestOnly) == 0 || info.mLatest == notification)
                continue;
            // A null previous mark is recorded too, because undoing must be able to set the
            // registration back to no mark.
            if (replacedMarks != nullptr)
                replacedMarks->emplace_back (registration, info.mLatest);
            else if (info.mLatest != nullptr)
                replaced.Add (info.mLatest);
            info.mLatest = notification;
        }
    }
}

void LNotificationDistributor::LNotificationClientPool::UndoMarkNewest (const RCPtr<LNotification>& notification,
                                                                       ReplacedMarks& replaced)
{
    {
        MutexLock lock (mMutex);
        // A registration whose mark is no longer this notification was marked again or served in
        // the meantime; its present state is newer and stays.
        for (auto& [registration, previous] : replaced)
            if (registration->mLatest == notification)
            {
                // A swap by way of a local reference: the refused notification ends up in the
                // caller's list, so no last reference is dropped while the mutex is held.
                RCPtr<LNotification> refused = registration->mLatest;
                registration->mLatest = previous;
                previous = refused;
            }
    }
    // Whatever was swapped out is dropped after the lock.
    replaced.clear();
}

// Serves the last registration first. With three of them next starts at 3, Fetch is asked for 2, 1
// and 0, and next == 0 ends the loop. KZ_S_FALSE means the pool was empty; KZ_OK does not say that
// any client was served.
KZRESULT LNotificationDistributor::LNotificationClientPool::DeliverAll (
    const RCPtr<LNotificationDistributor>& distributor, const ConstRCPtr<LNotification>& notification,
    const std::function<bool (const LNotificationClient&)>& accept)
{
    // One hold of the pool's mutex per client: it takes the position the
    // previous handler left, fetches the next registration and moves the
    // cursor onto it.
    ActiveCursor cursor;
    // Locked by hand, since the mutex is given up and taken back around each handler; the locked
    // flag tells the catch block which state it is in.
    mMutex.Lock();
    int next = static_cast<int> (mRegistrations.GetCount());
    if (next == 0)
    {
        mMutex.Unlock();
        return KZ_S_FALSE;
    }
    cursor.Link (*this);
    bool locked = true;
    try
    {
        while (next - 1 >= 0)
        {
            RCPtr<LNotificationClient> client;
            next = Fetch (cursor.mIndex, next - 1, notification, client);
            if (client == nullptr)
                continue;
            // The filter runs with the pool's mutex held, so it must not wait for another thread
            // that needs this pool.
            if (accept && ! accept (*client))
            {
                // Dropping this reference under the lock deletes nothing: the registration still
                // holds the client.
                client = nullptr;
                continue;
            }
            mMutex.Unlock();
            locked = false;
            client->ReceiveNotification (distributor, notification);
            // Held until here: a client that unregisters, or loses its last
            // outside reference, inside its handler is deleted only now.
            client = nullptr;
            mMutex.Lock();
            locked = true;
            // Read again after relocking, because removals during the handler may have lowered it.
            next = cursor.mIndex;
        }
    }
    catch (...)
    {
        // When a handler throws, unwinding has already dropped the client reference with the mutex
        // free. The mutex is then needed to unlink the cursor, which would otherwise leave the
        // pool pointing into a dead stack frame.
        if (! locked)
            mMutex.Lock();
        cursor.Unlink (*this);
        mMutex.Unlock();
        throw;
    }
    cursor.Unlink (*this);
    mMutex.Unlock();
    return KZ_OK;
}

// Called with the pool's mutex held. A null client on return means that nobody is to be served at
// this position, and the returned index is where the caller continues counting down; the cursor
// moves only when a client is handed out.
int LNotificationDistributor::LNotificationClientPool::Fetch (int& cursor, int index,
                                                              const ConstRCPtr<LNotification>& notification,
                                                              RCPtr<LNotificationClient>& client)
{
    const int count = static_cast<int> (mRegistrations.GetCount());
    if (index >= count)
        return count;
    LNotificationRegisteredClientInfo& info = *mRegistrations.GetData()[index];
    // If A and then B are posted and marked, the mark is B: delivering A passes this client by,
    // delivering B serves it and clears the mark. A notification that was never marked does not
    // reach a newest-only client either.
    if ((info.mFlags & kNewestOnly) != 0)
    {
        // Newest-only: served only with the notification its queue marked.
        // The mark is the notification being delivered, which the caller
        // holds, so dropping it here never runs a destructor.
        if (info.mLatest.Get() != notification.Get())
            return index;
        info.mLatest = nullptr;
    }
    client = info.mClient;
    cursor = index;
    return index;
}

//==============================================================================
LNotificationDistributor::LNotificationDistributor() : mRegistrationCount (0), mAllFlags (0) {}

LNotificationDistributor::~LNotificationDistributor() = default;

// The caller holds mMutex. Ids are compared as pointers, so id must be the interned one; an equal
// text at another address finds nothing.
LNotificationDistributor::LNotificationClientPool* LNotificationDistributor::FindPoolLocked (const char* id) const
{
    const std::uint32_t count = mPools.GetCount();
    const RCPtr<LNotificationClientPool>* pools = const_cast<RCPtrArray<LNotificationClientPool>&> (mPools).GetData();
    for (std::uint32_t i = count; i-- > 0;)
        if (pools[i]->GetID() == id)
            return pools[i].Get();
    return nullptr;
}

// KZ_OK is returned for a new registration only. KZ_S_FALSE stands both for a repeated one, whose
// flags are still updated, and for a name that cannot be interned.
KZRESULT LNotificationDistributor::RegisterClient (const RCPtr<LNotificationClient>& client, const char* name, int flags)
{
    if (client == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    const char* id = InternNotificationID (name);
    if (id == nullptr)
        return KZ_S_FALSE;

    MutexLock lock (mMutex);
    LNotificationClientPool* pool = FindPoolLocked (id);
    KZRESULT result = KZ_S_FALSE;
    if (pool == nullptr || pool->IndexOfClient (client.Get()) < 0)
    {
        // The registration holds this distributor.
        AddRef();
        AdjustContainedRefCount (1);
        // The first registration also enters the distributor in the process-wide list, which holds
        // a reference of its own. Two registrations therefore make three references, all counted
        // as contained.
        if (mRegistrationCount++ == 0)
        {
            MutexLock listLock (GetDistributorListMutex());
            RCPtrArray<LNotificationDistributor>& list = GetDistributorList();
            KZ_ASSERT (IndexOfDistributor (list, this) < 0);
            list.Add (RCPtr<LNotificationDistributor> (this));
            AdjustContainedRefCount (1);
        }
        result = KZ_OK;
    }
    if (pool == nullptr)
    {
        RCPtr<LNotificationClientPool> created (new LNotificationClientPool (id));
        mPools.Add (created);
        pool = created.Get();
    }
    pool->AddClient (client, flags);
    // Bits are only ever added here, so a clear bit proves that no registration has used it. Being
    // atomic, the value can be tested without mMutex.
    mAllFlags.fetch_or (flags);
    return result;
}

KZRESULT LNotificationDistributor::UnregisterClient (const RCPtr<LNotificationClient>& client, const char* name)
{
    if (client == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    const char* id = InternNotificationID (name);
    if (id == nullptr)
        return KZ_E_INVALIDARG;

    // Should the registration's reference be the last one after all, the
    // object goes when this does, after the lock.
    RCPtr<LNotificationDistributor> self (this);
    // Must stay declared after self: locals are destroyed in reverse order, so the mutex is
    // unlocked while the distributor that owns it still exists.
    MutexLock lock (mMutex);
    return UnregisterClientLocked (client.Get(), id);
}

// Reverses the counting of RegisterClient. The caller holds mMutex and a reference of its own, as
// the Release below could otherwise delete this object under its own lock. The emptied pool stays
// in mPools.
KZRESULT LNotificationDistributor::UnregisterClientLocked (const LNotificationClient* client, const char* id)
{
    LNotificationClientPool* pool = FindPoolLocked (id);
    if (pool == nullptr || pool->RemoveClient (client) != KZ_OK)
        return KZ_S_FALSE;

    if (--mRegistrationCount == 0)
    {
        // Takes over the list's reference and, being declared before the lock, gives it up only
        // after the list's mutex is free.
        RCPtr<LNotificationDistributor> listed;
        MutexLock listLock (GetDistributorListMutex());
        RCPtrArray<LNotificationDistributor>& list = GetDistributorList();
        const int index = IndexOfDistributor (list, this);
        KZ_ASSERT (index >= 0);
        if (index >= 0)
        {
            // The contained count goes down before the reference does, so the count does not
            // include a reference that is already gone.
            AdjustContainedRefCount (-1);
            list.RemoveAt (static_cast<std::uint32_t> (index), listed);
        }
    }
    AdjustContainedRefCount (-1);
    Release();
    return KZ_OK;
}

// Returns the number of registrations removed, or an error code for a null client, so callers
// should test for a value above 0.
int LNotificationDistributor::UnregisterClientFromAll (const RCPtr<LNotificationClient>& client)
{
    if (client == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }

    RCPtr<LNotificationDistributor> self (this);
    // Held across all pools, so no other thread can register the client here halfway through.
    // Pools are not removed by this, which keeps the indices steady.
    MutexLock lock (mMutex);
    int removed = 0;
    for (std::uint32_t i = mPools.GetCount(); i-- > 0;)
    {
        const char* id = mPools.GetAt (i)->GetID();
        if (id == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        if (UnregisterClientLocked (client.Get(), id) == KZ_OK)
            ++removed;
    }
    return removed;
}

// Goes through each client's UnregisterForNotification instead of emptying the pools directly,
// because the client has its own counter, contained count and distributor list to correct.
KZRESULT LNotificationDistributor::UnregisterAllClients()
{
    RCPtr<LNotificationDistributor> self (this);
    MutexLock lock (mMutex);
    for (std::uint32_t p = mPools.GetCount(); p-- > 0;)
    {
        RCPtr<LNotificationClientPool> pool = mPools.GetAt (p);
        // A snapshot: each client's own UnregisterForNotification changes
        // the pool (and may change more of this distributor).
        RCPtrArray<LNotificationClient> clients;
        {
            MutexLock poolLock (pool->GetMutex());
            const std::uint32_t count = pool->GetCount();
            for (std::uint32_t i = 0; i < count; ++i)
                clients.Add (pool->GetRegistrations().GetAt (i)->mClient);
        }
        // The default implementation comes back into UnregisterClient, which locks mMutex again on
        // this thread, so the mutex has to allow re-entry. The snapshot's references keep the
        // clients alive during the calls.
        for (std::uint32_t i = clients.GetCount(); i-- > 0;)
            clients.GetAt (i)->UnregisterForNotification (self, pool->GetID());
    }
    return KZ_OK;
}

KZRESULT LNotificationDistributor::Distribute (const ConstRCPtr<LNotification>& notification)
{
    if (notification == nullptr)
        return KZ_E_INVALIDARG;
    return DistributeAs (RCPtr<LNotificationDistributor> (this), notification);
}

// The notification must not be null. mMutex covers the lookup alone, which leaves handlers free to
// register and unregister at this same distributor. KZ_S_FALSE means no pool exists for the id or
// the pool is empty.
KZRESULT LNotificationDistributor::DistributeAs (const RCPtr<LNotificationDistributor>& self,
                                                 const ConstRCPtr<LNotification>& notification)
{
    // No reference to the pool: pools go only with the distributor, which
    // self holds.
    LNotificationClientPool* pool;
    {
        MutexLock lock (mMutex);
        pool = FindPoolLocked (notification->GetID());
    }
    if (pool == nullptr)
        return KZ_S_FALSE;
    return pool->DeliverAll (self, notification);
}

RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindNewestOnlyPool (const char* id)
{
    // Most distributors never see a newest-only registration: no lock then.
    if ((mAllFlags.load() & kNewestOnly) == 0)
        return nullptr;
    MutexLock lock (mMutex);
    LNotificationClientPool* pool = FindPoolLocked (id);
    // RegisterClient changes a pool's flags with mMutex held, so they are steady here. They may
    // outlast the client that set them; MarkNewest then simply finds nothing to mark.
    if (pool == nullptr || (pool->GetFlags() & kNewestOnly) == 0)
        return nullptr;
    return pool;
}

// Takes an interned id and does no interning itself; null when nobody has registered for that id.
RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindClientPool (const char* id)
{
    MutexLock lock (mMutex);
    return FindPoolLocked (id);
}

// True for a registration under any id; the client asks this after unregistering to learn whether
// it may forget the distributor.
bool LNotificationDistributor::HasClient (const LNotificationClient* client)
{
    MutexLock lock (mMutex);
    const std::uint32_t count = mPools.GetCount();
    for (std::uint32_t i = 0; i < count; ++i)
        if (mPools.GetAt (i)->IndexOfClient (client) >= 0)
            return true;
    return false;
}

// Writes flags only when it returns KZ_OK; on failure the caller's value is untouched.
KZRESULT LNotificationDistributor::GetClientFlags (const LNotificationClient* client, const char* name, int& flags)
{
    const char* id = InternNotificationID (name);
    if (id == nullptr)
        return KZ_E_FAIL;

    MutexLock lock (mMutex);
    LNotificationClientPool* pool = FindPoolLocked (id);
    if (pool == nullptr)
        return KZ_E_FAIL;
    // Spans both the search and the read, so the index cannot go stale between them. IndexOfClient
    // takes the pool's mutex again on the same thread.
    MutexLock poolLock (pool->GetMutex());
    const int index = pool->IndexOfClient (client);
    if (index < 0)
        return KZ_E_FAIL;
    flags = pool->GetRegistrations().GetAt (static_cast<std::uint32_t> (index))->mFlags;
    return KZ_OK;
}

int LNotificationDistributor::GetRegistrationCount()
{
    MutexLock lock (mMutex);
    return mRegistrationCount;
}

std::uint32_t LNotificationDistributor::GetPoolCount()
{
    MutexLock lock (mMutex);
    return mPools.GetCount();
}

// Returns a copy made under the list's mutex. The caller can walk it without a lock, and its
// references keep the distributors alive even if their last clients leave meanwhile.
RCPtrArray<LNotificationDistributor> LNotificationDistributor::GetDistributorsWithClients()
{
    MutexLock lock (GetDistributorListMutex());
    return GetDistributorList();
}

//==============================================================================
NotificationHandlerResultCode SendNotification (const RCPtr<LNotificationReceiver>& receiver, const char* name,
                                                LRefCountedObject* payload)
{
    if (receiver == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LNotification> notification = LNotification::Create (name, payload);
    if (notification == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // Runs the receiver at once on the calling thread, with no distributor, pool or newest-only
    // mark involved. The handler's result shares its return type with the error codes above.
    return receiver->ReceiveNotification (nullptr, notification);
}

} // namespace KZ
