#pragma once

// The base of every module of the device parameter tree, on the engine side
// and on the user-interface side. The interfaces of the tree's kinds and
// their engine classes are produced from the tree table by
// DeviceControl/Generator (RootModuleInterface.h, EngineModules.h and one
// source per kind); this part is the same for all of them.
//
// Ids: a module owns FirstParamID .. FirstParamID + paramCount - 1; its
// children's ranges follow at fixed offsets. Ids -256 .. -129 are module
// built-in ids; every other negative id belongs to the device communication
// interface. Ids are unsigned 32-bit values, so negative ids compare above
// every tree id.
//
// Outside the framework namespace, like all of the generated code.

#include "ParamContainers.h"

#include "ObjectBase/RefCountedObject.h"

#include <cstdint>

using KZ::ParamDescriptor;
using KZ::Variant;

class LParameterizedModule : public virtual KZ::LRefCountedObject
{
public:
    static constexpr std::int32_t kFirstBuiltInId = -256;
    static constexpr std::int32_t kLastBuiltInId = -129;

    static bool IsModuleBuiltInId (std::uint32_t id) noexcept
    {
        const std::int32_t signedId = static_cast<std::int32_t> (id);
        return signedId >= kFirstBuiltInId && signedId <= kLastBuiltInId;
    }

    explicit LParameterizedModule (std::int32_t paramCount) noexcept;
    ~LParameterizedModule() override;

    LParameterizedModule (const LParameterizedModule&) = delete;
    LParameterizedModule& operator= (const LParameterizedModule&) = delete;

    // Stores the place of the module; groups initialise their children.
    virtual void Init (LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t instanceIndex);

    // The module that owns id; here the module itself.
    virtual KZ::RCPtr<LParameterizedModule> FindModule (std::uint32_t id);
    KZ::RCPtr<LParameterizedModule> FindModule (std::uint32_t id) const;

    // Climbs to the root. A kind without own parameters throws a Logic
    // Error for every id that is not a module built-in id. fromDevice: the
    // value came from the device and must not be sent back.
    virtual std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice);
    virtual Variant GetParamValue (const ParamDescriptor& descriptor);

    // Forward to the parent; the root keeps the values.
    virtual std::int32_t SetParamValueFromChild (const ParamDescriptor& descriptor, const Variant& value);
    virtual Variant GetParamValueForChild (const ParamDescriptor& descriptor);

    // The value a parameter holds before anything was received.
    virtual Variant GetDefaultParamValue (std::uint32_t id);

    // Walks of the tree: groups visit their children in order.
    virtual void OnDeviceConnected();
    virtual void OnTreeNotification();

    virtual std::uint32_t GetParamElementCount (std::uint32_t id);
    virtual std::int32_t SetParamElementValue (const ParamDescriptor& descriptor, std::uint32_t index,
                                               const Variant& value, bool fromDevice);
    virtual std::int32_t SetParamElementValueFromChild (const ParamDescriptor& descriptor, std::uint32_t index,
                                                        const Variant& value, bool fromDevice);

    virtual std::int32_t SetParamValueCached (const ParamDescriptor& descriptor, const Variant& value);
    virtual Variant GetParamValueCached (const ParamDescriptor& descriptor);

    LParameterizedModule* GetParent() const noexcept { return parent; }
    std::int32_t GetParamCount() const noexcept { return paramCount; }
    std::int32_t GetFirstParamID() const noexcept { return FirstParamID; }
    std::int32_t GetInstanceIndex() const noexcept { return instanceIndex; }

    // The first module above (or this one) without a parent.
    LParameterizedModule* GetTop() noexcept;
    // What a climb to the parent holds for its length: the parent, unless it
    // is the top. The top (the root) is never held: a hold taken on the
    // device's delivery thread could make that thread the one to let it go,
    // and the root's release waits for a delivery in progress instead.
    LParameterizedModule* GetClimbHold() noexcept { return parent != nullptr && parent->parent != nullptr ? parent : nullptr; }
    // One of the module's own ids.
    bool IsOwnId (std::uint32_t id) const noexcept
    {
        return static_cast<std::uint32_t> (id - static_cast<std::uint32_t> (FirstParamID))
               < static_cast<std::uint32_t> (paramCount);
    }

protected:
    LParameterizedModule* parent;
    const std::int32_t paramCount;
    std::int32_t FirstParamID;
    std::int32_t instanceIndex;
};

// Sends a module built-in id to the device communication interface of the
// tree's root, when the top of module's tree is the engine's root module
// with an interface: that interface's result; 1 when there is none.
std::int32_t SendBuiltInParamToDevice (LParameterizedModule& module, const ParamDescriptor& descriptor,
                                       const Variant& value);
