/*
    Whether an open MIDI device is still there: true while the sequencer
    connection made when it was opened still exists (it goes when the device
    is unplugged). False for a device not opened by openDevice.
*/
#pragma once

namespace juce
{

class MidiInput;
class MidiOutput;
class MidiMessage;
class String;
struct MidiDeviceInfo;

bool isMidiInputConnected (const MidiInput& input);
bool isMidiOutputConnected (const MidiOutput& output);

/*  What became of a message sent with sendMidiOutputMessage. */
enum class MidiSendResult
{
    sent,
    incomplete,   // the bytes end inside a message, or hold none: nothing was sent
    refused       // the sequencer refused an event, or the output is not open
};

/*  sendMessageNow with its outcome. */
MidiSendResult sendMidiOutputMessage (MidiOutput& output, const MidiMessage& message);

/*  The device listed under a numbered name (as getDevices gives them), from
    one listing: its identifier names the device's own sequencer port, so
    opening by it reaches that device even when others come or go meanwhile,
    and fails when it has gone. Empty when the name is not listed. */
MidiDeviceInfo findMidiInputDevice (const String& numberedName);
MidiDeviceInfo findMidiOutputDevice (const String& numberedName);

} // namespace juce
