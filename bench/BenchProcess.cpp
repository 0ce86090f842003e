// Linked into every benchmark program: what the program writes is its table
// and nothing the framework's threads print at their own pace.

#include "Utilities/Threading/Threader.h"

namespace
{

// Before main, so before the program's first threader run: the progress
// lines of a process's first runs would otherwise come whenever those
// threads get to them, during a measurement or after it.
[[maybe_unused]] const bool kRunProgressOff = (KZ::SetRunProgressLogged (false), true);

} // namespace
