/*
 * Keeps a client's own record of its registrations in step with the distributors. Registering asks
 * the distributor first and, only for a new registration, raises the contained reference count and
 * the registration counter together; unregistering lowers both. A list of plain pointers names
 * each distributor once, whatever the number of ids registered there, so that
 * RemoveContainedReferences can leave them all. No lock guards this state, so calls that change
 * one client must not overlap.
 */
#include "Notification/NotificationClient.h"

#include "Notification/NotificationDistributor.h"
#include "ObjectBase/Assertion.h"

namespace KZ
{

LNotificationClient::LNotificationClient() : mRegistrationCount (0) {}

LNotificationClient::~LNotificationClient() = default;

NotificationHandlerResultCode LNotificationClient::ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                                        const ConstRCPtr<LNotification>&)
{
    return 0;
}

const char* LNotificationClient::RegisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                                          const char* name, int flags)
{
    if (distributor == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    const char* id = InternNotificationID (name);
    if (id == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }

    const KZRESULT result = distributor->RegisterClient (RCPtr<LNotificationClient> (this), id, flags);
    if (result < 0)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    // KZ_S_FALSE means the client was registered for this id already and just its flags were
    // updated. Counting it again would claim a contained reference that no registration holds.
    if (result == KZ_OK)
    {
        // The registration holds this client.
        AdjustContainedRefCount (1);
        ++mRegistrationCount;
    }
    if (mDistributors.IndexOfIdentical (distributor.Get()) < 0)
        mDistributors.Add (distributor.Get());
    return id;
}

KZRESULT LNotificationClient::UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                                         const char* name)
{
    if (mRegistrationCount == 0)
        return KZ_S_FALSE;
    if (distributor == nullptr || name == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }

    // The registration may hold the last reference of this client.
    RCPtr<LNotificationClient> self (this);
    const KZRESULT result = distributor->UnregisterClient (self, name);
    if (result == KZ_OK)
    {
        AdjustContainedRefCount (-1);
        --mRegistrationCount;
        ForgetDistributorUnlessRegistered (distributor.Get());
    }
    return result;
}

void LNotificationClient::ForgetDistributorUnlessRegistered (LNotificationDistributor* distributor)
{
    // Two ids at one distributor share a single list entry, so the entry stays until the last of
    // them is gone.
    if (distributor->HasClient (this))
        return;
    const std::int32_t index = mDistributors.IndexOfIdentical (distributor);
    if (index >= 0)
        mDistributors.RemoveRange (static_cast<std::uint32_t> (index), 1);
}

int LNotificationClient::UnregisterFromAllDistributors()
{
    if (mRegistrationCount <= 0)
        return 0;

    // Counted down at once: the references the registrations give back below
    // are not outside references any more.
    AdjustContainedRefCount (-mRegistrationCount);
    RCPtr<LNotificationClient> self (this);

    int removed = 0;
    // Runs from the end, so taking out entry i moves none still to be visited. With two ids at A
    // and one at B the list is A, B: B gives back 1, A gives back 2, and removed ends at 3, the
    // value of the counter.
    for (std::uint32_t i = mDistributors.GetCount(); i-- > 0;)
    {
        // The registrations keep the distributor alive; this keeps it alive
        // past the last of them.
        RCPtr<LNotificationDistributor> distributor (mDistributors.GetAt (i));
        const int count = distributor->UnregisterClientFromAll (self);
        if (count > 0)
            removed += count;
        mDistributors.RemoveRange (i, 1);
    }
    KZ_ASSERT (removed == mRegistrationCount);
    mRegistrationCount = 0;
    return removed;
}

KZRESULT LNotificationClient::RemoveContainedReferences()
{
    UnregisterFromAllDistributors();
    return LRefCountedObject::RemoveContainedReferences();
}

} // namespace KZ
