#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/HotKeyManager.h"

#include <cstdint>

namespace KZTest
{

// Installs itself as the application for its lifetime: a control factory of
// the test's choosing, optional global hot keys and clocks the test sets.
class FakeApplicationServices : public KZ::IApplicationServices
{
public:
    FakeApplicationServices() : mPrevious (Install (this)) {}
    ~FakeApplicationServices() override { Install (mPrevious); }

    FakeApplicationServices (const FakeApplicationServices&) = delete;
    FakeApplicationServices& operator= (const FakeApplicationServices&) = delete;

    KZ::RCPtr<KZ::LControlFactory> GetControlFactory() override { return factory; }
    KZ::RCPtr<KZ::LGlobalHotKeyManager> GetGlobalHotKeyManager() override { return globalHotKeys; }
    std::int32_t GetMilliseconds() override { return milliseconds; }
    double GetSeconds() override { return seconds; }

    KZ::RCPtr<KZ::LControlFactory> factory;
    KZ::RCPtr<KZ::LGlobalHotKeyManager> globalHotKeys;
    std::int32_t milliseconds = 0;
    double seconds = 0.0;

private:
    KZ::IApplicationServices* mPrevious;
};

} // namespace KZTest
