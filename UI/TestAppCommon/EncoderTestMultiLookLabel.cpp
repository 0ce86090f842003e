/*
 * Judges a relative encoder by counting clicks, first forward and then backward, until each
 * direction reaches mClicksRequired. OnAttachedToWindow takes the expected two-byte prefix from
 * the first MIDI-in message, ParseEncoderMessage turns matching messages into signed steps, and
 * ProcessMidiMessage counts them and sets the verdict. The two click counters are the shared
 * state: the arrow's look is derived from the forward one, and both are cleared when the result
 * parameter returns to Untested.
 */
#include "TestAppCommon/EncoderTestMultiLookLabel.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdlib>

namespace KZ
{

namespace
{
constexpr const char* kClicksParam = "NUMBER_OF_ENCODER_CLICKS_REQUIRED_TO_PASS_EACH_DIRECTION";
constexpr int kLargestForwardStep = 62;
} // namespace

LEncoderTestMultiLookLabel::LEncoderTestMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name)
    : LMidiCommunicatingTestModuleMultiLookLabel (parent, name)
{
}

LEncoderTestMultiLookLabel::~LEncoderTestMultiLookLabel() = default;

KZRESULT LEncoderTestMultiLookLabel::Initialize()
{
    const KZRESULT result = LMidiCommunicatingTestModuleMultiLookLabel::Initialize();
    if (result < 0)
        return result;
    mArrow = FindChildAs<LMultiLookLabel> (*this, "directionArrowMultiLookLabel");
    ShowDirectionArrow (true, 1);
    StringT text;
    if (GetCreateParam (kClicksParam, text))
    {
        // Text that does not begin with a number gives 0 and is rejected with a log line, as a
        // negative number is; "12 clicks" would be read as 12.
        const int clicks = std::atoi (text.GetCString());
        if (clicks > 0)
            mClicksRequired = clicks;
        else
            gDebugTracer.LogLine (1, "LEncoderTestMultiLookLabel %s: %s \"%s\" is no positive number, %d clicks kept",
                                  GetName().GetCString(), kClicksParam, text.GetCString(), mClicksRequired);
    }
    return result;
}

KZRESULT LEncoderTestMultiLookLabel::OnAttachedToWindow()
{
    const KZRESULT result = LMidiCommunicatingTestModuleMultiLookLabel::OnAttachedToWindow();
    Array<MidiMessage> step0;
    if (GetMidiInMessages (0, step0) < 0)
        KZ_ASSERT (false);
    else if (step0.GetCount() == 0)
        KZ_ASSERT (false);
    else
    {
        mExpected = step0.GetAtConst (0);
        // ParseEncoderMessage compares exactly two bytes and rejects every message while mExpected
        // has another length, so the length is forced to 2 after the assertion.
        if (mExpected.GetCount() != 2)
        {
            KZ_ASSERT (false);
            mExpected.SetCount (2);
        }
    }
    return result;
}

KZRESULT LEncoderTestMultiLookLabel::RemoveContainedReferences()
{
    mArrow = nullptr;
    return LMidiCommunicatingTestModuleMultiLookLabel::RemoveContainedReferences();
}

void LEncoderTestMultiLookLabel::ShowDirectionArrow (bool visible, int look)
{
    if (mArrow == nullptr)
        return;
    mArrow->SetVisible (visible);
    mArrow->SelectLook (look);
}

// Look 1 stands for the forward phase and 0 for the backward phase, the change coming with the
// last required forward click.
int LEncoderTestMultiLookLabel::GetArrowLookForState() const
{
    return mForwardClicks.load() >= mClicksRequired ? 0 : 1;
}

void LEncoderTestMultiLookLabel::ShowState()
{
    // A hidden arrow stays as the verdict left it.
    if (mArrow != nullptr && mArrow->IsVisible())
        mArrow->SelectLook (GetArrowLookForState());
}

// Accepts a three-byte control change whose first two bytes equal mExpected. delta is written only
// when the result is true.
bool LEncoderTestMultiLookLabel::ParseEncoderMessage (const MidiMessage& message, int& delta) const
{
    if (message.GetCount() != 3 || mExpected.GetCount() != 2)
        return false;
    const std::uint8_t status = static_cast<std::uint8_t> (message.GetAtConst (0));
    if (message.GetAtConst (0) != mExpected.GetAtConst (0) || message.GetAtConst (1) != mExpected.GetAtConst (1)
        || (status & 0xF0) != 0xB0)
        return false;
    const int value = static_cast<std::uint8_t> (message.GetAtConst (2));
    // Values above the limit are negative steps in 7-bit two's complement: 1 stays +1, 127 becomes
    // -1 and 65 becomes -63.
    delta = value <= kLargestForwardStep ? value : value - 128;
    return true;
}

KZRESULT LEncoderTestMultiLookLabel::ProcessMidiMessage (const MidiMessage& message)
{
    int delta = 0;
    // Foreign messages are ignored here and do not fail a running test.
    if (! ParseEncoderMessage (message, delta))
        return KZ_OK;
    const TestResult result = GetJudgedResult();
    if (result == Untested)
    {
        // The first matching message only starts the test and is not counted as a click.
        SetTestResult (Testing);
        return KZ_OK;
    }
    if (result != Testing)
        return KZ_OK;
    const int forward = mForwardClicks.load();
    const int backward = mBackwardClicks.load();
    // Each message counts as one click however large its delta is. Until the first forward click,
    // backward turns are ignored; after it, one fails the test.
    if (forward < mClicksRequired)
    {
        if (delta > 0)
        {
            mForwardClicks.store (forward + 1);
            // The look depends only on whether the count is complete, so no refresh is requested
            // for the clicks before that.
            if (forward + 1 >= mClicksRequired)
                RequestStateShown();
        }
        else if (forward > 0)
            FailTest ("turns back before the forward clicks are complete", message);
    }
    else if (backward < mClicksRequired)
    {
        if (delta < 0)
        {
            mBackwardClicks.store (backward + 1);
            if (backward + 1 >= mClicksRequired)
                SetTestResult (Passed);
        }
        else if (backward > 0)
            FailTest ("turns forward before the backward clicks are complete", message);
    }
    return KZ_OK;
}

std::int32_t LEncoderTestMultiLookLabel::OnParamValueChanged (const ParamDescriptor& descriptor, const Variant& value)
{
    // The base class gets each change as well, after the arrow and the counters are updated.
    if (descriptor.id == static_cast<std::uint32_t> (GetFirstParamID()))
    {
        switch (value.GetInt8())
        {
            case Untested:
                ShowDirectionArrow (true, 1);
                mForwardClicks.store (0);
                mBackwardClicks.store (0);
                break;
            // The look comes from the counters, so showing the arrow again keeps the phase already
            // reached.
            case Testing: ShowDirectionArrow (true, GetArrowLookForState()); break;
            case Failed:
            case Passed: ShowDirectionArrow (false, 1); break;
            default: KZ_ASSERT (false); break;
        }
    }
    return LMidiCommunicatingTestModuleMultiLookLabel::OnParamValueChanged (descriptor, value);
}

void LEncoderTestMultiLookLabel::ResetTestResult() { LMidiCommunicatingTestModuleMultiLookLabel::ResetTestResult(); }

StringT LEncoderTestMultiLookLabel::GetCapturePortName() const
{
    return LMidiCommunicatingTestModuleMultiLookLabel::GetCapturePortName();
}

StringT LEncoderTestMultiLookLabel::GetRenderPortName() const
{
    return LMidiCommunicatingTestModuleMultiLookLabel::GetRenderPortName();
}

} // namespace KZ
