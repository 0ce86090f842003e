#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/KZArray.h"

#include <cstdint>

namespace KZ
{

class LIMidiFilterByIncludePrefixList;

//==============================================================================
// An include filter for captured MIDI messages: a message passes when it
// begins with one of the prefixes, or when there are none. Bytes only, no
// knowledge of MIDI.
class IMidiFilterByIncludePrefixList
{
public:
    virtual ~IMidiFilterByIncludePrefixList() = default;

    virtual RCPtr<LIMidiFilterByIncludePrefixList> Clone() const = 0;
    virtual KZRESULT Clear() = 0;
    virtual void SetPrefixes (const Array<MidiMessage>& prefixes) = 0;
    virtual void AddPrefix (const IArray<signed char>& prefix) = 0;
    virtual void GetPrefixes (Array<MidiMessage>& prefixes) const = 0;
    virtual bool Accept (const signed char* data, std::uint32_t size) const = 0;
};

class LIMidiFilterByIncludePrefixList : public virtual LRefCountedObject, public IMidiFilterByIncludePrefixList
{
};

// No lock: the capture delivery consults only private copies (Clone).
class LMidiFilterByIncludePrefixList : public LIMidiFilterByIncludePrefixList
{
public:
    static RCPtr<LMidiFilterByIncludePrefixList> Create();

    RCPtr<LIMidiFilterByIncludePrefixList> Clone() const override;
    KZRESULT Clear() override;
    void SetPrefixes (const Array<MidiMessage>& prefixes) override;
    void AddPrefix (const IArray<signed char>& prefix) override;
    void GetPrefixes (Array<MidiMessage>& prefixes) const override;
    bool Accept (const signed char* data, std::uint32_t size) const override;

private:
    Array<MidiMessage> mPrefixes;
};

} // namespace KZ
