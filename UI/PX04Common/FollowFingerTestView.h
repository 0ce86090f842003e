#pragma once

#include "Controls/Label.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TestModuleView.h"
#include "Utilities/Storage/KZArray.h"

namespace KZ
{

//==============================================================================
// Multi-touch: a marker follows every finger on the screen. Once all the
// markers have been down together and every finger is lifted again, the
// operator is asked on "manualVerificationTest" whether they followed. The
// markers are the view's multi-look labels in pre-order; marker i belongs
// to pointer index i. The instructions are "instructionsLabel".
// Message thread only.
class LFollowFingerTestView : public LTestModuleView, public IFollowFingerTest
{
public:
    typedef LNotificationHandler<LFollowFingerTestView> FollowFingerHandler;

    static constexpr std::uint32_t kExpectedMarkers = 5;

    struct MouseSourceTrackEntry
    {
        RCPtr<LMultiLookLabel> label;
        bool pressed = false;
    };

    LFollowFingerTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LFollowFingerTestView() override;

    KZRESULT OnMouseMove (const RCPtr<LPointWithModifiersParam>& param) override;
    KZRESULT OnMouseDown (const RCPtr<LMouseButtonParam>& param) override;
    KZRESULT OnMouseUp (const RCPtr<LMouseButtonParam>& param) override;
    // Becoming shown starts the test afresh.
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    TestResult GetTestResult() override;
    // Markers hidden and idle, instructions back, panel hidden, verdict reset.
    void ResetTestResult() override;

    RCPtr<IManualVerificationTest> GetManualVerificationTest() override;
    // Writes nothing: republishes the current result; 0.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;

    std::uint32_t GetMarkerCount() const { return mEntries.GetCount(); }
    const MouseSourceTrackEntry& GetEntry (std::uint32_t index) const { return mEntries.GetAtConst (index); }
    std::uint32_t GetMostPressed() const { return mMostPressed; }
    const RCPtr<LLabel>& GetInstructionsLabel() const { return mInstructionsLabel; }

private:
    void MoveLabelToPoint (MouseSourceTrackEntry& entry, const PointT<std::int32_t>& point);
    std::uint32_t GetPressedCount() const;
    // The entry of a pointer index; null for an index without a marker.
    MouseSourceTrackEntry* EntryOf (std::int32_t pointerIndex);
    void SetInstructions (const char* id);
    void ShowPanel (bool show);

    RCPtr<FollowFingerHandler> mFollowFingerHandler;
    Array<MouseSourceTrackEntry> mEntries;
    RCPtr<LLabel> mInstructionsLabel;
    std::uint32_t mMostPressed = 0;
};

} // namespace KZ
