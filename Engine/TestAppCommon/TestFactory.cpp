#include "TestAppCommon/TestFactory.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

RCPtr<LTestFactory> LTestFactory::Create()
{
    return RCPtr<LTestFactory> (new LTestFactory());
}

KZRESULT LTestFactory::Register (const StringT& testId, const Creator& creator)
{
    if (! creator)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    mCreators.Add (testId, creator);
    return KZ_OK;
}

KZRESULT LTestFactory::Unregister (const StringT& testId)
{
    mCreators.Remove (testId);
    return KZ_OK;
}

RCPtr<LThreadedTest> LTestFactory::CreateTest (const StringT& testId)
{
    Creator creator;
    if (! mCreators.Find (testId, creator))
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return creator();
}

} // namespace KZ
