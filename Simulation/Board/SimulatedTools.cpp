// The default table of simulated tools: the board's commands acting on the
// board tree under the root, never on the host. Tools run outside the
// board's lock; one that changes the board's state takes it for that.
#include "SimulatedBoardImpl.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace KZ
{
namespace Sim
{

namespace
{

// The boot-loader environment, one "name=value" line each.
const char* const kEnvironmentFile = "/var/lib/fw-env/environment";
// Stand-ins of the board's programs that report versions: the product's
// software (its first line the version it prints) and the touch panel's
// tool (what it prints for the controller). Without one the board lacks it.
const char* const kDeviceSoftware = "/usr/Vestrel/Vestrel";
const char* const kTouchPanelTool = "/usr/bin/ilitekv1.1";
const char* const kTouchPanelScript = "modprobe i2c-dev && ilitekv1.1 -i /dev/i2c-4 41 | grep -o ";

typedef std::vector<std::pair<std::string, std::string>> Environment;

Environment ReadEnvironment (const std::string& path)
{
    Environment entries;
    std::ifstream stream (path);
    std::string line;
    while (std::getline (stream, line))
    {
        const std::size_t equals = line.find ('=');
        if (equals != std::string::npos)
            entries.emplace_back (line.substr (0, equals), line.substr (equals + 1));
    }
    return entries;
}

bool WriteEnvironment (const std::string& path, const Environment& entries)
{
    std::error_code error;
    std::filesystem::create_directories (std::filesystem::path (path).parent_path(), error);
    std::ofstream stream (path, std::ios::trunc);
    for (const auto& entry : entries)
        stream << entry.first << "=" << entry.second << "\n";
    return static_cast<bool> (stream);
}

// The first word of a file under the root.
std::string FirstWord (const std::string& path)
{
    std::ifstream stream (path);
    std::string word;
    stream >> word;
    return word;
}

// The operands of a boot-loader tool's call as getopt reads them: options may
// stand anywhere before "--". The simulated tools take no options, so one
// before "--" fails the call as a mistaken or unsafe one would on the board.
bool EnvironmentOperands (const std::vector<std::string>& argv, std::vector<std::string>& operands)
{
    operands.clear();
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argv.size(); ++i)
    {
        const std::string& word = argv[i];
        if (! optionsEnded && word == "--")
            optionsEnded = true;
        else if (! optionsEnded && word.size() > 1 && word[0] == '-')
            return false;
        else
            operands.push_back (word);
    }
    return true;
}

bool IsUnderRoot (const SimulatedBoard::Impl& impl, const std::string& path)
{
    return ! impl.ToBoardPath (path).empty() && path.find ("/../") == std::string::npos;
}

} // namespace

void AddDefaultTools (SimulatedBoard::Impl& impl)
{
    SimulatedBoard::Impl* state = &impl;

    impl.tools["fw_printenv"] = [state] (const std::vector<std::string>& argv, std::string& output) {
        std::vector<std::string> names;
        if (! EnvironmentOperands (argv, names))
            return 1;
        const Environment entries = ReadEnvironment (state->ToRootPath (kEnvironmentFile));
        if (names.empty())
        {
            for (const auto& entry : entries)
                output += entry.first + "=" + entry.second + "\n";
            return 0;
        }
        int code = 0;
        for (const std::string& name : names)
        {
            bool found = false;
            for (const auto& entry : entries)
                if (entry.first == name)
                {
                    output += entry.first + "=" + entry.second + "\n";
                    found = true;
                    break;
                }
            if (! found)
                code = 1;
        }
        return code;
    };

    impl.tools["fw_setenv"] = [state] (const std::vector<std::string>& argv, std::string&) {
        std::vector<std::string> words;
        if (! EnvironmentOperands (argv, words) || words.empty() || words[0].empty()
            || words[0].find ('=') != std::string::npos)
            return 1;
        const std::string& name = words[0];
        std::string value;
        for (std::size_t i = 1; i < words.size(); ++i)
            value += (i > 1 ? " " : "") + words[i];
        const std::string path = state->ToRootPath (kEnvironmentFile);
        Environment entries = ReadEnvironment (path);
        Environment updated;
        for (const auto& entry : entries)
            if (entry.first != name)
                updated.push_back (entry);
        if (words.size() > 1)
            updated.emplace_back (name, value);
        return WriteEnvironment (path, updated) ? 0 : 1;
    };

    // mount -t TYPE DEVICE DIRECTORY: the device file's first word is the
    // medium's file system; the directory is made when missing.
    impl.tools["mount"] = [state] (const std::vector<std::string>& argv, std::string&) {
        if (argv.size() != 5 || argv[1] != "-t")
            return 1;
        std::lock_guard<std::recursive_mutex> lock (state->lock);
        const std::string& type = argv[2];
        const std::string& device = argv[3];
        const std::string& directory = argv[4];
        if (! IsUnderRoot (*state, device) || ! IsUnderRoot (*state, directory))
            return 32;
        struct stat status;
        if (::stat (device.c_str(), &status) != 0 || ! S_ISREG (status.st_mode))
            return 32;
        if (FirstWord (device) != type)
            return 32;
        for (const auto& mount : state->mounts)
            if (mount.first == directory || mount.second == device)
                return 32;
        std::error_code error;
        std::filesystem::create_directories (directory, error);
        if (error)
            return 32;
        state->mounts[directory] = device;
        return 0;
    };

    // umount DEVICE-OR-DIRECTORY.
    impl.tools["umount"] = [state] (const std::vector<std::string>& argv, std::string&) {
        if (argv.size() != 2)
            return 1;
        std::lock_guard<std::recursive_mutex> lock (state->lock);
        for (auto mount = state->mounts.begin(); mount != state->mounts.end(); ++mount)
            if (mount->first == argv[1] || mount->second == argv[1])
            {
                state->mounts.erase (mount);
                return 0;
            }
        return 32;
    };

    // ifconfig eth0 hw ether ADDRESS changes the interface's address file.
    impl.tools["ifconfig"] = [state] (const std::vector<std::string>& argv, std::string&) {
        if (argv.size() == 5 && argv[2] == "hw" && argv[3] == "ether")
        {
            const std::string path = state->ToRootPath ("/sys/class/net/" + argv[1] + "/address");
            std::ofstream stream (path, std::ios::trunc);
            if (! stream)
                return 1;
            std::string lower = argv[4];
            for (char& c : lower)
                c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
            stream << lower << "\n";
            return stream ? 0 : 1;
        }
        return argv.size() >= 3 ? 0 : 1;
    };

    // ip addr (or "ip address", "ip a"): the interfaces of the board tree in
    // name order, with their state and hardware address.
    impl.tools["ip"] = [state] (const std::vector<std::string>& argv, std::string& output) {
        if (argv.size() != 2 || std::string ("address").rfind (argv[1], 0) != 0)
            return 1;
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (state->ToRootPath ("/sys/class/net"), error))
            names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        int index = 1;
        for (const std::string& name : names)
        {
            const std::string directory = state->ToRootPath ("/sys/class/net/" + name);
            const std::string operstate = FirstWord (directory + "/operstate");
            const bool up = operstate == "up";
            output += std::to_string (index++) + ": " + name + ": <BROADCAST,MULTICAST" + (up ? ",UP,LOWER_UP" : "")
                      + "> mtu 1500 state " + (up ? "UP" : "DOWN") + "\n";
            output += "    link/ether " + FirstWord (directory + "/address") + " brd ff:ff:ff:ff:ff:ff\n";
        }
        return 0;
    };

    auto succeed = [] (const std::vector<std::string>&, std::string&) { return 0; };
    impl.tools["modprobe"] = succeed;
    impl.tools["chrt"] = succeed;
    impl.tools["sleep"] = succeed;
    impl.tools["ps"] = succeed;

    impl.tools["uname"] = [state] (const std::vector<std::string>& argv, std::string& output) {
        const std::string release = FirstWord (state->ToRootPath ("/proc/sys/kernel/osrelease"));
        if (argv.size() == 2 && argv[1] == "-r")
            output = release + "\n";
        else
            output = "Linux\n";
        return 0;
    };

    // The shell answers only the board's own scripts it knows; anything
    // else is a program it cannot find.
    impl.tools["sh"] = [state] (const std::vector<std::string>& argv, std::string& output) {
        if (argv.size() != 3 || argv[1] != "-c")
            return 2;
        const std::string& script = argv[2];
        if (script.find ("usb_gadget/g1") != std::string::npos)
            return 0; // the audio gadget appears and goes without a kernel here
        if (script.rfind ("pids=\"\"", 0) == 0 && script.find ("chrt -f -p 99") != std::string::npos)
            return 0;
        // The touch controller's firmware version (four numbers of one or
        // two digits) as grep picks it from the tool's report.
        if (script.rfind (kTouchPanelScript, 0) == 0)
        {
            std::ifstream stream (state->ToRootPath (kTouchPanelTool));
            if (! stream)
                return 127;
            static const std::regex version ("[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{1,2}");
            std::string line;
            while (std::getline (stream, line))
                for (std::sregex_iterator match (line.begin(), line.end(), version), end; match != end; ++match)
                    output += match->str() + "\n";
            return output.empty() ? 1 : 0;
        }
        if (script.rfind ("cat /sys/devices/platform/*gpu/gpuinfo | sed", 0) == 0)
        {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator (state->ToRootPath ("/sys/devices/platform"), error))
            {
                const std::string name = entry.path().filename().string();
                if (name.size() < 3 || name.compare (name.size() - 3, 3, "gpu") != 0)
                    continue;
                std::ifstream stream (entry.path() / "gpuinfo");
                std::string line;
                while (std::getline (stream, line))
                {
                    if (line.find ("r0p0") != std::string::npos)
                        output += "not W\n";
                    if (line.find ("r1p0") != std::string::npos)
                        output += "W\n";
                }
            }
            return 0;
        }
        return 127;
    };

    // /usr/Vestrel/Vestrel -v: the product's software version.
    impl.tools["Vestrel"] = [state] (const std::vector<std::string>& argv, std::string& output) {
        std::ifstream stream (state->ToRootPath (kDeviceSoftware));
        std::string version;
        if (! std::getline (stream, version))
            return 127;
        if (argv.size() != 2 || argv[1] != "-v")
            return 64;
        output = version + "\n";
        return 0;
    };

    impl.tools["poweroff"] = [state] (const std::vector<std::string>&, std::string&) {
        std::function<void()> handler;
        {
            std::lock_guard<std::recursive_mutex> lock (state->lock);
            state->poweredOff = true;
            handler = state->powerOffHandler;
        }
        if (handler)
            handler();
        return 0;
    };
}

} // namespace Sim
} // namespace KZ
