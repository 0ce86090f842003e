#pragma once

#include "Defs/KZResult.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdint>
#include <algorithm>
#include <utility>
#include <vector>

namespace KZ
{

//==============================================================================
// The key of a handler map: the sending distributor (its address only, not a
// counted reference) and the interned id. Ordered by sender, then id, both
// compared as unsigned addresses.
class Receivable
{
public:
    Receivable (const LNotificationDistributor* sender, const char* id) noexcept
        : mSender (reinterpret_cast<std::uintptr_t> (sender)), mId (id)
    {
    }

    // Interns name.
    Receivable (const RCPtr<LNotificationDistributor>& sender, const char* name)
        : Receivable (sender.Get(), InternNotificationID (name))
    {
    }

    virtual ~Receivable() = default;
    Receivable (const Receivable&) = default;
    Receivable& operator= (const Receivable&) = default;

    std::uintptr_t GetSender() const noexcept { return mSender; }
    const char* GetID() const noexcept { return mId; }

    bool operator< (const Receivable& other) const noexcept
    {
        if (mSender != other.mSender)
            return mSender < other.mSender;
        return reinterpret_cast<std::uintptr_t> (mId) < reinterpret_cast<std::uintptr_t> (other.mId);
    }

    bool operator== (const Receivable& other) const noexcept { return mSender == other.mSender && mId == other.mId; }
    bool operator!= (const Receivable& other) const noexcept { return ! operator== (other); }

private:
    std::uintptr_t mSender;
    const char* mId;
};

//==============================================================================
// Routes each (sender, id) a client receives to a member function of its own
// class T (derived from LNotificationClient). The owner holds the map by
// RCPtr, subscribes through AddHandler and answers ReceiveNotification with
// Dispatch; a class whose base has a map of its own asks its map first and
// its base when the result is 0. Its UnregisterForNotification override calls
// RemoveHandler, then the base, so a distributor dropping all its clients
// empties the matching entries too.
//
// An entry without a sender (AddAnySenderHandler) answers notifications
// handed to the owner directly, with no distributor; it subscribes nothing.
//
// The map has a mutex of its own, held only to insert, erase and look up:
// member functions run on the delivering thread with no lock held.
template <class T>
class LNotificationHandler : public virtual LRefCountedObject
{
public:
    typedef NotificationHandlerResultCode (T::*HandlerFunction) (const RCPtr<LNotificationDistributor>& sender,
                                                                 const ConstRCPtr<LNotification>& notification);

    explicit LNotificationHandler (T* owner) : mOwner (owner) {}

    // Registers the owner at distributor and records function. An entry
    // already there keeps its function (the new flags still reach the
    // distributor). KZ_E_INVALIDARG for a null distributor; KZ_E_FAIL when
    // the registration gives no id.
    KZRESULT AddHandler (HandlerFunction function, const RCPtr<LNotificationDistributor>& distributor,
                         const char* name, int flags = 0)
    {
        if (distributor == nullptr)
            return KZ_E_INVALIDARG;
        const char* id = mOwner->LNotificationClient::RegisterForNotification (distributor, name, flags);
        if (id == nullptr)
            return KZ_E_FAIL;
        MutexLock lock (mMutex);
        InsertLocked (Receivable (distributor.Get(), id), function);
        return KZ_OK;
    }

    // Records function for notifications of name that arrive without a
    // sender. KZ_E_FAIL for a null or empty name; an entry already there
    // keeps its function.
    KZRESULT AddAnySenderHandler (HandlerFunction function, const char* name)
    {
        const char* id = InternNotificationID (name); // reports a bad name
        if (id == nullptr)
            return KZ_E_FAIL;
        MutexLock lock (mMutex);
        InsertLocked (Receivable (nullptr, id), function);
        return KZ_OK;
    }

    // Erases the entry; nothing is unregistered. True when there was one.
    bool RemoveHandler (const RCPtr<LNotificationDistributor>& distributor, const char* name)
    {
        const Receivable key (distributor, name);
        MutexLock lock (mMutex);
        const auto found = FindLocked (key);
        if (found == mHandlers.end())
            return false;
        mHandlers.erase (found);
        return true;
    }

    // Unregisters the owner (the LNotificationClient way, not the owner's
    // override) and erases the entry: the unregistering result, or KZ_E_FAIL
    // when the map had no entry (the registration is removed all the same).
    // Without a distributor only the entry AddAnySenderHandler made goes.
    KZRESULT UnregisterHandler (const RCPtr<LNotificationDistributor>& distributor, const char* name)
    {
        if (distributor == nullptr)
            return RemoveHandler (distributor, name) ? KZ_OK : KZ_E_FAIL;
        const KZRESULT result = mOwner->LNotificationClient::UnregisterForNotification (distributor, name);
        return RemoveHandler (distributor, name) ? result : KZ_E_FAIL;
    }

    bool HasHandler (const RCPtr<LNotificationDistributor>& distributor, const char* name)
    {
        const Receivable key (distributor, name);
        MutexLock lock (mMutex);
        return FindLocked (key) != mHandlers.end();
    }

    // The owner's member function for (sender, id) and its result; 0 when
    // the map has no entry. A direct hand-over (sender null) finds only an
    // entry made by AddAnySenderHandler.
    NotificationHandlerResultCode Dispatch (const RCPtr<LNotificationDistributor>& sender,
                                            const ConstRCPtr<LNotification>& notification)
    {
        if (notification == nullptr)
            return 0;
        // A notification's id is interned when it is made or renamed: no
        // registry look-up (and no registry lock) on this path.
        const Receivable key (sender.Get(), notification->GetID());
        HandlerFunction function = nullptr;
        {
            MutexLock lock (mMutex);
            const auto found = FindLocked (key);
            if (found == mHandlers.end())
                return 0;
            function = found->second;
        }
        return (mOwner->*function) (sender, notification);
    }

    // The function and the owner's registration flags; KZ_E_FAIL when the map
    // has no entry, otherwise the distributor's GetClientFlags result (flags
    // 0 and KZ_OK for an entry without a sender).
    KZRESULT GetHandler (const RCPtr<LNotificationDistributor>& distributor, const char* name,
                         HandlerFunction& function, int& flags)
    {
        const Receivable key (distributor, name);
        {
            MutexLock lock (mMutex);
            const auto found = FindLocked (key);
            if (found == mHandlers.end())
                return KZ_E_FAIL;
            function = found->second;
        }
        if (distributor == nullptr)
        {
            flags = 0;
            return KZ_OK;
        }
        return distributor->GetClientFlags (mOwner, key.GetID(), flags);
    }

    std::size_t GetHandlerCount()
    {
        MutexLock lock (mMutex);
        return mHandlers.size();
    }

    T* GetOwner() const noexcept { return mOwner; }

private:
    // Kept sorted by key in one block: a dispatch searches a few contiguous
    // entries instead of walking tree nodes.
    typedef std::vector<std::pair<Receivable, HandlerFunction>> Entries;

    typename Entries::iterator LowerBoundLocked (const Receivable& key)
    {
        return std::lower_bound (mHandlers.begin(), mHandlers.end(), key,
                                 [] (const typename Entries::value_type& entry, const Receivable& k) {
                                     return entry.first < k;
                                 });
    }

    typename Entries::iterator FindLocked (const Receivable& key)
    {
        const auto at = LowerBoundLocked (key);
        return at != mHandlers.end() && at->first == key ? at : mHandlers.end();
    }

    // An entry already there keeps its function.
    void InsertLocked (const Receivable& key, HandlerFunction function)
    {
        const auto at = LowerBoundLocked (key);
        if (at == mHandlers.end() || at->first != key)
            mHandlers.emplace (at, key, function);
    }

    T* mOwner;
    Entries mHandlers;
    Mutex mMutex;
};

//==============================================================================
// Takes one handler out for a scope, so that an object changing a value it
// watches does not handle its own change. When the scope ends the owner is
// registered again, as the newest client of the id, and the entry is back.
//
// Construction throws a Failed Result when there is no such handler or the
// registration cannot be removed. Restore (or the end of the scope) puts it
// back; Restore throws a Failed Result when that fails, the destructor
// reports an assertion instead (it must not throw).
template <class T>
class NotificationHandlerSuspender
{
public:
    typedef typename LNotificationHandler<T>::HandlerFunction HandlerFunction;

    NotificationHandlerSuspender (const RCPtr<LNotificationHandler<T>>& map,
                                  const RCPtr<LNotificationDistributor>& distributor, const char* name)
        : mMap (map), mDistributor (distributor), mId (InternNotificationID (name)), mFunction (nullptr), mFlags (0)
    {
        if (mMap == nullptr)
            KZ_THROW_FAILED_RESULT (KZ_E_INVALIDARG);
        KZ_THROW_IF_FAILED (mMap->GetHandler (mDistributor, mId, mFunction, mFlags));
        KZ_THROW_IF_FAILED (mMap->UnregisterHandler (mDistributor, mId));
    }

    ~NotificationHandlerSuspender()
    {
        if (mMap != nullptr)
            KZ_ASSERT (PutBack() >= 0);
    }

    void Restore()
    {
        if (mMap != nullptr)
            KZ_THROW_IF_FAILED (PutBack());
    }

    NotificationHandlerSuspender (const NotificationHandlerSuspender&) = delete;
    NotificationHandlerSuspender& operator= (const NotificationHandlerSuspender&) = delete;

private:
    KZRESULT PutBack()
    {
        const KZRESULT result = mDistributor != nullptr ? mMap->AddHandler (mFunction, mDistributor, mId, mFlags)
                                                        : mMap->AddAnySenderHandler (mFunction, mId);
        mMap = nullptr;
        mDistributor = nullptr;
        return result;
    }

    RCPtr<LNotificationHandler<T>> mMap;
    RCPtr<LNotificationDistributor> mDistributor;
    const char* mId;
    HandlerFunction mFunction;
    int mFlags;
};

} // namespace KZ
