/*
 * Judges an absolute MIDI control by recording its positions and checking how they moved.
 * ProcessMidiMessage picks a variant from the number of MIDI-in steps and mCircular. The linear
 * variants wait for the start end, record what follows and give their verdict at the far end; the
 * 14-bit circular one analyses the whole recording again at each low byte. mPositions, mHighByte
 * and mBackwardPhase carry the state between messages under mLock, and the arrow's look is derived
 * from them. Initialize comes first, as it reads the parameters that choose the variant and the
 * direction.
 */
#include "TestAppCommon/AbsoluteControllerTestMultiLookLabel.h"

#include "DebugTracer/DebugTracer.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr int kPositionRange = 16384;
// Half of the position range: a jump this large between two neighbouring positions is read as a
// pass over the zero point, not as a real move.
constexpr int kWrapThreshold = 8192;
constexpr int kTopEnd = 127;
} // namespace

LAbsoluteControllerTestMultiLookLabel::LAbsoluteControllerTestMultiLookLabel (const RCPtr<LControl>& parent,
                                                                              const StringT& name)
    : LMidiCommunicatingTestModuleMultiLookLabel (parent, name)
{
}

LAbsoluteControllerTestMultiLookLabel::~LAbsoluteControllerTestMultiLookLabel() { mAbsoluteHandler = nullptr; }

KZRESULT LAbsoluteControllerTestMultiLookLabel::Initialize()
{
    const KZRESULT result = LMidiCommunicatingTestModuleMultiLookLabel::Initialize();
    if (result < 0)
        return result;
    mAbsoluteHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mArrow = FindChildAs<LMultiLookLabel> (*this, "directionArrowMultiLookLabel");
    ShowArrow (true, 0);
    StringT text;
    // A missing parameter leaves the flag at its default of false. The comparison ignores case, so
    // "TRUE" counts, but any other text, such as "1", turns the flag off.
    if (GetCreateParam ("IS_CIRCULAR", text))
        mCircular = text.ToLower() == StringT ("true");
    if (GetCreateParam ("IS_REVERSE_POLARITY_TEST", text))
        mReversePolarity = text.ToLower() == StringT ("true");
    return KZ_OK;
}

KZRESULT LAbsoluteControllerTestMultiLookLabel::RemoveContainedReferences()
{
    mArrow = nullptr;
    return LMidiCommunicatingTestModuleMultiLookLabel::RemoveContainedReferences();
}

NotificationHandlerResultCode LAbsoluteControllerTestMultiLookLabel::OnNotification (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LMidiCommunicatingTestModuleMultiLookLabel> (*this, mAbsoluteHandler, sender, notification);
}

KZRESULT LAbsoluteControllerTestMultiLookLabel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                        const char* name)
{
    return UnregisterAtLevel<LMidiCommunicatingTestModuleMultiLookLabel> (*this, mAbsoluteHandler, sender, name);
}

void LAbsoluteControllerTestMultiLookLabel::ShowArrow (bool visible, int look)
{
    if (mArrow == nullptr)
        return;
    mArrow->SetVisible (visible);
    mArrow->SelectLook (look);
}

// Derives the look from the recording state instead of storing it, so a reset or a phase change
// needs no separate arrow bookkeeping.
int LAbsoluteControllerTestMultiLookLabel::ArrowLookLocked() const
{
    if (mCircular)
        return mBackwardPhase ? 1 : 0;
    // A linear travel records from the start end on.
    return mPositions.GetCount() > 0 ? 1 : 0;
}

void LAbsoluteControllerTestMultiLookLabel::ShowState()
{
    int look = 0;
    {
        // The lock covers only the reading of the state and is released before the arrow is
        // touched.
        MutexLock lock (mLock);
        look = ArrowLookLocked();
    }
    // A hidden arrow stays as the verdict left it.
    if (mArrow != nullptr && mArrow->IsVisible())
        mArrow->SelectLook (look);
}

bool LAbsoluteControllerTestMultiLookLabel::IsBackwardPhase() const
{
    MutexLock lock (mLock);
    return mBackwardPhase;
}

Array<unsigned short> LAbsoluteControllerTestMultiLookLabel::GetPositions() const
{
    MutexLock lock (mLock);
    return mPositions;
}

// The step count tells 7-bit from 14-bit; a label with no steps or more than two has no variant
// and gets KZ_E_FAIL.
KZRESULT LAbsoluteControllerTestMultiLookLabel::ProcessMidiMessage (const MidiMessage& message)
{
    switch (GetMidiInCount())
    {
        case 1: return mCircular ? ProcessCircularMessage (message) : ProcessLinearMessage (message);
        case 2: return mCircular ? ProcessCircular14BitMessage (message) : ProcessLinear14BitMessage (message);
        default: return KZ_E_FAIL;
    }
}

std::int32_t LAbsoluteControllerTestMultiLookLabel::OnParamValueChanged (const ParamDescriptor& descriptor,
                                                                         const Variant& value)
{
    // The judging appends to the positions and changes the phase.
    MutexLock lock (mLock);
    // Other parameters go straight to the base class; only the result parameter moves the arrow.
    if (descriptor.id == static_cast<std::uint32_t> (GetFirstParamID()) && mArrow != nullptr)
    {
        const std::int8_t result = value.GetInt8();
        if (result == Untested)
        {
            // The state is cleared before the look is computed, so the arrow of a reset test
            // points to the start end again.
            mPositions.RemoveAll();
            mBackwardPhase = false;
            ShowArrow (true, ArrowLookLocked());
        }
        else if (result == Testing)
            ShowArrow (true, ArrowLookLocked());
        else
            mArrow->SetVisible (false);
    }
    return LMidiCommunicatingTestModuleMultiLookLabel::OnParamValueChanged (descriptor, value);
}

// Compares with the alternatives of step 0 only, and one match is enough. If they can't be fetched
// the answer is false, which ProcessLinearMessage treats as a foreign message.
bool LAbsoluteControllerTestMultiLookLabel::MatchesMidiInPrefix (const MidiMessage& message) const
{
    Array<MidiMessage> expected;
    if (GetMidiInMessages (0, expected) < 0)
        return false;
    for (std::uint32_t i = 0; i < expected.GetCount(); ++i)
        if (MatchesAsPrefix (message, expected.GetAtConst (i)))
            return true;
    return false;
}

// Leaves isLowByte untouched when it returns false, so callers may read it only after true. Step 0
// is tried first: a message that fits both steps counts as the high byte.
bool LAbsoluteControllerTestMultiLookLabel::ClassifyMessage (const MidiMessage& message, bool& isLowByte) const
{
    if (GetMidiInCount() != 2)
        return false;
    for (std::uint32_t step = 0; step < 2; ++step)
    {
        Array<MidiMessage> expected;
        GetMidiInMessages (step, expected);
        for (std::uint32_t i = 0; i < expected.GetCount(); ++i)
            if (MatchesAsPrefix (message, expected.GetAtConst (i)))
            {
                isLowByte = step == 1;
                return true;
            }
    }
    return false;
}

// Returns KZ_OK whether or not it fails the test. Before the test has started or after its
// verdict, a foreign message has no effect.
KZRESULT LAbsoluteControllerTestMultiLookLabel::FailIfTesting (const MidiMessage& message)
{
    if (GetJudgedResult() == Testing)
        FailTest ("is no message of this controller", message);
    return KZ_OK;
}

// Old positions are dropped so that the new run is judged on its own. The linear variants go on to
// judge the message that started the test, so it can already be the start end.
void LAbsoluteControllerTestMultiLookLabel::StartIfUntested()
{
    if (GetJudgedResult() != Untested)
        return;
    SetTestResult (Testing);
    mPositions.RemoveAll();
    RequestStateShown();
}

// Equal neighbours are allowed, since a control may repeat a value; an empty or single-entry
// recording passes too.
bool LAbsoluteControllerTestMultiLookLabel::NeverIncreases (const Array<unsigned short>& positions)
{
    for (std::uint32_t i = 1; i < positions.GetCount(); ++i)
        if (positions.GetAtConst (i) > positions.GetAtConst (i - 1))
            return false;
    return true;
}

bool LAbsoluteControllerTestMultiLookLabel::NeverDecreases (const Array<unsigned short>& positions)
{
    for (std::uint32_t i = 1; i < positions.GetCount(); ++i)
        if (positions.GetAtConst (i) < positions.GetAtConst (i - 1))
            return false;
    return true;
}

// Goes through an unsigned byte so that the value is 0 to 255; -1 marks an empty message and
// equals neither end of the travel.
static int LastByte (const MidiMessage& message)
{
    const std::uint32_t count = message.GetCount();
    return count == 0 ? -1 : static_cast<std::uint8_t> (message.GetAtConst (count - 1));
}

// Checks a travel from 127 down to 0, whatever mReversePolarity says. The order is judged only on
// arrival at 0: 127, 90, 40, 0 passes, while 127, 60, 80, 0 fails at the last message.
KZRESULT LAbsoluteControllerTestMultiLookLabel::ProcessLinearMessage (const MidiMessage& message)
{
    MutexLock lock (mLock);
    if (! MatchesMidiInPrefix (message))
        return FailIfTesting (message);
    StartIfUntested();
    if (GetJudgedResult() != Testing)
        return KZ_OK;
    const int v = LastByte (message);
    if (mPositions.GetCount() == 0)
    {
        // Values before the top end are ignored, so the control may start anywhere and be moved up
        // first.
        if (v == kTopEnd)
        {
            mPositions.Add (static_cast<unsigned short> (v));
            RequestStateShown();
        }
    }
    else if (v != 0)
        mPositions.Add (static_cast<unsigned short> (v));
    else if (NeverIncreases (mPositions))
        SetTestResult (Passed);
    else
        FailTest ("ends a way down that rose on the way", message);
    return KZ_OK;
}

// Needs the high byte before the low byte: the high one is only stored, and the low one completes
// a position. A low byte that comes alone is combined with the last high byte.
KZRESULT LAbsoluteControllerTestMultiLookLabel::ProcessLinear14BitMessage (const MidiMessage& message)
{
    MutexLock lock (mLock);
    bool isLowByte = false;
    if (! ClassifyMessage (message, isLowByte))
        return FailIfTesting (message);
    StartIfUntested();
    if (GetJudgedResult() != Testing)
        return KZ_OK;
    const int v = LastByte (message);
    if (! isLowByte)
    {
        mHighByte = static_cast<std::uint8_t> (v);
        return KZ_OK;
    }
    if (mPositions.GetCount() == 0)
    {
        const int startEnd = mReversePolarity ? 0 : kTopEnd;
        // Both bytes must be at the end: with normal polarity, high 127 and low 100 do not start
        // the recording yet.
        if (v == startEnd && mHighByte == startEnd)
        {
            mPositions.Add (static_cast<unsigned short> (startEnd * kTopEnd + startEnd));
            RequestStateShown();
        }
        return KZ_OK;
    }
    const int finishEnd = mReversePolarity ? kTopEnd : 0;
    if (v == finishEnd && mHighByte == finishEnd)
    {
        // The finishing position is not recorded, so this checks the way up to it. Reverse
        // polarity travels from 0 to 127 in both bytes and must never fall; normal polarity runs
        // the other way and must never rise.
        const bool monotonic = mReversePolarity ? NeverDecreases (mPositions) : NeverIncreases (mPositions);
        if (monotonic)
            SetTestResult (Passed);
        else
            FailTest ("ends a way that turned back on the way", message);
    }
    else
        mPositions.Add (static_cast<unsigned short> (mHighByte * kTopEnd + v));
    return KZ_OK;
}

KZRESULT LAbsoluteControllerTestMultiLookLabel::ProcessCircularMessage (const MidiMessage&)
{
    MutexLock lock (mLock);
    // A one-step label with "IS_CIRCULAR" set ends here and is not judged.
    return KZ_E_NOTIMPL;
}

// Runs in two phases, first a forward turn and then backward steps. Unlike in the linear 14-bit
// variant, a high byte does not start the test; the first low byte does, and its position becomes
// the start of the turn.
KZRESULT LAbsoluteControllerTestMultiLookLabel::ProcessCircular14BitMessage (const MidiMessage& message)
{
    MutexLock lock (mLock);
    bool isLowByte = false;
    if (! ClassifyMessage (message, isLowByte))
        return FailIfTesting (message);
    // The data value is the third byte of the message; a shorter message counts as 0.
    const int v = message.GetCount() >= 3 ? static_cast<std::uint8_t> (message.GetAtConst (2)) : 0;
    if (! isLowByte)
    {
        mHighByte = static_cast<std::uint8_t> (v);
        return KZ_OK;
    }
    // Joins two 7-bit halves: high 10 and low 5 give 10 * 128 + 5 = 1285.
    const int position = mHighByte * 128 + v;
    gDebugTracer.LogLine (-1, "Encoder position: %d", position);
    if (GetJudgedResult() == Untested)
    {
        SetTestResult (Testing);
        mPositions.RemoveAll();
        mBackwardPhase = false;
        RequestStateShown();
    }
    if (GetJudgedResult() != Testing)
        return KZ_OK;
    mPositions.Add (static_cast<unsigned short> (position));
    TravelStatistics statistics;
    AnalyseTravel (mPositions, statistics);
    if (! mBackwardPhase)
    {
        if (statistics.forwardTurn)
        {
            gDebugTracer.LogLine (-1, "FullCircleForwardRotationTestPassed");
            // The forward positions must go, or backward steps made during the first phase would
            // count towards the second. The next low byte becomes the new reference.
            mPositions.RemoveAll();
            mBackwardPhase = true;
            RequestStateShown();
        }
    }
    else if (statistics.backwardSteps >= kBackwardStepsToPass)
    {
        gDebugTracer.LogLine (-1, "BackwardMovementTestPassed");
        SetTestResult (Passed);
    }
    return KZ_OK;
}

// Sums up a recording by the differences of neighbours; fewer than two positions leave all
// statistics at zero. Equal neighbours count as no step.
void LAbsoluteControllerTestMultiLookLabel::AnalyseTravel (const Array<unsigned short>& positions,
                                                           TravelStatistics& statistics)
{
    statistics = TravelStatistics();
    if (positions.GetCount() < 2)
        return;
    const int start = positions.GetAtConst (0);
    int previous = start;
    for (std::uint32_t i = 1; i < positions.GetCount(); ++i)
    {
        const int p = positions.GetAtConst (i);
        const int d = static_cast<std::int16_t> (p - previous);
        // Going from 4 to 16380 gives +16376, which is a small step backward over zero. The
        // opposite case below, 16380 to 4, gives -16376 and is a step forward.
        if (d >= kWrapThreshold)
        {
            ++statistics.backwardWraps;
            ++statistics.backwardSteps;
        }
        else if (d <= -kWrapThreshold)
        {
            ++statistics.forwardWraps;
            ++statistics.forwardSteps;
        }
        else if (d > 0)
            ++statistics.forwardSteps;
        else if (d < 0)
            ++statistics.backwardSteps;
        // With no net pass over zero, positions compare directly: a start at 1000 needs 4600. Once
        // set, forwardTurn stays set even if the platter moves back later.
        if (statistics.forwardWraps == statistics.backwardWraps)
        {
            if (p >= start + kForwardTurnDistance)
                statistics.forwardTurn = true;
        }
        else if (statistics.forwardWraps > statistics.backwardWraps)
        {
            // After a net forward pass the target is wrapped as well: a start at 14000 gives 17600
            // % 16384 = 1216. When the backward passes outnumber the forward ones, neither branch
            // applies and no turn is found.
            if (p >= (start + kForwardTurnDistance) % kPositionRange)
                statistics.forwardTurn = true;
        }
        previous = p;
    }
}

} // namespace KZ
