#pragma once

#include "Application/TimeHelpers.h"
#include "Controls/Dialog.h"
#include "Controls/Label.h"

namespace KZ
{

//==============================================================================
// The wait after phantom power was switched off: a modal dialog that shows
// the seconds left in "timeoutLabel" ("%.1f") at every idle tick and ends
// itself with 1 at "0.0". Its "messageLabel" text comes from the skin; a
// standard button the skin may give it closes it early. Message thread only.
class LPhantomPowerTestTimeoutDialog : public LDialog
{
public:
    LPhantomPowerTestTimeoutDialog (const RCPtr<LControl>& parent, const StringT& name);
    ~LPhantomPowerTestTimeoutDialog() override;

    KZRESULT Initialize() override;
    void ProcessIdle() override;
    KZRESULT RemoveContainedReferences() override;

    // What ShowModalWithTimeout returns once the countdown has run out.
    static constexpr int kTimeUp = 1;

    // Counts down from timeout seconds, modally; the code the dialog ended with.
    int ShowModalWithTimeout (double timeout);

    const RCPtr<LLabel>& GetTimeoutLabel() const { return mTimeoutLabel; }

private:
    RCPtr<LLabel> mMessageLabel;
    RCPtr<LLabel> mTimeoutLabel;
    double mTimeout = 0.0;
    Stopwatch mStopwatch;
};

} // namespace KZ
