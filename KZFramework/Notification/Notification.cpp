#include "Notification/Notification.h"

#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Threading/Mutex.h"

#include <cstring>

namespace KZ
{

namespace
{

// Read and written only under the registry mutex. A plain flag rather than
// part of the free list's static, so that a notification released after
// that static has gone at exit still finds pooling off.
bool gPoolingEnabled = false;

// Spare notifications, used as a stack. Grows and shrinks in steps so that
// taking and returning one object does not reallocate every time.
typedef RCPtrArray<LNotification, 64, 64> NotificationFreeList;

struct FreeListHolder
{
    NotificationFreeList list;

    ~FreeListHolder()
    {
        MutexLock lock (GetNotificationRegistryMutex());
        gPoolingEnabled = false;
        list.RemoveAll();
    }
};

NotificationFreeList& GetFreeList()
{
    static FreeListHolder holder;
    return holder.list;
}

} // namespace

Mutex& GetNotificationRegistryMutex()
{
    // Never destroyed: notifications may be released by other objects'
    // destructors at exit, after this module's statics are gone.
    static Mutex* const mutex = new Mutex();
    return *mutex;
}

StringArrayT& GetNotificationIdRegistry()
{
    static StringArrayT registry;
    return registry;
}

const char* InternNotificationID (const char* name)
{
    if (name == nullptr || *name == 0)
    {
        KZ_ASSERT (false);
        return nullptr;
    }

    MutexLock lock (GetNotificationRegistryMutex());
    StringArrayT& registry = GetNotificationIdRegistry();
    const std::uint32_t count = registry.GetCount();
    const StringT* entries = registry.GetDataConst();

    // Already an id: handler maps re-intern the id of every notification
    // they dispatch, so this pass must not compare texts.
    for (std::uint32_t i = count; i-- > 0;)
        if (entries[i].GetCString() == name)
            return name;

    for (std::uint32_t i = 0; i < count; ++i)
        if (std::strcmp (entries[i].GetCString(), name) == 0)
            return entries[i].GetCString();

    // The entry's characters live in the string's own shared buffer, which
    // stays where it is when the array moves its elements.
    registry.Add (StringT (name));
    return registry.GetAtConst (count).GetCString();
}

//==============================================================================
LNotification::LNotification() : mId (nullptr), mQueued (false), mReturning (false) {}

LNotification::~LNotification() = default;

LNotification* LNotification::CreateNew (const char* id, LRefCountedObject* payload)
{
    LNotification* notification = new LNotification();
    notification->mId = id;
    notification->mPayload = payload;
    return notification;
}

RCPtr<LNotification> LNotification::Create (const char* name, LRefCountedObject* payload)
{
    const char* id = InternNotificationID (name);
    if (id == nullptr)
        return nullptr;

    {
        MutexLock lock (GetNotificationRegistryMutex());
        NotificationFreeList& freeList = GetFreeList();
        if (gPoolingEnabled && freeList.GetCount() > 0)
        {
            RCPtr<LNotification> recycled;
            freeList.RemoveLast (recycled);
            recycled->mId = id;
            recycled->mPayload = payload;
            return recycled;
        }
    }
    return RCPtr<LNotification> (CreateNew (id, payload));
}

void LNotification::EnablePooling (bool on)
{
    NotificationFreeList spares;
    {
        MutexLock lock (GetNotificationRegistryMutex());
        NotificationFreeList& freeList = GetFreeList();
        gPoolingEnabled = on;
        if (! on)
            spares = freeList;
        freeList.RemoveAll();
    }
    // Leaving spares: each object finds pooling off and is deleted.
}

bool LNotification::IsPoolingEnabled()
{
    MutexLock lock (GetNotificationRegistryMutex());
    return gPoolingEnabled;
}

std::uint32_t LNotification::GetPooledCount()
{
    MutexLock lock (GetNotificationRegistryMutex());
    return GetFreeList().GetCount();
}

StringT LNotification::GetName() const
{
    MutexLock lock (GetNotificationRegistryMutex());
    const StringArrayT& registry = GetNotificationIdRegistry();
    const StringT* entries = registry.GetDataConst();
    for (std::uint32_t i = registry.GetCount(); i-- > 0;)
        if (entries[i].GetCString() == mId)
            return entries[i];
    KZ_ASSERT (false);
    return StringT::GetEmptyString();
}

KZRESULT LNotification::SetName (const char* name)
{
    if (IsQueued())
        return KZ_E_FAIL;
    const char* id = InternNotificationID (name);
    if (id == nullptr)
        return KZ_E_INVALIDARG;
    mId = id;
    return KZ_OK;
}

KZRESULT LNotification::SetPayload (LRefCountedObject* payload)
{
    if (IsQueued())
        return KZ_E_FAIL;
    mPayload = payload;
    return KZ_OK;
}

std::int32_t LNotification::Release()
{
    if (! mReturning && GetRefCount() == 1)
    {
        mReturning = true;
        ReturnToFreeList();
        mReturning = false;
    }
    return LRefCountedObject::Release();
}

void LNotification::ReturnToFreeList()
{
    // The payload goes at once, pooled or not: a parked notification must
    // not keep its last payload alive.
    mPayload = nullptr;
    MutexLock lock (GetNotificationRegistryMutex());
    if (gPoolingEnabled)
        GetFreeList().Add (RCPtr<LNotification> (this));
}

} // namespace KZ
