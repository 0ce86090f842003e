/*
 * Looks up texts by id in an ordered map and copies them out; listing everything is a prefix
 * listing with an empty prefix, so one loop serves both.
 */
#include "ControlBase/StringTable.h"

#include <cstring>

namespace KZ
{

bool LStringTable::GetString (const StringT& id, StringT& textOut) const
{
    const auto found = strings.find (id);
    if (found == strings.end())
        return false;
    textOut = found->second;
    return true;
}

KZRESULT LStringTable::GetEntries (StringPairArray& entriesOut) const
{
    return GetEntriesWithPrefix (StringT(), entriesOut);
}

KZRESULT LStringTable::GetEntriesWithPrefix (const StringT& prefix, StringPairArray& entriesOut) const
{
    entriesOut.RemoveAll();
    const std::size_t prefixLength = static_cast<std::size_t> (prefix.GetLength());
    for (const auto& entry : strings)
    {
        // An empty prefix gives length 0, where strncmp returns 0, so each entry is added.
        if (std::strncmp (entry.first.GetCString(), prefix.GetCString(), prefixLength) == 0)
            entriesOut.Add (Pair<StringT, StringT> (entry.first, entry.second));
    }
    return KZ_OK;
}

} // namespace KZ
