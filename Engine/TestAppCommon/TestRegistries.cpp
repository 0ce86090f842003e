/*
 * Publishes the living registries through one global pointer, which the constructor sets and the
 * destructor clears under a lock. The lookups take their counted reference while holding that
 * lock, so a registry they return can outlive the object.
 */
#include "TestAppCommon/TestRegistries.h"

#include "ObjectBase/Assertion.h"
#include "Utilities/Threading/Mutex.h"

namespace KZ
{

namespace
{

// Guards gCurrent; lives until exit.
Mutex& CurrentLock()
{
    static Mutex* const lock = new Mutex();
    return *lock;
}

TestRegistries* gCurrent = nullptr;

} // namespace

TestRegistries::TestRegistries()
    : mEngineFactory (LTestEngineFactory::Create()), mTestFactory (LTestFactory::Create())
{
    MutexLock lock (CurrentLock());
    KZ_ASSERT (gCurrent == nullptr);
    gCurrent = this;
}

TestRegistries::~TestRegistries()
{
    {
        MutexLock lock (CurrentLock());
        // When a later object has taken over, the end of the older one must leave its pointer
        // alone.
        if (gCurrent == this)
            gCurrent = nullptr;
    }
    mTestFactory = nullptr;
    mEngineFactory = nullptr;
}

RCPtr<LTestFactory> GetApplicationTestFactory()
{
    MutexLock lock (CurrentLock());
    return gCurrent != nullptr ? gCurrent->GetTestFactory() : RCPtr<LTestFactory>();
}

RCPtr<LTestEngineFactory> GetApplicationTestEngineFactory()
{
    MutexLock lock (CurrentLock());
    return gCurrent != nullptr ? gCurrent->GetTestEngineFactory() : RCPtr<LTestEngineFactory>();
}

} // namespace KZ
