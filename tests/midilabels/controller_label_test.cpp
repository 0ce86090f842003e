// The encoder, pot and absolute-controller labels over the board's control
// change messages: their travels, verdicts and direction arrows.

#include "MidiLabelsFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace KZ;
using namespace KZTest;

namespace
{

// The parameter's name serves twice: LoadEncoder writes it into the page, and the test of bad
// click counts searches the load log for it, so a rejected value has to be reported under this
// name.
const std::string kClicks = "NUMBER_OF_ENCODER_CLICKS_REQUIRED_TO_PASS_EACH_DIRECTION";

// Builds one three-byte message, for example Cc (0xB0, 0x07, 127) gives B0 07 7F. Nothing checks
// the range: an int above 255 would be cut to its low eight bits, so callers keep data bytes
// within 0 to 127.
MidiBytes Cc (int status, int controller, int value)
{
    // The casts are required because list initialization refuses to narrow an int variable to a
    // byte.
    return { static_cast<std::uint8_t> (status), static_cast<std::uint8_t> (controller), static_cast<std::uint8_t> (value) };
}

// Keeps the order of the values, which matters because the labels judge a travel message by
// message. An empty list gives an empty vector, so feeding it sends nothing.
std::vector<MidiBytes> Values (int status, int controller, std::initializer_list<int> values)
{
    std::vector<MidiBytes> out;
    for (int v : values)
        out.push_back (Cc (status, controller, v));
    return out;
}

// An encoder on B0 03 with the clicks parameter (none when empty).
RCPtr<LCountedEncoder> LoadEncoder (MidiLabelsFixture& f, const std::string& clicks)
{
    PageContents pages;
    // An empty text leaves the parameter out altogether instead of writing an empty one, so the
    // label falls back to its own default without complaint. The arrow child is what
    // GetDirectionArrow later returns.
    pages.encoders = LabelOf (kEncoderClass, "encoder", 10, 10, clicks.empty() ? "" : CreateParam (kClicks, clicks),
                              ArrowChild());
    // The entry has two bytes, status and controller. The third byte of a received message is the
    // step of the encoder and is therefore not part of the expected message.
    f.Load (pages, Strings (StringTableOf (LTestEncodersView::kClassName, "encoder", { { "MIDIIN_0", "B003" } })));
    return Armed (f.ControlAs<LCountedEncoder> ("encoders/encoder"));
}

// An absolute-controller label on the pots page: 7-bit on B0 07 with one
// step, 14-bit with the low byte on B0 27 as a second step.
RCPtr<LCountedAbsolute> LoadAbsolute (MidiLabelsFixture& f, bool fourteenBit, const std::string& params = "")
{
    PageContents pages;
    pages.pots = LabelOf (kAbsoluteClass, "pot0", 10, 10, params, ArrowChild());
    // The number of MIDIIN entries decides how the label reads its messages: one entry makes a
    // 7-bit travel, two make a 14-bit position with the high byte on B007 and the low byte on
    // B027.
    const std::string table
        = fourteenBit ? StringTableOf (LTestPotsView::kClassName, "pot0", { { "MIDIIN_0", "B007" }, { "MIDIIN_1", "B027" } })
                      : StringTableOf (LTestPotsView::kClassName, "pot0", { { "MIDIIN_0", "B007" } });
    f.Load (pages, Strings (table));
    return Armed (f.ControlAs<LCountedAbsolute> ("pots/pot0"));
}

// High and low byte of each 14-bit position.
std::vector<MidiBytes> Positions14 (const std::vector<int>& positions, int divisor = 128)
{
    std::vector<MidiBytes> out;
    for (int p : positions)
    {
        out.push_back (Cc (0xB0, 0x07, p / divisor));
        out.push_back (Cc (0xB0, 0x27, p % divisor));
    }
    return out;
}

} // namespace

//==============================================================================
TEST (EncoderLabel, ClicksForwardThenBackPassAndAClickAgainstTheDirectionFails)
{
    // The first matching message only starts the test and is not counted as a click, so three
    // required clicks need four forward messages. In the first case 01 starts, three more 01
    // complete the forward way and three 7F complete the way back.
    struct Case
    {
        const char* what;
        std::vector<int> values;
        int result;
        const char* why; // the log line's end when it fails
    };
    const char* const early = "turns back before the forward clicks are complete";
    // A zero step is harmless before the first counted forward click but counts as turning back
    // after it. Extra forward clicks are accepted until the first back click. A step of 62 or -64
    // still counts as one click, so the size of a step does not shorten the test.
    const Case cases[] = {
        { "3 forward, 3 back", { 0x01, 0x01, 0x01, 0x01, 0x7F, 0x7F, 0x7F }, ITestModule::Passed, "" },
        { "back too early", { 0x01, 0x01, 0x7F }, ITestModule::Failed, early },
        { "zero before the first forward click", { 0x01, 0x00, 0x01, 0x01, 0x01, 0x7F, 0x7F, 0x7F }, ITestModule::Passed, "" },
        { "zero after a forward click", { 0x01, 0x01, 0x00 }, ITestModule::Failed, early },
        { "forward again before the first back click", { 0x01, 0x01, 0x01, 0x01, 0x01, 0x7F, 0x7F, 0x7F },
          ITestModule::Passed, "" },
        { "forward after a back click", { 0x01, 0x01, 0x01, 0x01, 0x7F, 0x01 }, ITestModule::Failed,
          "turns forward before the backward clicks are complete" },
        { "large steps count one click each", { 0x3E, 0x3E, 0x3E, 0x3E, 0x40, 0x40, 0x40 }, ITestModule::Passed, "" },
        { "only the start", { 0x01 }, ITestModule::Testing, "" },
    };
    for (const Case& c : cases)
    {
        // A new fixture per case keeps the verdict and the click counts of one case out of the
        // next.
        MidiLabelsFixture f;
        const RCPtr<LCountedEncoder> encoder = LoadEncoder (f, "3");
        ASSERT_NE (nullptr, encoder.Get());
        // Guards the cases below: had the parameter not been read, the default of twenty clicks
        // would apply and the short sequences would reach no pass.
        EXPECT_EQ (3, encoder->GetClicksRequired());
        std::vector<MidiBytes> messages;
        for (int v : c.values)
            messages.push_back (Cc (0xB0, 0x03, v));
        // ASSERT_TRUE returns from the lambda only, so after a failed feed the checks below still
        // run for this case and the loop goes on.
        const std::string written = CapturedStderrOf ([&] { ASSERT_TRUE (f.Feed (*encoder, messages)) << c.what; });
        EXPECT_EQ (c.result, f.Result (kEncoderId)) << c.what;
        // A failure says which click and why, once.
        char last[8];
        // The failing cases end with the message that fails them, so the last value is the one the
        // log must name. The text B0037F has six characters and a terminator, which fits the eight
        // bytes.
        std::snprintf (last, sizeof (last), "B003%02X", c.values.back());
        const std::string line = std::string ("encoder Failed: ") + last + " " + c.why;
        EXPECT_EQ (c.result == ITestModule::Failed ? 1 : 0, CountOccurrences (written, line)) << c.what << written;
        // The second count looks for a failure of whatever reason. It catches a second report with
        // another text, and a report in a case that should pass, which the exact line above would
        // miss.
        EXPECT_EQ (c.result == ITestModule::Failed ? 1 : 0, CountOccurrences (written, " Failed: ")) << c.what;
    }
}

// Foreign messages are tried in both phases, because a label that ignores them while idle could
// still take them for a wrong turn once it is testing.
TEST (EncoderLabel, OtherControllersAndChannelsNeverFail)
{
    MidiLabelsFixture f;
    const RCPtr<LCountedEncoder> encoder = LoadEncoder (f, "3");
    ASSERT_NE (nullptr, encoder.Get());
    ASSERT_TRUE (f.Feed (*encoder, { Cc (0xB0, 0x04, 0x01), Cc (0xB1, 0x03, 0x01) }));
    EXPECT_EQ (ITestModule::Untested, f.Result (kEncoderId));
    // The first 01 starts the test and the second is click one. The three that follow differ in
    // controller, channel or message type, and two of them carry 7F, which would fail the test as
    // an early turn back if it were matched. The count must therefore stay at one.
    ASSERT_TRUE (f.Feed (*encoder, { Cc (0xB0, 0x03, 0x01), Cc (0xB0, 0x03, 0x01), Cc (0xB0, 0x04, 0x7F),
                                     Cc (0xB1, 0x03, 0x7F), { 0x90, 0x03, 0x7F } }));
    EXPECT_EQ (ITestModule::Testing, f.Result (kEncoderId));
    EXPECT_EQ (1, encoder->GetForwardClicks());
}

// The expected step is the value itself for 00, 01 and 3E, and the value minus 128 for 3F, 40 and
// 7F: 0x7F is 127 - 128 = -1 and 0x40 is 64 - 128 = -64. The sign changes between 3E and 3F, and
// both sides of that border are among the cases.
TEST (EncoderLabel, TheThirdByteIsASignedStep)
{
    MidiLabelsFixture f;
    const RCPtr<LCountedEncoder> encoder = LoadEncoder (f, "3");
    ASSERT_NE (nullptr, encoder.Get());
    EXPECT_EQ ((MidiBytes { 0xB0, 0x03 }), BytesOf (encoder->GetExpectedMessage()));
    const std::pair<int, int> cases[] = { { 0x40, -64 }, { 0x3E, 62 }, { 0x00, 0 }, { 0x01, 1 }, { 0x3F, -65 }, { 0x7F, -1 } };
    for (const auto& [value, delta] : cases)
    {
        // 999 lies outside the expected steps, so a parse that returns true without setting its
        // output is caught by the comparison.
        int parsed = 999;
        EXPECT_TRUE (encoder->ParseEncoderMessage (Message (Cc (0xB0, 0x03, value)), parsed)) << value;
        EXPECT_EQ (delta, parsed) << value;
    }
    int unused = 0;
    // A message must have exactly three bytes: two leave no step to read, and a fourth byte makes
    // it a different message even though its first three would match.
    EXPECT_FALSE (encoder->ParseEncoderMessage (Message ({ 0xB0, 0x03 }), unused));
    EXPECT_FALSE (encoder->ParseEncoderMessage (Message ({ 0xB0, 0x03, 0x01, 0x00 }), unused));
    EXPECT_FALSE (encoder->ParseEncoderMessage (Message (Cc (0xB0, 0x04, 0x01)), unused));
}

// On the encoder's arrow, look 1 points forward and look 0 back. With two clicks required, the
// start and the first click leave look 1, the third message completes the forward way and switches
// to look 0, and the second back click ends the test and hides the arrow.
TEST (EncoderLabel, TheArrowPointsForwardThenBackAndGoesAtTheVerdict)
{
    MidiLabelsFixture f;
    const RCPtr<LCountedEncoder> encoder = LoadEncoder (f, "2");
    ASSERT_NE (nullptr, encoder.Get());
    const RCPtr<LMultiLookLabel> arrow = encoder->GetDirectionArrow();
    ASSERT_NE (nullptr, arrow.Get());
    EXPECT_TRUE (arrow->IsVisible());
    EXPECT_EQ (1, arrow->GetActiveLookIndex());
    ASSERT_TRUE (f.Feed (*encoder, Values (0xB0, 0x03, { 0x01, 0x01 })));
    EXPECT_EQ (1, arrow->GetActiveLookIndex());
    ASSERT_TRUE (f.Feed (*encoder, Values (0xB0, 0x03, { 0x01 })));
    EXPECT_EQ (0, arrow->GetActiveLookIndex()) << "forward complete: turn back";
    EXPECT_TRUE (arrow->IsVisible());
    ASSERT_TRUE (f.Feed (*encoder, Values (0xB0, 0x03, { 0x7F, 0x7F })));
    EXPECT_EQ (ITestModule::Passed, f.Result (kEncoderId));
    EXPECT_FALSE (arrow->IsVisible());

    // A reset shows it again and clears the counts.
    encoder->ResetTestResult();
    // The reset's effect on the arrow is read after the pump, as the arrow is updated on the
    // message thread's delivery.
    f.Pump();
    EXPECT_TRUE (arrow->IsVisible());
    EXPECT_EQ (1, arrow->GetActiveLookIndex());
    EXPECT_EQ (0, encoder->GetForwardClicks());
    EXPECT_EQ (0, encoder->GetBackwardClicks());
    // The same five messages pass again only if the reset cleared the start too: the first 01 must
    // start the test anew and not count as a click.
    ASSERT_TRUE (f.Feed (*encoder, Values (0xB0, 0x03, { 0x01, 0x01, 0x01, 0x7F, 0x7F })));
    EXPECT_EQ (ITestModule::Passed, f.Result (kEncoderId));
}

// The delivery thread only queues what the board sent; the message thread's
// next delivery judges it and shows the arrow, after the verdict too, and a
// label gone meanwhile is no longer asked.
TEST (EncoderLabel, TheArrowIsShownAtTheNextDeliveryAndNotAfterTheVerdict)
{
    MidiLabelsFixture f;
    RCPtr<LCountedEncoder> encoder = LoadEncoder (f, "1");
    ASSERT_NE (nullptr, encoder.Get());
    RCPtr<LMultiLookLabel> arrow = encoder->GetDirectionArrow();
    ASSERT_NE (nullptr, arrow.Get());
    // Sent and handled, not yet delivered.
    auto send = [&] (std::initializer_list<int> values) {
        // The target is taken before sending, since a message may be handled at once. Read
        // afterwards, the counter could already include it and the wait would never be met.
        const int target = encoder->handled.load() + static_cast<int> (values.size());
        for (const MidiBytes& message : Values (0xB0, 0x03, values))
            if (! f.bus.Send (MidiLabelsFixture::kBoard, 0, message))
                return false;
        // This hands the input to the label but does not pump, so on return the messages are
        // handled and still unjudged. The checks between send and Pump depend on that gap.
        return WaitUntil ([&] {
            LMidiCommInterface::DeliverInInputOrder();
            return encoder->handled.load() >= target;
        });
    };

    ASSERT_TRUE (send ({ 0x01 }));
    f.Pump();
    ASSERT_EQ (ITestModule::Testing, f.Result (kEncoderId));
    // With one click required, this second 01 completes the forward way, yet the count stays 0 and
    // the look stays 1 until the pump, when both change together.
    ASSERT_TRUE (send ({ 0x01 }));
    EXPECT_EQ (0, encoder->GetForwardClicks()) << "not judged before the message thread delivers";
    EXPECT_EQ (1, arrow->GetActiveLookIndex());
    f.Pump();
    EXPECT_EQ (1, encoder->GetForwardClicks());
    EXPECT_EQ (0, arrow->GetActiveLookIndex());

    // Forward complete and back again before a delivery: the verdict hides it.
    encoder->ResetTestResult();
    f.Pump();
    // Start, one forward click and one back click are judged within a single pump. Look 0 would be
    // due between the last two, but the verdict comes first, so the look is still the 1 set by the
    // reset.
    ASSERT_TRUE (send ({ 0x01, 0x01, 0x7F }));
    f.Pump();
    EXPECT_EQ (ITestModule::Passed, f.Result (kEncoderId));
    EXPECT_FALSE (arrow->IsVisible());
    EXPECT_EQ (1, arrow->GetActiveLookIndex()) << "as the verdict left it";

    // A request pending when the label goes is dropped with it.
    encoder->ResetTestResult();
    f.Pump();
    ASSERT_TRUE (send ({ 0x01, 0x01 }));
    // Makes sure something really is pending, otherwise the empty queue at the end would prove
    // nothing.
    EXPECT_GT (f.engine.center->GetQueuedCount(), 0u);
    // The tree and the two local pointers each hold the label or its arrow, so all three must let
    // go before the pump. The pump then has to empty the queue without a label to call.
    f.root->SetRootControl (nullptr);
    encoder = nullptr;
    arrow = nullptr;
    f.Pump();
    EXPECT_EQ (0u, f.engine.center->GetQueuedCount());
}

TEST (EncoderLabel, ClicksThatAreNoPositiveNumberKeepTwentyAndAreLogged)
{
    struct Case
    {
        std::string text;
        int clicks;
        bool logged;
    };
    // No text means no parameter, which is the silent default of 20. A parameter that is present
    // but zero, negative or not a number gives the same 20 and is logged as well.
    const Case cases[] = { { "", 20, false }, { "5", 5, false }, { "0", 20, true }, { "-3", 20, true }, { "x", 20, true } };
    for (const Case& c : cases)
    {
        MidiLabelsFixture f;
        const RCPtr<LCountedEncoder> encoder = LoadEncoder (f, c.text);
        ASSERT_NE (nullptr, encoder.Get()) << c.text;
        EXPECT_EQ (c.clicks, encoder->GetClicksRequired()) << c.text;
        EXPECT_EQ (c.logged, f.written.find (kClicks) != std::string::npos) << c.text << f.written;
    }

    // With the default, twenty clicks each way end the test.
    MidiLabelsFixture f;
    const RCPtr<LCountedEncoder> encoder = LoadEncoder (f, "0");
    // Twenty-one forward messages are needed for twenty clicks, because the first one only starts
    // the test. The way back has no such extra message.
    std::vector<MidiBytes> messages (21, Cc (0xB0, 0x03, 0x01));
    messages.insert (messages.end(), 20, Cc (0xB0, 0x03, 0x7F));
    ASSERT_TRUE (f.Feed (*encoder, messages));
    EXPECT_EQ (ITestModule::Passed, f.Result (kEncoderId));
}

//==============================================================================
TEST (PotLabel, TheFirstMatchStartsAndATravelDownThatNeverRisesPasses)
{
    // The values follow a start message of 64. Those before the first 127 do not count, so 50, 60,
    // 127, 100, 0 passes although 50 to 60 rises. A rise after 127 is judged when 0 arrives, not
    // at the rise itself.
    struct Case
    {
        const char* what;
        std::vector<int> values;
        int result;
    };
    const Case cases[] = {
        { "down", { 127, 90, 90, 20, 0 }, ITestModule::Passed },
        { "rises", { 127, 20, 90, 0 }, ITestModule::Failed },
        { "waits for the top", { 50, 60, 127, 100, 0 }, ITestModule::Passed },
        { "no end yet", { 127, 100 }, ITestModule::Untested },
    };
    for (const Case& c : cases)
    {
        MidiLabelsFixture f;
        PageContents pages;
        pages.pots = LabelOf (kPotClass, "pot0", 10, 10, "", ArrowChild());
        // The pot is set up with decimal numbers instead of message bytes. Channel 1 is the status
        // B0, as the low half of a status byte counts channels from zero, and controller 7 is the
        // second byte 07.
        f.Load (pages, Strings (StringTableOf (LTestPotsView::kClassName, "pot0",
                                               { { "CC_NUMBER", "7" }, { "MIDI_CHANNEL", "1" } })));
        const RCPtr<LCountedPot> pot = Armed (f.ControlAs<LCountedPot> ("pots/pot0"));
        ASSERT_NE (nullptr, pot.Get());
        EXPECT_EQ (0, pot->GetActiveLookIndex());
        ASSERT_TRUE (f.Feed (*pot, { Cc (0xB0, 0x07, 64) })) << c.what;
        // While the pot travels, its look shows the testing state but the stored result stays
        // Untested, as the case without an end confirms. Code that needs to know whether a pot has
        // started must go by the look.
        EXPECT_EQ (LPotTestMultiLookLabel::kTestingLook, pot->GetActiveLookIndex()) << c.what;
        EXPECT_EQ (0u, pot->GetValues().GetCount()) << "the start is not recorded";
        ASSERT_TRUE (f.Feed (*pot, Values (0xB0, 0x07, {}))) << c.what;
        std::vector<MidiBytes> messages;
        for (int v : c.values)
            messages.push_back (Cc (0xB0, 0x07, v));
        const std::string written = CapturedStderrOf ([&] { ASSERT_TRUE (f.Feed (*pot, messages)) << c.what; });
        EXPECT_EQ (c.result, f.Result (kPotId0)) << c.what;
        // The log names B00700 because the verdict falls on the 0 that ends the way. For 127, 20,
        // 90, 0 the rise is at 90, but the line is written one message later.
        EXPECT_EQ (c.result == ITestModule::Failed ? 1 : 0,
                   CountOccurrences (written, "pot0 Failed: B00700 ends a way down that rose on the way"))
            << c.what << written;
        if (c.result != ITestModule::Untested)
        {
            EXPECT_FALSE (pot->GetDirectionArrow()->IsVisible()) << c.what;
        }
    }
}

// A match needs the channel, the controller and a full length of three bytes; the value plays no
// part. What a mismatch does depends on the phase: an idle pot ignores it and a started one fails,
// unlike the encoder, which ignores foreign messages in both.
TEST (PotLabel, OnlyItsChannelAndControllerMatch)
{
    MidiLabelsFixture f;
    PageContents pages;
    pages.pots = LabelOf (kPotClass, "pot0", 10, 10, "", ArrowChild());
    f.Load (pages, Strings (StringTableOf (LTestPotsView::kClassName, "pot0", { { "CC_NUMBER", "7" }, { "MIDI_CHANNEL", "1" } })));
    const RCPtr<LCountedPot> pot = Armed (f.ControlAs<LCountedPot> ("pots/pot0"));
    ASSERT_NE (nullptr, pot.Get());
    EXPECT_TRUE (pot->MatchesPotMessage (Message (Cc (0xB0, 0x07, 5))));
    EXPECT_FALSE (pot->MatchesPotMessage (Message (Cc (0xB1, 0x07, 5))));
    EXPECT_FALSE (pot->MatchesPotMessage (Message (Cc (0xB0, 0x08, 5))));
    EXPECT_FALSE (pot->MatchesPotMessage (Message ({ 0xB0, 0x07 })));
    ASSERT_TRUE (f.Feed (*pot, { Cc (0xB1, 0x07, 5), Cc (0xB0, 0x08, 5) }));
    EXPECT_EQ (0, pot->GetActiveLookIndex()) << "idle: nothing starts";
    ASSERT_TRUE (f.Feed (*pot, { Cc (0xB0, 0x07, 5), Cc (0xB0, 0x08, 5) }));
    EXPECT_EQ (ITestModule::Failed, f.Result (kPotId0)) << "testing: another controller fails";
}

//==============================================================================
TEST (AbsoluteLabel, SevenBitTravelsFromTheTopToTheBottom)
{
    struct Case
    {
        const char* what;
        std::vector<int> values;
        int result;
        std::uint32_t recorded;
    };
    // Equal neighbours such as 100, 100 are no rise. A first 40 starts the test without being
    // recorded, and recording begins at 127, so 40, 127, 64, 0 is judged from 127 on.
    const Case cases[] = {
        { "down", { 127, 100, 100, 60, 1, 0 }, ITestModule::Passed, 5 },
        { "rises", { 127, 80, 90, 0 }, ITestModule::Failed, 3 },
        { "a first 40", { 40 }, ITestModule::Testing, 0 },
        { "40 then down", { 40, 127, 64, 0 }, ITestModule::Passed, 2 },
    };
    for (const Case& c : cases)
    {
        MidiLabelsFixture f;
        const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, false);
        ASSERT_NE (nullptr, label.Get());
        ASSERT_TRUE (f.Feed (*label, Values (0xB0, 0x07, {}))) << c.what;
        std::vector<MidiBytes> messages;
        for (int v : c.values)
            messages.push_back (Cc (0xB0, 0x07, v));
        const std::string written = CapturedStderrOf ([&] { ASSERT_TRUE (f.Feed (*label, messages)) << c.what; });
        EXPECT_EQ (c.result, f.Result (kPotId0)) << c.what;
        EXPECT_EQ (c.result == ITestModule::Failed ? 1 : 0,
                   CountOccurrences (written, "pot0 Failed: B00700 ends a way down that rose on the way"))
            << c.what << written;
        // The positions are compared only while the label is still testing. That is the lone 40,
        // which must have recorded none.
        if (c.result == ITestModule::Testing)
        {
            EXPECT_EQ (c.recorded, label->GetPositions().GetCount()) << c.what;
        }
    }
}

// Here look 0 points towards the top and look 1 down, so the arrow turns as soon as 127 arrives.
// The same stray message is sent before and after the start: it changes nothing at first and fails
// the label once it is testing.
TEST (AbsoluteLabel, SevenBitArrowAndStrayMessages)
{
    MidiLabelsFixture f;
    const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, false);
    ASSERT_NE (nullptr, label.Get());
    const RCPtr<LMultiLookLabel> arrow = label->GetDirectionArrow();
    ASSERT_NE (nullptr, arrow.Get());
    EXPECT_EQ (0, arrow->GetActiveLookIndex());
    ASSERT_TRUE (f.Feed (*label, { Cc (0xB0, 0x08, 1) }));
    EXPECT_EQ (ITestModule::Untested, f.Result (kPotId0)) << "not its message, not testing";
    ASSERT_TRUE (f.Feed (*label, { Cc (0xB0, 0x07, 127) }));
    EXPECT_EQ (1, arrow->GetActiveLookIndex()) << "at the top: the way down";
    EXPECT_TRUE (arrow->IsVisible());
    ASSERT_TRUE (f.Feed (*label, { Cc (0xB0, 0x08, 1) }));
    EXPECT_EQ (ITestModule::Failed, f.Result (kPotId0));
    EXPECT_FALSE (arrow->IsVisible());

    label->ResetTestResult();
    f.Pump();
    EXPECT_TRUE (arrow->IsVisible());
    EXPECT_EQ (0, arrow->GetActiveLookIndex());
    // Positions left over from the failed run would become the beginning of the next travel, so
    // the reset has to empty them.
    EXPECT_EQ (0u, label->GetPositions().GetCount());
}

// Recording begins when both bytes stand at the start end, 127/127 or 0/0 with reverse polarity,
// and the travel is judged when both stand at the other end. 127/100 is not the start, so that
// case stays in Testing with nothing recorded. Two positions are enough for a pass.
TEST (AbsoluteLabel, FourteenBitRecordsFromTheStartEndToTheFinishEnd)
{
    struct Case
    {
        const char* what;
        std::string params;
        std::vector<std::pair<int, int>> highLow;
        int result;
    };
    const std::string reverse = CreateParam ("IS_REVERSE_POLARITY_TEST", "True");
    const Case cases[] = {
        { "down", "", { { 127, 127 }, { 100, 5 }, { 50, 0 }, { 0, 0 } }, ITestModule::Passed },
        { "nothing before 127/127", "", { { 127, 100 }, { 10, 0 }, { 0, 0 } }, ITestModule::Testing },
        { "rises", "", { { 127, 127 }, { 50, 0 }, { 60, 0 }, { 0, 0 } }, ITestModule::Failed },
        { "1/0 and 0/127 are equal", "", { { 127, 127 }, { 1, 0 }, { 0, 127 }, { 0, 0 } }, ITestModule::Passed },
        { "reverse up", reverse, { { 0, 0 }, { 10, 5 }, { 100, 0 }, { 127, 127 } }, ITestModule::Passed },
        { "reverse at once", reverse, { { 0, 0 }, { 127, 127 } }, ITestModule::Passed },
        { "reverse falls", reverse, { { 0, 0 }, { 100, 0 }, { 10, 0 }, { 127, 127 } }, ITestModule::Failed },
    };
    for (const Case& c : cases)
    {
        MidiLabelsFixture f;
        const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, true, c.params);
        ASSERT_NE (nullptr, label.Get()) << c.what;
        std::vector<MidiBytes> messages;
        for (const auto& [high, low] : c.highLow)
        {
            messages.push_back (Cc (0xB0, 0x07, high));
            messages.push_back (Cc (0xB0, 0x27, low));
        }
        const std::string written = CapturedStderrOf ([&] { ASSERT_TRUE (f.Feed (*label, messages)) << c.what; });
        EXPECT_EQ (c.result, f.Result (kPotId0)) << c.what;
        char last[8];
        // A 14-bit position is complete with its low byte, so the failure names the last B027
        // message: B02700 for the way down and B0277F for the reverse one.
        std::snprintf (last, sizeof (last), "B027%02X", c.highLow.back().second);
        EXPECT_EQ (c.result == ITestModule::Failed ? 1 : 0,
                   CountOccurrences (written, std::string ("pot0 Failed: ") + last + " ends a way that turned back on the way"))
            << c.what << written;
        if (c.result == ITestModule::Testing)
        {
            EXPECT_EQ (0u, label->GetPositions().GetCount()) << c.what;
        }
    }
}

TEST (AbsoluteLabel, APlatterTurnsForwardPastTheWrapThenBack)
{
    MidiLabelsFixture f;
    const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, true, CreateParam ("IS_CIRCULAR", "TRUE"));
    ASSERT_NE (nullptr, label.Get());
    EXPECT_TRUE (label->IsCircular());
    const RCPtr<LMultiLookLabel> arrow = label->GetDirectionArrow();

    // The way forward runs from 15000 to 16376 in steps of 8 and goes on from 0 to 2000, so it
    // crosses the end of the 16384 positions once. The label must take the jump from 16376 to 0 as
    // a small step forward.
    std::vector<int> forward;
    for (int p = 15000; p < 16384; p += 8)
        forward.push_back (p);
    for (int p = 0; p <= 2000; p += 8)
        forward.push_back (p);
    ASSERT_TRUE (f.Feed (*label, Positions14 (forward)));
    EXPECT_EQ (ITestModule::Testing, f.Result (kPotId0));
    EXPECT_FALSE (label->IsBackwardPhase()) << "2000 is not (15000 + 3600) % 16384 yet";
    EXPECT_EQ (0, arrow->GetActiveLookIndex());

    // The turn is complete 3600 positions after the start: 15000 + 3600 = 18600, less 16384 is
    // 2216. So 2208 falls one step of 8 short and 2216 reaches it exactly.
    ASSERT_TRUE (f.Feed (*label, Positions14 ({ 2208 })));
    EXPECT_FALSE (label->IsBackwardPhase());
    ASSERT_TRUE (f.Feed (*label, Positions14 ({ 2216 })));
    EXPECT_TRUE (label->IsBackwardPhase());
    EXPECT_EQ (1, arrow->GetActiveLookIndex());

    // The backward travel is counted from its first position.
    std::vector<int> back;
    // These are 128 positions, 2215 down to 2088, which makes 127 steps because the first position
    // is only the reference. The single position sent afterwards, 2087, is step 128 and brings the
    // pass.
    for (int p = 2215; p > 2215 - 128; --p)
        back.push_back (p);
    ASSERT_TRUE (f.Feed (*label, Positions14 (back)));
    EXPECT_EQ (ITestModule::Testing, f.Result (kPotId0)) << "127 back steps";
    ASSERT_TRUE (f.Feed (*label, Positions14 ({ 2215 - 128 })));
    EXPECT_EQ (ITestModule::Passed, f.Result (kPotId0));
    EXPECT_FALSE (arrow->IsVisible());
}

TEST (AbsoluteLabel, PlatterStartsOnLowBytesAndFailsOnlyOnAStrangeMessage)
{
    MidiLabelsFixture f;
    const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, true, CreateParam ("IS_CIRCULAR", "true"));
    ASSERT_NE (nullptr, label.Get());
    ASSERT_TRUE (f.Feed (*label, { Cc (0xB0, 0x07, 3) }));
    EXPECT_EQ (ITestModule::Untested, f.Result (kPotId0)) << "a high byte starts nothing";
    // Both low bytes are combined with the high byte 3 sent earlier, giving 389 and 388. The high
    // byte was therefore kept although it started nothing. Going back from 389 to 388 does not
    // fail a platter either, only the unknown controller 28 does.
    ASSERT_TRUE (f.Feed (*label, { Cc (0xB0, 0x27, 5), Cc (0xB0, 0x27, 4) }));
    EXPECT_EQ (ITestModule::Testing, f.Result (kPotId0));
    EXPECT_EQ (2u, label->GetPositions().GetCount());
    EXPECT_EQ (3 * 128 + 5, label->GetPositions().GetAtConst (0));
    ASSERT_TRUE (f.Feed (*label, { Cc (0xB0, 0x28, 0) }));
    EXPECT_EQ (ITestModule::Failed, f.Result (kPotId0));
}

TEST (AbsoluteLabel, TravelAnalysisCountsWrapsAndSteps)
{
    struct Case
    {
        std::vector<unsigned short> positions;
        int forwardWraps, backwardWraps, forwardSteps, backwardSteps;
        bool turned;
    };
    // A difference below half of 16384 is a plain step. From 100 to 8292 is exactly 8192 and
    // counts as backward with a wrap, as does 50 to 16000. Equal neighbours are no step. The turn
    // needs 3600 from the first position: 3700 from 100 reaches it and 3699 does not.
    const Case cases[] = {
        { {}, 0, 0, 0, 0, false },
        { { 100 }, 0, 0, 0, 0, false },
        { { 100, 3700 }, 0, 0, 1, 0, true },
        { { 100, 3699 }, 0, 0, 1, 0, false },
        { { 15000, 16383, 0, 2216 }, 1, 0, 3, 0, true },
        { { 15000, 16383, 0, 2000 }, 1, 0, 3, 0, false },
        { { 100, 50, 50, 16000 }, 0, 1, 0, 2, false },
        { { 100, 8292 }, 0, 1, 0, 1, false },
    };
    for (const Case& c : cases)
    {
        Array<unsigned short> positions;
        for (unsigned short p : c.positions)
            positions.Add (p);
        TravelStatistics s;
        LAbsoluteControllerTestMultiLookLabel::AnalyseTravel (positions, s);
        EXPECT_EQ (c.forwardWraps, s.forwardWraps) << c.positions.size();
        EXPECT_EQ (c.backwardWraps, s.backwardWraps) << c.positions.size();
        EXPECT_EQ (c.forwardSteps, s.forwardSteps) << c.positions.size();
        EXPECT_EQ (c.backwardSteps, s.backwardSteps) << c.positions.size();
        EXPECT_EQ (c.turned, s.forwardTurn) << c.positions.size();
    }
}

// Two combinations have no travel to judge: a circular label with a single step, and three steps.
// In both the call returns an error code and the result stays Untested, although 127 on B007 would
// start an ordinary 7-bit label.
TEST (AbsoluteLabel, VariantsFollowStepsAndTheCircularFlag)
{
    {
        MidiLabelsFixture f;
        const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, false, CreateParam ("IS_CIRCULAR", "TRUE"));
        EXPECT_TRUE (label->IsCircular());
        EXPECT_EQ (static_cast<KZRESULT> (0x80000001u), label->ProcessMidiMessage (Message (Cc (0xB0, 0x07, 127))));
        EXPECT_EQ (ITestModule::Untested, f.Result (kPotId0));
    }
    {
        MidiLabelsFixture f;
        const RCPtr<LCountedAbsolute> label = LoadAbsolute (f, false, CreateParam ("IS_CIRCULAR", "no"));
        EXPECT_FALSE (label->IsCircular());
        // The string table filled index 0, so indexes 1 and 2 bring the label to three steps.
        label->AddMidiInMessage (1, Message ({ 0xB0, 0x27 }));
        label->AddMidiInMessage (2, Message ({ 0xB0, 0x47 }));
        EXPECT_EQ (static_cast<KZRESULT> (0x80000008u), label->ProcessMidiMessage (Message (Cc (0xB0, 0x07, 127))));
        EXPECT_EQ (ITestModule::Untested, f.Result (kPotId0));
    }
}
