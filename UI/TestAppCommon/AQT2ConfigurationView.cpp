/*
 * Shows one configuration's subtests as rows while the parameter tree keeps their values and
 * results. Init copies the configuration and has to run first, because its subtest count drives
 * the loops in UpdateTestResult and ResetTestResult. A subtest value reported to SetParamValue is
 * drawn in its row, then UpdateTestResult reads all subtests back from the engine, combines them
 * and writes the outcome under the first parameter id. The report of that id ends in
 * NotifyTestResult.
 */
#include "TestAppCommon/AQT2ConfigurationView.h"

#include "DriverCommon/MainControl.h"
#include "ObjectBase/Assertion.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdio>
#include <vector>

namespace KZ
{
namespace AQT2
{

namespace
{
// Borrowed, not owned: a provider set here has to outlive its use. Null means the process's own
// provider.
const AQT2ConfigurationProvider* gProvider = nullptr;

StringT Format (const char* format, double value)
{
    char text[64];
    std::snprintf (text, sizeof text, format, value);
    return StringT (text);
}
} // namespace

Variant MakeSubtestValue (ITestModule::TestResult result, double value)
{
    // The value comes first and the result second, the order in which ParseSubtestValue reads them
    // back by index.
    const Variant records[] = { Variant (value), Variant (static_cast<std::int8_t> (result)) };
    Variant list;
    list.SetPackedList (records, 2);
    return list;
}

bool ParseSubtestValue (const Variant& variant, double& value, ITestModule::TestResult& result)
{
    if (variant.GetType() != kVariantPackedList || variant.GetPackedCount() != 2)
        return false;
    Variant measured;
    Variant state;
    if (variant.GetPackedItem (0, measured) < 0 || variant.GetPackedItem (1, state) < 0)
        return false;
    // Assigned only after both items were read, so on false the caller's initial values still
    // stand; UpdateTestResult and SetParamValue start theirs at 0.0 and Untested.
    value = measured.GetDouble();
    result = static_cast<ITestModule::TestResult> (state.GetInt8());
    return true;
}

void LConfigurationView::SetConfigurationProvider (const AQT2ConfigurationProvider* provider) { gProvider = provider; }

const AQT2ConfigurationProvider& LConfigurationView::GetConfigurationProvider()
{
    return gProvider != nullptr ? *gProvider : AQT2ConfigurationProvider::GetInstance();
}

LConfigurationView::LConfigurationView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

LConfigurationView::~LConfigurationView() { mSubtestPanel = nullptr; }

KZRESULT LConfigurationView::RemoveContainedReferences()
{
    // The panel is a child that holds this view as its parent, so the reference is let go here and
    // not only in the destructor.
    mSubtestPanel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LConfigurationView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mSubtestPanel = KZ_FIND_REQUIRED_CHILD (LSubtestListView, *this, "subtestPanel");
    return result;
}

void LConfigurationView::Init (LParameterizedModule* parentModule, std::int32_t firstParamID, std::int32_t index)
{
    IAudioQualityTestConfiguration2::Init (parentModule, firstParamID, index);
    // Reset first, so that a negative index leaves the defaults and nothing of an earlier
    // configuration.
    mConfiguration = Configuration();
    if (index >= 0)
        GetConfigurationProvider().GetConfiguration (static_cast<unsigned> (index), mConfiguration);
    // The configuration is kept even without a panel: results are combined from its subtests, not
    // from the rows.
    if (mSubtestPanel == nullptr)
        return;
    const unsigned count = static_cast<unsigned> (mConfiguration.subtests.size());
    mSubtestPanel->SetSubtestCount (count);
    for (unsigned i = 0; i < count; ++i)
    {
        const RCPtr<LSubtestView> row = mSubtestPanel->GetSubtestView (i);
        if (row == nullptr)
            continue;
        const SubtestDescription& description = mConfiguration.subtests[i];
        char id[16];
        // The id shown counts from 1 while the tree's subtest index counts from 0: index 0 is
        // shown as "01", index 11 as "12".
        std::snprintf (id, sizeof id, "%02u", i + 1u);
        row->SetId (StringT (id));
        row->SetName (description.name);
        row->SetMinValueToPass (Format ("%.3f", description.minimum));
        row->SetMaxValueToPass (Format ("%.3f", description.maximum));
        // A row that was there before this call may still show an older measurement.
        row->SetMeasuredValue (StringT(), 0);
    }
}

ParamDescriptor LConfigurationView::SubtestDescriptor (std::uint32_t subtest) const
{
    ParamDescriptor descriptor;
    // All subtests share one id and differ only in the qualifier: with a first id of 100, subtest
    // 2 is id 101 qualified by 2.
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID()) + 1u;
    descriptor.qualifier = Variant (subtest);
    return descriptor;
}

std::int32_t LConfigurationView::SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool)
{
    // Keeps this view alive until the method returns, even if a notification below drops the last
    // other reference.
    RCPtr<LControl> keep (this);
    const std::uint32_t first = static_cast<std::uint32_t> (GetFirstParamID());
    if (descriptor.id == first)
    {
        // Returns without combining: this is the value UpdateTestResult itself writes, and
        // combining again on its report would write it once more.
        NotifyTestResult (Variant());
        return 0;
    }
    if (descriptor.id == first + 1u)
    {
        double measured = 0.0;
        TestResult result = Untested;
        // The tree's start-up report of the whole parameter names no subtest.
        if (descriptor.qualifier.IsEmpty())
            ;
        else if (! ParseSubtestValue (value, measured, result))
            KZ_ASSERT (false);
        else if (const RCPtr<LSubtestView> row
                 = mSubtestPanel != nullptr ? mSubtestPanel->GetSubtestView (descriptor.qualifier.GetUInt32())
                                            : RCPtr<LSubtestView>())
        {
            StringT text;
            // The number is shown only with a verdict. An untested subtest gets an empty text, so
            // the 0.0 written by ResetTestResult does not appear as a measurement.
            if (result == Failed || result == Passed)
                text = Format ("%.3f", measured);
            else if (result == Testing)
                text = StringT ("TESTING");
            row->SetMeasuredValue (text, static_cast<int> (result));
        }
    }
    // Also reached when the subtest has no row, since the combination reads the tree and not what
    // is on screen.
    UpdateTestResult();
    return 0;
}

void LConfigurationView::UpdateTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    Array<TestResult> results;
    for (std::uint32_t i = 0; i < mConfiguration.subtests.size(); ++i)
    {
        Variant value;
        double measured = 0.0;
        TestResult result = Untested;
        // A subtest whose value is absent or has another form counts as Untested instead of being
        // left out, so the list holds one result for each subtest.
        if (engine->GetParamValue (SubtestDescriptor (i), value) < 0 || ! ParseSubtestValue (value, measured, result))
            result = Untested;
        results.Add (result);
    }
    TestResult combined = Untested;
    if (! CombineTestResults (results, combined))
        combined = Untested;
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
        return;
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID());
    // Only written here; publishing waits until the tree reports the id to SetParamValue. The
    // result is stored as int8, the type GetTestResult reads.
    main->OnValueChangedInternal (descriptor, Variant (static_cast<std::int8_t> (combined)), 2);
}

ITestModule::TestResult LConfigurationView::GetTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return Untested;
    }
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID());
    // Reads the result last written and combines nothing itself.
    Variant value;
    engine->GetParamValue (descriptor, value);
    return static_cast<TestResult> (value.GetInt8());
}

void LConfigurationView::ResetTestResult()
{
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // Rows and combined result are not touched here: both follow in SetParamValue as the tree
    // reports each written value.
    for (std::uint32_t i = 0; i < mConfiguration.subtests.size(); ++i)
        main->OnValueChangedInternal (SubtestDescriptor (i), MakeSubtestValue (Untested, 0.0), 2);
}

} // namespace AQT2
} // namespace KZ
