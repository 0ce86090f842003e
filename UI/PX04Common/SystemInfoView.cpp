#include "PX04Common/SystemInfoView.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/ExternalCommand.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{
namespace PX04
{

LSystemInfoView::LSystemInfoView (const RCPtr<LControl>& parent, const StringT& name) : LTestModuleView (parent, name)
{
}

LSystemInfoView::~LSystemInfoView() { mSystemInfoHandler = nullptr; }

KZRESULT LSystemInfoView::RemoveContainedReferences()
{
    mInfoLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LSystemInfoView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mSystemInfoHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mInfoLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "systemInfoLabel");
    if (const RCPtr<LButton> refresh = FindChildAs<LButton> (*this, "refreshButton"))
        KZ_ADD_VIEW_HANDLER (mSystemInfoHandler, &LSystemInfoView::OnRefreshClicked,
                             RCPtr<LNotificationDistributor> (refresh), "NID_LEFT_CLICK");
    return result;
}

void LSystemInfoView::Refresh()
{
    ExternalCommand command ((StringT (kCommand)));
    command.Execute();
    if (mInfoLabel != nullptr)
        mInfoLabel->SetText (StringT (kCommand) + ":\n\n" + command.GetOutput());
}

NotificationHandlerResultCode LSystemInfoView::OnRefreshClicked (const RCPtr<LNotificationDistributor>&,
                                                                 const ConstRCPtr<LNotification>&)
{
    Refresh();
    return 1;
}

void LSystemInfoView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param != nullptr)
    {
        if (param->GainedFocus() || param->GainedContainsFocus())
        {
            gDebugTracer.LogLine (-1, "System Info Page activates");
            Refresh();
        }
        else if (param->LostFocus() || param->LostContainsFocus())
            gDebugTracer.LogLine (-1, "System Info Page deactivates");
    }
    LTestModuleView::OnConditionsChanged (param);
}

NotificationHandlerResultCode LSystemInfoView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mSystemInfoHandler, sender, notification);
}

KZRESULT LSystemInfoView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mSystemInfoHandler, sender, name);
}

} // namespace PX04
} // namespace KZ
