#include "Notification/Notification.h"

#include "ObjectBase/Assertion.h"
#include "Utilities/Threading/Mutex.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KZ
{

namespace
{

// Read and written only under the registry mutex. A plain flag rather than
// part of the free list's static, so that a notification released after
// that static has gone at exit still finds pooling off.
bool gPoolingEnabled = false;

// Spare notifications, used as a stack; each entry holds one counted
// reference. A plain vector: taking and returning an object is on the path
// of every notification while pooling is on.
typedef std::vector<LNotification*> NotificationFreeList;

void ReleaseAll (NotificationFreeList& spares)
{
    for (LNotification* spare : spares)
        spare->Release();
    spares.clear();
}

struct FreeListHolder
{
    NotificationFreeList list;

    ~FreeListHolder()
    {
        NotificationFreeList spares;
        {
            MutexLock lock (GetNotificationRegistryMutex());
            gPoolingEnabled = false;
            spares.swap (list);
        }
        ReleaseAll (spares);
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

// Never destroyed either: ids are the registry's own characters, and objects
// that outlive this module's statics (a centre still held elsewhere at exit)
// unregister by id as they come down.
StringArrayT& GetNotificationIdRegistry()
{
    static StringArrayT* const registry = new StringArrayT();
    return *registry;
}

namespace
{

// Indexes over the registry's entries, so that interning does not scan it:
// the ids themselves, and the ids by text (the views look at the entries'
// own characters, which never move). Both only grow, like the registry.
struct RegistryIndex
{
    std::unordered_set<const char*> ids;
    std::unordered_map<std::string_view, const char*> byText;
};

RegistryIndex& GetRegistryIndex()
{
    static RegistryIndex* const index = new RegistryIndex();   // never destroyed, like the registry
    return *index;
}

// Under the registry mutex; name is neither null nor empty.
const char* InternLocked (const char* name)
{
    RegistryIndex& index = GetRegistryIndex();
    // Already an id: handler maps re-intern the id of every notification
    // they dispatch, so this pass never compares texts.
    if (index.ids.count (name) != 0)
        return name;

    const std::string_view text (name);
    const auto found = index.byText.find (text);
    if (found != index.byText.end())
        return found->second;

    // The entry's characters live in the string's own shared buffer, which
    // stays where it is when the array moves its elements.
    StringArrayT& registry = GetNotificationIdRegistry();
    const std::uint32_t count = registry.GetCount();
    registry.Add (StringT (name));
    const char* id = registry.GetAtConst (count).GetCString();
    index.ids.insert (id);
    index.byText.emplace (std::string_view (id, text.size()), id);
    return id;
}

} // namespace

const char* InternNotificationID (const char* name)
{
    if (name == nullptr || *name == 0)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    MutexLock lock (GetNotificationRegistryMutex());
    return InternLocked (name);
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
    if (name == nullptr || *name == 0)
    {
        KZ_ASSERT (false);
        return nullptr;
    }

    const char* id;
    LNotification* recycled = nullptr;
    {
        MutexLock lock (GetNotificationRegistryMutex());
        id = InternLocked (name);
        NotificationFreeList& freeList = GetFreeList();
        if (gPoolingEnabled && ! freeList.empty())
        {
            recycled = freeList.back();
            freeList.pop_back();
        }
    }
    if (recycled == nullptr)
        return RCPtr<LNotification> (CreateNew (id, payload));

    // Nobody else holds it: the list's reference passes to the caller.
    recycled->mId = id;
    recycled->mPayload = payload;
    RCPtr<LNotification> result;
    result.Attach (recycled);
    return result;
}

void LNotification::EnablePooling (bool on)
{
    NotificationFreeList spares;
    {
        MutexLock lock (GetNotificationRegistryMutex());
        gPoolingEnabled = on;
        if (! on)
            spares.swap (GetFreeList());
    }
    // Each finds pooling off now and is deleted.
    ReleaseAll (spares);
}

bool LNotification::IsPoolingEnabled()
{
    MutexLock lock (GetNotificationRegistryMutex());
    return gPoolingEnabled;
}

std::uint32_t LNotification::GetPooledCount()
{
    MutexLock lock (GetNotificationRegistryMutex());
    return static_cast<std::uint32_t> (GetFreeList().size());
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
        // Once parked, another thread may take, release or delete this
        // object: ReturnToFreeList clears the flag before it parks it.
        if (ReturnToFreeList())
            return 1; // the reference being released is now the free list's
        mReturning = false;
    }
    return LRefCountedObject::Release();
}

bool LNotification::ReturnToFreeList()
{
    // The payload goes at once, pooled or not: a parked notification must
    // not keep its last payload alive.
    mPayload = nullptr;
    MutexLock lock (GetNotificationRegistryMutex());
    if (! gPoolingEnabled)
        return false;
    mReturning = false;
    GetFreeList().push_back (this);
    return true;
}

} // namespace KZ
