/*
 * Gathers one result per offset from the root engine and reduces them with the test modules'
 * common rule.
 */
#include "TestResultParameters.h"

#include "RootModuleEngine.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

bool ReadTestResultFromParameters (const RCPtr<LParameterizedModule>& module,
                                   const IArray<unsigned long>& resultParamOffsets, ITestModule::TestResult& combined)
{
    if (dynamic_cast<ITestModule*> (module.Get()) == nullptr)
        return false;

    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return false;
    }

    Array<ITestModule::TestResult> results;
    for (std::uint32_t i = 0; i < resultParamOffsets.GetCount(); ++i)
    {
        ParamDescriptor descriptor;
        // With a first id of 100, offsets 0 and 3 read parameters 100 and 103.
        descriptor.id = static_cast<std::uint32_t> (module->GetFirstParamID())
                        + static_cast<std::uint32_t> (resultParamOffsets.GetAtConst (i));
        // A fresh value for each offset, so a failed read cannot repeat the result of the one
        // before.
        Variant value;
        const int read = engine->GetParamValue (descriptor, value);
        KZ_ASSERT (read >= 0);
        // The cast checks nothing; CombineTestResults deals with a number outside the enumeration.
        results.Add (static_cast<ITestModule::TestResult> (value.GetInt8()));
    }
    return ITestModule::CombineTestResults (results, combined);
}

} // namespace KZ
