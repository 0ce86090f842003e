#pragma once

#include "ControlBase/ControlFactory.h"

namespace KZ
{

// Registers the application's skin classes with factory (after the
// framework's; a name registered already keeps its first class). Throws a
// Failed Result when a registration is refused.
void RegisterApplicationClasses (LControlFactory& factory);

} // namespace KZ
