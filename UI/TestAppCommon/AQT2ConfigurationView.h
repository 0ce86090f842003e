#pragma once

#include "AudioQuality/AudioQualityConfiguration.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/AQT2SubtestListView.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{
namespace AQT2
{

// A subtest's value in the parameter tree: a packed list of the measured
// value (double) and the subtest's result (int8).
Variant MakeSubtestValue (ITestModule::TestResult result, double value);
// False unless variant holds exactly two packed records.
bool ParseSubtestValue (const Variant& variant, double& value, ITestModule::TestResult& result);

//==============================================================================
// The page of one audio quality configuration, and that configuration's
// module of the parameter tree (F: its result; F + 1 qualified by the
// subtest index: the subtest values). Its state lives in the tree: the rows
// show what the tree reports, and the page's result is combined from the
// subtest values, written back as F and published when the tree reports F.
// Message thread only.
class LConfigurationView : public LTestModuleView, public IAudioQualityTestConfiguration2
{
public:
    LConfigurationView (const RCPtr<LControl>& parent, const StringT& name);
    ~LConfigurationView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;

    // The result F reads in the tree; Untested without an engine.
    TestResult GetTestResult() override;
    // Writes Untested for every subtest; publishes nothing itself.
    void ResetTestResult() override;

    // The module's place; copies the configuration from the provider and
    // fills the rows with its static texts.
    void Init (LParameterizedModule* parentModule, std::int32_t firstParamID, std::int32_t index) override;
    // The tree reports a value of this module: F is published, a subtest
    // value is shown in its row and the result combined again. 0.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;
    void OnDeviceConnected() override {}
    void OnTreeNotification() override {}

    const Configuration& GetConfigurationData() const { return mConfiguration; }
    const RCPtr<LSubtestListView>& GetSubtestPanel() const { return mSubtestPanel; }

    // The provider the page copies its configuration from; the process's
    // own unless one is set (tests).
    static void SetConfigurationProvider (const AQT2ConfigurationProvider* provider);
    static const AQT2ConfigurationProvider& GetConfigurationProvider();

private:
    ParamDescriptor SubtestDescriptor (std::uint32_t subtest) const;
    // Combines the subtest values of the tree and writes the result as F.
    void UpdateTestResult();

    Configuration mConfiguration;
    RCPtr<LSubtestListView> mSubtestPanel;
};

} // namespace AQT2
} // namespace KZ
