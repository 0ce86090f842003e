#pragma once

#include "ObjectBase/RefCountedObject.h"

#include <cstdint>
#include <functional>

namespace KZ
{

class LMeasurementRenderer;
class LRootWindow;

// What the graphics code needs of the application: its list of root windows
// (the first one is the main window's) and the measurement renderer, which is
// the renderer of the first root window.
namespace FrameworkApp
{
void AddRootWindow (const RCPtr<LRootWindow>& rootWindow);
void RemoveRootWindow (const LRootWindow* rootWindow);
std::uint32_t GetRootWindowCount();
RCPtr<LRootWindow> GetRootWindow (std::uint32_t index);

// Empty, with an assertion, while there is no root window.
RCPtr<LMeasurementRenderer> GetMeasurementRenderer();
// Like GetMeasurementRenderer without the report: for callers that keep
// unknown values until a root window exists.
RCPtr<LMeasurementRenderer> FindMeasurementRenderer();

// The power key: logs "LApplication::OnPowerButtonPressed" and runs the
// handler the application installed (the system shutdown); 0 without one.
int OnPowerButtonPressed();
void SetPowerButtonHandler (std::function<int()> handler);
} // namespace FrameworkApp

} // namespace KZ
