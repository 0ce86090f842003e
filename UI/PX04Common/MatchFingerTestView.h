#pragma once

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TestModule.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// Touch targets: every multi-look label below the view is a target, look 0
// untouched and look 1 touched. The test passes once every target has been
// clicked. The result is the view's one parameter of the device parameter
// tree, written through the main control and read back from the engine.
// Message thread only.
class LMatchFingerTestView : public LControl, public IMatchFingerTest, public ITestModule
{
public:
    typedef LNotificationHandler<LMatchFingerTestView> MatchFingerHandler;

    LMatchFingerTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LMatchFingerTestView() override;

    // Becoming shown starts the test afresh.
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // The result parameter as the engine holds it; 5 (reported) without one.
    TestResult GetTestResult() override;
    // Every target untouched, 0 written, the result published.
    void ResetTestResult() override;
    // A report of the result parameter: 2 shows every target touched; any
    // other value shows them untouched only when it follows a pass, since
    // every click's own write of 0 comes back as such a report.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;
    void OnDeviceConnected() override {}
    void OnTreeNotification() override {}

    // 0 while a target is untouched, else 2: written, and published when 2.
    virtual void EvaluateTargets();

    NotificationHandlerResultCode OnTargetClicked (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    const RCPtrArray<LMultiLookLabel>& GetTargets() const { return mTargets; }

private:
    void WriteResult (std::int8_t result);
    void SelectLookOnTargets (int look);

    RCPtr<MatchFingerHandler> mMatchFingerHandler;
    RCPtrArray<LMultiLookLabel> mTargets;
    // The targets show the pass: the next report other than 2 is a reset.
    bool mShowingPass = false;
};

} // namespace KZ
