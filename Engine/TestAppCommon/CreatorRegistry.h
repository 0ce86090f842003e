#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Mutex.h"

#include <functional>
#include <map>

namespace KZ
{

// A map from test id to a creator of new objects, shared by the test and
// the engine registries. Ids are compared case-sensitively, byte by byte;
// the first creator of an id stays. Creators run outside the lock, so a
// creator may use the registry itself.
template <class T>
class CreatorRegistry
{
public:
    typedef std::function<RCPtr<T>()> Creator;

    // True when stored; false when the id was registered already (the new
    // creator is discarded).
    bool Add (const StringT& testId, const Creator& creator)
    {
        MutexLock lock (mLock);
        return mCreators.emplace (testId, creator).second;
    }

    void Remove (const StringT& testId)
    {
        MutexLock lock (mLock);
        mCreators.erase (testId);
    }

    // False when the id is not registered (creator untouched).
    bool Find (const StringT& testId, Creator& creator) const
    {
        MutexLock lock (mLock);
        const auto found = mCreators.find (testId);
        if (found == mCreators.end())
            return false;
        creator = found->second;
        return true;
    }

private:
    mutable Mutex mLock;
    std::map<StringT, Creator> mCreators;
};

} // namespace KZ
