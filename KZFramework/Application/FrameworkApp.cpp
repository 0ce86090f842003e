#include "Application/FrameworkApp.h"

#include "Application/RootWindow.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"

#include <algorithm>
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

} // namespace KZ
