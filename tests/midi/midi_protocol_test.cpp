// The board's system-exclusive family, RGB LED calibration arithmetic and
// configuration, identity replies and manufacturing data: bytes and rules.
#include "TestAppCommon/Midi/LEDTestConfiguration.h"
#include "TestAppCommon/Midi/MidiInquiry.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"
#include "TestAppCommon/Midi/RGBLEDCalibration.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace midi_protocol_test
{

using namespace KZ;
using namespace MidiTest;

namespace
{

// The leading 0x00 marks a three-byte manufacturer ID in MIDI. A default MidiDeviceDescriptor is
// expected to produce these same bytes, so changing the product's ID means changing them here as
// well.
const std::vector<int> kId { 0x00, 0x21, 0x3F };

// The body runs from the byte after the ID up to the last payload byte, length field included, so
// a row states its own length bytes and a wrong one shows up as a mismatch. Framing adds five
// bytes: a body of 9 gives a message of 14.
std::vector<int> Framed (std::vector<int> body)
{
    std::vector<int> bytes { 0xF0 };
    bytes.insert (bytes.end(), kId.begin(), kId.end());
    bytes.insert (bytes.end(), body.begin(), body.end());
    bytes.push_back (0xF7);
    return bytes;
}

// The text is upper-case hex without separators, two characters per byte, so byte n starts at
// character 2n. Returning std::string copies the characters before a temporary from the conversion
// could go away.
std::string Hex (const MidiMessage& m)
{
    return MidiMessageToHexString (m).GetData();
}

// With hasLedIndex set, an index byte goes out ahead of the LED number, so a colour payload grows
// from 4 bytes to 5 and so does each calibration entry.
MidiDeviceDescriptor WithIndex()
{
    MidiDeviceDescriptor d;
    d.hasLedIndex = true;
    return d;
}

} // namespace

// Each row compares a complete message, so a shifted, missing or extra byte fails just as a wrong
// value does.
TEST (MidiSysEx, MessagesAreBuiltByteExact)
{
    // Zero is a real override, not a sign for none: the row using this descriptor expects command
    // 0x00 where the others have 0x03.
    MidiDeviceDescriptor overrideZero;
    overrideZero.commandOverride = 0;
    // The entries get LED numbers 0 to 11 and keep their default colour, which is why the hex
    // check further down finds 7F right after LED 00.
    std::vector<RGBLEDCalibrationEntry> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.emplace_back (static_cast<std::int8_t> (i));
    // A one-byte ID shortens the frame by two bytes, and everything after the ID moves forward.
    MidiDeviceDescriptor oneByteId;
    oneByteId.manufacturerId = { 0x41 };

    // An empty bytes list means the builder must refuse the arguments and return an empty message.
    struct Case
    {
        const char* what;
        MidiMessage message;
        std::vector<int> bytes;
    };
    // Packed colours are 0xRRGGBB with 8 bits per component, halved to fit 7 bits: 0x80, 0x40,
    // 0x20 go out as 0x40, 0x20, 0x10, while 0x01 becomes 0 and 0xFF becomes 0x7F. An index of -1
    // is accepted when the descriptor has no index, since it is not sent, and refused when it has
    // one. The fifth body byte is the low length byte, 4 or 5 to match.
    const Case cases[] = {
        { "RGB set", MakeSetRGBLEDMessage (MidiDeviceDescriptor(), 5, 0x7F, 0, 0, static_cast<std::int8_t> (-1)),
          Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, 0x05, 0x7F, 0x00, 0x00 }) },
        { "RGB set with index", MakeSetRGBLEDMessage (WithIndex(), 5, 0x7F, 0, 0, 0x12),
          Framed ({ 0x00, 0x17, 0x03, 0x00, 0x05, 0x12, 0x05, 0x7F, 0x00, 0x00 }) },
        { "RGB set, index 255 refused where it would be sent", MakeSetRGBLEDMessage (WithIndex(), 5, 0x7F, 0, 0, static_cast<std::int8_t> (-1)), {} },
        { "command override 0", MakeSetRGBLEDMessage (overrideZero, 1, 1, 2, 3, 0),
          Framed ({ 0x00, 0x17, 0x00, 0x00, 0x04, 0x01, 0x01, 0x02, 0x03 }) },
        { "packed white", MakeSetRGBLEDMessage (MidiDeviceDescriptor(), 2, 0xFFFFFFFFu, 0),
          Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, 0x02, 0x7F, 0x7F, 0x7F }) },
        { "packed ones", MakeSetRGBLEDMessage (MidiDeviceDescriptor(), 2, 0x00010101u, 0),
          Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00 }) },
        { "packed top byte ignored", MakeSetRGBLEDMessage (MidiDeviceDescriptor(), 2, 0xAB804020u, 0),
          Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, 0x02, 0x40, 0x20, 0x10 }) },
        { "LED helper", MakeRGBLEDMessage (MidiDeviceDescriptor(), 3, 0xFF00FF00u),
          Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, 0x03, 0x00, 0x7F, 0x00 }) },
        { "request", MakeRequestRGBLEDCalibrationDataMessage (MidiDeviceDescriptor()), Framed ({ 0x00, 0x17, 0x7B, 0x00, 0x00 }) },
        { "store", MakeStoreRGBLEDCalibrationDataMessage (MidiDeviceDescriptor()), Framed ({ 0x00, 0x17, 0x7C, 0x00, 0x00 }) },
        { "start 50%", MakeStartRGBLEDCalibrationMessage (MidiDeviceDescriptor(), 0.5), Framed ({ 0x00, 0x17, 0x7A, 0x00, 0x01, 50 }) },
        { "one-byte id", MakeStoreRGBLEDCalibrationDataMessage (oneByteId), { 0xF0, 0x41, 0x00, 0x17, 0x7C, 0x00, 0x00, 0xF7 } },
        // Never a byte of 0x80 or more between F0 and F7.
        { "default calibration entry (LED 0xFF) refused",
          MakeSetRGBLEDCalibrationDataMessage (MidiDeviceDescriptor(), { RGBLEDCalibrationEntry() }), {} },
        { "LED 200 refused", MakeRGBLEDMessage (MidiDeviceDescriptor(), 200, 0xFFFFFFu), {} },
        { "raw component 0x80 refused", MakeSetRGBLEDMessage (MidiDeviceDescriptor(), 1, static_cast<std::int8_t> (0x80), 0, 0, 0), {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (c.message.IsEqual (M (c.bytes))) << Hex (c.message);
    }
    // Fourteen is F0, three ID bytes, 0x00, 0x17, the command, two length bytes, four payload
    // bytes and F7. The index byte makes it fifteen.
    EXPECT_EQ (MakeSetRGBLEDMessage (MidiDeviceDescriptor(), 5, 0x7F, 0, 0, 0).GetCount(), 14u);
    EXPECT_EQ (MakeSetRGBLEDMessage (WithIndex(), 5, 0x7F, 0, 0, 0).GetCount(), 15u);

    // Setting uses the same command, 0x7B, as the request above; the request has length 0 and no
    // payload. Ten bytes of frame surround 12 entries of 4.
    const MidiMessage set = MakeSetRGBLEDCalibrationDataMessage (MidiDeviceDescriptor(), twelve);
    ASSERT_EQ (set.GetCount(), 10u + 48u);
    // These 22 characters are the first 11 bytes: nine of header ending in length 00 30 (48), then
    // LED 0 and its first colour component.
    EXPECT_EQ (Hex (set).substr (0, 22), "F000213F00177B0030007F");
    const MidiMessage setIndexed = MakeSetRGBLEDCalibrationDataMessage (WithIndex(), twelve);
    ASSERT_EQ (setIndexed.GetCount(), 10u + 60u);
    // With a three-byte ID the length field sits at offsets 7 and 8. Twelve entries of 5 make 60,
    // which is 0x3C and still fits the low byte.
    EXPECT_EQ (static_cast<std::uint8_t> (setIndexed.GetAtConst (7)), 0x00);
    EXPECT_EQ (static_cast<std::uint8_t> (setIndexed.GetAtConst (8)), 0x3C);
}

TEST (MidiSysEx, LengthFieldAndLevels)
{
    // The length is carried as two 7-bit halves, high first: 200 is 1 * 128 + 72, so 0x01 and
    // 0x48. 0x3FFF is the largest value that fits in 14 bits; at 0x4000 both halves come out 0.
    struct LengthCase
    {
        std::uint32_t length;
        int high, low;
    };
    for (const LengthCase& c : { LengthCase { 0, 0, 0 }, { 16, 0, 0x10 }, { 60, 0, 0x3C }, { 200, 1, 0x48 },
                                 { 0x3FFF, 0x7F, 0x7F }, { 0x4000, 0, 0 } })
    {
        CommonMIDIHeader header (MidiDeviceDescriptor(), 0, 0x17);
        header.SetLength (c.length);
        EXPECT_EQ (header.lengthHigh, c.high) << c.length;
        EXPECT_EQ (header.lengthLow, c.low) << c.length;
    }

    // The level is a fraction sent as whole percent and held to 0 to 100, so 1.7 gives 100, -0.2
    // gives 0 and 0.333 gives 33.
    for (const auto& c : std::vector<std::pair<double, int>> { { 0.25, 25 }, { 0.5, 50 }, { 0.75, 75 }, { 1.0, 100 },
                                                               { 1.7, 100 }, { -0.2, 0 }, { 0.333, 33 } })
    {
        const MidiMessage m = MakeStartRGBLEDCalibrationMessage (MidiDeviceDescriptor(), c.first);
        // One payload byte on top of the ten frame bytes. The level is at offset 9, so the count
        // has to be right before it is read.
        ASSERT_EQ (m.GetCount(), 11u);
        EXPECT_EQ (m.GetAtConst (9), c.second) << c.first;
    }

    // Serialize writes the header fields alone. F0 and F7 are not part of the structure, while the
    // request built by the Make function above has them around these same eight bytes.
    MidiMessage serialized;
    Serialize (RequestRGBLEDCalibrationDataMessage (MidiDeviceDescriptor()), serialized);
    EXPECT_TRUE (serialized.IsEqual (M ({ 0x00, 0x21, 0x3F, 0x00, 0x17, 0x7B, 0x00, 0x00 })));
}

TEST (MidiSysEx, CalibrationReplyAcceptance)
{
    // The length bytes and the number of payload bytes are separate arguments, so a row can make
    // them disagree. Byte 1 of each group of four is 0x85, which puts an out-of-range value in the
    // first colour component of every 4-byte entry; the other bytes count upwards.
    const auto reply = [] (std::vector<int> id, int product, int command, int high, int low, int payload) {
        std::vector<int> bytes { 0xF0 };
        bytes.insert (bytes.end(), id.begin(), id.end());
        bytes.insert (bytes.end(), { 0x00, product, command, high, low });
        for (int i = 0; i < payload; ++i)
            bytes.push_back (i % 4 == 1 ? 0x85 : i % 0x7F);
        bytes.push_back (0xF7);
        return M (bytes);
    };
    struct Case
    {
        const char* what;
        MidiDeviceDescriptor descriptor;
        MidiMessage reply;
        KZRESULT result;
        std::size_t entries; // SIZE_MAX: the list is left as it was
    };
    // A reply refused for its frame, ID or product leaves the caller's list alone; one refused for
    // its command, length or payload size empties it. With an index, 48 bytes make nine entries of
    // 5 and the last three bytes are left over, which is accepted. With entries of 4, 10 bytes are
    // refused, and so is a single entry.
    const Case cases[] = {
        { "12 entries", MidiDeviceDescriptor(), reply (kId, 0x17, 0x7B, 0, 0x30, 48), KZ_OK, 12 },
        { "9 entries of 5", WithIndex(), reply (kId, 0x17, 0x7B, 0, 0x30, 48), KZ_OK, 9 },
        { "length says one more", MidiDeviceDescriptor(), reply (kId, 0x17, 0x7B, 0, 0x31, 48), KZ_E_INVALIDARG, 0 },
        { "4 payload bytes", MidiDeviceDescriptor(), reply (kId, 0x17, 0x7B, 0, 4, 4), KZ_E_INVALIDARG, 0 },
        { "not a multiple of 4", MidiDeviceDescriptor(), reply (kId, 0x17, 0x7B, 0, 10, 10), KZ_E_INVALIDARG, 0 },
        { "other product", MidiDeviceDescriptor(), reply (kId, 0x18, 0x7B, 0, 0x30, 48), KZ_E_INVALIDARG, SIZE_MAX },
        { "other command", MidiDeviceDescriptor(), reply (kId, 0x17, 0x7C, 0, 0x30, 48), KZ_E_INVALIDARG, 0 },
        { "one-byte id", MidiDeviceDescriptor(), reply ({ 0x41 }, 0x17, 0x7B, 0, 0x30, 48), KZ_E_INVALIDARG, SIZE_MAX },
        { "too short", MidiDeviceDescriptor(), M ({ 0xF0, 0xF7 }), KZ_E_INVALIDARG, SIZE_MAX },
        { "no F0", MidiDeviceDescriptor(), M ({ 0xF1, 0x00, 0x21, 0x3F, 0x00, 0x17, 0xF7 }), KZ_E_INVALIDARG, SIZE_MAX },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starting with three entries tells an untouched list (3) from an emptied one (0) and from
        // the parsed sizes 12 and 9.
        std::vector<RGBLEDCalibrationEntry> entries (3);
        EXPECT_EQ (ParseRGBLEDCalibrationData (c.descriptor, c.reply, entries), c.result);
        EXPECT_EQ (entries.size(), c.entries == SIZE_MAX ? 3u : c.entries);
    }

    std::vector<RGBLEDCalibrationEntry> entries;
    ASSERT_EQ (ParseRGBLEDCalibrationData (MidiDeviceDescriptor(), reply (kId, 0x17, 0x7B, 0, 0x30, 48), entries), KZ_OK);
    EXPECT_EQ (entries[0].ledNumber, 0);
    EXPECT_EQ (entries[0].color.GetComponent (0), 0) << "0x85 in a colour position gives 0";
    // The second entry starts at payload byte 4, whose value is 4, so this also proves the step
    // from entry to entry.
    EXPECT_EQ (entries[1].ledNumber, 4);
}

TEST (RGBLEDCalibration, ColourArithmetic)
{
    struct Case
    {
        std::vector<int> before;
        int index, delta;
        std::vector<int> after;
    };
    // A change that would leave the range moves the other components instead. 100 + 40 is 140, 13
    // too many, so 13 comes off all three: 127, 37, 37. On the way down, 120 - 10 gives 110, then
    // all three rise by 2, the room left above 125: 112, 102, 127. When one component is already
    // 127 there is no room, and the lowered one stops at 0. A delta of 0 changes nothing.
    const Case cases[] = {
        { { 100, 50, 50 }, 0, 10, { 110, 50, 50 } },
        { { 100, 50, 50 }, 0, 40, { 127, 37, 37 } },
        { { 120, 100, 125 }, 0, -10, { 112, 102, 127 } },
        { { 1, 2, 3 }, 1, 0, { 1, 2, 3 } },
        { { 0, 0, 0 }, 2, 127, { 0, 0, 127 } },
        { { 10, 127, 20 }, 2, -50, { 10, 127, 0 } },
    };
    for (const Case& c : cases)
    {
        RGBLEDColor colour;
        colour.Set ((std::int8_t) c.before[0], (std::int8_t) c.before[1], (std::int8_t) c.before[2]);
        colour.AdjustBalance (c.index, (std::int8_t) c.delta);
        EXPECT_EQ ((std::vector<int> { colour.GetComponent (0), colour.GetComponent (1), colour.GetComponent (2) }), c.after)
            << c.index << " " << c.delta;
    }

    RGBLEDColor colour;
    colour.Set (120, 5, (std::int8_t) 0x90);
    EXPECT_EQ (colour.GetComponent (2), 0) << "bit 7 set clamps to 0";
    // Unlike AdjustBalance, this touches one component and clamps it: 120 + 10 stops at 127 and 5
    // - 10 at 0.
    colour.AdjustComponent (0, 10);
    colour.AdjustComponent (1, -10);
    EXPECT_EQ (colour.GetComponent (0), 127);
    EXPECT_EQ (colour.GetComponent (1), 0);
    // A default entry is full white with LED number 0xFF, a value that cannot be sent, so an entry
    // whose number was not set is refused when the message is built.
    RGBLEDCalibrationEntry entry;
    EXPECT_EQ (entry.ledNumber, static_cast<std::int8_t> (0xFF));
    EXPECT_EQ (entry.color.GetComponent (1), 127);
}

TEST (RGBLEDCalibration, ProductConfiguration)
{
    const RGBLEDCalibrationConfiguration& config = RGBLEDCalibrationConfiguration::GetInstance();
    // Both are the same two bytes, a controller message without its value, so matching them alone
    // cannot tell increase from decrease.
    EXPECT_TRUE (config.GetIncreaseMessage().IsEqual (M ({ 0xB0, 0x03 })));
    EXPECT_TRUE (config.GetDecreaseMessage().IsEqual (M ({ 0xB0, 0x03 })));
    EXPECT_FALSE (config.GetStoreOnLevelChange());
    const auto mappings = config.GetSelectionMappings();
    ASSERT_EQ (mappings.size(), 12u);
    EXPECT_EQ (mappings[0].controlPath, StringT ("calibrationGroup/led01"));
    EXPECT_EQ (mappings[11].controlPath, StringT ("calibrationGroup/led12"));
    // Note numbers count from 0 and control names from 1: note 11 selects led12.
    EXPECT_TRUE (mappings[11].selectMessage.IsEqual (M ({ 0x90, 11, 0x7F })));
    // The list holds one black colour message per LED, in LED order from 0.
    const Array<MidiMessage> off = config.GetMessageList();
    ASSERT_EQ (off.GetCount(), 12u);
    for (std::uint32_t i = 0; i < 12; ++i)
        EXPECT_TRUE (off.GetAtConst (i).IsEqual (M (Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, (int) i, 0, 0, 0 }))));
}

//==============================================================================
namespace
{

// The length field covers what follows it up to F7: 4 firmware bytes, 1 device ID, 4 reserved and
// 16 of manufacturing data make 25, plus the additional data. lengthDelta falsifies only the
// field, not the bytes. A three-byte ID without additional data gives 5 + 3 + 1 + 2 + 25 + 1 = 37
// bytes.
std::vector<int> IdentityReply (std::vector<int> id, std::vector<int> fw, std::vector<int> additional, int lengthDelta = 0)
{
    std::vector<int> bytes { 0xF0, 0x7E, 0x00, 0x06, 0x02 };
    bytes.insert (bytes.end(), id.begin(), id.end());
    bytes.push_back (0x17);
    const int length = 25 + (int) additional.size() + lengthDelta;
    bytes.push_back ((length >> 7) & 0x7F);
    bytes.push_back (length & 0x7F);
    bytes.insert (bytes.end(), fw.begin(), fw.end());
    bytes.push_back (0x09);                       // DeviceID
    bytes.insert (bytes.end(), { 1, 2, 3, 4 });  // Reserved
    for (int i = 0; i < 16; ++i)
        bytes.push_back ('A' + i);
    bytes.insert (bytes.end(), additional.begin(), additional.end());
    bytes.push_back (0xF7);
    return bytes;
}

// A seed input of the MIDI message fuzzer.
std::vector<int> SeedBytes (const char* name)
{
    // A file that cannot be opened yields an empty vector; the size check in the rows that use the
    // seed then fails.
    std::ifstream in (std::string (KZ_TEST_FIXTURES) + "/../fuzz/midi_message_fuzzer/" + name, std::ios::binary);
    std::vector<int> bytes;
    // The cast keeps bytes of 0x80 and more positive where char is signed, so 0x9A stays 154.
    for (char c; in.get (c);)
        bytes.push_back (static_cast<std::uint8_t> (c));
    return bytes;
}

} // namespace

TEST (MidiInquiry, RepliesParseByTheirRules)
{
    const MidiInquiryProtocol protocol;
    EXPECT_TRUE (protocol.MakeRequest (0x7F).IsEqual (M ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 })));

    std::vector<int> truncatedAfterDevice = IdentityReply (kId, { 1, 2, 0, 3 }, {});
    // The sum is the header, ID, product, length, firmware and device ID. The reply is cut there
    // and closed with a new F7, so it is well framed but too short.
    truncatedAfterDevice.resize (5 + 3 + 1 + 2 + 4 + 1);
    truncatedAfterDevice.push_back (0xF7);
    std::vector<int> withinMfg = IdentityReply (kId, { 1, 2, 0, 3 }, {});
    // Removes the last four bytes of manufacturing data and keeps F7; the length field still says
    // 25.
    withinMfg.erase (withinMfg.end() - 5, withinMfg.end() - 1);
    std::vector<int> mfgHigh = IdentityReply (kId, { 1, 2, 0, 3 }, {});
    // Manufacturing data starts at offset 20 with a three-byte ID, so this changes its sixth byte
    // and nothing else.
    mfgHigh[25] = 0xC1;
    const std::vector<int> lengthTopBit = SeedBytes ("identity_length_top_bit");
    std::vector<int> lengthTopBitFixed = lengthTopBit;
    // Guards the two writes when the seed could not be read. Offsets 9 and 10 are the length
    // field, and 154 is 1 * 128 + 26, hence 0x01 and 0x1A.
    if (lengthTopBitFixed.size() > 10)
    {
        lengthTopBitFixed[9] = 0x01;
        lengthTopBitFixed[10] = 0x1A;
    }

    struct Case
    {
        const char* what;
        std::vector<int> bytes;
        KZRESULT result;
        // Expected size of the input itself, which shows that the row was built as intended; 0
        // skips the check.
        std::size_t length;
    };
    const Case cases[] = {
        { "3-byte id, no additional data", IdentityReply (kId, { 1, 2, 0, 3 }, {}), KZ_OK, 37 },
        { "2 bytes of additional data", IdentityReply (kId, { 1, 2, 0, 3 }, { 7, 8 }), KZ_OK, 39 },
        { "1-byte id", IdentityReply ({ 0x41 }, { 1, 2, 0, 3 }, {}), KZ_OK, 35 },
        { "length one too large", IdentityReply (kId, { 1, 2, 0, 3 }, {}, 1), KZ_E_INVALIDARG, 37 },
        { "length one too small", IdentityReply (kId, { 1, 2, 0, 3 }, {}, -1), KZ_E_INVALIDARG, 37 },
        { "ends after DeviceID", truncatedAfterDevice, KZ_E_INVALIDARG, 0 },
        { "ends within MfgData", withinMfg, KZ_E_INVALIDARG, 0 },
        { "a request", { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 }, KZ_E_INVALIDARG, 0 },
        { "five bytes", { 0xF0, 0x7E, 0x00, 0x06, 0x02 }, KZ_E_INVALIDARG, 0 },
        { "a byte >= 0x80 in MfgData", mfgHigh, KZ_E_INVALIDARG, 37 },
        { "fuzzer seed: length 154 written 00 9A", lengthTopBit, KZ_E_INVALIDARG, 166 },
        { "the same reply with its length written 01 1A", lengthTopBitFixed, KZ_OK, 166 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.length != 0)
        {
            EXPECT_EQ (c.bytes.size(), c.length);
        }
        MidiInquiryReply reply;
        EXPECT_EQ (protocol.ParseReply (M (c.bytes), reply), c.result);
    }

    MidiInquiryReply reply;
    ASSERT_EQ (protocol.ParseReply (M (IdentityReply (kId, { 1, 2, 0, 3 }, { 7, 8 })), reply), KZ_OK);
    EXPECT_EQ (reply.manufacturerId, (MidiBytes8 { 0x00, 0x21, 0x3F }));
    EXPECT_EQ (reply.productId, 0x17);
    EXPECT_EQ (reply.deviceId, 0x09);
    // Four bytes are read as digits, two on each side of the point: 1, 2, 0, 3 gives 12.03.
    // Another count is an unknown format, and no bytes at all give N/A.
    EXPECT_EQ (protocol.FormatFWVersion (reply.fwVersion), StringT ("12.03"));
    EXPECT_EQ (reply.additionalData, (MidiBytes8 { 7, 8 }));
    EXPECT_EQ (protocol.FormatHex (reply.reserved), StringT ("01020304"));

    EXPECT_EQ (protocol.FormatFWVersion ({ 1, 0, 0, 5 }), StringT ("10.05"));
    EXPECT_EQ (protocol.FormatFWVersion ({ 1, 0, 0 }), StringT ("UNKNOWN FORMAT"));
    EXPECT_EQ (protocol.FormatFWVersion ({}), StringT ("N/A"));
    EXPECT_EQ (protocol.FormatInt ({}), StringT ("N/A"));
    EXPECT_EQ (protocol.FormatInt ({ 7 }), StringT ("7"));
    EXPECT_EQ (protocol.FormatInt ({ 7, 8 }), StringT ("UNKNOWN FORMAT"));
}

TEST (MidiManufacturingData, SerialNumbersAreEncodedOnlyWhenTheyFitTheFrame)
{
    const MidiManufacturingDataProtocol protocol;
    // The terminating zero is left out, so the size equals the number of characters.
    const auto text = [] (const char* s) { return MidiBytes8 (s, s + std::strlen (s)); };
    struct Case
    {
        const char* what;
        MidiBytes8 serial;
        bool encoded;
    };
    // Both spoiled serials keep the right length of 15, so only the changed byte can be the cause
    // of a refusal.
    MidiBytes8 highByte = text ("AB1234567890XYZ");
    highByte[3] = static_cast<std::int8_t> (0xC3);
    MidiBytes8 control = text ("AB1234567890XYZ");
    control[0] = 0x0A;
    const Case cases[] = {
        { "15 printable characters", text ("AB1234567890XYZ"), true },
        { "14 characters", text ("AB1234567890XY"), false },
        { "16 characters", text ("AB1234567890XYZW"), false },
        { "a byte above 0x7F", highByte, false },
        { "a control character", control, false },
        { "a zero byte", MidiBytes8 (15, 0), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        const MidiBytes8 data = protocol.EncodeMfgData (c.serial);
        // Encoding appends one zero byte to the 15 characters, and a refusal is an empty result.
        // Decoding takes that zero off again.
        EXPECT_EQ (data.size(), c.encoded ? 16u : 0u);
        if (c.encoded)
        {
            EXPECT_EQ (data.back(), 0);
            EXPECT_EQ (protocol.DecodeMfgData (data), c.serial);
            const MidiMessage m = protocol.MakeSetManufacturingDataMessage (data);
            // Sixteen data bytes in the ten-byte frame; the length shows as 00 10 at the end of
            // the prefix.
            ASSERT_EQ (m.GetCount(), 26u);
            EXPECT_EQ (Hex (m).substr (0, 18), "F000213F0017790010");
        }
    }

    // Sixteen bytes is the size the message builder accepts, so the 0x80 at the end is what gets
    // this one refused.
    MidiBytes8 sixteen = text ("AB1234567890XYZ");
    sixteen.push_back (static_cast<std::int8_t> (0x80));
    EXPECT_EQ (protocol.MakeSetManufacturingDataMessage (sixteen).GetCount(), 0u) << "never a byte >= 0x80 in the frame";
    EXPECT_EQ (protocol.MakeSetManufacturingDataMessage (text ("short")).GetCount(), 0u);
    // Decoding wants the 16-byte form; the bare 15 characters give an empty result.
    EXPECT_TRUE (protocol.DecodeMfgData (text ("AB1234567890XYZ")).empty());
    MidiBytes8 abc { 'A', 'B', 'C' };
    // Formatting takes the 15-byte form and drops the zero padding. A single character has the
    // wrong size and is not shown as text.
    abc.resize (15, 0);
    EXPECT_EQ (protocol.FormatMfgData (abc), StringT ("ABC"));
    EXPECT_EQ (protocol.FormatMfgData ({}), StringT ("N/A"));
    EXPECT_EQ (protocol.FormatMfgData ({ 'A' }), StringT ("UNKNOWN FORMAT"));
}

TEST (LEDTestConfiguration, ProductBindings)
{
    LEDTestConfiguration& config = LEDTestConfiguration::GetInstance();
    ASSERT_EQ (config.GetBindingCount(), 12u);
    // The two directions share a controller and differ in the value: 0x7F steps down, 0x01 steps
    // up.
    EXPECT_TRUE (config.GetDecreaseMessage().IsEqual (M ({ 0xB0, 0x03, 0x7F })));
    EXPECT_TRUE (config.GetIncreaseMessage().IsEqual (M ({ 0xB0, 0x03, 0x01 })));
    EXPECT_EQ (config.GetAllOffMessages().GetCount(), 0u);
    EXPECT_EQ (config.GetInitializationMessages().GetCount(), 0u);

    LEDBinding first;
    ASSERT_TRUE (config.GetBinding (0, first));
    ASSERT_EQ (first.controlPath.GetCount(), 2u);
    EXPECT_EQ (first.controlPath.GetAt (0), StringT ("footSwitchLEDGroup"));
    EXPECT_EQ (first.controlPath.GetAt (1), StringT ("rgbLED01"));
    // The off and on looks are stored apart from the looks list and take indexes 0 and 1, so the
    // list's own looks are numbered from 2.
    EXPECT_EQ (first.offLook.lookIndex, 0);
    EXPECT_EQ (first.onLook.lookIndex, 1);
    ASSERT_EQ (first.looks.GetCount(), 3u);
    struct LookCase
    {
        const LEDBinding::Look& look;
        int index;
        std::vector<int> rgb;
    };
    // Off, white, red, green and blue for LED 0, each a single colour message in the plain form
    // without an index byte.
    const LookCase looks[] = {
        { first.offLook, 0, { 0, 0, 0 } },
        { first.onLook, 1, { 0x7F, 0x7F, 0x7F } },
        { first.looks.GetAt (0), 2, { 0x7F, 0, 0 } },
        { first.looks.GetAt (1), 3, { 0, 0x7F, 0 } },
        { first.looks.GetAt (2), 4, { 0, 0, 0x7F } },
    };
    for (const LookCase& c : looks)
    {
        EXPECT_EQ (c.look.lookIndex, c.index);
        ASSERT_EQ (c.look.messages.GetCount(), 1u);
        EXPECT_TRUE (c.look.messages.GetAtConst (0).IsEqual (M (Framed ({ 0x00, 0x17, 0x03, 0x00, 0x04, 0, c.rgb[0], c.rgb[1], c.rgb[2] }))))
            << Hex (c.look.messages.GetAtConst (0));
    }

    // The marker value 42 shows that an index past the end leaves the caller's binding unchanged
    // as well as returning false.
    LEDBinding untouched;
    untouched.offLook.lookIndex = 42;
    EXPECT_FALSE (config.GetBinding (12, untouched));
    EXPECT_EQ (untouched.offLook.lookIndex, 42);

    // On a copy: the process's configuration stays the product's.
    LEDTestConfiguration extended = config;
    StringArrayT path;
    path.Add (StringT ("extra"));
    // With the last argument true, the on look is also appended to the looks list. It comes fourth
    // and keeps its index 1 and its message, so indexes in that list do not simply count up.
    extended.AddRGBLEDBinding (path, 20, MidiDeviceDescriptor(), true);
    // The copy must have its own list of bindings; a shared one would show 13 here.
    EXPECT_EQ (LEDTestConfiguration::GetInstance().GetBindingCount(), 12u);
    LEDBinding added;
    ASSERT_TRUE (extended.GetBinding (12, added));
    ASSERT_EQ (added.looks.GetCount(), 4u);
    EXPECT_EQ (added.looks.GetAt (3).lookIndex, 1);
    EXPECT_TRUE (added.looks.GetAt (3).messages.GetAt (0).IsEqual (added.onLook.messages.GetAt (0)));
}

} // namespace midi_protocol_test
