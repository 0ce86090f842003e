#pragma once

#include "PX04Common/Platform/BoardIO.h"
#include "Controls/Button.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

//==============================================================================
// The XLR ground-lift test: "toggleXLRGroundLiftButton" switches the line
// and shows its state; the operator judges the effect on the verification
// panel. The line is shown as it is whenever the view appears (another page
// may have switched it) and is never switched off by a reset or by leaving.
class LXLRGroundLiftTestView : public LSimpleManualTestView<IXLRGroundLiftTest>
{
public:
    typedef LNotificationHandler<LXLRGroundLiftTestView> GroundLiftHandler;

    static constexpr int kBank = 2;
    static constexpr int kPin = 4;

    LXLRGroundLiftTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LXLRGroundLiftTestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // Writes the line, then shows the same state on the button.
    void SetGroundLift (bool on);
    NotificationHandlerResultCode OnToggleGroundLift (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);

    const RCPtr<LButton>& GetToggleButton() const { return mToggleButton; }

private:
    void ShowLine();

    RCPtr<GroundLiftHandler> mGroundLiftHandler;
    RCPtr<LButton> mToggleButton;
    PX04::GpioPin mLine;
};

} // namespace KZ
