// The board's text files as the platform services read them. The first byte
// of the input picks the file, the rest is its content, written into a board
// root of this run's own (one directory, reused).
//  - device-tree compatible: an index of the device table, 12 for unknown,
//    12 when the first word is shorter than a compatible string;
//  - PCB revision: 0..4 exactly for the revision letters B C D F H, else 5;
//  - /proc/stat: every core's load 0..100; reading the same lines twice
//    gives no time passed for each core whose line appears once;
//  - the route table: a gateway found is written in the table;
//  - thermal zone temperature and mode: a mode read is 0 or 1;
//  - a USB device descriptor: found exactly when 18 bytes are there, its
//    release number in the version text;
//  - a MAC address text: one that parses formats to a text that parses to
//    the same address.

#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/Network.h"
#include "PX04Common/Platform/SystemStatus.h"
#include "PX04Common/Platform/UsbServices.h"

#include "FuzzSupport.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace KZ;
using namespace KZ::PX04;

namespace
{

const std::string& Root()
{
    static const std::string root = [] {
        // On a memory file system where there is one: rewriting a file on a
        // disk frees and discards its blocks, a device round trip per execution.
        char pattern[] = "/dev/shm/kz-board-fuzz-XXXXXX";
        if (::access ("/dev/shm", W_OK) != 0)
            std::memcpy (pattern, "/tmp/kz-board-fuzz-XXXXXX", sizeof ("/tmp/kz-board-fuzz-XXXXXX"));
        const char* made = ::mkdtemp (pattern);
        KZ_FUZZ_CHECK (made != nullptr);
        const std::string path (made);
        for (const char* dir : { "/sys", "/sys/firmware", "/sys/firmware/devicetree", "/sys/firmware/devicetree/base",
                                 "/proc", "/proc/net", "/sys/class", "/sys/class/thermal",
                                 "/sys/class/thermal/thermal_zone1", "/dev", "/dev/bus", "/dev/bus/usb",
                                 "/dev/bus/usb/001" })
            ::mkdir ((path + dir).c_str(), 0700);
        SetBoardRoot (path);
        // Removed at exit; the path is kept where no destructor reaches it first.
        static char removeAtExit[sizeof (pattern)];
        std::memcpy (removeAtExit, made, sizeof (pattern));
        std::atexit ([] { std::error_code ignored; std::filesystem::remove_all (removeAtExit, ignored); });
        return path;
    }();
    return root;
}

void Write (const char* absolutePath, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Root() + absolutePath;
    FILE* file = std::fopen (path.c_str(), "wb");
    KZ_FUZZ_CHECK (file != nullptr);
    if (size > 0)
        KZ_FUZZ_CHECK (std::fwrite (data, 1, size, file) == size);
    std::fclose (file);
}

std::string FirstWord (const std::string& text)
{
    std::istringstream words (text);
    std::string word;
    words >> word;
    // Device-tree strings end with a NUL; the word ends there.
    return word.substr (0, word.find ('\0'));
}

void CheckCompatible (const std::string& text)
{
    const int index = GetDeviceIndex();
    KZ_FUZZ_CHECK (index >= 0 && index <= 12);
    if (FirstWord (text).size() < 12)
        KZ_FUZZ_CHECK (index == 12);
}

void CheckPcbRevision (const std::string& text)
{
    const int revision = GetPcbRevision();
    const std::string word = FirstWord (text);
    const std::string letters = "BCDFH";
    int expected = 5;
    if (word.size() == 1 && letters.find (word[0]) != std::string::npos)
        expected = static_cast<int> (letters.find (word[0]));
    KZ_FUZZ_CHECK (revision == expected);
}

void CheckCpuStat (const std::string& text)
{
    CpuLoadSampler sampler;
    sampler.Update();
    sampler.Update();
    // Core lines the sampler reads: the four after the first.
    std::map<unsigned long, int> seen;
    std::istringstream lines (text);
    std::string line;
    std::getline (lines, line);
    for (int i = 0; i < 4 && std::getline (lines, line); ++i)
    {
        unsigned long index = 0;
        std::istringstream words (line.size() > 3 ? line.substr (3) : std::string());
        if (line.compare (0, 3, "cpu") == 0 && words >> index)
            ++seen[index];
    }
    for (unsigned core = 0; core < CpuLoadSampler::kCoreCount; ++core)
    {
        CpuTimes delta;
        KZ_FUZZ_CHECK (sampler.GetCoreTimes (core, delta));
        KZ_FUZZ_CHECK (CpuLoadPercent (delta) <= 100);
        if (seen.count (core) == 0 || seen[core] == 1)
            KZ_FUZZ_CHECK (delta.total == 0 && delta.user == 0 && delta.idle == 0 && delta.softirq == 0);
    }
    CpuTimes none;
    KZ_FUZZ_CHECK (! sampler.GetCoreTimes (CpuLoadSampler::kCoreCount, none));
}

void CheckRoute (const std::string& text)
{
    std::uint32_t gateway = 0;
    if (! GetDefaultGateway (gateway))
        return;
    std::string upper;
    for (const char c : text)
        upper.push_back (static_cast<char> (std::toupper (static_cast<unsigned char> (c))));
    char hex[16];
    std::snprintf (hex, sizeof (hex), "%X", gateway);
    KZ_FUZZ_CHECK (upper.find (hex) != std::string::npos);
    FormatIPv4Address (gateway);
}

void CheckThermal()
{
    double celsius = 0;
    GetTemperature (1, celsius);
    int mode = 7;
    if (GetThermalZoneMode (1, mode))
        KZ_FUZZ_CHECK (mode == 0 || mode == 1);
    StringT modes;
    GetThermalZoneModesText (modes);
}

void CheckUsbDescriptor (const std::uint8_t* data, std::size_t size)
{
    const std::uint16_t vendor = size >= 12 ? static_cast<std::uint16_t> (data[8] | (data[9] << 8)) : 0x1234;
    const std::uint16_t product = size >= 12 ? static_cast<std::uint16_t> (data[10] | (data[11] << 8)) : 0x5678;
    StringT version;
    const bool found = FindUsbDeviceVersion (vendor, product, version);
    KZ_FUZZ_CHECK (found == (size >= 18));
    if (! found)
    {
        KZ_FUZZ_CHECK (version == "UNKNOWN");
        return;
    }
    char release[16];
    std::snprintf (release, sizeof (release), "(%04X)", static_cast<unsigned> (data[12] | (data[13] << 8)));
    KZ_FUZZ_CHECK (std::string (version.GetCString()).find (release) != std::string::npos);
}

void CheckMacAddress (const std::string& text)
{
    MacAddress address;
    if (! ParseMacAddress (StringT (text.c_str()), address))
        return;
    KZ_FUZZ_CHECK (address.GetCount() == 6);
    MacAddress again;
    KZ_FUZZ_CHECK (ParseMacAddress (FormatMacAddress (address), again));
    KZ_FUZZ_CHECK (MacAddressesEqual (address, again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    Root();
    const std::uint8_t* content = data + 1;
    const std::size_t length = size - 1;
    const std::string text (reinterpret_cast<const char*> (content), length);
    switch (data[0] % 7)
    {
        case 0:
            Write (kCompatibleFile, content, length);
            CheckCompatible (text);
            break;
        case 1:
            Write (kPcbRevisionFile, content, length);
            CheckPcbRevision (text);
            break;
        case 2:
            Write ("/proc/stat", content, length);
            CheckCpuStat (text);
            break;
        case 3:
            Write (kRouteFile, content, length);
            CheckRoute (text);
            break;
        case 4:
            Write ("/sys/class/thermal/thermal_zone1/temp", content, length);
            Write ("/sys/class/thermal/thermal_zone1/mode", content, length);
            CheckThermal();
            break;
        case 5:
            Write ("/dev/bus/usb/001/001", content, length);
            CheckUsbDescriptor (content, length);
            break;
        default:
            if (text.find ('\0') == std::string::npos)
                CheckMacAddress (text);
            break;
    }
    return 0;
}
