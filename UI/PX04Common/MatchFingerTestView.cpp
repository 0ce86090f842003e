/*
 * Derives a pass from the looks of its targets, which are the record of what has been touched. A
 * click reaches OnTargetClicked, which changes the look and calls EvaluateTargets, and WriteResult
 * sends the outcome on under the view's first parameter id. Reports of that parameter arrive in
 * SetParamValue, which can change the looks as well; mShowingPass keeps such a report from wiping
 * out clicks made so far. Initialize has to collect the targets and register the click handler on
 * each before any of this works.
 */
#include "PX04Common/MatchFingerTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "DriverCommon/MainControl.h"
#include "ObjectBase/Assertion.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
// Differs from the 0 and 2 this view writes, so a caller can tell a missing engine from an
// untested or passed result.
constexpr int kNoEngineResult = 5;
} // namespace

LMatchFingerTestView::LMatchFingerTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LControl (parent, name)
{
}

LMatchFingerTestView::~LMatchFingerTestView()
{
    mTargets.RemoveAll();
    mMatchFingerHandler = nullptr;
}

KZRESULT LMatchFingerTestView::RemoveContainedReferences()
{
    mTargets.RemoveAll();
    return LControl::RemoveContainedReferences();
}

KZRESULT LMatchFingerTestView::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (result < 0)
        return result;
    // The table has to exist before the loop, which adds one click registration to it for each
    // target found.
    mMatchFingerHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    RCPtrArray<LControl> descendants;
    GetAllDescendants (descendants);
    for (std::uint32_t i = 0; i < descendants.GetCount(); ++i)
        if (RCPtr<LMultiLookLabel> target = RCPtr<LMultiLookLabel> (dynamic_cast<LMultiLookLabel*> (descendants.GetAt (i).Get())))
        {
            mTargets.Add (target);
            KZ_ADD_VIEW_HANDLER (mMatchFingerHandler, &LMatchFingerTestView::OnTargetClicked,
                                 RCPtr<LNotificationDistributor> (target), "NID_LEFT_CLICK");
        }
    return KZ_OK;
}

void LMatchFingerTestView::SelectLookOnTargets (int look)
{
    for (std::uint32_t i = 0; i < mTargets.GetCount(); ++i)
        mTargets.GetAt (i)->SelectLook (look);
}

NotificationHandlerResultCode LMatchFingerTestView::OnTargetClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                     const ConstRCPtr<LNotification>&)
{
    // The sender tells which target was clicked, as all share this handler. The look is set, not
    // toggled, so a second click on the same target leaves it touched.
    if (LMultiLookLabel* target = dynamic_cast<LMultiLookLabel*> (sender.Get()))
        target->SelectLook (1);
    EvaluateTargets();
    return 1;
}

void LMatchFingerTestView::WriteResult (std::int8_t result)
{
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        // Nowhere to keep the result: it stays as the engine holds it.
        KZ_ASSERT (false);
        return;
    }
    ParamDescriptor descriptor;
    // GetTestResult reads under this same id and SetParamValue filters by it. The three have to
    // agree, or a written result would not be found again.
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID());
    main->OnValueChangedInternal (descriptor, Variant (result), 2);
}

void LMatchFingerTestView::EvaluateTargets()
{
    // The first target still at look 0 settles the outcome: looks 1, 0, 1 stop the loop at the
    // second target and give Untested, while 1, 1, 1 leave Passed.
    std::int8_t result = Passed;
    for (std::uint32_t i = 0; i < mTargets.GetCount(); ++i)
        if (mTargets.GetAt (i)->GetActiveLookIndex() == 0)
        {
            result = Untested;
            break;
        }
    WriteResult (result);
    if (result == Passed)
    {
        // Set here as well as in SetParamValue, so a reset is recognised even if the pass itself
        // has not yet been reported back.
        mShowingPass = true;
        NotifyTestResult (Variant());
    }
}

void LMatchFingerTestView::ResetTestResult()
{
    SelectLookOnTargets (0);
    mShowingPass = false;
    // The looks and the flag are already back, so a report of this write finds nothing left to
    // undo.
    WriteResult (Untested);
    NotifyTestResult (Variant());
}

ITestModule::TestResult LMatchFingerTestView::GetTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return static_cast<TestResult> (kNoEngineResult);
    }
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID());
    Variant value;
    engine->GetParamValue (descriptor, value);
    // Read as the same 8-bit type that WriteResult stores.
    return static_cast<TestResult> (value.GetInt8());
}

std::int32_t LMatchFingerTestView::SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool)
{
    if (descriptor.id != static_cast<std::uint32_t> (GetFirstParamID()))
        return 0;
    // Example with three targets: the first click writes 0, and when that is reported mShowingPass
    // is still false, so the clicked target keeps look 1. After a pass the same 0 returns all
    // three to look 0.
    if (value.GetInt8() == Passed)
    {
        SelectLookOnTargets (1);
        mShowingPass = true;
    }
    else if (mShowingPass)
    {
        SelectLookOnTargets (0);
        mShowingPass = false;
    }
    return 0;
}

void LMatchFingerTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    // The reset also writes Untested, so a pass held from an earlier visit is overwritten when the
    // view is shown again.
    if ((param->newConditions & LConditionsParam::kShowing) != 0 && (param->oldConditions & LConditionsParam::kShowing) == 0)
        ResetTestResult();
}

NotificationHandlerResultCode LMatchFingerTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                    const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LControl> (*this, mMatchFingerHandler, sender, notification);
}

KZRESULT LMatchFingerTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const char* name)
{
    return UnregisterAtLevel<LControl> (*this, mMatchFingerHandler, sender, name);
}

} // namespace KZ
