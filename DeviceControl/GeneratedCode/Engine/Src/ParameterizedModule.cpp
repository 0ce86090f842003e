/*
 * Supplies the default behaviour of a tree module, which is mostly to pass a request one level up.
 * A set or get on a module goes to its parent's FromChild or ForChild method, and each parent
 * hands it on until a class overrides that method, as the engine's root does with its cache. A
 * climb that reaches a module without a parent and without such an override ends in an assertion
 * and a failure result or empty value.
 */
#include "ParameterizedModule.h"

#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"

LParameterizedModule::LParameterizedModule (std::int32_t count) noexcept
    : parent (nullptr), paramCount (count), FirstParamID (0), instanceIndex (0)
{
}

LParameterizedModule::~LParameterizedModule() = default;

// Must run before values are set or read: until then parent is null and the climbs fail. The
// parent is a plain pointer, so a child does not keep its parent alive.
void LParameterizedModule::Init (LParameterizedModule* parentModule, std::int32_t firstParamID,
                                 std::int32_t index)
{
    parent = parentModule;
    FirstParamID = firstParamID;
    instanceIndex = index;
}

KZ::RCPtr<LParameterizedModule> LParameterizedModule::FindModule (std::uint32_t)
{
    // The id is not checked, so a caller that needs certainty has to test IsOwnId itself.
    return KZ::RCPtr<LParameterizedModule> (this);
}

KZ::RCPtr<LParameterizedModule> LParameterizedModule::FindModule (std::uint32_t id) const
{
    // Casting const away selects the virtual overload, so a group's own search is still reached
    // from a const module.
    return const_cast<LParameterizedModule*> (this)->FindModule (id);
}

std::int32_t LParameterizedModule::SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool)
{
    // Built-in ids are exempt because they lie outside the range of any module, so owning no
    // parameters says nothing about them.
    if (paramCount == 0 && ! IsModuleBuiltInId (descriptor.id))
        KZ_THROW_LOGIC_ERROR (nullptr);
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    return parent->SetParamValueFromChild (descriptor, value);
}

Variant LParameterizedModule::GetParamValue (const ParamDescriptor& descriptor)
{
    if (paramCount == 0 && ! IsModuleBuiltInId (descriptor.id))
        KZ_THROW_LOGIC_ERROR (nullptr);
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return Variant();
    }
    return parent->GetParamValueForChild (descriptor);
}

std::int32_t LParameterizedModule::SetParamValueFromChild (const ParamDescriptor& descriptor, const Variant& value)
{
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    return parent->SetParamValueFromChild (descriptor, value);
}

Variant LParameterizedModule::GetParamValueForChild (const ParamDescriptor& descriptor)
{
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return Variant();
    }
    return parent->GetParamValueForChild (descriptor);
}

Variant LParameterizedModule::GetDefaultParamValue (std::uint32_t)
{
    // A kind that owns parameters has to override this, since the base has no value to offer.
    KZ_ASSERT (false);
    return Variant();
}

void LParameterizedModule::OnDeviceConnected()
{
}

void LParameterizedModule::OnTreeNotification()
{
}

std::uint32_t LParameterizedModule::GetParamElementCount (std::uint32_t)
{
    return 1;
}

std::int32_t LParameterizedModule::SetParamElementValue (const ParamDescriptor& descriptor, std::uint32_t index,
                                                         const Variant& value, bool fromDevice)
{
    // With the base count of 1, index 0 alone meets this condition; the count is virtual, so a
    // kind with more elements widens it.
    KZ_ASSERT (index < GetParamElementCount (descriptor.id));
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    return parent->SetParamElementValueFromChild (descriptor, index, value, fromDevice);
}

std::int32_t LParameterizedModule::SetParamElementValueFromChild (const ParamDescriptor& descriptor,
                                                                  std::uint32_t index, const Variant& value,
                                                                  bool fromDevice)
{
    // Nothing implements element sets: one that reaches the top ends here.
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    return parent->SetParamElementValueFromChild (descriptor, index, value, fromDevice);
}

std::int32_t LParameterizedModule::SetParamValueCached (const ParamDescriptor& descriptor, const Variant& value)
{
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return KZ::KZ_E_FAIL;
    }
    return parent->SetParamValueCached (descriptor, value);
}

Variant LParameterizedModule::GetParamValueCached (const ParamDescriptor& descriptor)
{
    if (parent == nullptr)
    {
        KZ_ASSERT (false);
        return Variant();
    }
    return parent->GetParamValueCached (descriptor);
}

LParameterizedModule* LParameterizedModule::GetTop() noexcept
{
    LParameterizedModule* top = this;
    // A module that was never placed by Init is its own top.
    while (top->parent != nullptr)
        top = top->parent;
    return top;
}
