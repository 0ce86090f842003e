/*
 * Shows a countdown in a modal dialog that closes itself. ShowModalWithTimeout starts the
 * stopwatch and blocks in DoModal, while idle ticks run ProcessIdle, which works out the time left
 * and ends the dialog from inside.
 */
#include "PhantomPowerTestTimeoutDialog.h"

#include "ObjectBase/Exception.h"

#include <cmath>
#include <limits>

namespace KZ
{

LPhantomPowerTestTimeoutDialog::LPhantomPowerTestTimeoutDialog (const RCPtr<LControl>& parent, const StringT& name)
    : LDialog (parent, name)
{
}

LPhantomPowerTestTimeoutDialog::~LPhantomPowerTestTimeoutDialog() = default;

KZRESULT LPhantomPowerTestTimeoutDialog::RemoveContainedReferences()
{
    mMessageLabel = nullptr;
    mTimeoutLabel = nullptr;
    return LDialog::RemoveContainedReferences();
}

KZRESULT LPhantomPowerTestTimeoutDialog::Initialize()
{
    const KZRESULT result = LDialog::Initialize();
    if (result < 0)
        return result;
    mMessageLabel = RCPtr<LLabel> (dynamic_cast<LLabel*> (FindChild ("messageLabel").Get()));
    if (mMessageLabel == nullptr)
        KZ_THROW_NULL_POINTER ("Cannot find child control messageLabel");
    mTimeoutLabel = RCPtr<LLabel> (dynamic_cast<LLabel*> (FindChild ("timeoutLabel").Get()));
    if (mTimeoutLabel == nullptr)
        KZ_THROW_NULL_POINTER ("Cannot find child control timeoutLabel");
    return result;
}

int LPhantomPowerTestTimeoutDialog::ShowModalWithTimeout (double timeout)
{
    // Set before the idle registration, since a tick that found the initial 0.0 would end the
    // dialog at once.
    mTimeout = timeout;
    mStopwatch.Start();
    RegisterForIdle();
    const int result = DoModal();
    UnregisterForIdle();
    return result;
}

void LPhantomPowerTestTimeoutDialog::ProcessIdle()
{
    double remaining = mTimeout - static_cast<double> (mStopwatch.GetElapsedMicroseconds()) / 1000000.0;
    // A late tick, say 27.500001 s into a 27.5 s wait, is pulled up to exactly 0.0, which the test
    // below needs to end the dialog. The label rounds, so it can read 0.0 slightly earlier.
    if (remaining <= 0.0)
        remaining = 0.0;
    if (mTimeoutLabel != nullptr)
        mTimeoutLabel->SetText (StringT::Format ("%.1f", remaining));
    if (std::fabs (remaining) < 10.0 * std::numeric_limits<double>::epsilon())
        EndDialog (kTimeUp);
}

} // namespace KZ
