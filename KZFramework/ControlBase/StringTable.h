#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/Pair.h"
#include "Utilities/Storage/StringT.h"

#include <map>

namespace KZ
{

typedef std::map<StringT, StringT> StringMap;
typedef Array<Pair<StringT, StringT>> StringPairArray;

// Texts by id: a copy of one loaded string table, or a control descriptor's
// create parameters. Ids compare byte-wise, case-sensitively.
class LStringTable : public virtual LRefCountedObject
{
public:
    LStringTable() = default;
    explicit LStringTable (const StringMap& entries) : strings (entries) {}
    ~LStringTable() override = default;

    bool HasString (const StringT& id) const { return strings.find (id) != strings.end(); }

    // false and textOut unchanged when the id is absent.
    bool GetString (const StringT& id, StringT& textOut) const;

    // Adds the id or replaces its text.
    void SetString (const StringT& id, const StringT& text) { strings[id] = text; }

    // Empties entriesOut, then adds every (id, text) in ascending id order; 0.
    KZRESULT GetEntries (StringPairArray& entriesOut) const;
    // The same, only ids that begin with prefix (an empty prefix takes all); 0.
    KZRESULT GetEntriesWithPrefix (const StringT& prefix, StringPairArray& entriesOut) const;

    StringMap strings;
};

} // namespace KZ
