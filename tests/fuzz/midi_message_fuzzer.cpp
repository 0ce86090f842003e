// MIDI messages from outside: hexadecimal message texts (settings, scripts)
// and the board's system-exclusive replies. The input is taken both as a
// text and as the bytes of a reply.
//  - A text of even length decodes to half as many bytes; one of pairs of
//    hexadecimal digits encodes back to itself in upper case; an odd one
//    gives the empty message. Any bytes go through their text unchanged.
//  - An identity reply that parses is rebuilt from its fields (and its last
//    byte) to the same bytes.
//  - A calibration data reply that parses is, apart from its device byte and
//    last byte, the set message its entries make (when its entries are all
//    data bytes).

#include "TestAppCommon/Midi/MidiInquiry.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"
#include "TestAppCommon/Midi/RGBLEDCalibration.h"

#include "FuzzSupport.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

using namespace KZ;

namespace
{

MidiMessage MessageOf (const std::uint8_t* data, std::size_t size)
{
    MidiMessage message;
    message.SetCount (static_cast<std::uint32_t> (size));
    for (std::size_t i = 0; i < size; ++i)
        message.GetData()[i] = static_cast<signed char> (data[i]);
    return message;
}

void CheckHexText (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    if (text.find ('\0') != std::string::npos)
        return; // a C string ends there
    const MidiMessage message = MidiMessageFromHexString (StringT (text.c_str()));
    if (size % 2 != 0)
    {
        KZ_FUZZ_CHECK (message.GetCount() == 0);
        return;
    }
    KZ_FUZZ_CHECK (message.GetCount() == size / 2);
    bool allHex = true;
    std::string upper;
    for (const char c : text)
    {
        allHex = allHex && std::isxdigit (static_cast<unsigned char> (c));
        upper.push_back (static_cast<char> (std::toupper (static_cast<unsigned char> (c))));
    }
    if (allHex)
        KZ_FUZZ_CHECK (std::string (MidiMessageToHexString (message).GetCString()) == upper);
}

void CheckBytesThroughText (const MidiMessage& message)
{
    const StringT text = MidiMessageToHexString (message);
    KZ_FUZZ_CHECK (static_cast<std::uint32_t> (text.GetLength()) == 2 * message.GetCount());
    KZ_FUZZ_CHECK (MidiMessageFromHexString (text).IsEqual (message));
    const std::uint32_t some = message.GetCount() / 2;
    KZ_FUZZ_CHECK (static_cast<std::uint32_t> (MidiMessageToHexString (message, some).GetLength()) == 2 * some);
}

void Append (std::vector<std::int8_t>& to, const MidiBytes8& bytes)
{
    to.insert (to.end(), bytes.begin(), bytes.end());
}

void CheckIdentityReply (const MidiMessage& message)
{
    const MidiInquiryProtocol protocol;
    MidiInquiryReply reply;
    if (protocol.ParseReply (message, reply) != KZ_OK)
        return;
    KZ_FUZZ_CHECK (reply.fwVersion.size() == 4 && reply.reserved.size() == 4 && reply.mfgData.size() == 16);
    KZ_FUZZ_CHECK (reply.manufacturerId.size() == 1 || reply.manufacturerId.size() == 3);

    std::vector<std::int8_t> rebuilt { static_cast<std::int8_t> (0xF0), 0x7E, reply.sysExChannel, 0x06, 0x02 };
    Append (rebuilt, reply.manufacturerId);
    rebuilt.push_back (reply.productId);
    // Only data bytes between the start byte and the last byte.
    for (std::uint32_t i = 1; i + 1 < message.GetCount(); ++i)
        KZ_FUZZ_CHECK (message.GetAtConst (i) >= 0);
    // The length counts the fields after it up to the last byte.
    const std::uint32_t at = static_cast<std::uint32_t> (rebuilt.size());
    const std::uint32_t length = 128u * static_cast<std::uint8_t> (message.GetAtConst (at))
                                 + static_cast<std::uint8_t> (message.GetAtConst (at + 1));
    KZ_FUZZ_CHECK (length == 25u + reply.additionalData.size());
    rebuilt.push_back (message.GetAtConst (at));
    rebuilt.push_back (message.GetAtConst (at + 1));
    Append (rebuilt, reply.fwVersion);
    rebuilt.push_back (reply.deviceId);
    Append (rebuilt, reply.reserved);
    Append (rebuilt, reply.mfgData);
    Append (rebuilt, reply.additionalData);
    rebuilt.push_back (message.GetAtConst (message.GetCount() - 1));
    KZ_FUZZ_CHECK (rebuilt.size() == message.GetCount());
    for (std::uint32_t i = 0; i < message.GetCount(); ++i)
        KZ_FUZZ_CHECK (rebuilt[i] == message.GetAtConst (i));

    // What the formatters and the serial-number decoder make of the fields.
    protocol.FormatFWVersion (reply.fwVersion);
    protocol.FormatHex (reply.mfgData);
    protocol.FormatInt (MidiBytes8 (reply.additionalData.begin(),
                                    reply.additionalData.begin() + (reply.additionalData.empty() ? 0 : 1)));
    const MidiManufacturingDataProtocol mfg;
    const MidiBytes8 serial = mfg.DecodeMfgData (reply.mfgData);
    KZ_FUZZ_CHECK (serial.size() == 15);
    mfg.FormatMfgData (serial);
}

void CheckCalibrationReply (const MidiMessage& message, bool hasLedIndex)
{
    MidiDeviceDescriptor descriptor;
    descriptor.hasLedIndex = hasLedIndex;
    std::vector<RGBLEDCalibrationEntry> entries (3);
    const KZRESULT result = ParseRGBLEDCalibrationData (descriptor, message, entries);
    std::uint32_t start = 0, length = 0;
    bool cleared = false;
    KZ_FUZZ_CHECK (CheckCalibrationDataReply (descriptor, message, start, length, [&] { cleared = true; }) == result);
    if (result != KZ_OK)
    {
        KZ_FUZZ_CHECK (cleared ? entries.empty() : entries.size() == 3);
        return;
    }
    KZ_FUZZ_CHECK (start + length + 1 == message.GetCount());
    const std::uint32_t entrySize = hasLedIndex ? 5 : 4;
    KZ_FUZZ_CHECK (entries.size() == length / entrySize);
    if (length % entrySize != 0)
        return;
    // Only data bytes travel back unchanged: colours are limited to seven
    // bits, and an LED index that is no data byte is refused.
    for (std::uint32_t i = start; i < start + length; ++i)
        if (message.GetAtConst (i) < 0)
            return;
    const MidiMessage set = MakeSetRGBLEDCalibrationDataMessage (descriptor, entries);
    KZ_FUZZ_CHECK (set.GetCount() == message.GetCount());
    const std::uint32_t device = 1 + static_cast<std::uint32_t> (descriptor.manufacturerId.size());
    for (std::uint32_t i = 0; i + 1 < set.GetCount(); ++i)
        if (i != device)
            KZ_FUZZ_CHECK (set.GetAtConst (i) == message.GetAtConst (i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    CheckHexText (data, size);
    const MidiMessage message = MessageOf (data, size);
    CheckBytesThroughText (message);
    CheckIdentityReply (message);
    CheckCalibrationReply (message, false);
    CheckCalibrationReply (message, true);
    return 0;
}
