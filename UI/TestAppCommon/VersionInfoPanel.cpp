#include "TestAppCommon/VersionInfoPanel.h"

#include "Application/ApplicationPlatform.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr std::uint32_t kShowing = 0x800;
} // namespace

LVersionInfoPanel::LVersionInfoPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LVersionInfoPanel::~LVersionInfoPanel() = default;

KZRESULT LVersionInfoPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    // A panel created visible reads at its first tick; a hidden one waits
    // until it appears.
    if (IsShowing())
        SetIdleRegistered (true);
    return result;
}

void LVersionInfoPanel::SetIdleRegistered (bool registered)
{
    if (registered == mIdleRegistered)
        return;
    mIdleRegistered = registered;
    if (registered)
        RegisterForIdle();
    else
        UnregisterForIdle();
}

void LVersionInfoPanel::ProcessIdle()
{
    if (! mIdleRegistered)
        return;
    const std::uint32_t now = GetApplicationPlatform().getMillisecondCounter();
    if (mRefreshed && static_cast<std::uint32_t> (now - mLastRefresh) <= kRefreshIntervalMs)
        return;
    mRefreshed = true;
    mLastRefresh = now;
    UpdateLabels();
}

void LVersionInfoPanel::UpdateLabels()
{
    const RCPtrArray<PX04::LIVersionInfoBinding> bindings = PX04::VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        const RCPtr<PX04::LIVersionInfoBinding>& binding = bindings.GetAtConst (i);
        const RCPtr<LTestStatusMultiLookLabel> label = FindChildAs<LTestStatusMultiLookLabel> (*this, binding->GetLabel());
        if (label == nullptr)
            continue;
        StringT value;
        const bool read = binding->GetVersion (value);
        ShowBindingValue (*label, value, read);
    }
}

void LVersionInfoPanel::ShowBindingValue (LTestStatusMultiLookLabel& label, const StringT& value, bool read)
{
    ShowLabelValue (label, value);
    label.SelectLook (label.GetLookForState (read ? ITestModule::Untested : ITestModule::Failed));
}

void LVersionInfoPanel::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const bool showing = (param->newConditions & kShowing) != 0;
    const bool wasShowing = (param->oldConditions & kShowing) != 0;
    if (showing != wasShowing)
        SetIdleRegistered (showing);
}

} // namespace KZ
