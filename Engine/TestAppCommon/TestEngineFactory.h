#pragma once

#include "TestAppCommon/CreatorRegistry.h"
#include "TestAppCommon/TestEngine.h"

namespace KZ
{

// The engine registry: makes a new test engine for a "TID_" id. The
// application owns one (TestRegistries.h).
class LTestEngineFactory : public LCreatorRegistry<LTestEngine>
{
public:
    static RCPtr<LTestEngineFactory> Create();

    // KZ_OK; KZ_E_FAIL for an id registered already (its first creator
    // stays); KZ_E_INVALIDARG for an empty creator.
    KZRESULT Register (const StringT& testId, const Creator& creator);

    // A new engine; null, with an assertion, for an id that is not registered.
    RCPtr<LTestEngine> CreateEngine (const StringT& testId);
};

} // namespace KZ
