#pragma once

#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"

#include <atomic>
#include <cstdint>

namespace KZ
{

//==============================================================================
// The status label of a relative encoder: after a first click starts the
// test, the operator turns it the required number of clicks forward, then
// as many back. The encoder's status byte and controller number are the
// first message of MIDI-in step 0; other messages never fail the test.
// "NUMBER_OF_ENCODER_CLICKS_REQUIRED_TO_PASS_EACH_DIRECTION" sets the
// clicks (20 by default; a value below 1 keeps 20, or the test could never
// end). The child "directionArrowMultiLookLabel" shows look 1 forward, 0 back.
//
// The counts are written by the judging and cleared by a reset, both on the
// message thread; atomics, which the getters read. The arrow follows them
// (ShowState); the result shows or hides it.
class LEncoderTestMultiLookLabel : public LMidiCommunicatingTestModuleMultiLookLabel
{
public:
    static constexpr int kDefaultClicksRequired = 20;

    LEncoderTestMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name);
    ~LEncoderTestMultiLookLabel() override;

    KZRESULT Initialize() override;
    KZRESULT OnAttachedToWindow() override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT ProcessMidiMessage (const MidiMessage& message) override;
    std::int32_t OnParamValueChanged (const ParamDescriptor& descriptor, const Variant& value) override;
    void ResetTestResult() override;
    StringT GetCapturePortName() const override;
    StringT GetRenderPortName() const override;

    // A three-byte control change with the expected status and controller;
    // delta is the signed step (1..62 forward, 63..127 are -65..-1, 0 is 0).
    bool ParseEncoderMessage (const MidiMessage& message, int& delta) const;
    // Message thread.
    void ShowDirectionArrow (bool visible, int look);
    // 1 (forward) until the forward clicks are complete, then 0 (back).
    int GetArrowLookForState() const;

    int GetClicksRequired() const { return mClicksRequired; }
    int GetForwardClicks() const { return mForwardClicks.load(); }
    int GetBackwardClicks() const { return mBackwardClicks.load(); }
    const MidiMessage& GetExpectedMessage() const { return mExpected; }
    const RCPtr<LMultiLookLabel>& GetDirectionArrow() const { return mArrow; }

protected:
    void ShowState() override;

private:
    RCPtr<LMultiLookLabel> mArrow;
    int mClicksRequired = kDefaultClicksRequired;
    MidiMessage mExpected;
    std::atomic<int> mForwardClicks { 0 };
    std::atomic<int> mBackwardClicks { 0 };
};

} // namespace KZ
