/*
 * Judges one pot from its MIDI messages and shows the progress through the label's own look. A
 * message enters ProcessMidiMessage, which asks MatchesPotMessage whether it belongs to this pot
 * and then acts on the active look: idle starts a run, testing collects values, and other looks
 * ignore it. A run that reaches 0 ends with a test result. OnParamValueChanged follows the result
 * parameter and shows or hides the arrow.
 */
#include "TestAppCommon/PotTestMultiLookLabel.h"

#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdlib>

namespace KZ
{

namespace
{
constexpr int kTopEnd = 127;
} // namespace

LPotTestMultiLookLabel::LPotTestMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name)
    : LMidiCommunicatingTestModuleMultiLookLabel (parent, name)
{
}

// The handler table is released in the destructor body, while the other members still exist.
LPotTestMultiLookLabel::~LPotTestMultiLookLabel() { mPotHandler = nullptr; }

KZRESULT LPotTestMultiLookLabel::Initialize()
{
    const KZRESULT result = LMidiCommunicatingTestModuleMultiLookLabel::Initialize();
    if (result < 0)
        return result;
    mPotHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    // The arrow may be absent, so later code checks it for null before using it.
    mArrow = FindChildAs<LMultiLookLabel> (*this, "directionArrowMultiLookLabel");
    if (mArrow != nullptr)
    {
        mArrow->SelectLook (1);
        mArrow->SetVisible (true);
    }
    return KZ_OK;
}

NotificationHandlerResultCode LPotTestMultiLookLabel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                      const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LMidiCommunicatingTestModuleMultiLookLabel> (*this, mPotHandler, sender, notification);
}

KZRESULT LPotTestMultiLookLabel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LMidiCommunicatingTestModuleMultiLookLabel> (*this, mPotHandler, sender, name);
}

KZRESULT LPotTestMultiLookLabel::RemoveContainedReferences()
{
    mArrow = nullptr;
    return LMidiCommunicatingTestModuleMultiLookLabel::RemoveContainedReferences();
}

Array<signed char> LPotTestMultiLookLabel::GetValues() const
{
    MutexLock lock (mLock);
    return mValues;
}

bool LPotTestMultiLookLabel::MatchesPotMessage (const MidiMessage& message)
{
    const int controller = std::atoi (GetString ("CC_NUMBER").GetCString());
    const int channel = std::atoi (GetString ("MIDI_CHANNEL").GetCString());
    // The length is checked before the bytes are read, as a shorter message lacks some of them.
    if (message.GetCount() != 3)
        return false;
    // Channel 1 gives 0xAF + 1 = 0xB0, the control change status of the first MIDI channel;
    // channel 16 gives 0xBF. The casts matter because a signed status byte of -80 would not equal
    // 0xB0.
    return static_cast<std::uint8_t> (message.GetAtConst (0)) == static_cast<std::uint8_t> (0xAF + channel)
           && static_cast<std::uint8_t> (message.GetAtConst (1)) == static_cast<std::uint8_t> (controller);
}

KZRESULT LPotTestMultiLookLabel::ProcessMidiMessage (const MidiMessage& message)
{
    MutexLock lock (mLock);
    const int state = GetActiveLookIndex();
    if (! MatchesPotMessage (message))
    {
        // A message that does not match fails a running test; in any other look it is ignored.
        if (state == kTestingLook)
            FailTest ("is no message of this pot", message);
        return KZ_OK;
    }
    // The first matching message only starts the run. Its value is not recorded, even if it is
    // 127.
    if (state == kIdleLook)
    {
        SelectLook (kTestingLook);
        if (mArrow != nullptr)
        {
            mArrow->SelectLook (1);
            mArrow->SetVisible (true);
            mValues.RemoveAll();
        }
        return KZ_OK;
    }
    if (state != kTestingLook)
        return KZ_OK;
    const signed char v = message.GetAtConst (2);
    // Values are skipped until 127 arrives, so the first recorded value is the top end.
    if (mValues.GetCount() == 0)
    {
        if (v == kTopEnd)
        {
            mValues.Add (v);
            if (mArrow != nullptr)
                mArrow->SelectLook (0);
        }
        return KZ_OK;
    }
    if (v != 0)
    {
        mValues.Add (v);
        return KZ_OK;
    }
    // 127, 90, 90, 40 and then 0 passes, as equal neighbours are allowed; 127, 90, 95 and then 0
    // fails because 95 is above 90. The closing 0 is not recorded.
    bool neverIncreases = true;
    for (std::uint32_t i = 1; i < mValues.GetCount(); ++i)
        if (mValues.GetAtConst (i) > mValues.GetAtConst (i - 1))
            neverIncreases = false;
    if (neverIncreases)
        SetTestResult (Passed);
    else
        FailTest ("ends a way down that rose on the way", message);
    return KZ_OK;
}

std::int32_t LPotTestMultiLookLabel::OnParamValueChanged (const ParamDescriptor& descriptor, const Variant& value)
{
    if (descriptor.id == static_cast<std::uint32_t> (GetFirstParamID()) && mArrow != nullptr)
    {
        MutexLock lock (mLock);
        if (value.GetInt8() != Untested)
            mArrow->SetVisible (false);
        else
        {
            mArrow->SetVisible (true);
            mArrow->SelectLook (1);
        }
    }
    return LMidiCommunicatingTestModuleMultiLookLabel::OnParamValueChanged (descriptor, value);
}

StringT LPotTestMultiLookLabel::GetCapturePortName() const
{
    return LMidiCommunicatingTestModuleMultiLookLabel::GetCapturePortName();
}

StringT LPotTestMultiLookLabel::GetRenderPortName() const
{
    return LMidiCommunicatingTestModuleMultiLookLabel::GetRenderPortName();
}

} // namespace KZ
