/*
 * Fills in version texts from MIDI replies. GetVersion matches one request and prints the reply's
 * tail; InquireHardwareRevision asks the board over its port binding, and runs once
 * InstallMidiVersionSources has hooked it in.
 */
#include "PX04Common/Midi/VersionInfoMidiBindings.h"

#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"

#include <atomic>

namespace KZ
{
namespace PX04
{

bool BindToMidiMatchReply::GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>&)
{
    RCPtr<LMidiMatchVersion> reader = LMidiMatchVersion::Create();
    MidiBytes8 tail;
    if (reader->Match (source.capturePortName, source.renderPortName, source.request, source.expectedPrefix, tail) != 1)
        return false;
    StringT digits;
    // Bytes join without padding, so a tail starting 1, 2, 10 begins "1210"; a byte of 0x80 shows
    // as "-128".
    for (std::int8_t byte : tail)
        digits += StringT::Format ("%d", static_cast<int> (byte));
    text = digits;
    return true;
}

namespace
{
std::atomic<unsigned> gHardwareRevisionReplyMs { kHardwareRevisionReplyMs };
} // namespace

StringT InquireHardwareRevision (int portBindingKind)
{
    RCPtr<LMidiInquirer> inquirer = LMidiInquirer::Create();
    inquirer->SetPortBinding (MidiPortBindingTable::GetInstance().Find (portBindingKind, 0));
    const MidiDeviceDescriptor descriptor;
    inquirer->Inquire (descriptor.inquiryDeviceId, 1, gHardwareRevisionReplyMs.load());
    return inquirer->GetHardwareRevisionText();
}

void InstallMidiVersionSources (unsigned replyWaitMs)
{
    // The wait is stored before the hook is set, so the first inquiry through the hook already
    // uses it.
    gHardwareRevisionReplyMs.store (replyWaitMs);
    SetHardwareRevisionInquiry (&InquireHardwareRevision);
}

} // namespace PX04
} // namespace KZ
