#include "TestAppCommon/VersionsTestView.h"

#include "ObjectBase/Assertion.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LVersionsTestView::LVersionsTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IVersionTest> (parent, name), mReader (new PX04::VersionFactsReader())
{
}

// The reader stops first: a pass under way is cut short.
LVersionsTestView::~LVersionsTestView()
{
    mReader.reset();
    mVersionsHandler = nullptr;
}

KZRESULT LVersionsTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mVersionsHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    return 0;
}

void LVersionsTestView::UpdateLabels()
{
    mWanted = true;
    // The pass starts at the next idle tick, and its facts show at one.
    mIdle.Set (*this, true);
}

bool LVersionsTestView::IsReading() const
{
    return mWanted || mReader->IsBusy();
}

void LVersionsTestView::ProcessIdle()
{
    if (! mIdle.IsSet())
        return;
    std::vector<PX04::VersionFact> facts;
    if (mReader->Take (facts))
        Show (facts);
    if (mWanted && mReader->Request())
        mWanted = false;
}

void LVersionsTestView::Show (const std::vector<PX04::VersionFact>& facts)
{
    for (const PX04::VersionFact& fact : facts)
    {
        const RCPtr<LLabel> label = FindChildAs<LLabel> (*this, fact.label);
        if (label == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        // A fact that cannot be read shows its failure text.
        SetLabelValue (*label, fact.value);
    }
    ChildControlList& children = GetChildren();
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        if (LVersionInfoPanel* panel = dynamic_cast<LVersionInfoPanel*> (children.GetAt (i).Get()))
            panel->ShowFacts (facts);
}

void LVersionsTestView::SetLabelValue (LLabel& label, const StringT& value) { ShowLabelValue (label, value); }

void LVersionsTestView::ResetTestResult()
{
    if (IsShowing (false))
        UpdateLabels();
    const RCPtr<ITestModule> panel (dynamic_cast<ITestModule*> (GetManualVerificationTest().Get()));
    if (panel != nullptr)
        panel->ResetTestResult();
    else
        KZ_ASSERT (false);
    NotifyTestResult (Variant());
}

void LVersionsTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LTestModuleView::OnConditionsChanged (param);
    if (param == nullptr)
        return;
    const bool showing = (param->newConditions & LConditionsParam::kShowing) != 0;
    const bool wasShowing = (param->oldConditions & LConditionsParam::kShowing) != 0;
    if (showing && ! wasShowing)
        UpdateLabels();
    if (showing != wasShowing)
        mIdle.Set (*this, showing);
}

NotificationHandlerResultCode LVersionsTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                 const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mVersionsHandler, sender, notification);
}

KZRESULT LVersionsTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mVersionsHandler, sender, name);
}

} // namespace KZ
