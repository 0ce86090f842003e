#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/HotKeyManager.h"

#include <cstdint>
#include <string>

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
    // A distinct handle per cursor name (its text's first character's
    // address in a table of names), for tests that compare what is shown.
    KZ::CursorHandle LoadCursor (const KZ::StringT& name) override { return CursorFor (name.GetCString()); }
    static KZ::CursorHandle CursorFor (const char* name)
    {
        static const char* const names[] = { "UI_CURSOR_ARROW", "UI_CURSOR_DROP_MOVE", "UI_CURSOR_NO_DROP",
                                             "UI_CURSOR_HAND", "UI_CURSOR_WAIT",
                                             "UI_CURSOR_SIZE_NS", "UI_CURSOR_SIZE_WE" };
        for (const char* known : names)
            if (std::string (known) == name)
                return const_cast<char*> (known);
        return nullptr;
    }
    double GetSeconds() override { return seconds; }

    KZ::RCPtr<KZ::LControlFactory> factory;
    KZ::RCPtr<KZ::LGlobalHotKeyManager> globalHotKeys;
    std::int32_t milliseconds = 0;
    double seconds = 0.0;

private:
    KZ::IApplicationServices* mPrevious;
};

} // namespace KZTest
