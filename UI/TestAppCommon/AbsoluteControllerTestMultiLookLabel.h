#pragma once

#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdint>

namespace KZ
{

// What a platter's recorded positions amount to.
struct TravelStatistics
{
    int forwardWraps = 0;
    int backwardWraps = 0;
    int forwardSteps = 0;
    int backwardSteps = 0;
    bool forwardTurn = false;
};

//==============================================================================
// The status label of a control with an absolute position: a 7-bit or
// 14-bit pot or slider, checked for a monotonic travel from one end to the
// other, or a 14-bit platter, checked for a forward turn of 3600 units and
// then 128 backward steps. One MIDI-in step is a 7-bit controller, two are
// the high-byte and low-byte messages of a 14-bit one (prefixes, both);
// "IS_CIRCULAR" makes a two-step label a platter. The child
// "directionArrowMultiLookLabel" shows which way to move: look 0 towards
// the start end (forward for a platter), 1 from there on (backward).
//
// The variants run where the base judges the board's messages, on the
// message thread, as the reset does; the variants, OnParamValueChanged and
// the getters hold the label's lock. The arrow's look follows the state
// (ShowState), the result shows or hides it.
class LAbsoluteControllerTestMultiLookLabel : public LMidiCommunicatingTestModuleMultiLookLabel
{
public:
    typedef LNotificationHandler<LAbsoluteControllerTestMultiLookLabel> AbsoluteHandler;
    static constexpr int kForwardTurnDistance = 3600;
    static constexpr int kBackwardStepsToPass = 128;

    LAbsoluteControllerTestMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name);
    ~LAbsoluteControllerTestMultiLookLabel() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    KZRESULT ProcessMidiMessage (const MidiMessage& message) override;
    std::int32_t OnParamValueChanged (const ParamDescriptor& descriptor, const Variant& value) override;

    virtual bool MatchesMidiInPrefix (const MidiMessage& message) const;
    virtual KZRESULT ProcessLinearMessage (const MidiMessage& message);
    virtual KZRESULT ProcessLinear14BitMessage (const MidiMessage& message);
    virtual KZRESULT ProcessCircularMessage (const MidiMessage& message);
    virtual KZRESULT ProcessCircular14BitMessage (const MidiMessage& message);
    // Two MIDI-in steps only: step 0 (high byte) or step 1 (low byte).
    virtual bool ClassifyMessage (const MidiMessage& message, bool& isLowByte) const;

    static void AnalyseTravel (const Array<unsigned short>& positions, TravelStatistics& statistics);

    bool IsCircular() const { return mCircular; }
    bool IsReversePolarity() const { return mReversePolarity; }
    bool IsBackwardPhase() const;
    // A copy, taken under the lock.
    Array<unsigned short> GetPositions() const;
    const RCPtr<LMultiLookLabel>& GetDirectionArrow() const { return mArrow; }

protected:
    void ShowState() override;

private:
    // The arrow's look for the state. The caller holds the lock.
    int ArrowLookLocked() const;
    // A message not of this controller: fails a running test. The caller holds the lock.
    KZRESULT FailIfTesting (const MidiMessage& message);
    // A message of this controller starts an untested test. The caller holds the lock.
    void StartIfUntested();
    void ShowArrow (bool visible, int look);
    static bool NeverIncreases (const Array<unsigned short>& positions);
    static bool NeverDecreases (const Array<unsigned short>& positions);

    RCPtr<AbsoluteHandler> mAbsoluteHandler;
    RCPtr<LMultiLookLabel> mArrow;
    Array<unsigned short> mPositions;
    std::uint8_t mHighByte = 0;
    bool mBackwardPhase = false;
    mutable Mutex mLock;
    bool mCircular = false;
    bool mReversePolarity = false;
};

} // namespace KZ
