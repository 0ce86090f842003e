/*
 * Obtains version texts by five means: a USB device descriptor, a hardware revision inquiry, a
 * command's output, a file and a fixed string. Each means has a GetVersion that fills in the text
 * and tells whether the fact was read. The factory ties them to labels and sources in one table,
 * built at first use. Only the command reading heeds the stop; the others ignore it and run to
 * their end.
 */
#include "PX04Common/VersionInfoBindings.h"

#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/UsbServices.h"

#include <sys/utsname.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace KZ
{
namespace PX04
{

namespace
{

// Guards the inquiry function, which may be replaced on one thread while a version worker fetches
// it on another. Being local statics, both are built at their first use.
std::mutex& InquiryMutex()
{
    static std::mutex mutex;
    return mutex;
}

HardwareRevisionInquiry& Inquiry()
{
    static HardwareRevisionInquiry inquiry;
    return inquiry;
}

// A line with r0p0 becomes "not W" and one with r1p0 becomes "W"; other lines print nothing, which
// BindToCommandOutput takes as no fact.
const char* const kSocVariantCommand =
    "cat /sys/devices/platform/*gpu/gpuinfo | sed -n -e '/r0p0/s/.*/not W/p' -e '/r1p0/s/.*/W/p'";
const char* const kTouchFirmwareCommand =
    "modprobe i2c-dev && ilitekv1.1 -i /dev/i2c-4 41 | grep -o '[0-9]\\{1,2\\}\\.[0-9]\\{1,2\\}\\.[0-9]\\{1,2\\}\\.[0-9]\\{1,2\\}'";

template <class Kind>
RCPtr<LIVersionInfoBinding> Make (const char* label, const typename Kind::Source& source)
{
    return RCPtr<LIVersionInfoBinding> (new LVersionInfoBinding<Kind> (label, source));
}

} // namespace

void SetHardwareRevisionInquiry (HardwareRevisionInquiry inquiry)
{
    std::lock_guard<std::mutex> lock (InquiryMutex());
    Inquiry() = std::move (inquiry);
}

bool BindToUSBDeviceDescriptor::GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>&)
{
    return FindUsbDeviceVersion (source.vendorId, source.productId, text);
}

bool BindToMidiInquiryHwRevision::GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>&)
{
    // Copied under the lock and called after its release, so that a slow board does not block
    // SetHardwareRevisionInquiry.
    HardwareRevisionInquiry inquiry;
    {
        std::lock_guard<std::mutex> lock (InquiryMutex());
        inquiry = Inquiry();
    }
    // With no inquiry set, the text is the same "N/A" as for a board that did not reply, so both
    // count as unread.
    text = inquiry ? inquiry (source) : StringT ("N/A");
    // No reply from the board: its revision is not known.
    return text != StringT ("N/A");
}

bool BindToCommandOutput::GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop)
{
    ExternalCommand command (source);
    command.SetStop (stop);
    // Set before the command runs, so that the failure returns below leave a text that can be
    // shown.
    text = "UNKNOWN";
    // A command that did not end, failed or answered nothing has told no
    // fact: the tool that prints no version exits 1, a pipeline whose
    // source is missing exits 0 with nothing.
    if (command.Execute() != 1 || command.GetExitStatus() != 0)
        return false;
    // Trimming first makes an answer of nothing but blanks or a line end count as empty.
    const StringT answer = TrimWhitespace (command.GetOutput());
    if (answer.IsEmpty())
        return false;
    text = answer;
    return true;
}

bool BindToFileContent::GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>&)
{
    std::ifstream stream (BoardPath (source).GetCString(), std::ios::binary);
    if (! stream.is_open())
    {
        text = "UNKNOWN";
        return false;
    }
    stream.seekg (0, std::ios::end);
    // The size serves only to reserve memory, and -1 from a failed tellg reserves none. The loop
    // reads up to the actual end, so a file that reports a wrong size is still read whole.
    const std::streamoff size = stream.tellg();
    stream.seekg (0, std::ios::beg);
    std::vector<char> content;
    content.reserve (size > 0 ? static_cast<std::size_t> (size) : 0);
    char c = 0;
    while (stream.get (c))
        content.push_back (c);
    // Tells a read error from the normal end of the file, which also ends the loop.
    if (stream.bad())
    {
        text = "UNKNOWN";
        return false;
    }
    // Ends the text for the constructor below, also for an empty file: the bytes "1.2", NUL, "x"
    // give "1.2".
    content.push_back ('\0');
    // A device-tree property ends at its NUL.
    text = StringT (content.data());
    return true;
}

bool BindToFixedVersion::GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>&)
{
    text = source;
    return true;
}

VersionInfoBindingFactory& VersionInfoBindingFactory::GetInstance()
{
    static VersionInfoBindingFactory factory;
    return factory;
}

// The order matters: VersionFactsReader matches its workers to these entries by index, so the
// table must not change once a reader exists.
VersionInfoBindingFactory::VersionInfoBindingFactory()
{
    BindToUSBDeviceDescriptor::Source controlBoard;
    controlBoard.vendorId = kControlBoardVendorId;
    controlBoard.productId = kControlBoardProductId;
    mBindings.Add (Make<BindToUSBDeviceDescriptor> ("midiControllerFirmwareVersionLabel", controlBoard));
    mBindings.Add (Make<BindToMidiInquiryHwRevision> ("hardwareRevisionVersionLabel", 1));
    mBindings.Add (Make<BindToCommandOutput> ("socVariantLabel", StringT (kSocVariantCommand)));
    mBindings.Add (Make<BindToCommandOutput> ("deviceSoftwareVersionLabel", StringT ("/usr/Vestrel/Vestrel -v")));
    mBindings.Add (Make<BindToCommandOutput> ("linuxKernelVersionLabel", StringT ("uname -r")));
    mBindings.Add (Make<BindToCommandOutput> ("touchPanelFirmwareVersionLabel", StringT (kTouchFirmwareCommand)));
    mBindings.Add (Make<BindToFileContent> ("px04PcbHardwareRevisionLabel", StringT (kPcbRevisionFile)));
    mBindings.Add (Make<BindToFixedVersion> ("testAppVersionLabel", StringT ("1.0.23")));
}

// Returns true even when uname fails; the caller can tell that case only by the empty text.
bool GetKernelVersionText (StringT& text)
{
    utsname name;
    if (::uname (&name) != 0)
    {
        text = StringT();
        return true;
    }
    text = StringT::Format ("%s %s %s", name.sysname, name.release, name.version);
    return true;
}

} // namespace PX04
} // namespace KZ
