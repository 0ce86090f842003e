/*
 * Binds the shared creator registry to test engines, passing KZ_E_FAIL to Add as the answer for an
 * id that is already registered.
 */
#include "TestAppCommon/TestEngineFactory.h"

namespace KZ
{

RCPtr<LTestEngineFactory> LTestEngineFactory::Create()
{
    return RCPtr<LTestEngineFactory> (new LTestEngineFactory());
}

KZRESULT LTestEngineFactory::Register (const StringT& testId, const Creator& creator)
{
    return Add (testId, creator, KZ_E_FAIL, __FILE__, __LINE__);
}

RCPtr<LTestEngine> LTestEngineFactory::CreateEngine (const StringT& testId)
{
    return Make (testId, __FILE__, __LINE__);
}

} // namespace KZ
