#pragma once

#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "TestAppCommon/SimpleManualTestView.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// Shows the board's real-time clock, read once a second while the page is
// shown, and sets it from six combo boxes, which start at the clock's value
// whenever the page is shown. What a set did shows on "setResultLabel". The
// operator judges the shown time on the verification panel; the view makes
// no verdict of its own.
// Message thread only.
class LRTCTestView : public LSimpleManualTestView<IRTCTest>
{
public:
    typedef LNotificationHandler<LRTCTestView> RTCHandler;

    static constexpr std::uint32_t kRefreshIntervalMs = 1000;
    static constexpr int kFirstYear = 2016;
    // Far enough that the present year stays selectable for the product's life.
    static constexpr int kLastYear = 2099;

    LRTCTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LRTCTestView() override;

    KZRESULT Initialize() override;
    void ProcessIdle() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;
    // Resets the verification panel only; the clock and the labels stay.
    void ResetTestResult() override;

    void UpdateDateTimeLabels();
    NotificationHandlerResultCode OnSetDateTimeClicked (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);

    bool IsIdleRegistered() const { return mIdleRegistered; }

private:
    // The six fields take the clock's present value; unchanged when it cannot be read.
    void ShowClockInFields();
    // The result label's string id applied to the value.
    void ShowSetResult (const char* id, const StringT& value);

    RCPtr<RTCHandler> mRTCHandler;
    RCPtr<LLabel> mDateLabel, mTimeLabel;
    RCPtr<LComboBox> mMonth, mDay, mYear, mHour, mMinute, mSecond;
    RCPtr<LButton> mSetButton;
    RCPtr<LLabel> mSetResultLabel;
    // Millisecond counter of the last refresh; compared as unsigned 32-bit
    // differences so the counter's wrap is an ordinary step.
    std::uint32_t mLastRefresh = 0;
    bool mRefreshed = false;
    bool mIdleRegistered = false;
};

} // namespace KZ
