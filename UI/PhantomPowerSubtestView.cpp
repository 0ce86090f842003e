/*
 * Drives the operator's steps on two pages that share one phantom power line, which neither page
 * writes directly. FocusChangeOf reduces a change of conditions to activates, deactivates or none,
 * and each page's OnConditionsChanged acts on the result. Switching goes through TestViewOf to the
 * parent LPhantomPowerTestView, which keeps the line and the time since it was switched off, so a
 * wait begun on one page is still known on the other. Initialize must succeed before a click can
 * be handled, as it creates the handler and finds the controls.
 */
#include "PhantomPowerSubtestView.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PhantomPowerTestView.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr std::uint32_t kFocusBits = LConditionsParam::kHasFocus | LConditionsParam::kContainsFocus;

enum class FocusChange
{
    none,
    activates,
    deactivates
};

// Picks the focus bits that are set on one side of the change and clear on the other. Gains are
// tested first, so going from kContainsFocus alone to kHasFocus alone gives activates although a
// bit was lost too. A null param, or a change in other conditions only, gives none.
FocusChange FocusChangeOf (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return FocusChange::none;
    if ((param->newConditions & ~param->oldConditions & kFocusBits) != 0)
        return FocusChange::activates;
    if ((param->oldConditions & ~param->newConditions & kFocusBits) != 0)
        return FocusChange::deactivates;
    return FocusChange::none;
}

// The test view that attached the page; reported when there is none.
LPhantomPowerTestView* TestViewOf (LParameterizedModule* parent)
{
    // A null parent and a parent of another class both end as null here, so callers test the
    // result and then do nothing.
    LPhantomPowerTestView* view = dynamic_cast<LPhantomPowerTestView*> (parent);
    KZ_ASSERT (view != nullptr);
    return view;
}

// file and line are the caller's, so the error points at the page whose panel is missing and not
// at this helper. A null test and one of another class fail alike, because dynamic_cast gives null
// for both.
RCPtr<LManualVerificationTestPanel> RequiredPanel (const RCPtr<IManualVerificationTest>& test, const char* file, int line)
{
    RCPtr<LManualVerificationTestPanel> panel (dynamic_cast<LManualVerificationTestPanel*> (test.Get()));
    if (panel == nullptr)
        ThrowNullPointerAt ("Cannot find child control manualVerificationTest", file, line);
    return panel;
}
} // namespace

//==============================================================================
LPhantomPowerOnSubtestView::LPhantomPowerOnSubtestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IPhantomPowerOnTest> (parent, name)
{
}

// Members are destroyed in reverse order of declaration, which would release the handler after the
// button and the panel; clearing it here lets go of it first.
LPhantomPowerOnSubtestView::~LPhantomPowerOnSubtestView() { mOnPageHandler = nullptr; }

KZRESULT LPhantomPowerOnSubtestView::RemoveContainedReferences()
{
    mEnableButton = nullptr;
    mPanel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LPhantomPowerOnSubtestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mOnPageHandler = RCPtr<OnPageHandler> (new (std::nothrow) OnPageHandler (this));
    if (mOnPageHandler == nullptr)
        KZ_THROW_NULL_POINTER ("Cannot create notification handler");
    mEnableButton = FindChildAs<LButton> (*this, "enablePhantomPowerButton");
    if (mEnableButton == nullptr)
        KZ_THROW_NULL_POINTER ("Cannot find child control enablePhantomPowerButton");
    // The click comes back through OnNotification, which hands mOnPageHandler on for dispatch, so
    // the handler has to exist by now.
    KZ_ADD_VIEW_HANDLER (mOnPageHandler, &LPhantomPowerOnSubtestView::OnEnablePhantomPowerClicked,
                         RCPtr<LNotificationDistributor> (mEnableButton), "NID_LEFT_CLICK");
    mPanel = RequiredPanel (GetManualVerificationTest(), __FILE__, __LINE__);
    mEnableButton->SetVisible (true);
    mPanel->SetVisible (false);
    return result;
}

void LPhantomPowerOnSubtestView::SetPhantomPower (bool on)
{
    if (LPhantomPowerTestView* view = TestViewOf (IPhantomPowerOnTest::GetParent()))
        view->SetPhantomPower (on);
}

void LPhantomPowerOnSubtestView::Rearm()
{
    // Power goes off even while the controls are null, as before Initialize or after
    // RemoveContainedReferences.
    SetPhantomPower (false);
    if (mEnableButton != nullptr)
        mEnableButton->SetVisible (true);
    if (mPanel != nullptr)
        mPanel->SetVisible (false);
}

NotificationHandlerResultCode LPhantomPowerOnSubtestView::OnEnablePhantomPowerClicked (
    const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    // The panel is made visible before it gets the focus, and the button is hidden last. Should
    // the page gain a focus bit on the way, OnConditionsChanged would run Rearm and undo the
    // click.
    SetPhantomPower (true);
    mPanel->SetVisible (true);
    mPanel->SetFocus (true);
    mEnableButton->SetVisible (false);
    return 1;
}

void LPhantomPowerOnSubtestView::ResetTestResult()
{
    LTestModuleView::ResetTestResult();
    Rearm();
}

void LPhantomPowerOnSubtestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LTestModuleView::OnConditionsChanged (param);
    switch (FocusChangeOf (param))
    {
        case FocusChange::activates:
            gDebugTracer.LogLine (-1, "LPhantomPowerOnSubtestView activates");
            Rearm();
            break;
        case FocusChange::deactivates:
            gDebugTracer.LogLine (-1, "LPhantomPowerOnSubtestView deactivates");
            // No dialog here: the parent's stopwatch keeps running, so an off page entered 3 s
            // later still finds about 27 of the 30 s to wait.
            SetPhantomPower (false);
            break;
        case FocusChange::none:
            break;
    }
}

NotificationHandlerResultCode LPhantomPowerOnSubtestView::OnNotification (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mOnPageHandler, sender, notification);
}

KZRESULT LPhantomPowerOnSubtestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                             const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mOnPageHandler, sender, name);
}

//==============================================================================
LPhantomPowerOffSubtestView::LPhantomPowerOffSubtestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IPhantomPowerOffTest> (parent, name)
{
}

LPhantomPowerOffSubtestView::~LPhantomPowerOffSubtestView() { mOffPageHandler = nullptr; }

KZRESULT LPhantomPowerOffSubtestView::RemoveContainedReferences()
{
    mPanel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LPhantomPowerOffSubtestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mOffPageHandler = RCPtr<OffPageHandler> (new (std::nothrow) OffPageHandler (this));
    if (mOffPageHandler == nullptr)
        KZ_THROW_NULL_POINTER ("Cannot create notification handler");
    mPanel = RequiredPanel (GetManualVerificationTest(), __FILE__, __LINE__);
    return result;
}

void LPhantomPowerOffSubtestView::SetPhantomPower (bool on)
{
    if (LPhantomPowerTestView* view = TestViewOf (IPhantomPowerOffTest::GetParent()))
        view->SetPhantomPower (on);
}

void LPhantomPowerOffSubtestView::ShowTimeoutDialogIfNeeded()
{
    if (LPhantomPowerTestView* view = TestViewOf (IPhantomPowerOffTest::GetParent()))
        view->ShowTimeoutDialogIfNeeded();
}

void LPhantomPowerOffSubtestView::ResetTestResult()
{
    // A reset while the line is already off does not restart the wait.
    SetPhantomPower (false);
    LTestModuleView::ResetTestResult();
}

void LPhantomPowerOffSubtestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LTestModuleView::OnConditionsChanged (param);
    switch (FocusChangeOf (param))
    {
        case FocusChange::activates:
            gDebugTracer.LogLine (-1, "LPhantomPowerOffSubtestView activates");
            // The switch-off comes first because it restarts the parent's stopwatch if the line
            // was still on; asked earlier, the dialog could go by an older switch-off and not
            // appear. With 1.5 s left it stays away, as that is not above the 2 s threshold.
            SetPhantomPower (false);
            ShowTimeoutDialogIfNeeded();
            break;
        case FocusChange::deactivates:
            gDebugTracer.LogLine (-1, "LPhantomPowerOffSubtestView deactivates");
            break;
        case FocusChange::none:
            break;
    }
}

NotificationHandlerResultCode LPhantomPowerOffSubtestView::OnNotification (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mOffPageHandler, sender, notification);
}

KZRESULT LPhantomPowerOffSubtestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                              const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mOffPageHandler, sender, name);
}

} // namespace KZ
