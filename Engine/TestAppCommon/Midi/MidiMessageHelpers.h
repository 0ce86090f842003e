#pragma once

#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

// Channel voice messages; the channel (0-15) is OR-ed into the status byte
// as given, the data bytes keep their low eight bits. Nothing is checked.
MidiMessage MakeControlChangeMessage (int channel, int controller, int value);
MidiMessage MakeNoteOnMessage (int channel, int note, int velocity);
MidiMessage MakeNoteOffMessage (int channel, int note, int velocity);

// kind 0: controller LED (control change with the value); kind 1: note LED
// (value 0 note off with velocity 0, 1 or 2 note on with that velocity).
// Anything else: assertion and the empty message.
MidiMessage MakeLEDMessage (int kind, int channel, int number, int value);

struct MidiDeviceDescriptor;
// The RGB LED set message for a 0xAARRGGBB colour (alpha ignored, each
// component shifted right by one), LED index 255 unless given.
MidiMessage MakeRGBLEDMessage (const MidiDeviceDescriptor& descriptor, int ledNumber, std::uint32_t colour);
MidiMessage MakeRGBLEDMessage (const MidiDeviceDescriptor& descriptor, int ledIndex, int ledNumber, std::uint32_t colour);

// One is a three-byte note off (any velocity), the other a three-byte note
// on with velocity 0, on the same channel for the same note.
inline bool IsNoteOffEquivalent (const MidiMessage& a, const MidiMessage& b) { return a.IsEquivalentNoteOff (b); }

MidiMessage MakeMidiMessage (int byte0);
MidiMessage MakeMidiMessage (int byte0, int byte1);
MidiMessage MakeMidiMessage (int byte0, int byte1, int byte2);

// Pairs of hexadecimal digits, no separators ("B0037F"), either case. At the
// first pair holding another character decoding stops with a log line and
// the rest of the message is zero (its length stays half the text's). A
// text of odd length cannot be split into bytes and gives the empty message
// (with the log line), which nobody can send.
MidiMessage MidiMessageFromHexString (const StringT& text);
// Two upper-case digits per byte; only the first maxBytes bytes.
StringT MidiMessageToHexString (const MidiMessage& message);
StringT MidiMessageToHexString (const MidiMessage& message, std::uint32_t maxBytes);

} // namespace KZ
