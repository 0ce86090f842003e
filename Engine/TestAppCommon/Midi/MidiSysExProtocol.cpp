/*
 * Assembles the board's system-exclusive messages from a device descriptor. Each message class
 * sets its command and, where the payload size is fixed, its length in the constructor, and its
 * Write appends the common header followed by its payload. MakeSysExMessage calls that virtual
 * Write between F0 and F7 and refuses a result containing a byte above 0x7F. The length field is
 * not derived from what Write appends, so the two have to be kept in step.
 */
#include "TestAppCommon/Midi/MidiSysExProtocol.h"

#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/RGBLEDCalibration.h"

namespace KZ
{

namespace
{

void Append (MidiMessage& message, std::int8_t byte)
{
    message.Add (static_cast<signed char> (byte));
}

} // namespace

MidiDeviceDescriptor::MidiDeviceDescriptor()
    : manufacturerId (std::begin (kProductManufacturerId), std::end (kProductManufacturerId))
{
}

CommonMIDIHeader::CommonMIDIHeader (const MidiDeviceDescriptor& descriptor, std::int8_t device, std::int8_t product)
    : manufacturerId (descriptor.manufacturerId), deviceId (device), productId (product)
{
}

// The byte order is the wire format, and overrides call this first so that their payload follows
// the length. With the default three-byte manufacturer id it appends eight bytes.
void CommonMIDIHeader::Write (MidiMessage& message) const
{
    for (const std::int8_t b : manufacturerId)
        Append (message, b);
    Append (message, deviceId);
    Append (message, productId);
    Append (message, command);
    Append (message, lengthHigh);
    Append (message, lengthLow);
}

void CommonMIDIHeader::SetLength (std::uint32_t length)
{
    if (length >= 0x4000)
        AssertionReport (false, "Engine/TestAppCommon/Midi/MidiSysExProtocol", 20);
    // Splits the length into two 7-bit groups so neither byte has its top bit set: 200 becomes
    // high 1 and low 72, and CheckCalibrationDataReply rebuilds such a value as 128 * 1 + 72.
    lengthLow = static_cast<std::int8_t> (length & 0x7F);
    lengthHigh = static_cast<std::int8_t> ((length >> 7) & 0x7F);
}

MidiMessage MakeSysExMessage (const CommonMIDIHeader& header)
{
    MidiMessage message;
    Append (message, static_cast<std::int8_t> (0xF0));
    header.Write (message);
    // A byte of 0x80 or more inside the frame is a status byte to the board:
    // it would end the message there and take the rest as other messages.
    for (std::uint32_t i = 1; i < message.GetCount(); ++i)
        if (message.GetAtConst (i) < 0)
        {
            KZ_ASSERT (false);
            return MidiMessage();
        }
    Append (message, static_cast<std::int8_t> (0xF7));
    return message;
}

// Write is virtual, so a subclass's payload is included here too, but the check for bytes above
// 0x7F is not made.
void Serialize (const CommonMIDIHeader& header, MidiMessage& message)
{
    message.RemoveAll();
    header.Write (message);
}

//==============================================================================
SetManufacturingDataMIDIMessage::SetManufacturingDataMIDIMessage (const MidiDeviceDescriptor& d)
    : CommonMIDIHeader (d, d.deviceId, d.productId)
{
    SetCommand (0x79);
    // Must equal the size of data, all of which Write appends.
    SetLength (16);
}

void SetManufacturingDataMIDIMessage::Write (MidiMessage& message) const
{
    CommonMIDIHeader::Write (message);
    for (const std::int8_t b : data)
        Append (message, b);
}

StartRGBLEDCalibrationMessage::StartRGBLEDCalibrationMessage (const MidiDeviceDescriptor& d)
    : CommonMIDIHeader (d, d.deviceId, d.productId)
{
    SetCommand (0x7A);
    SetLength (1);
}

void StartRGBLEDCalibrationMessage::Write (MidiMessage& message) const
{
    CommonMIDIHeader::Write (message);
    Append (message, levelPercent);
}

RequestRGBLEDCalibrationDataMessage::RequestRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& d)
    : CommonMIDIHeader (d, d.deviceId, d.productId)
{
    // The same command byte as SetRGBLEDCalibrationDataMessage; the request carries no payload.
    SetCommand (0x7B);
    SetLength (0);
}

SetRGBLEDCalibrationDataMessage::SetRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& d)
    : CommonMIDIHeader (d, d.deviceId, d.productId), hasLedIndex (d.hasLedIndex)
{
    // No length is set because the entries are not known yet. Whoever fills entries must also call
    // SetLength with 4 bytes per entry, or 5 with an LED index, since Write does not work it out.
    SetCommand (0x7B);
}

void SetRGBLEDCalibrationDataMessage::Write (MidiMessage& message) const
{
    CommonMIDIHeader::Write (message);
    const std::uint32_t entrySize = hasLedIndex ? 5 : 4;
    std::uint32_t at = message.GetCount();
    message.SetCount (at + entrySize * static_cast<std::uint32_t> (entries.size()));
    // Fetched after SetCount, since growing the array may move its storage. Three entries with an
    // LED index add 15 bytes.
    signed char* bytes = message.GetData();
    for (const RGBLEDCalibrationEntry& e : entries)
    {
        if (hasLedIndex)
            bytes[at++] = e.ledIndex;
        bytes[at++] = e.ledNumber;
        bytes[at++] = e.color.component[0];
        bytes[at++] = e.color.component[1];
        bytes[at++] = e.color.component[2];
    }
}

StoreRGBLEDCalibrationDataMessage::StoreRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& d)
    : CommonMIDIHeader (d, d.deviceId, d.productId)
{
    SetCommand (0x7C);
    SetLength (0);
}

PX04::SetRGBLEDMessage::SetRGBLEDMessage (const MidiDeviceDescriptor& d)
    : CommonMIDIHeader (d, d.deviceId, d.productId), hasLedIndex (d.hasLedIndex)
{
    // The default override of -1 selects 0x03. An override from 0x80 to 0xFF becomes negative in
    // the cast and makes MakeSysExMessage refuse the message.
    SetCommand (d.commandOverride >= 0 ? static_cast<std::int8_t> (d.commandOverride) : 0x03);
    // Write tests the same hasLedIndex member, so changing it after construction would leave this
    // length wrong.
    SetLength (hasLedIndex ? 5 : 4);
}

void PX04::SetRGBLEDMessage::Write (MidiMessage& message) const
{
    CommonMIDIHeader::Write (message);
    if (hasLedIndex)
        Append (message, ledIndex);
    Append (message, ledNumber);
    Append (message, red);
    Append (message, green);
    Append (message, blue);
}

// ledIndex is sent only if the descriptor has hasLedIndex set. With the default descriptor the
// finished message is 14 bytes: F0, eight header bytes, four payload bytes and F7.
MidiMessage MakeSetRGBLEDMessage (const MidiDeviceDescriptor& descriptor, std::int8_t ledNumber, std::int8_t red,
                                  std::int8_t green, std::int8_t blue, std::int8_t ledIndex)
{
    if (descriptor.manufacturerId.empty())
        AssertionReport (false, "Engine/PX04Common/PX04RGBLEDProtocol", 65);
    PX04::SetRGBLEDMessage message (descriptor);
    message.ledIndex = ledIndex;
    message.ledNumber = ledNumber;
    message.red = red;
    message.green = green;
    message.blue = blue;
    return MakeSysExMessage (message);
}

MidiMessage MakeSetRGBLEDMessage (const MidiDeviceDescriptor& descriptor, std::int8_t ledNumber, std::uint32_t packed,
                                  std::int8_t ledIndex)
{
    // Each shift is the component's position plus one, which drops its lowest bit and brings it
    // into the 7-bit range: 0xFF8040 gives red 7F, green 40 and blue 20.
    return MakeSetRGBLEDMessage (descriptor, ledNumber, static_cast<std::int8_t> ((packed >> 17) & 0x7F),
                                 static_cast<std::int8_t> ((packed >> 9) & 0x7F),
                                 static_cast<std::int8_t> ((packed >> 1) & 0x7F), ledIndex);
}

} // namespace KZ
