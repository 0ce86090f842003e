/*
 * Holds a list of byte prefixes and tests messages against it in the order they were added,
 * stopping at the first match.
 */
#include "MidiAndAudio/Midi/MidiFilter.h"

#include <cstring>

namespace KZ
{

RCPtr<LMidiFilterByIncludePrefixList> LMidiFilterByIncludePrefixList::Create()
{
    return RCPtr<LMidiFilterByIncludePrefixList> (new LMidiFilterByIncludePrefixList());
}

RCPtr<LIMidiFilterByIncludePrefixList> LMidiFilterByIncludePrefixList::Clone() const
{
    RCPtr<LMidiFilterByIncludePrefixList> copy = Create();
    copy->mPrefixes = mPrefixes;
    return RCPtr<LIMidiFilterByIncludePrefixList> (copy);
}

KZRESULT LMidiFilterByIncludePrefixList::Clear()
{
    return mPrefixes.RemoveAll() >= 0 ? KZ_OK : KZ_E_FAIL;
}

void LMidiFilterByIncludePrefixList::SetPrefixes (const Array<MidiMessage>& prefixes)
{
    mPrefixes = prefixes;
}

void LMidiFilterByIncludePrefixList::AddPrefix (const IArray<signed char>& prefix)
{
    mPrefixes.Add (MidiMessage (prefix));
}

void LMidiFilterByIncludePrefixList::GetPrefixes (Array<MidiMessage>& prefixes) const
{
    prefixes = mPrefixes;
}

bool LMidiFilterByIncludePrefixList::Accept (const signed char* data, std::uint32_t size) const
{
    const std::uint32_t count = mPrefixes.GetCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const MidiMessage& prefix = mPrefixes.GetAtConst (i);
        const std::uint32_t n = prefix.GetCount();
        // A prefix longer than the message cannot match, and skipping it keeps memcmp inside data:
        // two prefix bytes are never compared with a one-byte message.
        if (n > size)
            continue;
        // An empty prefix matches every message, even an empty one, without calling memcmp.
        if (n == 0 || std::memcmp (prefix.GetDataConst(), data, n) == 0)
            return true;
    }
    // Reached when nothing matched: rejects if there were prefixes, accepts if the list is empty,
    // as after Clear.
    return count == 0;
}

} // namespace KZ
