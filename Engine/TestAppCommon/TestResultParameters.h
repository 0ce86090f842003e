#pragma once

#include "ParameterizedModule.h"

#include "TestAppCommon/TestModule.h"
#include "Utilities/Storage/KZArray.h"

namespace KZ
{

// For a view that is both a module of the parameter tree and a test module:
// reads the result parameters at module's FirstParamID + each offset through
// the application's root module engine (a value that cannot be read counts as
// what the engine left, Untested when untouched) and combines them. False,
// combined untouched, when module is not a test module, when there is no
// engine (with an assertion) or no offset.
bool ReadTestResultFromParameters (const RCPtr<LParameterizedModule>& module,
                                   const IArray<unsigned long>& resultParamOffsets, ITestModule::TestResult& combined);

} // namespace KZ
