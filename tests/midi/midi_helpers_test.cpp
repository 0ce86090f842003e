// MIDI message builders, hexadecimal texts, comparisons, port bindings and
// the identity request.
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

namespace midi_helpers_test
{

using namespace KZ;
using namespace MidiTest;

TEST (MidiMessageHelpers, BuildersGiveTheStatedBytes)
{
    struct Case
    {
        const char* what;
        MidiMessage message;
        std::vector<int> bytes;
    };
    // The status byte is the message type combined with the channel, so channel 15 turns 90 into
    // 9F, and 60 is 3C. For LED messages the first argument picks the form: 0 gives a controller
    // message carrying the value, 1 gives a note message. In note form, value 0 becomes a note off
    // and values 1 and 2 become a note on with that velocity. Value 3, or kind 2, yields an empty
    // message instead of a guess.
    const Case cases[] = {
        { "control change", MakeControlChangeMessage (0, 3, 127), { 0xB0, 0x03, 0x7F } },
        { "note on", MakeNoteOnMessage (15, 60, 2), { 0x9F, 0x3C, 0x02 } },
        { "note off", MakeNoteOffMessage (1, 60, 0), { 0x81, 0x3C, 0x00 } },
        { "controller LED", MakeLEDMessage (0, 2, 20, 127), { 0xB2, 0x14, 0x7F } },
        { "note LED off", MakeLEDMessage (1, 0, 36, 0), { 0x80, 0x24, 0x00 } },
        { "note LED on 1", MakeLEDMessage (1, 0, 36, 1), { 0x90, 0x24, 0x01 } },
        { "note LED on 2", MakeLEDMessage (1, 3, 36, 2), { 0x93, 0x24, 0x02 } },
        { "note LED value 3", MakeLEDMessage (1, 0, 36, 3), {} },
        { "LED kind 2", MakeLEDMessage (2, 0, 36, 1), {} },
        { "one byte", MakeMidiMessage (0xF8), { 0xF8 } },
        { "two bytes", MakeMidiMessage (0xC0, 0x05), { 0xC0, 0x05 } },
        { "three bytes", MakeMidiMessage (0xE0, 0x00, 0x40), { 0xE0, 0x00, 0x40 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The expected bytes stand in the row already, so a failure prints the built message as
        // hexadecimal text.
        EXPECT_TRUE (c.message.IsEqual (M (c.bytes))) << MidiMessageToHexString (c.message).GetData();
    }
}

TEST (MidiMessageHelpers, HexadecimalTexts)
{
    struct Case
    {
        const char* text;
        std::vector<int> bytes;
    };
    // The result's size comes from the text length alone, two characters to a byte, before any
    // digit is read. "B0 03 7F" has eight characters and so gives four bytes: B0 is decoded, the
    // blank ends decoding, and the other three stay 0. Upper and lower case digits decode alike.
    const Case cases[] = {
        { "B0037F", { 0xB0, 0x03, 0x7F } },
        { "b0037f", { 0xB0, 0x03, 0x7F } },
        { "", {} },
        { "F07E  0601F7", { 0xF0, 0x7E, 0x00, 0x00, 0x00, 0x00 } },  // blanks stop decoding, the rest is 0
        { "B0 03 7F", { 0xB0, 0x00, 0x00, 0x00 } },
        { "B0037", {} },                                               // odd length: nothing to send
        { "0", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.text);
        const MidiMessage message = MidiMessageFromHexString (c.text);
        EXPECT_TRUE (message.IsEqual (M (c.bytes))) << MidiMessageToHexString (message).GetData();
    }

    const MidiMessage identity = M ({ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 });
    EXPECT_EQ (MidiMessageToHexString (identity), StringT ("F07E000601F7"));
    // The second argument caps how many bytes are written, not how many characters: 3 gives six
    // digits. A cap above the message size, such as 10 for six bytes, gives the whole message.
    EXPECT_EQ (MidiMessageToHexString (identity, 3), StringT ("F07E00"));
    EXPECT_EQ (MidiMessageToHexString (identity, 10), StringT ("F07E000601F7"));
    EXPECT_EQ (MidiMessageToHexString (MidiMessage()), StringT (""));
    EXPECT_TRUE (MidiMessageFromHexString ("b0037f").IsEqual (MidiMessageFromHexString ("B0037F")));
}

TEST (MidiMessageHelpers, Comparisons)
{
    struct Case
    {
        std::vector<int> a, b;
        bool equivalentNoteOff;
    };
    // The relation needs one note off (8n) and one note on (9n) with velocity 0, in either order,
    // on the same channel and note. The release velocity of the note off is ignored, so 80 3C 40
    // matches 90 3C 00. Two identical messages do not count, so this is no substitute for IsEqual.
    const Case cases[] = {
        { { 0x80, 0x3C, 0x40 }, { 0x90, 0x3C, 0x00 }, true },
        { { 0x90, 0x3C, 0x00 }, { 0x80, 0x3C, 0x40 }, true },
        { { 0x8F, 0x3C, 0x40 }, { 0x9F, 0x3C, 0x00 }, true },
        { { 0x80, 0x3C, 0x40 }, { 0x91, 0x3C, 0x00 }, false },  // other channel
        { { 0x80, 0x3C }, { 0x90, 0x3C, 0x00 }, false },        // two bytes
        { { 0x80, 0x3C, 0x40 }, { 0x90, 0x3D, 0x00 }, false },  // other note
        { { 0x80, 0x3C, 0x40 }, { 0x80, 0x3C, 0x40 }, false },  // two note offs
        { { 0x90, 0x3C, 0x00 }, { 0x90, 0x3C, 0x00 }, false },  // two zero note ons
        { { 0x80, 0x3C, 0x40 }, { 0x90, 0x3C, 0x01 }, false },  // a real note on
    };
    for (const Case& c : cases)
        EXPECT_EQ (M (c.a).IsEquivalentNoteOff (M (c.b)), c.equivalentNoteOff)
            << MidiMessageToHexString (M (c.a)).GetData() << " " << MidiMessageToHexString (M (c.b)).GetData();

    const MidiMessage cc = M ({ 0xB0, 0x03, 0x7F });
    // An empty message is a prefix of any message and a message is a prefix of itself, but a
    // longer one never is, even when all the shared bytes agree.
    EXPECT_TRUE (cc.StartsWith (MidiMessage()));
    EXPECT_TRUE (cc.StartsWith (M ({ 0xB0, 0x03 })));
    EXPECT_TRUE (cc.StartsWith (cc));
    EXPECT_FALSE (cc.StartsWith (M ({ 0xB0, 0x03, 0x7F, 0x00 })));
    EXPECT_FALSE (cc.StartsWith (M ({ 0xB1 })));
}

TEST (MidiPortBindings, FindFollowsKindIndexAndDefault)
{
    struct Case
    {
        int kind, index;
        int rowKind, rowIndex;
        const char* capture;
        const char* render;
    };
    // Each row gives the kind and index asked for, then the kind and index of the binding expected
    // back. An exact match wins, as for 12/0 and 13/0; anything else gets the default row, 0/-1.
    // Index counts as well as kind: 12/5 falls back to the default although 12/0 exists.
    const Case cases[] = {
        { 1, 0, 0, -1, "VestrelBoard (1)", "VestrelBoard (1)" },
        { 3, 0, 0, -1, "VestrelBoard (1)", "VestrelBoard (1)" },
        { 7, 0, 0, -1, "VestrelBoard (1)", "VestrelBoard (1)" },
        { 0, 0, 0, -1, "VestrelBoard (1)", "VestrelBoard (1)" },
        { 12, 0, 12, 0, "VestrelBoard (2)", "" },
        { 13, 0, 13, 0, "", "VestrelBoard (2)" },
        { 12, 5, 0, -1, "VestrelBoard (1)", "VestrelBoard (1)" },
        { -1, -1, 0, -1, "VestrelBoard (1)", "VestrelBoard (1)" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kind << "/" << c.index);
        // The test adds no bindings of its own, so the expected rows depend on what the shared
        // table holds; changing its entries means changing the cases above.
        const MidiPortBinding b = MidiPortBindingTable::GetInstance().Find (c.kind, c.index);
        EXPECT_EQ (b.kind, c.rowKind);
        EXPECT_EQ (b.index, c.rowIndex);
        EXPECT_EQ (b.capturePortName, StringT (c.capture));
        EXPECT_EQ (b.renderPortName, StringT (c.render));
    }
}

TEST (MidiIdentity, RequestAndReplyShape)
{
    // Starts with eight unrelated bytes so that the six-byte result proves the old content and
    // length are replaced, not appended to or partly overwritten.
    MidiMessage request = M ({ 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 });
    MakeIdentityRequest (request);
    EXPECT_TRUE (request.IsEqual (M ({ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 })));

    // Builds a reply of exactly the given length: five leading bytes, filler of 01, then the
    // closing F7. For 37 that is 5 + 31 + 1. The length must be at least 6, or the resize would
    // cut into the leading bytes.
    const auto reply = [] (std::size_t length, int fifth) {
        std::vector<int> bytes { 0xF0, 0x7E, 0x00, 0x06, fifth };
        bytes.resize (length - 1, 0x01);
        bytes.push_back (0xF7);
        return M (bytes);
    };
    // Both conditions must hold: exactly 37 bytes, tried with one fewer and one more, and 02 as
    // the fifth byte. With 01 there, the message carries the marker of a request, as in the bytes
    // checked above, and is refused despite its correct length.
    EXPECT_TRUE (IsIdentityReply (reply (37, 0x02)));
    EXPECT_FALSE (IsIdentityReply (reply (36, 0x02)));
    EXPECT_FALSE (IsIdentityReply (reply (38, 0x02)));
    EXPECT_FALSE (IsIdentityReply (reply (37, 0x01)));
}

} // namespace midi_helpers_test
