#pragma once

#include "Defs/KZResult.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/RCPtrQueue.h"
#include "Utilities/Storage/StringT.h"

#include <atomic>

namespace KZ
{

//==============================================================================
// The deferred half: any thread posts, the message thread delivers the
// queued notifications through the target distributor at its next call of
// ProcessQueue, first posted first delivered.
//
// Locks: Post takes the target's distributor mutex (to find the pool), the
// pool's mutex (newest-only marks) and the one queue mutex shared by every
// queue of the process, one after the other, never nested. ProcessQueue
// holds the queue mutex only to count and to pop; handlers run with no lock.
class LNotificationQueue : public virtual LRefCountedObject
{
public:
    // Turns a direct hand-over into a post: whatever it receives is queued,
    // as a new notification with the same id and payload, in its queue.
    class LPostingReceiver : public LNotificationReceiver
    {
    public:
        explicit LPostingReceiver (LNotificationQueue* queue);

        // Without a queue (after Shutdown): assertion, nothing queued.
        NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification) override;
        // Never registered anywhere: KZ_E_FAIL.
        KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                            const char* name) override;

    private:
        friend class LNotificationQueue;
        RCPtr<LNotificationQueue> mQueue;
    };

    LNotificationQueue();
    ~LNotificationQueue() override;

    // KZ_E_FAIL, with an assertion, when a target is set already or the
    // queue has been shut down. A queue that is its own target (a centre)
    // counts that reference as contained and gives it up in Shutdown.
    KZRESULT SetTargetDistributor (const RCPtr<LNotificationDistributor>& target);
    const RCPtr<LNotificationDistributor>& GetTargetDistributor() const noexcept { return mTarget; }

    // Any thread. KZ_OK queued; KZ_E_INVALIDARG, with an assertion, for a
    // null or already queued notification; KZ_E_FAIL without a target.
    KZRESULT Post (const RCPtr<LNotification>& notification);

    // Message thread. Delivers the notifications queued at entry (not those
    // posted meanwhile; a nested call from a handler delivers none but the
    // first urgent one), then "NID_IDLE" when idle. True when notifications
    // are queued afterwards that the next call can deliver: a nested call
    // says false, as what waits goes once the delivery under way returns.
    bool ProcessQueue (bool idle);

    // Message thread. Notifications with this id pass a delivery under way:
    // a handler that runs a modal loop holds its queue, and the request to
    // end that loop may wait in the same queue.
    static void MarkUrgent (const char* id);

    // Empties the queue without delivering; true when entries remain
    // (posted meanwhile).
    bool Drain();

    // Drains, drops the target and the posting receiver; afterwards Post
    // fails and SetTargetDistributor is refused.
    void Shutdown();
    bool IsShutDown() const noexcept { return mPostingReceiver == nullptr; }

    // For objects that hand notifications over directly (SendNotification).
    RCPtr<LNotificationReceiver> GetPostingReceiver() const;

    std::uint32_t GetQueuedCount() const { return mRing.GetCount(); }

    // A queue released by its last outside holder shuts down (its posting
    // receiver holds it otherwise), then the default check.
    KZRESULT RemoveContainedReferences() override;

    // The one mutex of every queue's ring.
    static Mutex& GetQueueMutex();

private:
    bool IsSelf (const LNotificationDistributor* target) const noexcept;

    bool mDelivering;
    RCPtrQueue<LNotification> mRing;
    RCPtr<LNotificationDistributor> mTarget;
    // mTarget when it is this object itself (a centre), else null: posters
    // use it without taking the queue mutex or a reference.
    std::atomic<LNotificationDistributor*> mSelfTarget { nullptr };
    RCPtr<LPostingReceiver> mPostingReceiver;
    RCPtr<LNotification> mIdleNotification;
};

//==============================================================================
// A named distributor that is its own queue: clients register at it, any
// thread posts to it, and the manager delivers at every idle tick.
class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue
{
public:
    explicit LNotificationCenter (const StringT& name);
    ~LNotificationCenter() override;

    const StringT& GetName() const noexcept { return mName; }

    // When the last outside reference goes: every client unregisters and the
    // queue shuts down (queued notifications are dropped undelivered, the
    // self reference of the target goes).
    KZRESULT RemoveContainedReferences() override;

private:
    const StringT mName;
};

//==============================================================================
// Holds the named centres and runs their deliveries. One instance, created
// on first use on the message thread and released by the application.
// Centres are created and looked up on the message thread; other threads
// keep the RCPtr they were given there.
class LNotificationCenterManager : public virtual LRefCountedObject
{
public:
    LNotificationCenterManager();
    ~LNotificationCenterManager() override;

    // Created when null. Assigning null releases the manager and with it
    // every centre nobody else holds.
    static RCPtr<LNotificationCenterManager>& GetInstance();

    // The centre with that name, created when missing; null, with an
    // assertion, for an empty name. Returned by value: the list of centres
    // moves when it grows.
    RCPtr<LNotificationCenter> GetCenter (const StringT& name);
    // Never creates; null when no centre has that name.
    RCPtr<LNotificationCenter> FindCenter (const StringT& name) const;
    RCPtr<LNotificationCenter> CreateCenter (const StringT& name);

    // ProcessQueue (idle) of every centre, the last created first; true when
    // any of them still has queued notifications.
    bool ProcessAll (bool idle);

    std::uint32_t GetCenterCount() const { return mCenters.GetCount(); }

    // "application"
    static const StringT& GetApplicationCenterName();

private:
    RCPtrArray<LNotificationCenter> mCenters;
};

// The "application" centre of the instance.
RCPtr<LNotificationCenter> GetApplicationNotificationCenter();

} // namespace KZ
