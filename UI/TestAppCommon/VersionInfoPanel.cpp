#include "TestAppCommon/VersionInfoPanel.h"

#include "Application/ApplicationPlatform.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr std::uint32_t kShowing = 0x800;
} // namespace

LVersionInfoPanel::LVersionInfoPanel (const RCPtr<LControl>& parent, const StringT& name)
    : LPanel (parent, name), mReader (new PX04::VersionFactsReader())
{
}

// Joins the reader: a pass under way ends first (the inquiry is bounded).
LVersionInfoPanel::~LVersionInfoPanel() = default;

KZRESULT LVersionInfoPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    // A panel created visible reads at its first tick; a hidden one waits
    // until it appears.
    if (IsShowing())
    {
        mWanted = true;
        SetIdleRegistered (true);
    }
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

bool LVersionInfoPanel::IsReading() const
{
    return mReader->IsBusy();
}

void LVersionInfoPanel::ProcessIdle()
{
    if (! mIdleRegistered)
        return;
    const std::uint32_t now = GetApplicationPlatform().getMillisecondCounter();
    std::vector<PX04::VersionFact> facts;
    if (mReader->Take (facts))
    {
        mEnded = true;
        mLastEnd = now;
        Show (facts);
    }
    if (! mWanted || mReader->IsBusy())
        return;
    if (mEnded && static_cast<std::uint32_t> (now - mLastEnd) <= kRefreshIntervalMs)
        return;
    if (mReader->Request())
        mWanted = false;
}

void LVersionInfoPanel::UpdateLabels()
{
    Show (PX04::VersionFactsReader::ReadAll());
}

void LVersionInfoPanel::Show (const std::vector<PX04::VersionFact>& facts)
{
    for (const PX04::VersionFact& fact : facts)
    {
        const RCPtr<LTestStatusMultiLookLabel> label = FindChildAs<LTestStatusMultiLookLabel> (*this, fact.label);
        if (label != nullptr)
            ShowBindingValue (*label, fact.value, fact.read);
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
    if (showing && ! wasShowing)
        mWanted = true;
    if (showing != wasShowing)
        SetIdleRegistered (showing);
}

} // namespace KZ
