/*
 * Keeps one GPIO line and a toggle button in step. Clicks arrive through OnNotification and the
 * handler table at OnToggleGroundLift, which inverts the button's state; Initialize and each new
 * showing start from the line's own value instead. Both paths end in SetGroundLift.
 */
#include "XLRGroundLiftTestView.h"

#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LXLRGroundLiftTestView::LXLRGroundLiftTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IXLRGroundLiftTest> (parent, name), mLine (kBank, kPin, true)
{
    mLine.SetDirection (1);
}

LXLRGroundLiftTestView::~LXLRGroundLiftTestView() { mGroundLiftHandler = nullptr; }

KZRESULT LXLRGroundLiftTestView::RemoveContainedReferences()
{
    mToggleButton = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LXLRGroundLiftTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    // The table must exist before the handler is added, and the button before ShowLine, which
    // would otherwise leave it unmarked.
    mGroundLiftHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mToggleButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "toggleXLRGroundLiftButton");
    KZ_ADD_VIEW_HANDLER (mGroundLiftHandler, &LXLRGroundLiftTestView::OnToggleGroundLift,
                         RCPtr<LNotificationDistributor> (mToggleButton), "NID_LEFT_CLICK");
    ShowLine();
    return result;
}

// Writes the value just read back to the line, so the level stays while the button catches up.
void LXLRGroundLiftTestView::ShowLine() { SetGroundLift (mLine.GetValue()); }

void LXLRGroundLiftTestView::SetGroundLift (bool on)
{
    mLine.SetValue (on);
    // The button is null before Initialize finds it and after RemoveContainedReferences; the line
    // is still written then.
    if (mToggleButton != nullptr)
        mToggleButton->SetChecked (on);
}

NotificationHandlerResultCode LXLRGroundLiftTestView::OnToggleGroundLift (const RCPtr<LNotificationDistributor>&,
                                                                          const ConstRCPtr<LNotification>&)
{
    // A button value of 1.0 passes the 0.5 threshold and switches the line off; 0.0 switches it
    // on.
    SetGroundLift (! (mToggleButton != nullptr && mToggleButton->GetValue() >= 0.5));
    // Nonzero, so DispatchAtLevel stops here and the base never gets the click.
    return 1;
}

void LXLRGroundLiftTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    // Only the change from hidden to showing counts; other condition changes while shown leave the
    // line alone.
    if ((param->newConditions & LConditionsParam::kShowing) != 0 && (param->oldConditions & LConditionsParam::kShowing) == 0)
        ShowLine();
}

NotificationHandlerResultCode LXLRGroundLiftTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                      const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mGroundLiftHandler, sender, notification);
}

KZRESULT LXLRGroundLiftTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                         const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mGroundLiftHandler, sender, name);
}

} // namespace KZ
