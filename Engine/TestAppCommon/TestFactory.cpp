/*
 * The same thin layer for threaded tests, but it hands KZ_OK to Add, so registering an id twice is
 * no error.
 */
#include "TestAppCommon/TestFactory.h"

namespace KZ
{

RCPtr<LTestFactory> LTestFactory::Create()
{
    return RCPtr<LTestFactory> (new LTestFactory());
}

KZRESULT LTestFactory::Register (const StringT& testId, const Creator& creator)
{
    return Add (testId, creator, KZ_OK, __FILE__, __LINE__);
}

RCPtr<LThreadedTest> LTestFactory::CreateTest (const StringT& testId)
{
    return Make (testId, __FILE__, __LINE__);
}

} // namespace KZ
