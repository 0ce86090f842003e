/*
 * Sets up and removes a USB audio gadget, raises USB interrupt thread priority, reads port states
 * from a hub over I2C and looks up the release number of an attached USB device. The Build
 * functions only compose shell text, and the matching public calls hand it to RunBoardScript,
 * which turns the exit status into a bool. The hub status is a process-wide cache behind a mutex:
 * Refresh fills it from the chip and GetPortState answers from it without touching the bus, so a
 * successful Refresh has to come first. The device lookup keeps no state and reads the descriptors
 * anew each time.
 */
#include "PX04Common/Platform/UsbServices.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace KZ
{
namespace PX04
{

// The modules are loaded first because the configfs tree and the audio function's attributes exist
// only once they are in the kernel. Everything after that runs in one subshell, so the paths
// following the cd are relative to the gadget directory g1. Commands joined by && are skipped once
// an earlier one in their chain fails.
StringT BuildUac2EnableScript (const Uac2GadgetParameters& p)
{
    const std::string config = BoardShellPath ("/sys/kernel/config").GetCString();
    const std::string function = "functions/uac2_px04.otg0";
    std::string s;
    s += "modprobe configfs && modprobe libcomposite && modprobe usb_f_uac2_px04 && sleep 1 && (\n";
    s += "cd " + config + " && mkdir -p usb_gadget/g1 && cd usb_gadget/g1 &&\n";
    s += StringT::Format ("echo 0x%04x > idVendor && echo 0x%04x > idProduct &&\n", p.vendorId, p.productId).GetCString();
    s += "mkdir -p strings/0x409 && echo 00000000 > strings/0x409/serialnumber &&\n";
    // printf, not echo: the texts reach the files byte for byte.
    s += std::string ("printf '%s\\n' ") + QuoteShellWord (p.manufacturer).GetCString() + " > strings/0x409/manufacturer &&\n";
    s += std::string ("printf '%s\\n' ") + QuoteShellWord (p.product).GetCString() + " > strings/0x409/product &&\n";
    s += "mkdir -p configs/c.1 && (cd configs/c.1 && mkdir -p strings/0x409 && "
         "echo \"Configuration\" > strings/0x409/configuration) &&\n";
    s += "mkdir " + function + "\n";
    s += StringT::Format ("echo %d  > %s/srate &&\n", p.sampleRate, function.c_str()).GetCString();
    // The masks carry one bit per channel, filled from the lowest: 2 channels give (1 << 2) - 1 =
    // 3, 8 give 255, and 0 gives an empty mask.
    s += StringT::Format ("echo %d  > %s/p_chmask &&\n", (1 << p.playbackChannels) - 1, function.c_str()).GetCString();
    s += StringT::Format ("echo %d  > %s/c_chmask &&\n", (1 << p.captureChannels) - 1, function.c_str()).GetCString();
    s += StringT::Format ("echo %d  > %s/c_ssize &&\n", p.sampleSize, function.c_str()).GetCString();
    s += StringT::Format ("echo %d  > %s/p_ssize &&\n", p.sampleSize, function.c_str()).GetCString();
    // The link makes the function part of the configuration, and writing the controller's name to
    // UDC binds the gadget to the hardware. Binding comes last because the configuration and its
    // attributes have to be in place when the host sees the device.
    s += "ln -s " + function + " configs/c.1 && echo ff580000.usb > UDC && sleep 1\n";
    s += ")\n";
    return StringT (s.c_str());
}

// Takes the tree down in the reverse order of its creation: unbind from the controller, drop the
// function's link, then remove the directories from the inside out, since configfs refuses to
// remove an item that is still linked or has children. The attribute files need no deletion, as
// they vanish with their directory. The removals are not chained, so one that fails does not stop
// the next, and the script's status is that of the closing sleep.
StringT BuildUac2DisableScript()
{
    const std::string g1 = BoardShellPath ("/sys/kernel/config/usb_gadget/g1").GetCString();
    std::string s;
    s += "cd " + g1 + " &&\n";
    s += "echo \"\" > UDC\n";
    s += "rmdir " + g1 + "/strings/0x409\n";
    s += "rm    " + g1 + "/configs/c.1/uac2_px04.otg0\n";
    s += "rmdir " + g1 + "/configs/c.1/strings/0x409\n";
    s += "rmdir " + g1 + "/configs/c.1\n";
    s += "rmdir " + g1 + "/functions/uac2_px04.otg0\n";
    s += "rmdir " + g1 + "\n";
    s += "sleep 1\n";
    return StringT (s.c_str());
}

// "-o pid=" prints the numbers without a header, so each ps adds either a pid or nothing, and a
// missing thread is simply passed over. The names are 15 characters long, the most the kernel
// keeps of a thread name, and they contain the interrupt number, so they have to match the running
// kernel exactly. chrt then gives each thread FIFO scheduling at 99, the highest realtime
// priority.
StringT BuildUsbIrqPriorityScript()
{
    return StringT ("pids=\"\"\n"
                    "pids=\"$pids `ps -C irq/42-ff580000 -o pid=`\"\n"
                    "pids=\"$pids `ps -C irq/42-dwc2_hso -o pid=`\"\n"
                    "pids=\"$pids `ps -C irq/28-ffb20000 -o pid=`\"\n"
                    "for pid in $pids\n"
                    "do\n"
                    "chrt -f -p 99 $pid\n"
                    "done\n");
}

namespace
{
// True when the script ended with status 0; a failure, one past its
// deadline too (-1), is logged with what it was to do.
bool RunBoardScript (const StringT& script, CommandKind kind, const char* what, const RCPtr<LCommandStop>& stop)
{
    const int status = RunShellCommand (script, kind, stop);
    if (status != 0)
        gDebugTracer.LogLine (1, "Failed to %s: status %d", what, status);
    return status == 0;
}
} // namespace

// The four int parameters come in the order size, capture, playback, rate, and the compiler cannot
// catch a swap; from here on the structure's field names keep them apart.
bool EnableUac2Gadget (const StringT& manufacturer, const StringT& product, std::uint16_t vendorId,
                       std::uint16_t productId, int sampleSize, int captureChannels, int playbackChannels,
                       int sampleRate, const RCPtr<LCommandStop>& stop)
{
    gDebugTracer.LogLine (-1, "Enabling UAC2 gadget");
    Uac2GadgetParameters parameters;
    parameters.manufacturer = manufacturer;
    parameters.product = product;
    parameters.vendorId = vendorId;
    parameters.productId = productId;
    parameters.sampleSize = sampleSize;
    parameters.captureChannels = captureChannels;
    parameters.playbackChannels = playbackChannels;
    parameters.sampleRate = sampleRate;
    return RunBoardScript (BuildUac2EnableScript (parameters), CommandKind::Gadget, "enable the UAC2 gadget",
                           stop);
}

bool DisableUac2Gadget (const RCPtr<LCommandStop>& stop)
{
    gDebugTracer.LogLine (-1, "Disabling UAC2 gadget");
    return RunBoardScript (BuildUac2DisableScript(), CommandKind::GadgetRemoval, "disable the UAC2 gadget", stop);
}

bool RaiseUsbIrqThreadPriority (const RCPtr<LCommandStop>& stop)
{
    gDebugTracer.LogLine (-1, "Setting realtime priority for DWC2 OTG controller interrupt threads");
    return RunBoardScript (BuildUsbIrqPriorityScript(), CommandKind::Query, "set the interrupt threads' priority",
                           stop);
}

//==============================================================================
UsbHubStatus& UsbHubStatus::GetInstance()
{
    // Created on the first call, which C++ makes safe against simultaneous first callers.
    static UsbHubStatus instance;
    return instance;
}

namespace
{

// The messages of one call form a single bus transaction with a repeated start between them, so
// nothing else can get in between a write and the read that depends on it. The ioctl returns a
// negative value on failure.
bool Transfer (BoardPlatform& platform, int fd, i2c_msg* messages, unsigned count)
{
    i2c_rdwr_ioctl_data data;
    data.msgs = messages;
    data.nmsgs = count;
    if (platform.ioctl (fd, I2C_RDWR, &data) < 0)
    {
        gDebugTracer.LogLine (-1, "I2C_RDWR failed: errno=%d", errno);
        return false;
    }
    return true;
}

} // namespace

bool UsbHubStatus::Refresh (const RCPtr<LCommandStop>& stop)
{
    // Held through the module load and the bus traffic, so GetPortState waits for a running
    // refresh and cannot see a half-written set of states. Each failure path clears mValid, which
    // keeps old states from being passed off as current.
    std::lock_guard<std::mutex> lock (mLock);
    BoardPlatform& platform = GetBoardPlatform();

    gDebugTracer.LogLine (-1, "Loading i2c-dev module");
    // A status other than 0 goes on: the open below tells whether the
    // device is there. A modprobe that did not complete (the runner's log
    // says why) fails the refresh.
    if (RunProgram ({ "modprobe", "i2c-dev" }, CommandKind::ModuleLoad, stop) < 0)
    {
        gDebugTracer.LogLine (-1, "Failed to load i2c-dev module: errno=%d", errno);
        mValid = false;
        return false;
    }

    gDebugTracer.LogLine (-1, "Opening i2c-1 device");
    const int fd = platform.open (BoardPath (kUsbHubI2cDevice).GetCString(), O_RDWR);
    if (fd < 0)
    {
        gDebugTracer.LogLine (-1, "Failed to open i2c device: errno=%d", errno);
        mValid = false;
        return false;
    }

    // The three transfers build on each other: write the command, have it executed, read the
    // result. After a failure the later ones are skipped, but control still reaches the one close
    // below.
    bool ok = true;
    gDebugTracer.LogLine (-1, "Writing \"Get Port Device Status\" command");
    unsigned char command[] = { 0x00, 0x00, 0x03, 0x80, 0x00, 0xFF };
    i2c_msg write1 = { kUsbHubAddress, 0, sizeof (command), command };
    ok = Transfer (platform, fd, &write1, 1);

    if (ok)
    {
        gDebugTracer.LogLine (-1, "Executing \"Extended Status\" Commands");
        unsigned char execute[] = { 0x99, 0x3E, 0x00 };
        i2c_msg write2 = { kUsbHubAddress, 0, sizeof (execute), execute };
        ok = Transfer (platform, fd, &write2, 1);
    }

    unsigned char reply[16] = {};
    if (ok)
    {
        gDebugTracer.LogLine (-1, "Reading \"Get Port Device Status\" command result");
        unsigned char address[] = { 0x00, 0x00 };
        // The first message writes the two address bytes, and the second, marked I2C_M_RD, reads
        // 16 bytes back. They go out in one Transfer so that the read follows its address
        // directly.
        i2c_msg messages[2] = { { kUsbHubAddress, 0, sizeof (address), address },
                                { kUsbHubAddress, I2C_M_RD, sizeof (reply), reply } };
        ok = Transfer (platform, fd, messages, 2);
    }

    platform.close (fd);
    if (! ok)
    {
        mValid = false;
        return false;
    }

    for (unsigned i = 0; i < sizeof (reply); ++i)
        gDebugTracer.LogLine (-1, "Received byte #%02X: 0x%02x", i, reply[i]);
    // The port states start at byte 4 of the reply: port 0 is byte 4, port 3 is byte 7. 4 +
    // kPortCount must not exceed the 16 bytes read.
    for (unsigned p = 0; p < kPortCount; ++p)
        mPortStates[p] = reply[4 + p];
    // Ports 5..7 have no USB 3 lanes.
    for (unsigned p = 5; p < kPortCount; ++p)
        mPortStates[p] &= ~(kUsb3Connected | kUsb3Suspended);
    mValid = true;
    return true;
}

bool UsbHubStatus::GetPortState (unsigned port, std::int32_t& state)
{
    std::lock_guard<std::mutex> lock (mLock);
    // After a failed refresh this returns false instead of the last known state, and the caller's
    // value stays as it was.
    if (! mValid || port >= kPortCount)
        return false;
    state = mPortStates[port];
    return true;
}

StringT UsbHubPortRole (unsigned port)
{
    return port == 0 ? StringT ("upstream") : port <= 7 ? StringT ("downstream") : StringT ("UNKNOWN");
}

StringT UsbHubPortStateText (std::int32_t state)
{
    // Only a value of exactly 0 reads as disconnected; one with none of the four tested bits gives
    // an empty text. Each name brings a trailing space, so a connected and suspended USB 2 port
    // reads "USB2Connected USB2Suspended ".
    if (state == 0)
        return StringT ("Disconnected");
    StringT text;
    if (state & kUsb3Connected)
        text += StringT ("USB3Connected ");
    if (state & kUsb2Connected)
        text += StringT ("USB2Connected ");
    if (state & kUsb3Suspended)
        text += StringT ("USB3Suspended ");
    if (state & kUsb2Suspended)
        text += StringT ("USB2Suspended ");
    return text;
}

//==============================================================================
StringArrayT ListUsbDeviceNodes (const StringT& directory)
{
    // A directory that cannot be opened gives an empty list, the same as one without nodes. The
    // entries keep the order readdir delivers, which is not sorted.
    StringArrayT nodes;
    DIR* dir = ::opendir (directory.GetCString());
    if (dir == nullptr)
        return nodes;
    while (const dirent* entry = ::readdir (dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        const std::string full = std::string (directory.GetCString()) + "/" + entry->d_name;
        struct stat status;
        // stat follows symbolic links, so a link to a directory is dropped as well, as is an entry
        // that disappeared after it was listed.
        if (::stat (full.c_str(), &status) != 0 || S_ISDIR (status.st_mode))
            continue;
        nodes.Add (StringT (full.c_str()));
    }
    ::closedir (dir);
    return nodes;
}

bool FindUsbDeviceVersion (std::uint16_t vendorId, std::uint16_t productId, StringT& out)
{
    StringArrayT nodes;
    for (const char* bus : { "/dev/bus/usb/001", "/dev/bus/usb/002", "/dev/bus/usb/003" })
    {
        const StringArrayT found = ListUsbDeviceNodes (BoardPath (bus));
        for (std::uint32_t i = 0; i < found.GetCount(); ++i)
            nodes.Add (found.GetAtConst (i));
    }
    // Set before the search, so a false return still leaves a printable text.
    out = "UNKNOWN";
    for (std::uint32_t i = 0; i < nodes.GetCount(); ++i)
    {
        const int fd = ::open (nodes.GetAtConst (i).GetCString(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A USB device descriptor is 18 bytes long and stands at the start of the node. A shorter
        // read is skipped, so the fields below do not come from a partial descriptor.
        unsigned char descriptor[18] = {};
        const ssize_t got = ::read (fd, descriptor, sizeof (descriptor));
        ::close (fd);
        if (got != static_cast<ssize_t> (sizeof (descriptor)))
            continue;
        // The descriptor's 16-bit fields are little-endian: bytes 0x34, 0x12 give 0x1234.
        const unsigned vendor = descriptor[8] | (descriptor[9] << 8);
        const unsigned product = descriptor[10] | (descriptor[11] << 8);
        if (vendor != vendorId || product != productId)
            continue;
        const unsigned short release = static_cast<unsigned short> (descriptor[12] | (descriptor[13] << 8));
        // The release number is binary-coded decimal, one digit per four bits: 0x0512 becomes
        // "05.12 (0512)". The first match ends the search, so of two identical devices only the
        // one listed first is reported.
        out = StringT::Format ("%d%d.%d%d (%04hX)", (release >> 12) & 0xF, (release >> 8) & 0xF, (release >> 4) & 0xF,
                               release & 0xF, release);
        return true;
    }
    return false;
}

} // namespace PX04
} // namespace KZ
