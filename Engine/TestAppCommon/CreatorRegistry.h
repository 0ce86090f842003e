#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Mutex.h"

#include <functional>
#include <map>

namespace KZ
{

// The shape of the test and engine registries: a map from test id to a
// creator of new objects. Ids compare case-sensitively, byte by byte; the
// first creator of an id stays. Creators run outside the lock, so a creator
// may use the registry itself. The registry keeps nothing it made.
template <class T>
class LCreatorRegistry : public virtual LRefCountedObject
{
public:
    typedef std::function<RCPtr<T>()> Creator;

    // KZ_OK, also for an id that is not registered.
    KZRESULT Unregister (const StringT& testId)
    {
        MutexLock lock (mLock);
        mCreators.erase (testId);
        return KZ_OK;
    }

protected:
    // KZ_OK when stored; duplicateResult when the id was registered already
    // (the new creator is discarded); KZ_E_INVALIDARG for an empty creator,
    // reported as an assertion of the caller's file and line.
    KZRESULT Add (const StringT& testId, const Creator& creator, KZRESULT duplicateResult, const char* file, int line)
    {
        if (! creator)
        {
            AssertionReport (false, file, line);
            return KZ_E_INVALIDARG;
        }
        MutexLock lock (mLock);
        return mCreators.emplace (testId, creator).second ? KZ_OK : duplicateResult;
    }

    // What the id's creator makes; null, reported as an assertion of the
    // caller's file and line, for an id that is not registered.
    RCPtr<T> Make (const StringT& testId, const char* file, int line)
    {
        Creator creator;
        {
            MutexLock lock (mLock);
            const auto found = mCreators.find (testId);
            if (found != mCreators.end())
                creator = found->second;
        }
        if (! creator)
        {
            AssertionReport (false, file, line);
            return nullptr;
        }
        return creator();
    }

private:
    Mutex mLock;
    std::map<StringT, Creator> mCreators;
};

} // namespace KZ
