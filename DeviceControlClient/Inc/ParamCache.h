#pragma once

#include "ParamContainers.h"

#include "ObjectBase/RefCountedObject.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// The value store behind the root module: a fixed number of entries, entry i
// holding the value of the parameter with relative index i (the descriptor's
// id here is already relative). A parameter with qualified instances keeps
// the whole ParamValues list of its instances in its entry.
//
// No lock: only the root module calls it, under its own mutex.
class LParamCache : public virtual LRefCountedObject
{
public:
    explicit LParamCache (std::uint32_t count);
    ~LParamCache() override;

    LParamCache (const LParamCache&) = delete;
    LParamCache& operator= (const LParamCache&) = delete;

    // 0 changed; 1 the entry held an equal value already; -1 the id is not
    // below the count or the entry's list is malformed (entry unchanged).
    // With notify, a change calls OnValueChanged (its result is ignored).
    virtual int Set (const ParamDescriptor& descriptor, const Variant& value, bool notify);

    // Clears value first; -1 for an id not below the count; otherwise the
    // entry (0), or for a qualified descriptor the GetValue result on the
    // entry's list (1 when the instance is not there).
    virtual int Get (const ParamDescriptor& descriptor, Variant& value) const;

    // Called with true once every default is registered; nothing to do here.
    virtual void SetEnabled (bool enabled);

    // The change hook; KZ_E_NOTIMPL here.
    virtual int OnValueChanged (std::uint32_t index, const Variant& entry);

    std::uint32_t GetCount() const noexcept { return mCount; }

private:
    const std::uint32_t mCount;
    Variant* const mEntries;
};

} // namespace KZ
