/*
 * Shows version facts in the page's own labels and in the version panels among its direct
 * children, and keeps Pass hidden while they are being read. Appearing, or a reset while showing,
 * puts the reading text everywhere, restarts the reader and turns on idle ticks. Each tick takes
 * what the reader has and passes it to the labels and panels. Hiding cancels the reading and ends
 * the ticks.
 */
#include "TestAppCommon/VersionsTestView.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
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
    // Nothing read yet: no label shows its bare format.
    ShowReading();
    return 0;
}

void LVersionsTestView::UpdateLabels()
{
    // Has to come before ProcessFacts, or the reading text would cover facts that are already
    // there.
    ShowReading();
    if (! mReader->Restart())
        gDebugTracer.LogLine (1, "Versions: the facts cannot be read, the reader has stopped");
    // Those known at once show now, the others at idle ticks as they come.
    ProcessFacts (false);
    // A reset can arrive with the ticks already on; IdleRegistration ignores the repeat, so one
    // unregistration still balances it.
    mIdle.Set (*this, true);
}

// delivered goes straight to the reader's Take: false right after a restart, true from an idle
// tick.
void LVersionsTestView::ProcessFacts (bool delivered)
{
    std::vector<PX04::VersionFact> facts;
    if (mReader->Take (facts, delivered))
        Show (facts);
    // The operator judges what the page shows: Pass is not there while a
    // fact is still being read (the skin draws a disabled Pass as an
    // enabled one). Fail stays.
    if (const RCPtr<LManualVerificationTestPanel> panel
        = FindChildAs<LManualVerificationTestPanel> (*this, "manualVerificationTest"))
        if (const RCPtr<LButton>& pass = panel->GetPassButton())
        {
            // Worked out on every call, even when no fact came, so Pass returns at the first tick
            // that finds the pass over.
            const bool offered = ! mReader->IsPassUnderWay();
            if (pass->IsVisible() != offered)
                pass->SetVisible (offered);
        }
}

// Tells visibility, not whether the button is enabled; a missing panel or button counts as not
// offered.
bool LVersionsTestView::IsPassOffered()
{
    const RCPtr<LManualVerificationTestPanel> panel
        = FindChildAs<LManualVerificationTestPanel> (*this, "manualVerificationTest");
    return panel != nullptr && panel->GetPassButton() != nullptr && panel->GetPassButton()->IsVisible();
}

bool LVersionsTestView::IsReading() const
{
    return mReader->IsBusy();
}

void LVersionsTestView::ProcessIdle()
{
    // A tick that comes while this view's own registration is off is ignored, so a hidden page
    // takes no facts.
    if (! mIdle.IsSet())
        return;
    ProcessFacts (true);
}

// Looks at direct children only and skips those that are not version panels; a panel nested deeper
// is not visited.
template <class Visit>
void LVersionsTestView::ForEachPanel (Visit visit)
{
    ChildControlList& children = GetChildren();
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        if (LVersionInfoPanel* panel = dynamic_cast<LVersionInfoPanel*> (children.GetAt (i).Get()))
            visit (*panel);
}

void LVersionsTestView::ShowReading()
{
    const StringT reading = GetStringOr (*this, "VALUE_READING", "reading");
    const RCPtrArray<PX04::LIVersionInfoBinding> bindings = PX04::VersionInfoBindingFactory::GetInstance().GetBindings();
    // A binding without a label on this page is passed over quietly here, whereas Show asserts
    // when a fact has none.
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
        if (const RCPtr<LLabel> label = FindChildAs<LLabel> (*this, bindings.GetAtConst (i)->GetLabel()))
            SetLabelValue (*label, reading);
    ForEachPanel ([] (LVersionInfoPanel& panel) { panel.ShowReading(); });
}

void LVersionsTestView::Show (const std::vector<PX04::VersionFact>& facts)
{
    for (const PX04::VersionFact& fact : facts)
    {
        const RCPtr<LLabel> label = FindChildAs<LLabel> (*this, fact.label);
        if (label == nullptr)
        {
            KZ_ASSERT (false);
            // One missing label does not keep the remaining facts, or the panels below, from being
            // served.
            continue;
        }
        // A fact that cannot be read shows its failure text.
        SetLabelValue (*label, fact.value);
    }
    ForEachPanel ([&facts] (LVersionInfoPanel& panel) { panel.ShowFacts (facts); });
}

void LVersionsTestView::SetLabelValue (LLabel& label, const StringT& value) { ShowLabelValue (label, value); }

void LVersionsTestView::ResetTestResult()
{
    // A hidden page starts no reading here, since its next appearance does so anyway.
    if (IsShowing (false))
        UpdateLabels();
    const RCPtr<ITestModule> panel (dynamic_cast<ITestModule*> (GetManualVerificationTest().Get()));
    if (panel != nullptr)
        panel->ResetTestResult();
    else
        KZ_ASSERT (false);
    // The empty result goes out even when the panel was not found.
    NotifyTestResult (Variant());
}

void LVersionsTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    // Runs ahead of the null check, so the base class also receives a null param.
    LTestModuleView::OnConditionsChanged (param);
    if (param == nullptr)
        return;
    const bool showing = (param->newConditions & LConditionsParam::kShowing) != 0;
    const bool wasShowing = (param->oldConditions & LConditionsParam::kShowing) != 0;
    // Only the change from hidden to showing starts a reading; another condition changing while
    // the page stays visible leaves the pass alone.
    if (showing && ! wasShowing)
        UpdateLabels();
    // A page that goes ends its reading: a tool that hangs is not waited for.
    if (! showing && wasShowing)
        mReader->Cancel();
    // On appearing UpdateLabels has already registered, so this call takes effect when the page
    // hides.
    if (showing != wasShowing)
        mIdle.Set (*this, showing);
}

NotificationHandlerResultCode LVersionsTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                 const ConstRCPtr<LNotification>& notification)
{
    // The handler table is built in Initialize, once the base has succeeded; until then a null one
    // is passed on here.
    return DispatchAtLevel<LTestModuleView> (*this, mVersionsHandler, sender, notification);
}

KZRESULT LVersionsTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mVersionsHandler, sender, name);
}

} // namespace KZ
