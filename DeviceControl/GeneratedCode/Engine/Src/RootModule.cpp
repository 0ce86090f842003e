/*
 * Connects the parameter tree to the value cache, the device and the engine's callback. A set from
 * the engine enters at SetRootParamValue, goes to the owning module, climbs back to
 * SetParamValueCached, which stores and reports a change, and is then sent to the device. Batches
 * from the device enter at ReceiveParamValues and take the same climb without being sent back.
 * Initialize has to come before Connect, because it supplies the interface, the ids and the
 * defaults.
 */
#include "RootModule.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Threading/Mutex.h"

namespace
{

// These ids lie outside -256 .. -129, so IsModuleBuiltInId is false for them and no module is
// looked up.
constexpr std::int32_t kIdDeviceConnected = -2;
constexpr std::int32_t kIdConnectionRecord = -4;
constexpr std::int32_t kIdDeviceText = -8;

} // namespace

struct LRootModule::LockedState
{
    // NotifyParamValueChanged writes to element 0 without checking the count, so the element has
    // to exist from the start.
    LockedState() { changeBatch.SetCount (1); }

    KZ::Mutex lock;
    // One element reused for every single change. The callback receives a reference to it, so
    // anything it wants to keep must be copied before it returns.
    KZ::Array<ParamValue> changeBatch;
};

std::int32_t SendBuiltInParamToDevice (LParameterizedModule& module, const ParamDescriptor& descriptor,
                                       const Variant& value)
{
    // The cast gives null when the topmost module is not the engine's root, for example when a
    // module has not been attached to a tree.
    auto* root = dynamic_cast<LRootModule*> (module.GetTop());
    if (root == nullptr)
        return 1;
    const KZ::RCPtr<KZ::LDeviceCommunicationInterface> communication = root->GetDeviceCommunicationInterface();
    if (communication == nullptr)
        return 1;
    return communication->SetParamValue (descriptor, value);
}

//==============================================================================
LRootModule::LRootModule (bool offlineMode)
    : IRootModule (offlineMode), engineCallback (nullptr), engine (nullptr), lockedState (new LockedState())
{
}

LRootModule::~LRootModule()
{
    if (communication != nullptr)
    {
        // Returns once a delivery in progress, which may be inside this
        // root, has ended.
        communication->SetDeliveryEnabled (false);
        // Clears the registration only if it is still this root's, so a receiver set later by
        // someone else stays in place.
        if (communication->GetReceiver() == this)
            communication->SetReceiver (nullptr);
        communication->DisconnectDevice();
    }
    // The mutex lives in here and a delivery holds it while it runs, so it may go only after
    // delivery has been switched off above.
    delete lockedState;
    cache = nullptr;
    communication = nullptr;
    deviceModule = nullptr;
}

KZ::RCPtr<LRootModule> LRootModule::Create (bool offline)
{
    // The reference is taken before the children are made, so a throw in CreateChildren still
    // releases the root. The tree has no ids until Initialize places it.
    const KZ::RCPtr<LRootModule> root (new LRootModule (offline));
    root->CreateChildren();
    return root;
}

void LRootModule::CreateChildren()
{
    deviceModule = LDevice::Create();
}

KZ::RCPtr<IDevice> LRootModule::GetDevice()
{
    return KZ::RCPtr<IDevice> (deviceModule);
}

KZ::RCPtr<KZ::LParamCache> LRootModule::GetParamCache()
{
    return cache;
}

KZ::RCPtr<KZ::LDeviceCommunicationInterface> LRootModule::GetDeviceCommunicationInterface()
{
    return communication;
}

int LRootModule::Initialize (ChangeCallback callback, KZ::LRootModuleEngine* changeEngine,
                             const KZ::RCPtr<KZ::LParamCache>& valueCache,
                             const KZ::RCPtr<KZ::LDeviceCommunicationInterface>& communicationInterface,
                             std::int32_t firstParamID)
{
    engineCallback = callback;
    engine = changeEngine;
    cache = valueCache;
    communication = communicationInterface;

    // The null parent makes this module the one where GetTop stops. The defaults below depend on
    // the ids assigned here and on the cache stored above.
    Init (nullptr, firstParamID, 0);
    RegisterDefaultValues();
    if (cache != nullptr)
        cache->SetEnabled (true);
    if (communication != nullptr)
    {
        // Comes after the defaults, so that the first batch delivered finds a placed tree and a
        // filled cache.
        communication->SetReceiver (this);
        communication->SetDeliveryEnabled (true);
        communication->OnInitialized();
    }
    return 0;
}

void LRootModule::RegisterDefaultValues()
{
    if (cache == nullptr)
        return;
    for (std::uint32_t k = 0; k < kTreeParamCount; ++k)
    {
        // The tree is searched by absolute id while the cache is indexed from 0. With FirstParamID
        // 100 and k 5, the owner of id 105 supplies the default for entry 5. Writing to the cache
        // directly also keeps the defaults from reaching the engine's callback.
        const std::uint32_t id = static_cast<std::uint32_t> (FirstParamID) + k;
        const KZ::RCPtr<LParameterizedModule> owner = FindModule (id);
        if (owner == nullptr)
            continue;
        ParamDescriptor descriptor;
        descriptor.id = k;
        cache->Set (descriptor, owner->GetDefaultParamValue (id), false);
    }
}

int LRootModule::Connect (const Variant& device)
{
    if (communication == nullptr)
        return -1;
    communication->DisconnectDevice();
    const int result = communication->ConnectDevice (device);
    // Only a negative result counts as failure; a positive one still puts the root online.
    if (result < 0)
    {
        offline = true;
        return result;
    }
    offline = false;

    // Covers every id of the tree in one run. The results of the requests are ignored; the caller
    // learns only how the connection itself went.
    KZ::ParamRange range;
    range.first = FirstParamID;
    range.count = static_cast<std::int32_t> (kTreeParamCount);
    KZ::ParamRanges ranges;
    KZ::SetFromArray (ranges, &range, 1);
    communication->RequestParamRanges (ranges);

    ParamDescriptor deviceText;
    deviceText.id = static_cast<std::uint32_t> (kIdDeviceText);
    communication->RequestParamValue (deviceText);
    return result;
}

int LRootModule::DisableDelivery()
{
    // Call this without holding the root's lock: the call waits for a delivery in progress, which
    // may itself be waiting for that lock. Connect does not switch delivery on again; in this
    // class only Initialize does.
    if (communication != nullptr)
        communication->SetDeliveryEnabled (false);
    return 0;
}

//==============================================================================
ParamDescriptor LRootModule::ToCacheDescriptor (const ParamDescriptor& descriptor) const
{
    ParamDescriptor relative;
    // The subtraction is unsigned, so an id below the range wraps to a huge number. With
    // FirstParamID 100, id 107 gives 7 and id 99 gives 4294967295, which lets one comparison with
    // kTreeParamCount reject ids on either side.
    relative.id = descriptor.id - static_cast<std::uint32_t> (FirstParamID);
    relative.qualifier = descriptor.qualifier;
    return relative;
}

std::int32_t LRootModule::SetParamValueFromChild (const ParamDescriptor& descriptor, const Variant& value)
{
    // End of the climb that starts in a module's SetParamValue. The device is not contacted here;
    // SetRootParamValue does that after the owner returns.
    return SetParamValueCached (descriptor, value);
}

Variant LRootModule::GetParamValueForChild (const ParamDescriptor& descriptor)
{
    return GetParamValueCached (descriptor);
}

std::int32_t LRootModule::SetParamValueCached (const ParamDescriptor& descriptor, const Variant& value)
{
    KZ::MutexLock lock (lockedState->lock);
    const ParamDescriptor relative = ToCacheDescriptor (descriptor);
    if (relative.id >= kTreeParamCount || cache == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }

    Variant cached;
    cache->Get (relative, cached);
    // Compared before the empty test, so an empty value for an entry that is already empty returns
    // without a log line. A qualified instance not yet in the cache reads as empty, so its first
    // real value counts as a change.
    if (value == cached)
        return 0;
    if (value.IsEmpty())
    {
        KZ::gDebugTracer.LogLine (1, "SetParamValueCached received value T_NONE for ParamID = %d",
                                  static_cast<int> (descriptor.id));
        return 0;
    }
    // Stored before it is reported, so a callback that reads the parameter back sees the new
    // value. The report carries the absolute id, not the relative one.
    cache->Set (relative, value, true);
    NotifyParamValueChanged (descriptor, value);
    return 0;
}

Variant LRootModule::GetParamValueCached (const ParamDescriptor& descriptor)
{
    KZ::MutexLock lock (lockedState->lock);
    Variant value;
    // A result of 1, meaning that the qualified instance is not in the entry's list, is no
    // failure: the caller gets an empty value without an assertion.
    if (cache == nullptr || cache->Get (ToCacheDescriptor (descriptor), value) < 0)
    {
        KZ_ASSERT (false);
        value.Clear();
    }
    return value;
}

void LRootModule::NotifyParamValueChanged (const ParamDescriptor& descriptor, const Variant& value)
{
    KZ::MutexLock lock (lockedState->lock);
    ParamValue& change = lockedState->changeBatch.GetAt (0);
    change.descriptor = descriptor;
    change.value = value;
    if (engineCallback != nullptr)
        engineCallback (engine, lockedState->changeBatch);
}

void LRootModule::PublishParamValues (const KZ::IArray<ParamValue>& values)
{
    // The batch goes out as it is, without being compared with the cache or stored in it.
    if (engineCallback != nullptr)
        engineCallback (engine, values);
}

//==============================================================================
std::int32_t LRootModule::GetRootParamValue (const ParamDescriptor& descriptor, Variant& value)
{
    KZ::MutexLock lock (lockedState->lock);
    // Every negative id is answered by the interface, module built-in ids included, and its result
    // is returned unchanged.
    if (static_cast<std::int32_t> (descriptor.id) < 0)
    {
        if (communication == nullptr)
        {
            value.Clear();
            return KZ::KZ_E_FAIL;
        }
        return communication->GetParamValue (descriptor, value);
    }

    KZ_ASSERT (descriptor.id - static_cast<std::uint32_t> (FirstParamID) < kTreeParamCount);
    // Offline the owner is skipped and the cache answers. Online the owner is asked, so a kind
    // that overrides GetParamValue has its say.
    if (offline)
    {
        value = GetParamValueCached (descriptor);
        return 0;
    }

    const KZ::RCPtr<LParameterizedModule> owner = static_cast<const LRootModule*> (this)->FindModule (descriptor.id);
    if (owner == nullptr)
    {
        KZ_ASSERT (false);
        value.Clear();
        return KZ::KZ_E_FAIL;
    }
    value = owner->GetParamValue (descriptor);
    return 0;
}

std::int32_t LRootModule::SetRootParamValue (const ParamDescriptor& descriptor, const Variant& value)
{
    KZ::MutexLock lock (lockedState->lock);
    const std::int32_t id = static_cast<std::int32_t> (descriptor.id);
    // Tested before the offline check, so a connection record is also accepted while no device is
    // connected.
    if (id == kIdConnectionRecord)
    {
        // The interface hands the record straight back to ReceiveParamValues.
        const bool reported = communication != nullptr && communication->ReportConnectionParam (value.GetInt64());
        return reported ? 0 : 1;
    }
    // The cache has entries for tree ids only, so a negative id that gets here fails with -1.
    if (offline)
        return SetParamValueCached (descriptor, value);
    if (communication == nullptr)
        return KZ::KZ_E_FAIL;
    if (id < 0 && ! IsModuleBuiltInId (descriptor.id))
        return communication->SetParamValue (descriptor, value);

    KZ::RCPtr<LParameterizedModule> owner;
    if (IsModuleBuiltInId (descriptor.id))
    {
        owner = GetBuiltInParamModule (descriptor.id);
    }
    else
    {
        owner = FindModule (descriptor.id);
        KZ_ASSERT (owner != nullptr);
    }
    // The owner's result is dropped and the caller gets the device's. By the time the value is
    // sent, the owner has already dealt with it.
    if (owner != nullptr)
        owner->SetParamValue (descriptor, value, false);

    // The device gets the value whether or not a module took it.
    return communication->SetParamValue (descriptor, value);
}

int LRootModule::ReceiveParamValues (const KZ::ParamValues& values)
{
    // No reference of its own: the root must never be let go on the delivery
    // thread (its interface would then be destroyed there, joining itself).
    // A release elsewhere waits in the destructor for this delivery to end.
    KZ::MutexLock lock (lockedState->lock);
    // One walk over the batch: its item count is the sender's.
    KZ::ParamValuesReader items (values);
    for (std::uint32_t i = 0; i < items.GetCount(); ++i)
    {
        ParamDescriptor descriptor;
        Variant value;
        if (items.Next (value, descriptor.id, descriptor.qualifier) < 0)
        {
            // An unreadable item does not end the batch. Id 0xFFFFFFFF is -1, which matches none
            // of the cases below, so the engine's callback gets it with an empty value.
            descriptor.id = 0xFFFFFFFFu;
            descriptor.qualifier.Clear();
            value.Clear();
        }

        const std::int32_t id = static_cast<std::int32_t> (descriptor.id);
        KZ::RCPtr<LParameterizedModule> owner;
        if (id >= 0)
        {
            owner = FindModule (descriptor.id);
            KZ_ASSERT (owner != nullptr);
        }
        else if (IsModuleBuiltInId (descriptor.id))
        {
            owner = GetBuiltInParamModule (descriptor.id);
        }
        else if (id == kIdDeviceConnected && value.GetBool())
        {
            // The modules hear of the connection first. No owner is set here, so the same item
            // then also goes to the engine's callback.
            OnDeviceConnected();
        }

        // The true marks the value as coming from the device, so that it is not sent back. Without
        // an owner the cache is bypassed and the item is reported even if it repeats an earlier
        // value.
        if (owner != nullptr)
            owner->SetParamValue (descriptor, value, true);
        else
            NotifyParamValueChanged (descriptor, value);
    }
    return 0;
}

int LRootModule::ReceiveParamRanges (const KZ::ParamRanges&)
{
    return KZ::KZ_E_FAIL;
}
