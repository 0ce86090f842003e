/*
 * Reads and sets the board's network identity, clock and boot-loader variables. Link attributes
 * and the route table are text files found through BoardPath, IPv4 addresses come from getifaddrs,
 * and the clock is driven by ioctl calls through the BoardPlatform table. Boot-loader variables
 * and address changes go through external tools, which RunCommand starts from an argument vector.
 * Nothing is kept between calls: a lookup reports success by its bool and hands its result back
 * through a reference, which means something only after true.
 */
#include "PX04Common/Platform/Network.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/rtc.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace KZ
{
namespace PX04
{

namespace
{

// Runs an argument vector to its end, under the stop when given; the output
// when asked.
bool RunCommand (const StringArrayT& argv, int& status, StringT* output = nullptr,
                 const RCPtr<LCommandStop>& stop = {})
{
    // The return value and the status answer different questions: true means the command ran to
    // its end, while the status tells how it ended, as exit code x 256. A caller that needs
    // success tests both. The output is copied even when the run did not complete.
    ExternalCommand command (argv);
    command.SetStop (stop);
    const bool completed = command.Execute() == 1;
    status = command.GetExitStatus();
    if (output != nullptr)
        *output = command.GetOutput();
    return completed;
}

StringArrayT Args (std::initializer_list<StringT> items)
{
    StringArrayT argv;
    for (const StringT& item : items)
        argv.Add (item);
    return argv;
}

// The value after "name=" in fw_printenv's output; false without the marker.
bool FindEnvironmentValue (const StringT& output, const char* name, StringT& value)
{
    // The value is everything from the first marker to the end of the output, trimmed, so this
    // suits a query for one variable: "ethaddr=00:1A:2B:3C:4D:5E" and a newline give the address
    // alone. A variable printed with nothing after the "=" counts as found and gives an empty
    // value.
    const std::string text (output.GetCString());
    const std::string marker = std::string (name) + "=";
    const std::size_t at = text.find (marker);
    if (at == std::string::npos)
        return false;
    value = TrimWhitespace (StringT (text.substr (at + marker.size()).c_str()));
    return true;
}

} // namespace

StringT GetInterfaceName (int interfaceNumber)
{
    return interfaceNumber == 0 ? StringT ("eth0") : interfaceNumber == 1 ? StringT ("wlan0") : StringT();
}

bool ReadInterfaceAttribute (const StringT& interfaceName, const StringT& attribute, StringT& out)
{
    // For "eth0" and "operstate" the path is /sys/class/net/eth0/operstate, below the board root
    // when one is set.
    return ReadFirstWord (BoardPath (StringT::Format ("%s/%s/%s", kNetClassDirectory, interfaceName.GetCString(),
                                                      attribute.GetCString())),
                          out);
}

bool GetLinkState (const StringT& interfaceName, int& state)
{
    StringT word;
    if (! ReadInterfaceAttribute (interfaceName, "operstate", word))
        return false;
    // Any other word in operstate, such as "dormant" or "unknown", returns false and leaves state
    // as it was. The numbering runs opposite to the duplex one: here 0 is the good case.
    if (word == "up")
        state = 0;
    else if (word == "down")
        state = 1;
    else
        return false;
    return true;
}

bool GetLinkDuplex (const StringT& interfaceName, int& duplex)
{
    StringT word;
    if (! ReadInterfaceAttribute (interfaceName, "duplex", word))
        return false;
    if (word == "full")
        duplex = 1;
    else if (word == "half")
        duplex = 0;
    else
        return false;
    return true;
}

bool GetLinkSpeed (const StringT& interfaceName, int& speed)
{
    StringT word;
    if (! ReadInterfaceAttribute (interfaceName, "speed", word))
        return false;
    // The word is passed on as atoi reads it: "1000" gives 1000, "-1" stays -1, and text that is
    // no number gives 0, with true returned each time.
    speed = std::atoi (word.GetCString());
    return true;
}

StringT LinkStateText (int state)
{
    return state == 0 ? StringT ("up") : state == 1 ? StringT ("down") : StringT ("<unknown>");
}

StringT DuplexText (int duplex)
{
    return duplex == 0 ? StringT ("half") : duplex == 1 ? StringT ("full") : StringT ("<unknown>");
}

bool GetInterfaceAddresses (const StringT& interfaceName, IArray<std::uint32_t>& out)
{
    // Emptied before the query, so a failure leaves no old addresses behind. True with an empty
    // array means the interface has no IPv4 address or does not exist.
    out.RemoveAll();
    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
    {
        gDebugTracer.LogLine (-1, "getifaddrs() failed: errno=%d", errno);
        return false;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // getifaddrs lists one entry per address, of any family, and ifa_addr may be null for an
        // interface without one, so it is tested before its family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (std::strcmp (entry->ifa_name, interfaceName.GetCString()) != 0)
            continue;
        sockaddr_in address;
        std::memcpy (&address, entry->ifa_addr, sizeof (address));
        // Stays in network byte order, the form FormatIPv4Address expects.
        out.Add (address.sin_addr.s_addr);
    }
    ::freeifaddrs (list);
    return true;
}

StringT FormatIPv4Address (std::uint32_t address)
{
    // The bytes are taken in memory order, not by shifting, so an address in network order prints
    // correctly on any host: C0 A8 01 0A in memory gives 192.168.1.10.
    unsigned char bytes[4];
    std::memcpy (bytes, &address, 4);
    return StringT::Format ("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool GetDefaultGateway (std::uint32_t& gateway)
{
    std::ifstream stream (BoardPath (kRouteFile).GetCString());
    std::string line;
    // The first line holds the column titles; a file that cannot be opened fails here too.
    if (! std::getline (stream, line))
        return false;
    while (std::getline (stream, line))
    {
        std::istringstream words (line);
        std::string interfaceName, destination, gatewayWord;
        if (! (words >> interfaceName >> destination >> gatewayWord))
            return false;
        // A destination of zero marks the default route. The first such line wins, whatever its
        // interface or metric.
        if (destination != "00000000")
            continue;
        // A malformed gateway field means an unreadable table, not a crash.
        if (gatewayWord.empty() || gatewayWord.size() > 8
            || gatewayWord.find_first_not_of ("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        // The table prints the address as a host integer, so the result has the same memory layout
        // as sin_addr.s_addr: on a little-endian board "0101A8C0" becomes the bytes C0 A8 01 01,
        // which FormatIPv4Address shows as 192.168.1.1. At most 8 hex digits get this far, so the
        // value fits 32 bits.
        gateway = static_cast<std::uint32_t> (std::strtoul (gatewayWord.c_str(), nullptr, 16));
        return true;
    }
    return false;
}

//==============================================================================
MacAddress CreateMacAddress()
{
    MacAddress address;
    address.SetCount (6);
    return address;
}

StringT FormatMacAddress (const MacAddress& address)
{
    StringT text;
    for (std::uint32_t i = 0; i < address.GetCount(); ++i)
    {
        if (i > 0)
            text += StringT (":");
        text += StringT::Format ("%02X", address.GetAtConst (i));
    }
    return text;
}

bool ParseMacAddress (const StringT& text, MacAddress& out)
{
    out.RemoveAll();
    // Zeroed because sscanf stops at the first mismatch and all six bytes are added regardless:
    // "00:1A:2B" matches 3, leaves 00 1A 2B 00 00 00 in out and returns false. Callers must go by
    // the result, not by the count of bytes.
    unsigned char bytes[6] = {};
    const int matched = std::sscanf (text.GetCString(), "%02hhX:%02hhX:%02hhX:%02hhX:%02hhX:%02hhX",
                                     &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5]);
    for (unsigned char byte : bytes)
        out.Add (byte);
    gDebugTracer.LogLine (-1, "Parsed address string %s: matched=%d", text.GetCString(), matched);
    return matched == 6;
}

bool IsNullMacAddress (const MacAddress& address)
{
    // An address without any bytes counts as null as well.
    for (std::uint32_t i = 0; i < address.GetCount(); ++i)
        if (address.GetAtConst (i) != 0)
            return false;
    return true;
}

bool MacAddressesEqual (const MacAddress& a, const MacAddress& b)
{
    // Comparing the counts first keeps the index valid for both arrays below.
    if (a.GetCount() != b.GetCount())
        return false;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i)
        if (a.GetAtConst (i) != b.GetAtConst (i))
            return false;
    return true;
}

bool GetMacAddress (const StringT& interfaceName, int source, MacAddress& out)
{
    if (source == 0)
    {
        StringT word;
        return ReadInterfaceAttribute (interfaceName, "address", word) && ParseMacAddress (word, out);
    }
    if (source != 1)
        return false;
    int status = 0;
    StringT output;
    // This source ignores interfaceName, as the boot loader's ethaddr is one variable for the
    // board. The exit status is not consulted; the "ethaddr=" marker in the output decides.
    if (! RunCommand (Args ({ "fw_printenv", "ethaddr" }), status, &output))
        return false;
    StringT value;
    return FindEnvironmentValue (output, "ethaddr", value) && ParseMacAddress (value, out);
}

bool SetMacAddress (int source, const MacAddress& address)
{
    const StringT text = FormatMacAddress (address);
    int status = 0;
    if (source == 0)
    {
        bool result = false;
        // The interface goes down first because many drivers refuse a new hardware address while
        // it is up. Only a "down" that did not run to its end skips the change; its exit status is
        // not looked at.
        if (RunCommand (Args ({ "ifconfig", "eth0", "down" }), status))
            result = RunCommand (Args ({ "ifconfig", "eth0", "hw", "ether", text }), status) && status == 0;
        // Brought up again whatever happened above, so that a failed change does not leave eth0
        // down. The outcome has a status of its own and does not affect the result.
        int upStatus = 0;
        RunCommand (Args ({ "ifconfig", "eth0", "up" }), upStatus);
        return result;
    }
    if (source != 1)
        return false;
    return RunCommand (Args ({ "fw_setenv", "--", "ethaddr", text }), status) && status == 0;
}

//==============================================================================
bool ReadRtc (RtcDateTime& out)
{
    BoardPlatform& platform = GetBoardPlatform();
    const int fd = platform.open (BoardPath (kRtcDevice).GetCString(), O_RDONLY);
    if (fd < 0)
        return false;
    rtc_time time;
    std::memset (&time, 0, sizeof (time));
    // The descriptor is closed before the result is examined, so both outcomes release it. On
    // failure out keeps its former content.
    const bool read = platform.ioctl (fd, RTC_RD_TIME, &time) == 0;
    platform.close (fd);
    if (! read)
        return false;
    out.second = time.tm_sec;
    out.minute = time.tm_min;
    out.hour = time.tm_hour;
    out.day = time.tm_mday;
    // The driver counts months from 0 and years from 1900: tm_mon 0 and tm_year 124 are January
    // 2024.
    out.month = time.tm_mon + 1;
    out.year = time.tm_year + 1900;
    return true;
}

bool SetRtc (const RtcDateTime& value)
{
    BoardPlatform& platform = GetBoardPlatform();
    const int fd = platform.open (BoardPath (kRtcDevice).GetCString(), O_RDWR);
    if (fd < 0)
        return false;
    rtc_time time;
    // Clears the fields RtcDateTime has no counterpart for, such as the weekday, which would
    // otherwise reach the driver uninitialised.
    std::memset (&time, 0, sizeof (time));
    time.tm_sec = value.second;
    time.tm_min = value.minute;
    time.tm_hour = value.hour;
    time.tm_mday = value.day;
    // The reverse of the shift in ReadRtc: December 2025 is sent as month 11 and year 125. The
    // values are not range-checked before the ioctl.
    time.tm_mon = value.month - 1;
    time.tm_year = value.year - 1900;
    const bool set = platform.ioctl (fd, RTC_SET_TIME, &time) == 0;
    platform.close (fd);
    return set;
}

//==============================================================================
bool WriteSerialNumber (const StringT& serial, const RCPtr<LCommandStop>& stop)
{
    // The serial is one argument of its own: no shell ever sees it, and
    // after "--" the tool takes no word of it for an option, wherever it stands.
    int status = 0;
    return RunCommand (Args ({ "fw_setenv", "--", "serial#", serial }), status, nullptr, stop) && status == 0;
}

bool ReadSerialNumber (StringT& out, bool* notRead, const RCPtr<LCommandStop>& stop)
{
    // Cleared first, and written again only when a value is found, so a false result always comes
    // with an empty text.
    out = StringT();
    int status = 0;
    StringT output;
    const bool ended = RunCommand (Args ({ "fw_printenv", "serial#" }), status, &output, stop);
    // With exit code 1 the status is 0x100, and both found and notRead are false: the variable is
    // not set. Exit code 2 (0x200), a run cut short, or status 0 without the marker sets notRead
    // to true.
    const bool found = ended && status == 0 && FindEnvironmentValue (output, "serial#", out);
    // fw_printenv exits with 1 for a variable that is not set.
    if (notRead != nullptr)
        *notRead = ! found && ! (ended && status == 0x100);
    return found;
}

} // namespace PX04
} // namespace KZ
