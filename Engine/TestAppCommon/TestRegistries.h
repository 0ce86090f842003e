#pragma once

#include "ObjectBase/NonCopyable.h"
#include "TestAppCommon/TestEngineFactory.h"
#include "TestAppCommon/TestFactory.h"

namespace KZ
{

//==============================================================================
// The application's two registries. The application makes one
// TestRegistries during its initialisation (the engine registry is created
// first, then the test registry), fills them, and keeps the object for its
// lifetime; while it lives, engines and sequence executers reach the
// registries through the functions below. Destroying it releases the test
// registry first and the engine registry second.
//
// One at a time: a second one while another lives is reported by an
// assertion and takes over until it goes; then there is none.
class TestRegistries : public NonCopyable
{
public:
    TestRegistries();
    ~TestRegistries();

    const RCPtr<LTestFactory>& GetTestFactory() const noexcept { return mTestFactory; }
    const RCPtr<LTestEngineFactory>& GetTestEngineFactory() const noexcept { return mEngineFactory; }

private:
    RCPtr<LTestEngineFactory> mEngineFactory;
    RCPtr<LTestFactory> mTestFactory;
};

// The registries of the living TestRegistries (new references); null when
// there is none.
RCPtr<LTestFactory> GetApplicationTestFactory();
RCPtr<LTestEngineFactory> GetApplicationTestEngineFactory();

} // namespace KZ
