/*
 * Builds short channel messages from integers and converts messages to and from hexadecimal text.
 * The channel and LED helpers end in Bytes, which narrows each integer to one byte, while RGB LED
 * messages are handed to the system-exclusive code.
 */
#include "TestAppCommon/Midi/MidiMessageHelpers.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"
#include "Utilities/Storage/Buffer.h"

#include <cstring>

namespace KZ
{

namespace
{

// Keeps the low eight bits of each value: 0x90 is stored as -112, the same bit pattern in a signed
// element.
MidiMessage Bytes (std::initializer_list<int> bytes)
{
    MidiMessage message;
    for (const int b : bytes)
        message.Add (static_cast<signed char> (static_cast<std::uint8_t> (b)));
    return message;
}

} // namespace

MidiMessage MakeControlChangeMessage (int channel, int controller, int value)
{
    return Bytes ({ 0xB0 | channel, controller, value });
}

MidiMessage MakeNoteOnMessage (int channel, int note, int velocity)
{
    return Bytes ({ 0x90 | channel, note, velocity });
}

MidiMessage MakeNoteOffMessage (int channel, int note, int velocity)
{
    // The channel must stay within 0-15. Channel 3 gives 83, but 16 would set bit 4 and turn 80
    // into 90, a note on.
    return Bytes ({ 0x80 | channel, note, velocity });
}

// Kind 1 with number 10 and value 2 gives 90 0A 02 on channel 0; value 3 matches no case and
// reaches the assertion.
MidiMessage MakeLEDMessage (int kind, int channel, int number, int value)
{
    if (kind == 0)
        return MakeControlChangeMessage (channel, number, value);
    if (kind == 1)
    {
        if (value == 0)
            return MakeNoteOffMessage (channel, number, 0);
        if (value == 1 || value == 2)
            return MakeNoteOnMessage (channel, number, value);
    }
    KZ_ASSERT (false);
    return MidiMessage();
}

MidiMessage MakeRGBLEDMessage (const MidiDeviceDescriptor& descriptor, int ledNumber, std::uint32_t colour)
{
    // 255 does not fit a data byte. It does no harm while the descriptor's hasLedIndex is false,
    // because the index is then left out; otherwise MakeSysExMessage refuses the message.
    return MakeRGBLEDMessage (descriptor, 255, ledNumber, colour);
}

MidiMessage MakeRGBLEDMessage (const MidiDeviceDescriptor& descriptor, int ledIndex, int ledNumber, std::uint32_t colour)
{
    return MakeSetRGBLEDMessage (descriptor, static_cast<std::int8_t> (ledNumber), colour & 0xFFFFFFu,
                                 static_cast<std::int8_t> (ledIndex));
}

MidiMessage MakeMidiMessage (int byte0) { return Bytes ({ byte0 }); }
MidiMessage MakeMidiMessage (int byte0, int byte1) { return Bytes ({ byte0, byte1 }); }
MidiMessage MakeMidiMessage (int byte0, int byte1, int byte2) { return Bytes ({ byte0, byte1, byte2 }); }

MidiMessage MidiMessageFromHexString (const StringT& text)
{
    MidiMessage message;
    const int length = text.GetLength();
    if (length == 0)
        return message;
    RCPtr<LIBuffer> buffer;
    // Decoding comes before the odd-length test so that its log line also appears for text that is
    // then rejected.
    StringT::DecodeBinaryData (text, StringT::kHexadecimal, buffer, 0);
    if ((length & 1) != 0)
        return message;
    const std::uint32_t count = static_cast<std::uint32_t> (length / 2);
    message.SetCount (count);
    // Decoding may yield fewer bytes than count, so the copy is limited to the smaller size.
    // "B0037F" has length 6 and gives three bytes.
    if (buffer != nullptr)
        std::memcpy (message.GetData(), buffer->GetData(), std::min (count, buffer->GetSize()));
    return message;
}

StringT MidiMessageToHexString (const MidiMessage& message)
{
    return StringT::EncodeBinaryData (StringT::kHexadecimal, message.GetDataConst(), static_cast<int> (message.GetCount()));
}

StringT MidiMessageToHexString (const MidiMessage& message, std::uint32_t maxBytes)
{
    const std::uint32_t count = std::min (message.GetCount(), maxBytes);
    return StringT::EncodeBinaryData (StringT::kHexadecimal, message.GetDataConst(), static_cast<int> (count));
}

} // namespace KZ
