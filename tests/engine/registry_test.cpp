#include "TestAppCommon/TestFactory.h"

#include "CoreTestHelpers.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// A test factory with "TID_DUMMY" making dummy tests that return result.
RCPtr<LTestFactory> DummyFactory (int result = 0)
{
    RCPtr<LTestFactory> factory = LTestFactory::Create();
    EXPECT_EQ (KZ_OK, factory->Register ("TID_DUMMY", [result] {
        return RCPtr<LThreadedTest> (LDummyTest::Create (0, result).Get());
    }));
    return factory;
}

int ResultOfARun (const RCPtr<LThreadedTest>& test)
{
    RecordingCallbacks observer (test.Get());
    test->SetCallbacks (&observer);
    EXPECT_TRUE (test->Start());
    EXPECT_EQ (kWaitSignalled, observer.completed->Wait (kPatienceMs));
    EXPECT_TRUE (Eventually ([&] { return ! test->IsRunning(); }));
    test->SetCallbacks (nullptr);
    return test->GetResult();
}

} // namespace

TEST (TestFactory, MakesANewTestForEveryRequest)
{
    RCPtr<LTestFactory> factory = DummyFactory();
    RCPtr<LThreadedTest> first = factory->CreateTest ("TID_DUMMY");
    RCPtr<LThreadedTest> second = factory->CreateTest ("TID_DUMMY");
    ASSERT_FALSE (first.IsNull());
    ASSERT_FALSE (second.IsNull());
    EXPECT_NE (first.Get(), second.Get());
    EXPECT_EQ (LThreadedTest::NotRun, first->GetResult());
    EXPECT_EQ (LThreadedTest::NotRun, second->GetResult());
    // The registry keeps nothing it made.
    EXPECT_EQ (1, first->GetRefCount());
    EXPECT_NE (nullptr, dynamic_cast<LDummyTest*> (first.Get()));
}

TEST (TestFactory, UnknownIdsFindNothing)
{
    RCPtr<LTestFactory> factory = DummyFactory();
    for (const char* id : { "TID_NEVER", "tid_dummy", "TID_DUMMY ", "" })
    {
        SCOPED_TRACE (id);
        RCPtr<LThreadedTest> test;
        const std::string written = CapturedStderrOf ([&] { test = factory->CreateTest (id); });
        EXPECT_TRUE (test.IsNull());
        EXPECT_TRUE (IsAssertionFrom (written, "TestFactory.cpp")) << written;
    }
}

TEST (TestFactory, TheFirstCreatorOfAnIdStays)
{
    RCPtr<LTestFactory> factory = DummyFactory (-5);
    EXPECT_EQ (KZ_OK, factory->Register ("TID_DUMMY", [] {
        return RCPtr<LThreadedTest> (LDummyTest::Create (0, -1).Get());
    }));
    EXPECT_EQ (LThreadedTest::Inconclusive, ResultOfARun (factory->CreateTest ("TID_DUMMY")));
}

TEST (TestFactory, UnregisterRemovesOnlyWhatIsThere)
{
    RCPtr<LTestFactory> factory = DummyFactory();
    EXPECT_EQ (KZ_OK, factory->Unregister ("TID_RAM"));
    EXPECT_FALSE (factory->CreateTest ("TID_DUMMY").IsNull());
    EXPECT_EQ (KZ_OK, factory->Unregister ("TID_DUMMY"));
    CapturedStderrOf ([&] { EXPECT_TRUE (factory->CreateTest ("TID_DUMMY").IsNull()); });
    // The id can be registered anew.
    EXPECT_EQ (KZ_OK, factory->Register ("TID_DUMMY", [] {
        return RCPtr<LThreadedTest> (LDummyTest::Create (0, -1).Get());
    }));
    EXPECT_EQ (LThreadedTest::Failed, ResultOfARun (factory->CreateTest ("TID_DUMMY")));
}

TEST (TestFactory, AnEmptyCreatorIsRefused)
{
    RCPtr<LTestFactory> factory = LTestFactory::Create();
    const std::string written = CapturedStderrOf ([&] {
        EXPECT_EQ (KZ_E_INVALIDARG, factory->Register ("TID_DUMMY", LTestFactory::Creator()));
        EXPECT_TRUE (factory->CreateTest ("TID_DUMMY").IsNull());
    });
    EXPECT_TRUE (IsAssertionFrom (written, "TestFactory.cpp")) << written;
}
