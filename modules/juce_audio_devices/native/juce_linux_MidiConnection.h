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

bool isMidiInputConnected (const MidiInput& input);
bool isMidiOutputConnected (const MidiOutput& output);

} // namespace juce
