#include "PX04Common/Midi/VersionInfoMidiBindings.h"

#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"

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
    for (std::int8_t byte : tail)
        digits += StringT::Format ("%d", static_cast<int> (byte));
    text = digits;
    return true;
}

StringT InquireHardwareRevision (int portBindingKind)
{
    RCPtr<LMidiInquirer> inquirer = LMidiInquirer::Create();
    inquirer->SetPortBinding (MidiPortBindingTable::GetInstance().Find (portBindingKind, 0));
    const MidiDeviceDescriptor descriptor;
    inquirer->Inquire (descriptor.inquiryDeviceId, 1, 1000);
    return inquirer->GetHardwareRevisionText();
}

void InstallMidiVersionSources()
{
    SetHardwareRevisionInquiry (&InquireHardwareRevision);
}

} // namespace PX04
} // namespace KZ
