// The version sources that talk to a MIDI device. They live with the MIDI
// layer, which the core engine does not link: the table's hardware-revision
// row reaches its inquiry through the hook that InstallMidiVersionSources
// sets.
#pragma once

#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/Midi/MidiInquiry.h"

namespace KZ
{
namespace PX04
{

// Sends a request to a MIDI device and shows the tail of the first reply that
// begins with the expected prefix, each byte as a signed decimal number with
// no separators. False with the text unchanged when no such reply comes.
struct BindToMidiMatchReply
{
    struct Source
    {
        StringT capturePortName;
        StringT renderPortName;
        MidiMessage request;
        MidiBytes8 expectedPrefix;
    };
    static constexpr bool kKnownAtOnce = false;
    static bool GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop = {});
};

// How long the hardware revision's inquiry waits for the board's reply.
constexpr unsigned kHardwareRevisionReplyMs = 1000;

// The control board's hardware revision from its identity reply, over the
// port binding of that kind (index 0); "N/A" when no reply comes within the
// wait InstallMidiVersionSources set.
StringT InquireHardwareRevision (int portBindingKind);

// Lets the hardware-revision binding ask the control board, waiting
// replyWaitMs for each reply. Called once at start-up by a program that
// links the MIDI layer.
void InstallMidiVersionSources (unsigned replyWaitMs = kHardwareRevisionReplyMs);

} // namespace PX04
} // namespace KZ
