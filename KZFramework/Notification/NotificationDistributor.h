#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Defs/KZResult.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Threading/Mutex.h"

#include <atomic>
#include <cstdint>

namespace KZ
{

//==============================================================================
// The sending side: for each id the clients registered for it, and delivery
// of a notification to all of them at once on the caller's thread, from the
// last registered to the first.
//
// Locks: the distributor's mutex, then a pool's mutex or the mutex of the
// list of distributors with clients, never the reverse. Handlers run with no
// lock held, so they may register, unregister, post and distribute freely.
//
// Each registration holds a counted reference to the distributor (counted as
// contained), and so does the process-wide list of distributors with clients
// while it has any. A derived class whose objects can lose their last
// outside reference while clients are registered overrides
// RemoveContainedReferences and calls UnregisterAllClients there.
class LNotificationDistributor : public virtual LRefCountedObject
{
public:
    // Registration flag: of several notifications of the id queued before
    // the next delivery, the client gets only the newest. A notification
    // distributed directly never reaches such a registration.
    static constexpr int kNewestOnly = 1;

    class LNotificationRegisteredClientInfo : public LRefCountedObject
    {
    public:
        LNotificationRegisteredClientInfo (const RCPtr<LNotificationClient>& client, int flags)
            : mClient (client), mFlags (flags)
        {
        }

        // All three are read and written under the pool's mutex.
        RCPtr<LNotificationClient> mClient;
        // The newest queued notification of the id meant for this client
        // (newest-only registrations).
        RCPtr<LNotification> mLatest;
        int mFlags;
    };

    // The clients of one id at this distributor; stays when its last client
    // leaves.
    class LNotificationClientPool : public LRefCountedObject
    {
    public:
        explicit LNotificationClientPool (const char* id);
        ~LNotificationClientPool() override;

        // KZ_E_INVALIDARG (with an assertion) for a null client. An existing
        // registration gets the new flags.
        KZRESULT AddClient (const RCPtr<LNotificationClient>& client, int flags);
        // KZ_OK removed, KZ_S_FALSE absent.
        KZRESULT RemoveClient (const LNotificationClient* client);
        // Index of the client's registration, or -1.
        int IndexOfClient (const LNotificationClient* client);

        // KZ_OK, or KZ_S_FALSE when the pool is empty. With accept, only the
        // clients it takes: it is asked under the pool's mutex, with the
        // client about to be served, so the client it judged is the one
        // served, however registrations come and go meanwhile.
        KZRESULT DeliverAll (const RCPtr<LNotificationDistributor>& distributor,
                             const ConstRCPtr<LNotification>& notification,
                             const std::function<bool (const LNotificationClient&)>& accept = {});

        // Under GetMutex only.
        std::uint32_t GetCount() const { return mRegistrations.GetCount(); }
        RCPtrArray<LNotificationRegisteredClientInfo>& GetRegistrations() noexcept { return mRegistrations; }
        Mutex& GetMutex() noexcept { return mMutex; }

        const char* GetID() const noexcept { return mId; }
        int GetFlags() const noexcept { return mFlags.load (std::memory_order_relaxed); }

        // The marks one MarkNewest replaced, registration by registration.
        typedef std::vector<std::pair<RCPtr<LNotificationRegisteredClientInfo>, RCPtr<LNotification>>> ReplacedMarks;

        // Sets the newest-only mark of every newest-only registration to
        // notification (used by queues when they accept it); the marks it
        // replaced go into replaced when given, else they are dropped.
        void MarkNewest (const RCPtr<LNotification>& notification, ReplacedMarks* replaced = nullptr);
        // Takes back a MarkNewest of a notification that was then refused:
        // registrations still marked with it get their replaced marks back.
        void UndoMarkNewest (const RCPtr<LNotification>& notification, ReplacedMarks& replaced);

    private:
        struct ActiveCursor;

        // Under mMutex.
        int FindClient (const LNotificationClient* client) const;
        // Under mMutex: gives the client of registration index (null when
        // it is gone or not wanted) and sets cursor to index when it does;
        // returns the position to go on from.
        int Fetch (int& cursor, int index, const ConstRCPtr<LNotification>& notification,
                   RCPtr<LNotificationClient>& client);

        // Written under mMutex; posters read it without the lock to skip
        // pools that have no newest-only registration.
        std::atomic<int> mFlags;
        const char* mId;
        RCPtrArray<LNotificationRegisteredClientInfo> mRegistrations;
        // DeliverAll keeps a cursor per delivery in mActiveCursors. Removals
        // below a cursor lower it.
        ActiveCursor* mActiveCursors;
        Mutex mMutex;
    };

    LNotificationDistributor();
    ~LNotificationDistributor() override;

    // KZ_OK for a new registration; KZ_S_FALSE when the client was already
    // registered for the id (its flags are updated) or the name cannot be
    // interned; KZ_E_INVALIDARG for a null client. Clients call
    // LNotificationClient::RegisterForNotification rather than this.
    KZRESULT RegisterClient (const RCPtr<LNotificationClient>& client, const char* name, int flags);
    // KZ_OK removed; KZ_S_FALSE when the id has no pool or the client is not
    // in it; KZ_E_INVALIDARG for a null client or a bad name.
    KZRESULT UnregisterClient (const RCPtr<LNotificationClient>& client, const char* name);
    // Number of registrations removed; KZ_E_INVALIDARG for a null client.
    int UnregisterClientFromAll (const RCPtr<LNotificationClient>& client);
    // Every registered client unregisters itself (through its own
    // UnregisterForNotification). Returns KZ_OK.
    KZRESULT UnregisterAllClients();

    // KZ_OK when the id has at least one registration (newest-only ones
    // included, though they are skipped); KZ_S_FALSE when none;
    // KZ_E_INVALIDARG for a null notification.
    KZRESULT Distribute (const ConstRCPtr<LNotification>& notification);

    RCPtr<LNotificationClientPool> FindClientPool (const char* id);
    // The pool of id when it has a newest-only registration, else null
    // (queues mark such pools when they accept a notification).
    RCPtr<LNotificationClientPool> FindNewestOnlyPool (const char* id);
    bool HasClient (const LNotificationClient* client);
    // KZ_E_FAIL when the name cannot be interned, the id has no pool or the
    // client is not registered for it.
    KZRESULT GetClientFlags (const LNotificationClient* client, const char* name, int& flags);

    int GetRegistrationCount();
    // Number of ids that ever had a registration here.
    std::uint32_t GetPoolCount();

    // The distributors that have at least one client, in the order in which
    // they got their first (a snapshot).
    static RCPtrArray<LNotificationDistributor> GetDistributorsWithClients();

protected:
    Mutex& GetDistributorMutex() noexcept { return mMutex; }

private:
    friend class LNotificationQueue;
    // Distribute with self as the sender; self is this distributor.
    KZRESULT DistributeAs (const RCPtr<LNotificationDistributor>& self, const ConstRCPtr<LNotification>& notification);

    // Under mMutex.
    LNotificationClientPool* FindPoolLocked (const char* id) const;
    KZRESULT UnregisterClientLocked (const LNotificationClient* client, const char* id);

    Mutex mMutex;
    RCPtrArray<LNotificationClientPool> mPools;
    int mRegistrationCount;
    // The OR of the flags of every registration ever made here; never
    // cleared (so it may claim a flag no registration has any more).
    std::atomic<int> mAllFlags;
};

// Hands a new notification directly to receiver (sender null). A null
// receiver or a name that cannot be made into a notification: assertion,
// nothing delivered. Returns the receiver's result, or KZ_E_INVALIDARG.
NotificationHandlerResultCode SendNotification (const RCPtr<LNotificationReceiver>& receiver, const char* name,
                                                LRefCountedObject* payload = nullptr);

} // namespace KZ
