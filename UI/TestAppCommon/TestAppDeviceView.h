#pragma once

#include "TestAppCommon/TabControlTestModuleView.h"

#include <cstdint>

namespace KZ
{

class LButton;

// The device view's status object; it holds nothing yet.
class LStatusView : public LRefCountedObject
{
public:
    ~LStatusView() override;
};

//==============================================================================
// The tab view of a whole device, with a reset button: a press resets the
// sub-page the operator is looking at (the selected page of the selected
// page) at once; held longer than 1 s it runs a hook for derived views,
// longer than 3 s it resets every result of the device. Each happens at
// most once per press. Times come from the application's millisecond clock
// and are compared as unsigned 32-bit differences, so a press at clock 0 or
// across the clock's wrap counts like any other. Message thread only.
class LTestAppDeviceView : public LTabControlTestModuleView
{
public:
    typedef LNotificationHandler<LTestAppDeviceView> DeviceViewHandler;

    LTestAppDeviceView (const RCPtr<LControl>& parent, const StringT& name);
    ~LTestAppDeviceView() override;

    void ProcessIdle() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    virtual RCPtr<LStatusView> GetStatusView();
    // Resets the selected page's selected sub-page and gives it the focus
    // (it listens to the board again); a selected page without an inner
    // "tabControl" is reported and nothing is reset.
    virtual void ResetSelectedSubPage();
    // Once per press after 1000 ms; nothing here.
    virtual void OnResetButtonHeld();
    // Once per press after 3000 ms: every result of the view.
    virtual void OnResetButtonHeldLong();

    NotificationHandlerResultCode OnResetButtonPressed (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnResetButtonReleased (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);

    bool IsResetButtonDown() const { return mPressed; }

protected:
    RCPtr<DeviceViewHandler> mDeviceViewHandler;
    RCPtr<LStatusView> mStatusView;
    RCPtr<LButton> mResetButton;

private:
    void FocusShownSubPage (const RCPtr<LControl>& shown);

    bool mPressed = false;
    std::uint32_t mPressTime = 0;
    bool mHeld = false;
    bool mHeldLong = false;
};

} // namespace KZ
