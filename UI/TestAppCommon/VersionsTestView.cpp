#include "TestAppCommon/VersionsTestView.h"

#include "ObjectBase/Assertion.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr std::uint32_t kShowing = 0x800;
} // namespace

LVersionsTestView::LVersionsTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IVersionTest> (parent, name)
{
}

LVersionsTestView::~LVersionsTestView() { mVersionsHandler = nullptr; }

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
    const RCPtrArray<PX04::LIVersionInfoBinding> bindings = PX04::VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        const RCPtr<PX04::LIVersionInfoBinding>& binding = bindings.GetAtConst (i);
        const RCPtr<LLabel> label = FindChildAs<LLabel> (*this, binding->GetLabel());
        if (label == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        // A fact that cannot be read shows its failure text.
        StringT value;
        binding->GetVersion (value);
        SetLabelValue (*label, value);
    }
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
    if (param != nullptr && (param->newConditions & kShowing) != 0 && (param->oldConditions & kShowing) == 0)
        UpdateLabels();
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
