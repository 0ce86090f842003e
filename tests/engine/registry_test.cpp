/*
 * Checks the two registries that map an id to a creator, one for tests and one for engines, and
 * the owner that makes both reachable for the application. A request looks up the id, calls its
 * creator and hands the caller a new object; an unknown id gives null and an assertion on stderr,
 * which the tests capture. On a duplicate id both keep the first creator, but the test registry
 * answers KZ_OK and the engine registry KZ_E_FAIL. The owner tests expect that no registries are
 * alive when they begin.
 */
#include "TestAppCommon/TestFactory.h"
#include "TestAppCommon/TestRegistries.h"

#include "CoreTestHelpers.h"
#include "EngineTestHelpers.h"

#include <memory>
#include <string>
#include <vector>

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
        // Rewraps the pointer as a reference to the base type. This works because the count lives
        // in the object: the new reference is taken before the temporary one goes.
        return RCPtr<LThreadedTest> (LDummyTest::Create (0, result).Get());
    }));
    return factory;
}

// Runs the test once, waits for its end and returns its result, which tells the callers which
// creator made the test.
int ResultOfARun (const RCPtr<LThreadedTest>& test)
{
    RecordingCallbacks observer (test.Get());
    test->SetCallbacks (&observer);
    EXPECT_TRUE (test->Start());
    EXPECT_EQ (kWaitSignalled, observer.completed->Wait (kPatienceMs));
    // The completed signal can come while the test still counts as running, so its end is awaited
    // before the callbacks are taken off and the result is read.
    EXPECT_TRUE (Eventually ([&] { return ! test->IsRunning(); }));
    // The test was given the address of a local observer, so it must let go of it before this
    // function returns.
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
    // Making a test does not start it.
    EXPECT_EQ (LThreadedTest::NotRun, first->GetResult());
    EXPECT_EQ (LThreadedTest::NotRun, second->GetResult());
    // The registry keeps nothing it made.
    EXPECT_EQ (1, first->GetRefCount());
    EXPECT_NE (nullptr, dynamic_cast<LDummyTest*> (first.Get()));
}

TEST (TestFactory, UnknownIdsFindNothing)
{
    RCPtr<LTestFactory> factory = DummyFactory();
    // Ids must match exactly: another case or a trailing space is already a different id.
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
    // The first creator's -5 reads as Inconclusive. Had the second one replaced it, its -1 would
    // give Failed, although both registrations answered KZ_OK.
    EXPECT_EQ (LThreadedTest::Inconclusive, ResultOfARun (factory->CreateTest ("TID_DUMMY")));
}

TEST (TestFactory, UnregisterRemovesOnlyWhatIsThere)
{
    RCPtr<LTestFactory> factory = DummyFactory();
    // Removing an id that is not registered succeeds and leaves the others alone.
    EXPECT_EQ (KZ_OK, factory->Unregister ("TID_RAM"));
    EXPECT_FALSE (factory->CreateTest ("TID_DUMMY").IsNull());
    EXPECT_EQ (KZ_OK, factory->Unregister ("TID_DUMMY"));
    CapturedStderrOf ([&] { EXPECT_TRUE (factory->CreateTest ("TID_DUMMY").IsNull()); });
    // The id can be registered anew.
    EXPECT_EQ (KZ_OK, factory->Register ("TID_DUMMY", [] {
        return RCPtr<LThreadedTest> (LDummyTest::Create (0, -1).Get());
    }));
    // The first creator's tests return 0, so Failed can come from the new creator alone.
    EXPECT_EQ (LThreadedTest::Failed, ResultOfARun (factory->CreateTest ("TID_DUMMY")));
}

TEST (TestFactory, AnEmptyCreatorIsRefused)
{
    RCPtr<LTestFactory> factory = LTestFactory::Create();
    const std::string written = CapturedStderrOf ([&] {
        // A default-made creator holds nothing to call. It is refused at registration, so the id
        // stays unknown and the request below finds nothing.
        EXPECT_EQ (KZ_E_INVALIDARG, factory->Register ("TID_DUMMY", LTestFactory::Creator()));
        EXPECT_TRUE (factory->CreateTest ("TID_DUMMY").IsNull());
    });
    EXPECT_TRUE (IsAssertionFrom (written, "TestFactory.cpp")) << written;
}

TEST (TestEngineFactory, MakesANewEngineNamedWithItsIdForEveryRequest)
{
    RCPtr<LTestEngineFactory> factory = LTestEngineFactory::Create();
    EXPECT_EQ (KZ_OK, factory->Register ("TID_RAM", [] { return CreateTestEngine ("TID_RAM"); }));
    RCPtr<LTestEngine> first = factory->CreateEngine ("TID_RAM");
    RCPtr<LTestEngine> second = factory->CreateEngine ("TID_RAM");
    ASSERT_FALSE (first.IsNull());
    ASSERT_FALSE (second.IsNull());
    EXPECT_NE (first.Get(), second.Get());
    EXPECT_STREQ ("TID_RAM", first->GetName().GetCString());
    EXPECT_STREQ ("TID_RAM", second->GetName().GetCString());
    EXPECT_EQ (1, first->GetRefCount());
    // The notification center is shared by the whole process; it is dropped here so that later
    // tests do not inherit it.
    LNotificationCenterManager::GetInstance() = nullptr;
}

TEST (TestEngineFactory, RegistrationAndLookupRules)
{
    RCPtr<LTestEngineFactory> factory = LTestEngineFactory::Create();
    // The engine is named differently from its id, so that its name shows which creator made it.
    EXPECT_EQ (KZ_OK, factory->Register ("TID_DUMMY", [] { return CreateTestEngine ("first"); }));
    // A second registration is refused and the first creator stays.
    EXPECT_EQ (KZ_E_FAIL, factory->Register ("TID_DUMMY", [] { return CreateTestEngine ("second"); }));
    EXPECT_STREQ ("first", factory->CreateEngine ("TID_DUMMY")->GetName().GetCString());

    for (const char* id : { "TID_NEVER", "tid_dummy" })
    {
        SCOPED_TRACE (id);
        RCPtr<LTestEngine> engine;
        const std::string written = CapturedStderrOf ([&] { engine = factory->CreateEngine (id); });
        EXPECT_TRUE (engine.IsNull());
        EXPECT_TRUE (IsAssertionFrom (written, "TestEngineFactory.cpp")) << written;
    }

    EXPECT_EQ (KZ_OK, factory->Unregister ("TID_RAM"));
    EXPECT_EQ (KZ_OK, factory->Unregister ("TID_DUMMY"));
    CapturedStderrOf ([&] { EXPECT_TRUE (factory->CreateEngine ("TID_DUMMY").IsNull()); });
    EXPECT_EQ (KZ_OK, factory->Register ("TID_DUMMY", [] { return CreateTestEngine ("again"); }));
    EXPECT_STREQ ("again", factory->CreateEngine ("TID_DUMMY")->GetName().GetCString());

    const std::string written = CapturedStderrOf (
        [&] { EXPECT_EQ (KZ_E_INVALIDARG, factory->Register ("TID_RAM", LTestEngineFactory::Creator())); });
    EXPECT_TRUE (IsAssertionFrom (written, "TestEngineFactory.cpp")) << written;
    LNotificationCenterManager::GetInstance() = nullptr;
}

TEST (TestRegistries, TheApplicationsRegistriesAreReachableWhileTheyLive)
{
    // Holds only if earlier tests in the same process have let their own registries go.
    EXPECT_TRUE (GetApplicationTestFactory().IsNull());
    EXPECT_TRUE (GetApplicationTestEngineFactory().IsNull());

    std::vector<std::string> released;
    // Notes when the creators of a registry go, that is when the registry goes.
    struct Witness
    {
        // Keeps a reference to the list, which must therefore outlive the registries; it is
        // declared outside their block.
        Witness (std::vector<std::string>& into, const char* what) : log (into), name (what) {}
        ~Witness() { log.push_back (name); }
        std::vector<std::string>& log;
        const char* name;
    };
    {
        TestRegistries registries;
        ASSERT_FALSE (registries.GetTestFactory().IsNull());
        ASSERT_FALSE (registries.GetTestEngineFactory().IsNull());
        EXPECT_EQ (registries.GetTestFactory().Get(), GetApplicationTestFactory().Get());
        EXPECT_EQ (registries.GetTestEngineFactory().Get(), GetApplicationTestEngineFactory().Get());

        // The creators hold copies of these pointers. At the end of the block the local pointers
        // go before registries, which was declared first, so the creators are the last holders and
        // each note marks the moment its registry goes.
        auto engineWitness = std::make_shared<Witness> (released, "engine registry");
        auto testWitness = std::make_shared<Witness> (released, "test registry");
        registries.GetTestEngineFactory()->Register ("TID_DUMMY", [engineWitness] { return RCPtr<LTestEngine>(); });
        registries.GetTestFactory()->Register ("TID_DUMMY", [testWitness] { return RCPtr<LThreadedTest>(); });
    }
    // The test registry goes before the engine registry.
    EXPECT_EQ ((std::vector<std::string> { "test registry", "engine registry" }), released);
    EXPECT_TRUE (GetApplicationTestFactory().IsNull());
    EXPECT_TRUE (GetApplicationTestEngineFactory().IsNull());
}

TEST (TestRegistries, ASecondOwnerIsReportedAndTakesOver)
{
    TestRegistries first;
    std::unique_ptr<TestRegistries> second;
    const std::string written = CapturedStderrOf ([&] { second.reset (new TestRegistries()); });
    EXPECT_TRUE (IsAssertionFrom (written, "TestRegistries.cpp")) << written;
    // The application functions now give the newer owner's registry, though the first owner is
    // still alive.
    EXPECT_EQ (second->GetTestFactory().Get(), GetApplicationTestFactory().Get());
    second.reset();
    // The first owner does not get its place back when the second one goes.
    EXPECT_TRUE (GetApplicationTestFactory().IsNull());
}
