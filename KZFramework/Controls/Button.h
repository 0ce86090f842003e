#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// The push button. Fourteen looks: 0-6 while the value is below 0.5, 7-13
// from 0.5 on, each block being normal, highlighted, pressed, the same three
// with the keyboard focus, and disabled. A left click can toggle the value
// or switch on one member of a radio group of siblings; a held button can
// repeat; code and the Enter key click it with a short pressed look.
// Skin class "Framework.Button". Message thread only.
class LButton : public LControl
{
public:
    typedef LNotificationHandler<LButton> ButtonHandler;
    static constexpr const char* kClassName = "Framework.Button";

    LButton (const RCPtr<LControl>& parent, const StringT& name);
    ~LButton() override;

    virtual void SetAutoValueSet (bool on) { autoValueSet = on; }
    virtual void SetRadio (bool on) { isRadio = on; }
    // The value 1 or 0; whether the button is on afterwards.
    virtual bool SetChecked (bool checked);
    // Selects the look from the value, the enabled state, the pointer and
    // the focus; nothing while pass-through or a simulated click shows.
    virtual void UpdateLook();
    // Shows the pressed look and clicks at the next idle tick after
    // simulatedPressTime; a click still pending happens at once first.
    virtual void SimulateClick();
    // A simulated press still pending ends now, with its click; nothing
    // without one.
    void FinishSimulatedPress();

    void OnValueChanged() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT SetEnabled (bool enabled) override;
    void OnLeftClicked (const RCPtr<LMouseButtonParam>& param) override;
    bool ContainsPoint (const PointT<double>& point) override;
    // Enter without modifiers clicks (0); any other key is not handled (1).
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    void ProcessIdle() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    // The text itself while it does not fit, else the tool-tip text.
    StringT GetToolTipText() override;

    // "NID_SIMULATE_CLICK": clicks an enabled button; 1.
    NotificationHandlerResultCode OnSimulateClick (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    bool IsAutoValueSet() const { return autoValueSet; }
    bool IsRadio() const { return isRadio; }
    bool IsSimulatedPressActive() const { return simulatedPressActive; }

    // Owners set these directly; no look update follows.
    bool autoRepeat = false;
    // Not hit by the pointer; the owner chooses the looks.
    bool passThrough = false;
    bool repeating = false;
    // While captured, the pressed look stays with the pointer outside.
    bool keepPressedLook = false;
    double repeatInterval = 0.1;
    double repeatDelay = 0.3;
    double simulatedPressTime = 0.15;

protected:
    // Holds one idle registration while a simulated click or a repeat runs.
    void UpdateIdleRegistration();
    // The click a simulated press ends in.
    void CompleteSimulatedClick();

    RCPtr<ButtonHandler> notificationHandler;
    bool autoValueSet = false;
    bool isRadio = false;
    double lastRepeatTick = 0.0;
    double timeToNextRepeat = 0.0;
    double simulatedPressStart = 0.0;
    bool simulatedPressActive = false;
    bool mIdleHeld = false;
};

} // namespace KZ
