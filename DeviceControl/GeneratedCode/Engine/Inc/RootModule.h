#pragma once

#include "EngineModules.h"

#include "DeviceCommunicationInterface.h"
#include "ParamCache.h"

#include "Utilities/Storage/KZArray.h"

namespace KZ
{
class LRootModuleEngine;
}

using KZ::ParamValue;

//==============================================================================
// The engine's top of the parameter tree. Keeps the values of the tree's
// parameters in the value cache, sends changed values to the device through
// the device communication interface, applies the batches the device sends
// back, and reports every value that changes through the engine's callback.
//
// While offline (no device connected) gets and sets touch the cache alone;
// batches from the interface are applied all the same.
//
// One recursive lock is held for the whole of every top-level operation:
// at most one thread is inside the engine's tree at a time. Lock order: the
// interface's delivery lock, this lock, the interface's own locks and the
// notification queue (through the callback, which must not block).
class LRootModule : public IRootModule, public KZ::DeviceCommunicationReceiver
{
public:
    // The parameters of the whole tree (the root owns none itself).
    static constexpr std::uint32_t kTreeParamCount = IRootModule::kSpan;

    typedef void (*ChangeCallback) (KZ::LRootModuleEngine* engine, const KZ::IArray<ParamValue>& values);

    // The root and the whole tree below it; offline from the start when the
    // client library could not be loaded.
    static KZ::RCPtr<LRootModule> Create (bool offline);
    ~LRootModule() override;

    using IRootModule::FindModule;
    using IRootModule::GetBuiltInParamModule;
    using IRootModule::GetDevice;

    std::int32_t SetParamValueFromChild (const ParamDescriptor& descriptor, const Variant& value) override;
    Variant GetParamValueForChild (const ParamDescriptor& descriptor) override;
    // The cache entry of a tree parameter: 0 also when nothing changes (equal
    // or empty value, the latter logged); -1 for an id outside the tree.
    std::int32_t SetParamValueCached (const ParamDescriptor& descriptor, const Variant& value) override;
    Variant GetParamValueCached (const ParamDescriptor& descriptor) override;

    void NotifyParamValueChanged (const ParamDescriptor& descriptor, const Variant& value) override;
    KZ::RCPtr<KZ::LDeviceCommunicationInterface> GetDeviceCommunicationInterface() override;
    std::int32_t SetRootParamValue (const ParamDescriptor& descriptor, const Variant& value) override;
    std::int32_t GetRootParamValue (const ParamDescriptor& descriptor, Variant& value) override;
    KZ::RCPtr<IDevice> GetDevice() override;

    virtual KZ::RCPtr<KZ::LParamCache> GetParamCache();
    // Each item to its owner (which publishes only a change) or, for ids of
    // the device interface and ids nobody owns, straight to the callback.
    int ReceiveParamValues (const KZ::ParamValues& values) override;
    int ReceiveParamRanges (const KZ::ParamRanges& ranges) override;
    virtual void PublishParamValues (const KZ::IArray<ParamValue>& values);
    virtual void CreateChildren();

    // Stores the callback, the cache and the interface, initialises and
    // checks the tree, fills the cache with the defaults and becomes the
    // interface's receiver. 0.
    int Initialize (ChangeCallback callback, KZ::LRootModuleEngine* engine, const KZ::RCPtr<KZ::LParamCache>& cache,
                    const KZ::RCPtr<KZ::LDeviceCommunicationInterface>& communication, std::int32_t firstParamID);
    void RegisterDefaultValues();
    // Reconnects to device; offline when that fails. On success the whole
    // range and the device text are requested. The interface's result.
    int Connect (const Variant& device);
    int DisableDelivery();

private:
    explicit LRootModule (bool offline);

    // The cache's descriptor for a tree parameter (relative id).
    ParamDescriptor ToCacheDescriptor (const ParamDescriptor& descriptor) const;

    struct LockedState;

    KZ::RCPtr<LDevice> deviceModule;
    ChangeCallback engineCallback;
    KZ::LRootModuleEngine* engine;
    KZ::RCPtr<KZ::LDeviceCommunicationInterface> communication;
    KZ::RCPtr<KZ::LParamCache> cache;
    LockedState* const lockedState;
};
