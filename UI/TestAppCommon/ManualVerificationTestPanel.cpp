/*
 * Turns clicks on two buttons into a written verdict and publishes that a result may have changed.
 * Initialize builds the handler table and ties both buttons to OnButtonClicked, which writes
 * through SetVerdict and then notifies with an empty value. Listeners therefore learn the verdict
 * by calling GetTestResult, which asks the engine; the panel keeps no copy of its own. Writing and
 * reading share VerdictDescriptor, so both address the same parameter. The two free functions at
 * the end look the panel up by its name.
 */
#include "TestAppCommon/ManualVerificationTestPanel.h"

#include "DriverCommon/MainControl.h"
#include "ObjectBase/Assertion.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr const char* kLeftClick = "NID_LEFT_CLICK";
constexpr int kNoEngineResult = 5;
} // namespace

LManualVerificationTestPanel::LManualVerificationTestPanel (const RCPtr<LControl>& parent, const StringT& name)
    : LPanel (parent, name)
{
}

LManualVerificationTestPanel::~LManualVerificationTestPanel() { mPanelHandler = nullptr; }

KZRESULT LManualVerificationTestPanel::RemoveContainedReferences()
{
    // Both references are dropped before the base does its part, so GetPassButton and
    // GetFailButton return empty pointers from here on.
    mPassButton = nullptr;
    mFailButton = nullptr;
    return LPanel::RemoveContainedReferences();
}

KZRESULT LManualVerificationTestPanel::Initialize()
{
    // The control base's step only: the panel level's sibling keys are not wanted here.
    const KZRESULT result = LControl::Initialize();
    if (result < 0)
        return result;
    // The table has to exist before the two registrations below, which add their entries to it.
    mPanelHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mPassButton = FindChildAs<LButton> (*this, "passButton");
    // A missing button throws instead of returning a failure code, so a layout without it cannot
    // end up as a panel that ignores clicks.
    if (mPassButton == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find passButton");
    mFailButton = FindChildAs<LButton> (*this, "failButton");
    if (mFailButton == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find failButton");
    KZ_ADD_VIEW_HANDLER (mPanelHandler, &LManualVerificationTestPanel::OnButtonClicked,
                         RCPtr<LNotificationDistributor> (mPassButton), kLeftClick);
    KZ_ADD_VIEW_HANDLER (mPanelHandler, &LManualVerificationTestPanel::OnButtonClicked,
                         RCPtr<LNotificationDistributor> (mFailButton), kLeftClick);
    return KZ_OK;
}

NotificationHandlerResultCode LManualVerificationTestPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                            const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LPanel> (*this, mPanelHandler, sender, notification);
}

KZRESULT LManualVerificationTestPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const char* name)
{
    return UnregisterAtLevel<LPanel> (*this, mPanelHandler, sender, name);
}

ParamDescriptor LManualVerificationTestPanel::VerdictDescriptor() const
{
    ParamDescriptor descriptor;
    // The panel has one parameter, so the first parameter ID is the whole address.
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID());
    return descriptor;
}

ITestModule::TestResult LManualVerificationTestPanel::GetTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return static_cast<TestResult> (kNoEngineResult);
    }
    Variant value;
    engine->GetParamValue (VerdictDescriptor(), value);
    return static_cast<TestResult> (value.GetInt8());
}

void LManualVerificationTestPanel::ResetTestResult() { SetVerdict (Untested); }

std::int32_t LManualVerificationTestPanel::SetParamValue (const ParamDescriptor&, const Variant&, bool)
{
    // The delivered value is ignored and an empty one is published, since the engine holds the
    // result that counts.
    NotifyTestResult (Variant());
    return 0;
}

void LManualVerificationTestPanel::SetVerdict (std::int8_t verdict)
{
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const Variant value (verdict);
    main->OnValueChangedInternal (VerdictDescriptor(), value, 2);
}

NotificationHandlerResultCode LManualVerificationTestPanel::OnButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                             const ConstRCPtr<LNotification>&)
{
    // Both pointers are compared as LNotificationDistributor, the type the sender arrives in, so
    // the comparison is between like base pointers.
    if (sender.Get() == static_cast<LNotificationDistributor*> (mPassButton.Get()))
        SetVerdict (Passed);
    else if (sender.Get() == static_cast<LNotificationDistributor*> (mFailButton.Get()))
        SetVerdict (Failed);
    // This also runs when SetVerdict found no main control; listeners then read back the unchanged
    // verdict.
    NotifyTestResult (Variant());
    return 1;
}

RCPtr<LManualVerificationTestPanel> FindManualVerificationPanel (LControl& control, const StringT& name)
{
    const RCPtr<LControl> child = control.FindChild (name);
    if (child == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    // The cast gives null for a child of another class, which is then reported and returned as an
    // empty pointer, just like a missing child.
    RCPtr<LManualVerificationTestPanel> panel (dynamic_cast<LManualVerificationTestPanel*> (child.Get()));
    if (panel == nullptr)
        KZ_ASSERT (false);
    return panel;
}

RCPtr<IManualVerificationTest> FindManualVerificationTest (LControl& control, const StringT& name)
{
    const RCPtr<LManualVerificationTestPanel> panel = FindManualVerificationPanel (control, name);
    // An empty panel stays empty through this conversion, so callers need a single null check for
    // both failures.
    return RCPtr<IManualVerificationTest> (panel.Get());
}

} // namespace KZ
