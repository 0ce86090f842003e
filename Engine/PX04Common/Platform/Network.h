// Network interfaces, the real-time clock and the two boot-loader
// environment values production writes (hardware address and serial number).
#pragma once

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{
namespace PX04
{

typedef Array<unsigned char> MacAddress;

struct RtcDateTime
{
    std::int32_t second = 0;
    std::int32_t minute = 0;
    std::int32_t hour = 0;
    std::int32_t day = 1;
    std::int32_t month = 1;   // January = 1
    std::int32_t year = 2024; // full year
};

constexpr const char* kNetClassDirectory = "/sys/class/net";
constexpr const char* kRouteFile = "/proc/net/route";
constexpr const char* kRtcDevice = "/dev/rtc";

// 0 "eth0", 1 "wlan0", otherwise empty.
StringT GetInterfaceName (int interfaceNumber);
bool ReadInterfaceAttribute (const StringT& interfaceName, const StringT& attribute, StringT& out);
// 0 up, 1 down.
bool GetLinkState (const StringT& interfaceName, int& state);
// 1 full, 0 half.
bool GetLinkDuplex (const StringT& interfaceName, int& duplex);
bool GetLinkSpeed (const StringT& interfaceName, int& speed);
StringT LinkStateText (int state);
StringT DuplexText (int duplex);
bool GetInterfaceAddresses (const StringT& interfaceName, IArray<std::uint32_t>& out);
StringT FormatIPv4Address (std::uint32_t address);
// False, never an exception, for a route table it cannot read.
bool GetDefaultGateway (std::uint32_t& gateway);

MacAddress CreateMacAddress();
StringT FormatMacAddress (const MacAddress& address);
bool ParseMacAddress (const StringT& text, MacAddress& out);
bool IsNullMacAddress (const MacAddress& address);
bool MacAddressesEqual (const MacAddress& a, const MacAddress& b);
// Source 0: the interface's sysfs attribute; 1: the boot-loader environment.
bool GetMacAddress (const StringT& interfaceName, int source, MacAddress& out);
// Source 0: the running eth0; 1: the boot-loader environment. True only when
// the storing command exits with status 0.
bool SetMacAddress (int source, const MacAddress& address);

bool ReadRtc (RtcDateTime& out);
bool SetRtc (const RtcDateTime& time);

// Both run their tool under the stop, when given (a stopped one ends it).
// True only when fw_setenv exits with status 0.
bool WriteSerialNumber (const StringT& serial, const RCPtr<LCommandStop>& stop = {});
// False without a value; then, when notRead is given, it tells a tool that
// did not answer (no end, a failure other than status 1, no value printed)
// from one that said the variable is not set (status 1).
bool ReadSerialNumber (StringT& out, bool* notRead = nullptr, const RCPtr<LCommandStop>& stop = {});

} // namespace PX04
} // namespace KZ
