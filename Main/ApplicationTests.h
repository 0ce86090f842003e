#pragma once

#include "TestAppCommon/TestEngineFactory.h"
#include "TestAppCommon/TestFactory.h"

#include <vector>

namespace KZ
{

// The application's test ids, in the order they are registered.
const std::vector<const char*>& GetApplicationTestIds();

// Registers every application test id: the generic engine for it with
// engines, and its test with tests (the dummy test, the board's system tests
// and the MIDI loop-back).
void RegisterApplicationTests (LTestEngineFactory& engines, LTestFactory& tests);

} // namespace KZ
