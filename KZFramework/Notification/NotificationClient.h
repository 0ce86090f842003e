#pragma once

#include "Defs/KZResult.h"
#include "Notification/Notification.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/KZArray.h"

namespace KZ
{

class LNotificationDistributor;
class LNotificationCenter;

//==============================================================================
// The receiving interface: what distributors and direct senders call.
class LNotificationReceiver : public virtual LRefCountedObject
{
public:
    // Called for each delivery, on the delivering thread, with no lock of the
    // notification system held. sender is null for a direct hand-over. The
    // distributor ignores the result; handler-map chains use 0 for "not
    // handled".
    virtual NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification) = 0;

    // Undoes one registration; distributors that drop all their clients call it.
    virtual KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                                const char* name) = 0;
};

//==============================================================================
// Base of every object that registers for notifications. It remembers the
// distributors it is registered with, so that it can leave them all when its
// last outside reference goes.
//
// Each registration holds a counted reference to the client, counted as a
// contained reference, so the client stays alive while registered anywhere
// and is unregistered everywhere, then deleted, when the last reference from
// outside is released. Register only once the client is held by an RCPtr.
//
// A client is registered and unregistered by one thread at a time.
class LNotificationClient : public LNotificationReceiver
{
public:
    LNotificationClient();
    ~LNotificationClient() override;

    // Default: ignores the notification and returns 0.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;

    // The interned id, or null (with an assertion) for a null distributor, a
    // name that cannot be interned or a refused registration. Registering
    // again for the same id keeps one registration and updates its flags.
    const char* RegisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name,
                                         int flags = 0);

    // KZ_OK removed; KZ_S_FALSE when this client holds no registration at
    // all (nothing else is checked) or not this one; KZ_E_INVALIDARG for a
    // null distributor or name, or a name that cannot be interned.
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                        const char* name) override;

    // Number of registrations removed.
    int UnregisterFromAllDistributors();

    // Leaves every distributor, then the default check.
    KZRESULT RemoveContainedReferences() override;

    int GetRegistrationCount() const noexcept { return mRegistrationCount; }
    // The distributors this client holds registrations with, in order of
    // first registration; not counted references.
    const Array<LNotificationDistributor*>& GetDistributors() const noexcept { return mDistributors; }

    // Named centres. An empty centre name means "application" for the
    // posting operations; a missing centre is created. KZ_E_INVALIDARG for a
    // null centre or when no notification could be created.
    static KZRESULT PostToCenter (const RCPtr<LNotification>& notification, const RCPtr<LNotificationCenter>& center);
    static KZRESULT PostNewToCenter (const char* name, LRefCountedObject* payload,
                                     const RCPtr<LNotificationCenter>& center);
    static KZRESULT PostToNamedCenter (const RCPtr<LNotification>& notification, const StringT& centerName);
    static KZRESULT PostNewToNamedCenter (const char* name, LRefCountedObject* payload, const StringT& centerName);
    const char* RegisterForNotificationAtCenter (const StringT& centerName, const char* name, int flags = 0);
    // KZ_E_INVALIDARG when no centre has that name.
    KZRESULT UnregisterForNotificationAtCenter (const StringT& centerName, const char* name);

private:
    void ForgetDistributorUnlessRegistered (LNotificationDistributor* distributor);

    int mRegistrationCount;
    Array<LNotificationDistributor*> mDistributors;
};

} // namespace KZ
