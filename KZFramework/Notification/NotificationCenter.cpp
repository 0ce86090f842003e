#include "Notification/NotificationCenter.h"

#include "ObjectBase/Assertion.h"

#include <algorithm>
#include <vector>

namespace KZ
{


//==============================================================================
LNotificationQueue::LPostingReceiver::LPostingReceiver (LNotificationQueue* queue) : mQueue (queue) {}

NotificationHandlerResultCode
LNotificationQueue::LPostingReceiver::ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>& notification)
{
    if (mQueue == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    if (notification == nullptr)
        return 0;
    // The received object may be queued or in delivery elsewhere: post a twin.
    RCPtr<LNotification> twin = LNotification::Create (notification->GetID(), notification->GetPayload().Get());
    return mQueue->Post (twin) == KZ_OK ? 1 : 0;
}

KZRESULT LNotificationQueue::LPostingReceiver::UnregisterForNotification (const RCPtr<LNotificationDistributor>&,
                                                                          const char*)
{
    return KZ_E_FAIL;
}

//==============================================================================
Mutex& LNotificationQueue::GetQueueMutex()
{
    // Never destroyed: queues may be destroyed by other objects' destructors
    // at exit.
    static Mutex* const mutex = new Mutex();
    return *mutex;
}

LNotificationQueue::LNotificationQueue() : mDelivering (false), mRing (&GetQueueMutex())
{
    // The posting receiver holds this queue: a contained reference.
    mPostingReceiver = new LPostingReceiver (this);
    AdjustContainedRefCount (1);
    mIdleNotification = LNotification::Create ("NID_IDLE");
}

LNotificationQueue::~LNotificationQueue()
{
    Drain();
}

bool LNotificationQueue::IsSelf (const LNotificationDistributor* target) const noexcept
{
    return target != nullptr
        && static_cast<const LRefCountedObject*> (target) == static_cast<const LRefCountedObject*> (this);
}

KZRESULT LNotificationQueue::SetTargetDistributor (const RCPtr<LNotificationDistributor>& target)
{
    MutexLock lock (GetQueueMutex());
    if (mTarget != nullptr || IsShutDown())
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    mTarget = target;
    if (IsSelf (target.Get()))
    {
        AdjustContainedRefCount (1);
        mSelfTarget.store (target.Get(), std::memory_order_release);
    }
    return KZ_OK;
}

KZRESULT LNotificationQueue::Post (const RCPtr<LNotification>& notification)
{
    if (notification == nullptr || notification->IsQueued())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }

    // The target is changed on the message thread (Shutdown): read it under
    // the queue mutex and hold it, unless it is this object itself, which
    // the caller holds.
    LNotificationDistributor* target = mSelfTarget.load (std::memory_order_acquire);
    RCPtr<LNotificationDistributor> heldTarget;
    if (target == nullptr)
    {
        {
            MutexLock lock (GetQueueMutex());
            heldTarget = mTarget;
        }
        if (heldTarget == nullptr)
            return KZ_E_FAIL;
        target = heldTarget.Get();
    }

    // Marked before the queue mutex is taken (the lock order of posting);
    // a post refused after that takes its marks back.
    RCPtr<LNotificationDistributor::LNotificationClientPool> pool = target->FindNewestOnlyPool (notification->GetID());
    LNotificationDistributor::LNotificationClientPool::ReplacedMarks replaced;
    if (pool != nullptr)
        pool->MarkNewest (notification, &replaced);

    KZRESULT result;
    {
        MutexLock lock (GetQueueMutex());
        if (mTarget == nullptr)
        {
            // Shut down meanwhile: the drain is over, nothing may stay behind.
            result = KZ_E_FAIL;
        }
        else if (notification->IsQueued())
        {
            // Posted by another thread meanwhile: its marks are that post's.
            KZ_ASSERT (false);
            replaced.clear();
            return KZ_E_INVALIDARG;
        }
        else
        {
            notification->SetQueued (true);
            result = mRing.Push (notification);
            if (result < 0)
                notification->SetQueued (false);
        }
    }
    if (result < 0 && pool != nullptr)
        pool->UndoMarkNewest (notification, replaced);
    return result;
}

namespace
{
std::vector<const char*>& UrgentIds()
{
    static std::vector<const char*> ids;
    return ids;
}

bool IsUrgent (const LNotification& notification)
{
    const std::vector<const char*>& ids = UrgentIds();
    return std::find (ids.begin(), ids.end(), notification.GetID()) != ids.end();
}
} // namespace

void LNotificationQueue::MarkUrgent (const char* id)
{
    const char* interned = InternNotificationID (id);
    std::vector<const char*>& ids = UrgentIds();
    if (std::find (ids.begin(), ids.end(), interned) == ids.end())
        ids.push_back (interned);
}

bool LNotificationQueue::ProcessQueue (bool idle)
{
    // A handler may drop the last outside reference of this queue.
    RCPtr<LNotificationQueue> self (this);
    RCPtr<LNotificationDistributor> target;
    {
        MutexLock lock (GetQueueMutex());
        target = mTarget;
    }

    if (! mDelivering && target != nullptr)
    {
        struct DeliveringScope
        {
            explicit DeliveringScope (bool& flag) : mFlag (flag) { mFlag = true; }
            ~DeliveringScope() { mFlag = false; }
            bool& mFlag;
        } delivering (mDelivering);

        // Only what is queued now: handlers that keep posting cannot starve
        // the message loop.
        for (std::uint32_t n = mRing.GetCount(); n > 0; --n)
        {
            RCPtr<LNotification> notification;
            {
                MutexLock lock (GetQueueMutex());
                // Shut down by a handler: the rest has been dropped.
                if (mTarget == nullptr || mRing.IsEmpty())
                    break;
                notification = mRing.Pop();
            }
            if (notification == nullptr)
            {
                KZ_ASSERT (false);
                continue;
            }
            struct QueuedScope
            {
                ~QueuedScope() { mNotification->SetQueued (false); }
                LNotification* mNotification;
            } queued { notification.Get() };
            target->DistributeAs (target, notification);
        }
    }

    else if (mDelivering && target != nullptr && ! UrgentIds().empty())
    {
        // The first urgent notification comes out; the others keep their order.
        RCPtr<LNotification> urgent;
        {
            MutexLock lock (GetQueueMutex());
            for (std::uint32_t n = mRing.GetCount(); n > 0; --n)
            {
                RCPtr<LNotification> notification = mRing.Pop();
                if (urgent == nullptr && notification != nullptr && IsUrgent (*notification))
                    urgent = notification;
                else if (mRing.Push (notification) < 0)
                    KZ_ASSERT (false);
            }
        }
        if (urgent != nullptr)
        {
            struct QueuedScope
            {
                ~QueuedScope() { mNotification->SetQueued (false); }
                LNotification* mNotification;
            } queued { urgent.Get() };
            target->DistributeAs (target, urgent);
        }
    }

    if (idle && target != nullptr && ! IsShutDown())
        target->DistributeAs (target, mIdleNotification);

    // Called from inside this queue's own delivery (a handler running a modal
    // loop), what waits cannot go before that delivery returns: counted as
    // work left, it would keep the idle pump at its fast pace, which sends
    // no "NID_IDLE", for as long as the loop runs, and the loop's own idle
    // handlers (a countdown, its buttons) would stop.
    return ! mDelivering && ! mRing.IsEmpty();
}

bool LNotificationQueue::Drain()
{
    // Released after the queue mutex: a last reference may run a payload's
    // destructor.
    RCPtrArray<LNotification, 16, 16> drained;
    MutexLock lock (GetQueueMutex());
    while (! mRing.IsEmpty())
    {
        RCPtr<LNotification> notification = mRing.Pop();
        if (notification == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        notification->SetQueued (false);
        drained.Add (notification);
    }
    return ! mRing.IsEmpty();
}

void LNotificationQueue::Shutdown()
{
    Drain();
    RCPtr<LNotificationDistributor> target;
    RCPtr<LPostingReceiver> receiver;
    {
        MutexLock lock (GetQueueMutex());
        target = static_cast<RCPtr<LNotificationDistributor>&&> (mTarget);
        mSelfTarget.store (nullptr, std::memory_order_release);
        receiver = static_cast<RCPtr<LPostingReceiver>&&> (mPostingReceiver);
    }
    // Contained counts go down before the references they count, so that
    // those releases never look like the last outside one.
    if (IsSelf (target.Get()))
        AdjustContainedRefCount (-1);
    target = nullptr;
    if (receiver != nullptr)
    {
        AdjustContainedRefCount (-1);
        receiver->mQueue = nullptr;
    }
}

RCPtr<LNotificationReceiver> LNotificationQueue::GetPostingReceiver() const
{
    return RCPtr<LNotificationReceiver> (mPostingReceiver.Get());
}

KZRESULT LNotificationQueue::RemoveContainedReferences()
{
    Shutdown();
    return LRefCountedObject::RemoveContainedReferences();
}

//==============================================================================
LNotificationCenter::LNotificationCenter (const StringT& name) : mName (name) {}

LNotificationCenter::~LNotificationCenter() = default;

KZRESULT LNotificationCenter::RemoveContainedReferences()
{
    UnregisterAllClients();
    return LNotificationQueue::RemoveContainedReferences();
}

//==============================================================================
LNotificationCenterManager::LNotificationCenterManager() = default;

LNotificationCenterManager::~LNotificationCenterManager() = default;

RCPtr<LNotificationCenterManager>& LNotificationCenterManager::GetInstance()
{
    static RCPtr<LNotificationCenterManager>& instance = []() -> RCPtr<LNotificationCenterManager>& {
        // A manager still held at exit releases its centres when this static
        // goes; the statics those releases use must be built before it, so
        // that they are destroyed after it.
        LNotificationDistributor::GetDistributorsWithClients();
        LNotification::GetPooledCount();
        InternNotificationID ("NID_IDLE");
        GetApplicationCenterName();
        static RCPtr<LNotificationCenterManager> holder;
        return holder;
    }();
    if (instance == nullptr)
        instance = new LNotificationCenterManager();
    return instance;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::FindCenter (const StringT& name) const
{
    const std::uint32_t count = mCenters.GetCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const RCPtr<LNotificationCenter>& center = mCenters.GetAtConst (i);
        const StringT& centerName = center->GetName();
        if (centerName.GetCString() == name.GetCString() || centerName == name)
            return center;
    }
    return nullptr;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetCenter (const StringT& name)
{
    if (name.IsEmpty())
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    RCPtr<LNotificationCenter> center = FindCenter (name);
    if (center != nullptr)
        return center;
    center = CreateCenter (name);
    mCenters.Add (center);
    return center;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::CreateCenter (const StringT& name)
{
    RCPtr<LNotificationCenter> center (new LNotificationCenter (name));
    center->SetTargetDistributor (center);
    return center;
}

bool LNotificationCenterManager::ProcessAll (bool idle)
{
    // A handler may release the manager or create centres.
    RCPtr<LNotificationCenterManager> self (this);
    bool pending = false;
    for (std::uint32_t i = mCenters.GetCount(); i-- > 0;)
    {
        if (i >= mCenters.GetCount())
            continue;
        RCPtr<LNotificationCenter> center = mCenters.GetAt (i);
        if (center->ProcessQueue (idle))
            pending = true;
    }
    return pending;
}

const StringT& LNotificationCenterManager::GetApplicationCenterName()
{
    static const StringT name ("application");
    return name;
}

RCPtr<LNotificationCenter> GetApplicationNotificationCenter()
{
    return LNotificationCenterManager::GetInstance()->GetCenter (LNotificationCenterManager::GetApplicationCenterName());
}

//==============================================================================
// The centre operations of LNotificationClient live here, beside the centres.
KZRESULT LNotificationClient::PostToCenter (const RCPtr<LNotification>& notification,
                                            const RCPtr<LNotificationCenter>& center)
{
    if (center == nullptr)
        return KZ_E_INVALIDARG;
    return center->Post (notification);
}

KZRESULT LNotificationClient::PostNewToCenter (const char* name, LRefCountedObject* payload,
                                               const RCPtr<LNotificationCenter>& center)
{
    if (center == nullptr)
        return KZ_E_INVALIDARG;
    RCPtr<LNotification> notification = LNotification::Create (name, payload);
    if (notification == nullptr)
        return KZ_E_INVALIDARG;
    return center->Post (notification);
}

namespace
{

RCPtr<LNotificationCenter> GetPostingCenter (const StringT& centerName)
{
    return LNotificationCenterManager::GetInstance()->GetCenter (
        centerName.IsEmpty() ? LNotificationCenterManager::GetApplicationCenterName() : centerName);
}

} // namespace

KZRESULT LNotificationClient::PostToNamedCenter (const RCPtr<LNotification>& notification, const StringT& centerName)
{
    return PostToCenter (notification, GetPostingCenter (centerName));
}

KZRESULT LNotificationClient::PostNewToNamedCenter (const char* name, LRefCountedObject* payload,
                                                    const StringT& centerName)
{
    return PostNewToCenter (name, payload, GetPostingCenter (centerName));
}

const char* LNotificationClient::RegisterForNotificationAtCenter (const StringT& centerName, const char* name, int flags)
{
    RCPtr<LNotificationDistributor> center (LNotificationCenterManager::GetInstance()->GetCenter (centerName));
    return RegisterForNotification (center, name, flags);
}

KZRESULT LNotificationClient::UnregisterForNotificationAtCenter (const StringT& centerName, const char* name)
{
    RCPtr<LNotificationDistributor> center (LNotificationCenterManager::GetInstance()->FindCenter (centerName));
    return LNotificationClient::UnregisterForNotification (center, name);
}

} // namespace KZ
