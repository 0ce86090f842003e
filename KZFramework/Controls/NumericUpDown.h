#pragma once

#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Controls/TextBox.h"

namespace KZ
{

// A number in a text box between two stepping buttons that repeat while
// held. The value is the control's own, so the usual value notifications
// report every change; typed text is checked and corrected when the text
// box validates it. Parts: "textBox", "buttonUp", "buttonDown". Skin class
// "Framework.NumericUpDown". Message thread only.
class LNumericUpDown : public LPanel
{
public:
    typedef LNotificationHandler<LNumericUpDown> UpDownHandler;
    static constexpr const char* kClassName = "Framework.NumericUpDown";

    LNumericUpDown (const RCPtr<LControl>& parent, const StringT& name);
    ~LNumericUpDown() override;

    // Sets the value from the text's number; 0.
    KZRESULT SetText (const StringT& text) override;
    void OnValueChanged() override;
    KZRESULT SetValueRange (int scaleType, double minimum, double maximum) override;
    KZRESULT OnUnhandledChildKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // A negative count is reported and ignored.
    void SetDecimals (int count);
    int GetDecimals() const { return mDecimals; }
    double GetStep() const { return mStep; }
    // The scaled value as shown: the decimals, halves rounded away from zero.
    StringT FormatValue (double value) const;

    const RCPtr<LTextBox>& GetTextBox() const { return mTextBox; }
    const RCPtr<LButton>& GetUpButton() const { return mUpButton; }
    const RCPtr<LButton>& GetDownButton() const { return mDownButton; }

    NotificationHandlerResultCode OnTextValidating (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTextValidated (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnButtonStep (const RCPtr<LNotificationDistributor>& sender,
                                                const ConstRCPtr<LNotification>& notification);

private:
    void UpdateText();
    void RenewFilter();

    // Released in reverse order by the member destructors.
    RCPtr<UpDownHandler> mUpDownHandler;
    RCPtr<LTextBox> mTextBox;
    RCPtr<LButton> mUpButton;
    RCPtr<LButton> mDownButton;
    RCPtr<LControl> mControlHolder;
    double mStep = 1.0;
    std::int32_t mDecimals = 0;
};

} // namespace KZ
