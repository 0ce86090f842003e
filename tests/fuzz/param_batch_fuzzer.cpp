// Parameter batches from the device-control client library: the input is a
// batch's bytes. It goes through the bounds check the interface makes, the
// readers of its items and, when sound, into the parameter tree (an offline
// root module, as a delivery does). A value read from an item and set into
// an empty list reads back the same.

#include "ParamContainers.h"
#include "RootModule.h"

#include "FuzzSupport.h"

#include <cstdint>

using namespace KZ;

namespace
{

void IgnoreChanges (LRootModuleEngine*, const IArray<ParamValue>&) {}

LRootModule& Root()
{
    static const RCPtr<LRootModule> root = [] {
        RCPtr<LRootModule> made = LRootModule::Create (true);
        made->Initialize (&IgnoreChanges, nullptr, RCPtr<LParamCache> (new LParamCache (LRootModule::kTreeParamCount)),
                          RCPtr<LDeviceCommunicationInterface>(), 0);
        return made;
    }();
    return *root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    ParamValues batch;
    if (! Variant::IsPackedNestingWithinLimit (data, static_cast<std::uint32_t> (size)))
        return 0;
    batch.SetFromBytes (kVariantPackedList, data, static_cast<std::uint32_t> (size));
    const bool sound = IsSoundPackedValue (batch);

    const std::uint32_t count = batch.GetPackedCount();
    for (std::uint32_t i = 0; i < count && i < 256; ++i)
    {
        Variant value;
        Variant qualifier;
        std::uint32_t id = 0;
        if (GetAt (batch, i, value, id, qualifier) != 0)
            continue;
        ParamDescriptor descriptor;
        descriptor.id = id;
        descriptor.qualifier = qualifier;
        Variant found;
        GetValue (batch, descriptor, found);
        // A NaN qualifier matches no descriptor, itself included: nothing
        // set under it can be found again.
        if (value.IsEmpty() || qualifier != qualifier)
            continue;
        ParamValues single;
        KZ_FUZZ_CHECK (SetValue (single, descriptor, value) == 0);
        Variant back;
        KZ_FUZZ_CHECK (GetValue (single, descriptor, back) == 0);
        KZ_FUZZ_CHECK (back == value || (back.GetType() == value.GetType() && back.GetType() <= kVariantDouble && value != value));
    }
    if (sound)
        Root().ReceiveParamValues (batch);
    return 0;
}
