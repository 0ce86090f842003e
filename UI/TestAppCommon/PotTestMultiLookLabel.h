#pragma once

#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// The status label of a 7-bit pot named by "CC_NUMBER" and "MIDI_CHANNEL"
// (counted from 1) of its string table. Its own look is its state: 0 idle,
// 4 testing; the first matching message starts the test, a travel from the
// top end (127) down to 0 that never rises passes. The child
// "directionArrowMultiLookLabel" shows look 1 up, 0 down.
//
// The recorded values are written by the judging and cleared by a reset,
// both on the message thread, under the label's lock, which the getters
// take too.
class LPotTestMultiLookLabel : public LMidiCommunicatingTestModuleMultiLookLabel
{
public:
    typedef LNotificationHandler<LPotTestMultiLookLabel> PotHandler;
    static constexpr int kIdleLook = 0;
    static constexpr int kTestingLook = 4;

    LPotTestMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name);
    ~LPotTestMultiLookLabel() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT ProcessMidiMessage (const MidiMessage& message) override;
    std::int32_t OnParamValueChanged (const ParamDescriptor& descriptor, const Variant& value) override;
    StringT GetCapturePortName() const override;
    StringT GetRenderPortName() const override;

    virtual bool MatchesPotMessage (const MidiMessage& message);

    Array<signed char> GetValues() const;
    const RCPtr<LMultiLookLabel>& GetDirectionArrow() const { return mArrow; }

private:
    RCPtr<PotHandler> mPotHandler;
    RCPtr<LMultiLookLabel> mArrow;
    Array<signed char> mValues;
    mutable Mutex mLock;
};

} // namespace KZ
