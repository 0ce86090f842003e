#include "TestAppCommon/VersionInfoPanel.h"

#include "Application/ApplicationPlatform.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LVersionInfoPanel::LVersionInfoPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name)
{
}

// Stops the reader: a pass under way is cut short.
LVersionInfoPanel::~LVersionInfoPanel() = default;

KZRESULT LVersionInfoPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    for (const LControl* above = GetParent().Get(); above != nullptr && ! mFed; above = above->GetParent().Get())
        mFed = dynamic_cast<const IVersionFactsFeed*> (above) != nullptr;
    // Nothing read yet: no label shows its bare format.
    ShowReading();
    if (mFed)
        return result;
    mReader.reset (new PX04::VersionFactsReader());
    // A panel created visible reads at its first tick; a hidden one waits
    // until it appears.
    if (IsShowing())
    {
        mWanted = true;
        mIdle.Set (*this, true);
    }
    return result;
}

bool LVersionInfoPanel::IsReading() const
{
    return mReader != nullptr && mReader->IsBusy();
}

void LVersionInfoPanel::ProcessIdle()
{
    if (! mIdle.IsSet() || mReader == nullptr)
        return;
    const std::uint32_t now = GetApplicationPlatform().getMillisecondCounter();
    std::vector<PX04::VersionFact> facts;
    if (mReader->Take (facts))
        ShowFacts (facts);
    if (mPassUnderWay && ! mReader->IsBusy())
    {
        mPassUnderWay = false;
        mEnded = true;
        mLastEnd = now;
    }
    if (! mWanted || mPassUnderWay)
        return;
    if (mEnded && static_cast<std::uint32_t> (now - mLastEnd) <= kRefreshIntervalMs)
        return;
    // A job of a superseded pass still under way (a hung tool) holds this
    // pass up on the worker, never here.
    if (mReader->Restart())
    {
        mWanted = false;
        mPassUnderWay = true;
    }
}

void LVersionInfoPanel::UpdateLabels()
{
    mWanted = true;
}

void LVersionInfoPanel::ShowReading()
{
    const StringT reading = GetStringOr (*this, "VALUE_READING", "reading");
    const RCPtrArray<PX04::LIVersionInfoBinding> bindings = PX04::VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        const RCPtr<LTestStatusMultiLookLabel> label
            = FindChildAs<LTestStatusMultiLookLabel> (*this, bindings.GetAtConst (i)->GetLabel());
        if (label == nullptr)
            continue;
        ShowLabelValue (*label, reading);
        // A skin may give its labels no look for a test under way.
        const int look = label->GetLookForState (ITestModule::Testing);
        if (label->HasLook (look))
            label->SelectLook (look);
    }
}

void LVersionInfoPanel::ShowFacts (const std::vector<PX04::VersionFact>& facts)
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
    if (mFed)
        return;
    const bool showing = (param->newConditions & LConditionsParam::kShowing) != 0;
    const bool wasShowing = (param->oldConditions & LConditionsParam::kShowing) != 0;
    if (showing && ! wasShowing)
    {
        // What an earlier showing read is no longer shown as current.
        ShowReading();
        if (mReader != nullptr)
            mReader->Supersede();
        mWanted = true;
    }
    if (showing != wasShowing)
        mIdle.Set (*this, showing);
}

} // namespace KZ
