#pragma once

#include "TestAppCommon/CreatorRegistry.h"
#include "TestAppCommon/ThreadedTest.h"

namespace KZ
{

// The test registry: makes a new threaded test for a "TID_" id. The
// application owns one (TestRegistries.h).
class LTestFactory : public virtual LRefCountedObject
{
public:
    typedef CreatorRegistry<LThreadedTest>::Creator Creator;

    static RCPtr<LTestFactory> Create();

    // KZ_OK, also for an id registered already (its first creator stays);
    // KZ_E_INVALIDARG for an empty creator.
    KZRESULT Register (const StringT& testId, const Creator& creator);
    // KZ_OK, also for an id that is not registered.
    KZRESULT Unregister (const StringT& testId);

    // A new test; null, with an assertion, for an id that is not registered.
    RCPtr<LThreadedTest> CreateTest (const StringT& testId);

private:
    CreatorRegistry<LThreadedTest> mCreators;
};

} // namespace KZ
