#pragma once

#include "TestAppCommon/CreatorRegistry.h"
#include "TestAppCommon/ThreadedTest.h"

namespace KZ
{

// The test registry: makes a new threaded test for a "TID_" id. The
// application owns one (TestRegistries.h).
class LTestFactory : public LCreatorRegistry<LThreadedTest>
{
public:
    static RCPtr<LTestFactory> Create();

    // KZ_OK, also for an id registered already (its first creator stays);
    // KZ_E_INVALIDARG for an empty creator.
    KZRESULT Register (const StringT& testId, const Creator& creator);

    // A new test; null, with an assertion, for an id that is not registered.
    RCPtr<LThreadedTest> CreateTest (const StringT& testId);
};

} // namespace KZ
