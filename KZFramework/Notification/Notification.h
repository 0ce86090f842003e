#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/StringT.h"

#include <atomic>
#include <cstdint>

namespace KZ
{

class Mutex;

// What a handler returns: 0 not handled (the next handler map of the class
// chain is asked), anything else handled.
typedef std::int32_t NotificationHandlerResultCode;

// A notification id is the address of the text of one registry entry, so
// ids compare (and order) as pointers. Entries are never removed or changed;
// an id may be stored raw anywhere for the life of the process.
//
// Returns the id for name: name itself when it already is an id, otherwise
// the entry with the same text, created on first use (the caller's text need
// not outlive the call). Null, with an assertion, for a null or empty name.
// Any thread.
const char* InternNotificationID (const char* name);

// The registry of every name ever interned, in order of first interning, and
// the mutex that guards it (and the notification free list). Both live until
// exit; use the array only under the mutex.
StringArrayT& GetNotificationIdRegistry();
Mutex& GetNotificationRegistryMutex();

//==============================================================================
// The unit of news: an interned id and an optional shared payload.
//
// Made only by Create and held through RCPtr; receivers get ConstRCPtr.
// With pooling on, the last release hands the object (without its payload)
// to a process-wide free list from which Create takes it again, so short-
// lived notifications cost no allocation. Never copied.
class LNotification : public virtual LRefCountedObject
{
public:
    // Null when the name cannot be interned. Any thread.
    static RCPtr<LNotification> Create (const char* name, LRefCountedObject* payload = nullptr);

    // Switched on by the application for its lifetime; switching off deletes
    // every pooled object.
    static void EnablePooling (bool on);
    static bool IsPoolingEnabled();
    // Objects waiting in the free list (for diagnostics and tests).
    static std::uint32_t GetPooledCount();

    const char* GetID() const noexcept { return mId; }
    const RCPtr<LRefCountedObject>& GetPayload() const noexcept { return mPayload; }
    bool IsQueued() const noexcept { return mQueued.load (std::memory_order_acquire); }

    // The registry text of the id (sharing the entry's buffer); an empty
    // text, with an assertion, for an id that was never interned. A copy,
    // not a reference: the registry's array moves when it grows.
    StringT GetName() const;

    // KZ_E_FAIL while queued, KZ_E_INVALIDARG when the name cannot be
    // interned; nothing changes then.
    KZRESULT SetName (const char* name);
    // KZ_E_FAIL while queued (the payload is kept).
    KZRESULT SetPayload (LRefCountedObject* payload);

    // The last release drops the payload at once and, with pooling on, parks
    // the object in the free list instead of deleting it.
    std::int32_t Release() override;

    ~LNotification() override;

protected:
    LNotification();
    static LNotification* CreateNew (const char* id, LRefCountedObject* payload);

private:
    friend class LNotificationQueue;
    void SetQueued (bool queued) noexcept { mQueued.store (queued, std::memory_order_release); }
    // True when the object was parked (the releasing reference passes to
    // the free list).
    bool ReturnToFreeList();

    const char* mId;
    RCPtr<LRefCountedObject> mPayload;
    // Set by the queue that holds the notification (any poster thread) and
    // cleared on the message thread after delivery.
    std::atomic<bool> mQueued;
    bool mReturning;
};

} // namespace KZ
