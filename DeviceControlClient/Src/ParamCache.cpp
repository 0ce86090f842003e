/*
 * Holds one Variant per parameter id in an array sized at construction. With an empty qualifier,
 * Set and Get work on the whole entry; otherwise they treat it as a ParamValues list and leave the
 * search to SetValue and GetValue. A change gives 0 and can be announced through OnValueChanged,
 * an equal value gives 1.
 */
#include "ParamCache.h"

namespace KZ
{

LParamCache::LParamCache (std::uint32_t count) : mCount (count), mEntries (new Variant[count])
{
}

LParamCache::~LParamCache()
{
    delete[] mEntries;
}

int LParamCache::Set (const ParamDescriptor& descriptor, const Variant& value, bool notify)
{
    if (descriptor.id >= mCount)
        return -1;

    Variant& entry = mEntries[descriptor.id];
    if (descriptor.qualifier.IsEmpty())
    {
        if (entry == value)
            return 1;
        entry = value;
        if (notify)
            OnValueChanged (descriptor.id, entry);
        return 0;
    }

    ParamValues instances (entry);
    const int result = SetValue (instances, descriptor, value);
    if (result == 1)
        return 1;
    if (result < 0)
        return -1;
    // Reached only when SetValue gave 0, so an equal or failed update keeps the entry.
    entry = instances;
    if (notify)
        OnValueChanged (descriptor.id, entry);
    return 0;
}

int LParamCache::Get (const ParamDescriptor& descriptor, Variant& value) const
{
    value.Clear();
    if (descriptor.id >= mCount)
        return -1;

    const Variant& entry = mEntries[descriptor.id];
    if (descriptor.qualifier.IsEmpty())
    {
        value = entry;
        return 0;
    }
    return GetValue (ParamValues (entry), descriptor, value);
}

void LParamCache::SetEnabled (bool)
{
}

int LParamCache::OnValueChanged (std::uint32_t, const Variant&)
{
    return KZ_E_NOTIMPL;
}

} // namespace KZ
