#include "Application/FrameworkApp.h"

#include "ControlBase/ControlFactory.h"
#include "ControlBase/HotKeyManager.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Font.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace KZ
{

namespace
{
std::vector<RCPtr<LRootWindow>>& RootWindows()
{
    static std::vector<RCPtr<LRootWindow>> list;
    return list;
}
} // namespace

namespace FrameworkApp
{
void AddRootWindow (const RCPtr<LRootWindow>& rootWindow)
{
    if (rootWindow != nullptr)
        RootWindows().push_back (rootWindow);
}

void RemoveRootWindow (const LRootWindow* rootWindow)
{
    auto& list = RootWindows();
    list.erase (std::remove_if (list.begin(), list.end(), [rootWindow] (const RCPtr<LRootWindow>& w) { return w.Get() == rootWindow; }),
                list.end());
}

std::uint32_t GetRootWindowCount() { return static_cast<std::uint32_t> (RootWindows().size()); }

RCPtr<LRootWindow> GetRootWindow (std::uint32_t index)
{
    auto& list = RootWindows();
    return index < list.size() ? list[index] : RCPtr<LRootWindow>();
}

RCPtr<LMeasurementRenderer> FindMeasurementRenderer()
{
    auto& list = RootWindows();
    if (list.empty())
        return nullptr;
    return RCPtr<LMeasurementRenderer> (list.front()->GetRenderer());
}

RCPtr<LMeasurementRenderer> GetMeasurementRenderer()
{
    RCPtr<LMeasurementRenderer> renderer = FindMeasurementRenderer();
    KZ_ASSERT (renderer != nullptr);
    return renderer;
}

namespace
{
std::function<int()>& PowerButtonHandler()
{
    static std::function<int()> handler;
    return handler;
}
} // namespace

int OnPowerButtonPressed()
{
    gDebugTracer.LogLine (-1, "LApplication::OnPowerButtonPressed");
    return PowerButtonHandler() ? PowerButtonHandler()() : 0;
}

void SetPowerButtonHandler (std::function<int()> handler) { PowerButtonHandler() = std::move (handler); }
} // namespace FrameworkApp

//==============================================================================
RCPtr<LControlFactory> IApplicationServices::GetControlFactory() { return nullptr; }

RCPtr<LNotificationCenter> IApplicationServices::GetApplicationNotificationCenter()
{
    return KZ::GetApplicationNotificationCenter();
}

RCPtr<LGlobalHotKeyManager> IApplicationServices::GetGlobalHotKeyManager() { return nullptr; }

std::uint32_t IApplicationServices::GetRootWindowCount() { return FrameworkApp::GetRootWindowCount(); }

RCPtr<LRootWindow> IApplicationServices::GetRootWindow (std::uint32_t index)
{
    return FrameworkApp::GetRootWindow (index);
}

RCPtr<LRootWindow> IApplicationServices::GetTopRootWindow()
{
    for (std::uint32_t i = GetRootWindowCount(); i-- > 0;)
    {
        RCPtr<LRootWindow> window = GetRootWindow (i);
        if (window != nullptr && window->GetServices() != nullptr && window->GetServices()->IsActiveWindow())
            return window;
    }
    return nullptr;
}

RectT<double> IApplicationServices::GetDesktopArea()
{
    RCPtr<LRootWindow> window = GetRootWindow (0);
    if (window == nullptr)
        return RectT<double>();
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    window->GetBounds (x, y, width, height);
    return RectT<double> (x, y, width, height);
}

RCPtr<LMeasurementRenderer> IApplicationServices::GetMeasurementRenderer()
{
    return FrameworkApp::GetMeasurementRenderer();
}

std::int32_t IApplicationServices::GetMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::int32_t> (std::chrono::duration_cast<std::chrono::milliseconds> (now).count());
}

double IApplicationServices::GetSeconds()
{
    const std::int32_t now = GetMilliseconds();
    if (mSecondsStarted)
        mSeconds += static_cast<double> (static_cast<std::uint32_t> (now - mLastSecondsTick)) / 1000.0;
    mSecondsStarted = true;
    mLastSecondsTick = now;
    return mSeconds;
}

KZRESULT IApplicationServices::IsKeyDown (int, bool& down)
{
    down = false;
    return KZ_OK;
}

CursorHandle IApplicationServices::LoadCursor (const StringT&) { return nullptr; }

PointT<long> IApplicationServices::GetScreenMousePosition()
{
    // The active window knows where its pointer is; the others follow it.
    RCPtr<LRootWindow> top = GetTopRootWindow();
    if (top != nullptr && top->GetServices() != nullptr)
        return top->GetServices()->ClientToScreen (top->GetServices()->GetCursorPos());
    return PointT<long>();
}

std::uint32_t IApplicationServices::GetMouseButtons()
{
    RCPtr<LRootWindow> top = GetTopRootWindow();
    if (top != nullptr && top->GetServices() != nullptr)
        return top->GetServices()->GetMouseButtons();
    return 0;
}

int IApplicationServices::OnPowerButtonPressed() { return FrameworkApp::OnPowerButtonPressed(); }

namespace
{
IApplicationServices*& InstalledServices()
{
    static IApplicationServices* installed = nullptr;
    return installed;
}
} // namespace

IApplicationServices& IApplicationServices::Get()
{
    static IApplicationServices fallback;
    IApplicationServices* installed = InstalledServices();
    return installed != nullptr ? *installed : fallback;
}

IApplicationServices* IApplicationServices::Install (IApplicationServices* services)
{
    IApplicationServices* previous = InstalledServices();
    InstalledServices() = services;
    return previous;
}

RCPtr<LFont> IApplicationServices::GetDefaultFont()
{
    StringT face ("DejaVu Sans");
    float size = 15.0f;
    std::int32_t style = LFont::kPlain;
    if (RCPtr<LControlFactory> factory = GetControlFactory())
        factory->GetSkinFont (face, size, style);
    return LFont::FindOrCreate (face, style, size);
}

} // namespace KZ
