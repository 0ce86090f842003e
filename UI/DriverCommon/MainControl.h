#pragma once

#include "ControlBase/Control.h"
#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"
#include "RootModuleInterface.h"

#include <cstdint>
#include <thread>

namespace KZ
{

//==============================================================================
// The root control of the main window and the root of the user-interface
// side of the device parameter tree, whose device module is the child
// "viewDevice". Changes the engine reports are handed to the module that
// owns their id; values the views and modules write go to the engine, except
// the echo of the change being applied at that moment.
//
// The descriptor being received belongs to the message thread: only writes
// made there are compared with it (an echo can only arise inside a
// reception, which runs there). Writes from other threads (the MIDI
// delivery thread) go straight to the engine, whose root module serialises
// them.
class LMainControl : public LControl, public IRootModule
{
public:
    typedef LNotificationHandler<LMainControl> MainControlHandler;

    LMainControl (const RCPtr<LControl>& parent, const StringT& name);
    ~LMainControl() override;

    // Turns the engine's device list polling on again; 0.
    std::int32_t OnTopLevelRectChanged (const RectT<double>& rect) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // Sends the value to the engine unless it is the change being received;
    // flags are informational (views pass 2, modules 1).
    virtual void OnValueChangedInternal (const ParamDescriptor& descriptor, const Variant& value, std::uint32_t flags);

    // IRootModule
    using IRootModule::FindModule;
    using IRootModule::GetDevice;
    // Always empty: this side talks to the device only through the engine.
    RCPtr<LDeviceCommunicationInterface> GetDeviceCommunicationInterface() override;
    // The device view's module; empty without one.
    RCPtr<IDevice> GetDevice() override;
    void NotifyParamValueChanged (const ParamDescriptor& descriptor, const Variant& value) override;
    std::int32_t SetRootParamValue (const ParamDescriptor& descriptor, const Variant& value) override;
    std::int32_t GetRootParamValue (const ParamDescriptor& descriptor, Variant& value) override;
    // Writes of the modules below end here, and go on as above.
    std::int32_t SetParamValueFromChild (const ParamDescriptor& descriptor, const Variant& value) override;
    Variant GetParamValueForChild (const ParamDescriptor& descriptor) override;

    // "NID_PARAM_MODULE_STATE_CHANGE" of the application centre: one pair,
    // or a wrapped list of [value, id, qualifier] items applied in order.
    NotificationHandlerResultCode OnParamModuleStateChange (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    // Applies one received change; 0.
    int ApplyReceivedParamValue (const ParamDescriptor& descriptor, const Variant& value);

    const RCPtr<LControl>& GetDeviceView() const { return mDeviceView; }
    const RCPtr<LPanel>& GetStatusPanel() const { return mStatusPanel; }
    const RCPtr<LPanel>& GetDeviceSelectorPanel() const { return mDeviceSelectorPanel; }

    // Built-in ids of the engine's notifications.
    static constexpr std::uint32_t kHardwareConfigurationId = static_cast<std::uint32_t> (-2);
    static constexpr std::uint32_t kDeviceTextId = static_cast<std::uint32_t> (-8);
    static constexpr std::uint32_t kNothingReceived = static_cast<std::uint32_t> (-1);

private:
    void TestHardwareConfiguration();
    bool IsOnMessageThread() const { return std::this_thread::get_id() == mMessageThread; }

    RCPtr<MainControlHandler> mMainControlHandler;
    ParamDescriptor mReceiving;
    RCPtr<LControl> mDeviceView;
    RCPtr<IDevice> mDevice;
    RCPtr<LPanel> mStatusPanel;
    RCPtr<LPanel> mDeviceSelectorPanel;
    std::thread::id mMessageThread;
};

// The main control above control (the top control of its window); empty
// when the top control is of another class.
RCPtr<LMainControl> FindMainControl (LControl& control);

} // namespace KZ
