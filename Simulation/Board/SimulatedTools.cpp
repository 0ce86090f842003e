// The default table of simulated tools: the board's commands acting on the
// board tree under the root, never on the host. Tools run outside the
// board's lock; one that changes the board's state takes it for that.
#include "SimulatedBoardImpl.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <set>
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
    std::string text;
    for (const auto& entry : entries)
        text += entry.first + "=" + entry.second + "\n";
    return ReplaceBoardFile (path, text);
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

// Words the shell reads itself: no command of their own runs for them.
bool IsShellWord (const std::string& word)
{
    static const std::set<std::string> words = { "cd",    "echo", "printf", "exit", "true", "false", "for",
                                                 "in",    "do",   "done",   "if",   "then", "else",  "elif",
                                                 "fi",    "while", "until", "case", "esac", "read",  "test",
                                                 "[",     "export", "set",  "!",    "{",    "}",     ":" };
    return words.count (word) != 0;
}

std::string BaseName (const std::string& path)
{
    const std::size_t slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// Adds the commands of a command list (a script, or a command
// substitution's text) as they stand; those of a substitution come before
// the command whose words hold it.
void AddCommandsOf (const std::string& text, bool shown, std::vector<SimScriptCommand>& commands)
{
    std::vector<std::string> words;
    std::vector<SimScriptCommand> inner;
    std::string word;
    bool inWord = false;
    bool redirected = false;
    auto endWord = [&] {
        if (inWord)
            words.push_back (word);
        word.clear();
        inWord = false;
    };
    auto endCommand = [&] (bool piped) {
        endWord();
        commands.insert (commands.end(), inner.begin(), inner.end());
        inner.clear();
        for (std::size_t i = 0; i < words.size(); ++i)
        {
            const std::string& w = words[i];
            // Assignments and the keywords that open a body stand before it.
            if ((w.find ('=') != std::string::npos && w[0] != '=') || w == "do" || w == "then" || w == "else"
                || w == "!" || w == "{")
                continue;
            if (! IsShellWord (w))
                commands.push_back ({ BaseName (w), shown && ! piped && ! redirected,
                                      std::vector<std::string> (words.begin() + static_cast<std::ptrdiff_t> (i), words.end()) });
            break;
        }
        words.clear();
        redirected = false;
    };
    // The text of a substitution from its opening backtick: its commands
    // print into the word, never to the output.
    auto substitution = [&] (std::size_t& i) {
        const std::size_t end = text.find ('`', i + 1);
        const std::string body = text.substr (i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        AddCommandsOf (body, false, inner);
        word += "x";
        inWord = true;
        i = end == std::string::npos ? text.size() : end;
    };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\'')
        {
            const std::size_t end = text.find ('\'', i + 1);
            word += text.substr (i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            inWord = true;
            i = end == std::string::npos ? text.size() : end;
        }
        else if (c == '"')
        {
            inWord = true;
            for (++i; i < text.size() && text[i] != '"'; ++i)
            {
                if (text[i] == '`')
                    substitution (i);
                else if (text[i] == '\\' && i + 1 < text.size())
                    word += text[++i];
                else
                    word += text[i];
            }
        }
        else if (c == '`')
            substitution (i);
        else if (c == '\\')
        {
            if (next != '\n')
                word += next;
            inWord = next != '\n' || inWord;
            ++i;
        }
        else if (c == '#' && ! inWord)
        {
            const std::size_t end = text.find ('\n', i);
            i = end == std::string::npos ? text.size() : end - 1;
        }
        else if (c == ' ' || c == '\t')
            endWord();
        else if (c == '\n' || c == ';' || c == '(' || c == ')')
            endCommand (false);
        else if (c == '&')
        {
            i += next == '&' ? 1 : 0;
            endCommand (false);
        }
        else if (c == '|')
        {
            i += next == '|' ? 1 : 0;
            endCommand (next != '|');
        }
        else if (c == '>' || c == '<')
        {
            endWord();
            redirected = redirected || c == '>';
            // The file it names is a word of no command.
            std::size_t at = i + 1;
            while (at < text.size() && (text[at] == '>' || text[at] == '&' || text[at] == ' '))
                ++at;
            while (at < text.size() && std::string (" \t\n;&|()").find (text[at]) == std::string::npos)
                ++at;
            i = at - 1;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    endCommand (false);
}

// The operand of "ls -al WORD": the word as the shell reads it, its quotes
// taken off (a pattern stays a pattern).
std::string Unquoted (const std::string& word)
{
    std::string text;
    for (std::size_t i = 0; i < word.size(); ++i)
    {
        if (word[i] == '\'')
        {
            const std::size_t end = word.find ('\'', i + 1);
            text += word.substr (i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? word.size() : end;
        }
        else if (word[i] == '\\' && i + 1 < word.size())
            text += word[++i];
        else
            text += word[i];
    }
    return text;
}

// One line of "ls -al" for a path matched (the entry itself, as for the
// board's block-device links and nodes).
std::string ListingLine (const std::string& path)
{
    struct stat status;
    if (::lstat (path.c_str(), &status) != 0)
        return std::string();
    const char kind = S_ISLNK (status.st_mode) ? 'l' : S_ISDIR (status.st_mode) ? 'd' : '-';
    std::string line = std::string (1, kind) + (kind == 'l' ? "rwxrwxrwx" : "rw-r--r--") + " 1 root root "
                       + std::to_string (kind == 'l' ? 0 : static_cast<long long> (status.st_size)) + " " + path;
    if (kind == 'l')
    {
        std::vector<char> target (4096);
        const ssize_t n = ::readlink (path.c_str(), target.data(), target.size() - 1);
        if (n > 0)
            line += " -> " + std::string (target.data(), static_cast<std::size_t> (n));
    }
    return line + "\n";
}

} // namespace

bool SleepSeconds (const std::vector<std::string>& words, double& seconds)
{
    seconds = 0;
    if (words.size() < 2)
        return false;
    for (std::size_t i = 1; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        std::size_t digits = 0;
        bool point = false;
        std::size_t at = 0;
        for (; at < word.size() && (std::isdigit (static_cast<unsigned char> (word[at])) || (word[at] == '.' && ! point)); ++at)
        {
            point = point || word[at] == '.';
            digits += word[at] != '.' ? 1 : 0;
        }
        static const std::map<std::string, double> units = { { "", 1 }, { "s", 1 }, { "m", 60 }, { "h", 3600 }, { "d", 86400 } };
        const auto unit = units.find (word.substr (at));
        if (digits == 0 || unit == units.end())
            return false;
        seconds += std::strtod (word.substr (0, at).c_str(), nullptr) * unit->second;
    }
    return true;
}

std::vector<SimScriptCommand> CommandsOfScript (const std::string& script)
{
    std::vector<SimScriptCommand> commands;
    AddCommandsOf (script, true, commands);
    return commands;
}

const std::vector<std::string>& ApplicationCommandNames()
{
    // On their own: the version probes, the boot-loader tools, "ip addr",
    // module loading, mounting, the power-off and the shell of the scripts.
    // Inside the scripts: the USB audio gadget's (modprobe, sleep, mkdir,
    // ln; rmdir, rm), the interrupt priority script's (ps, chrt), the
    // touch panel's and SoC's version probes (ilitekv1.1, grep; cat, sed)
    // and the storage test's listings (ls).
    static const std::vector<std::string> names = { "Vestrel",  "cat", "chrt",    "fw_printenv", "fw_setenv",
                                                    "grep",     "ilitekv1.1", "ip", "ln",     "ls",
                                                    "mkdir",    "modprobe",   "mount", "poweroff", "ps",
                                                    "rm",       "rmdir",      "sed", "sh",     "sleep",
                                                    "umount",   "uname" };
    return names;
}

std::string WhyNoApplicationCommand (const std::string& name)
{
    const std::vector<std::string>& names = ApplicationCommandNames();
    if (std::find (names.begin(), names.end(), name) != names.end())
        return std::string();
    if (IsShellWord (name))
        return name + " is the shell's own, never a command of its own (a fault of sh holds the scripts)";
    // A command's name is case-sensitive: a name that differs in case only
    // names no command the application runs.
    for (const std::string& known : names)
        if (known.size() == name.size()
            && std::equal (known.begin(), known.end(), name.begin(), [] (char a, char b) {
                   return std::tolower (static_cast<unsigned char> (a)) == std::tolower (static_cast<unsigned char> (b));
               }))
            return "the application runs no command named " + name + ": a command's name is case-sensitive (it runs "
                   + known + ")";
    std::string list;
    for (const std::string& known : names)
        list += (list.empty() ? "" : ", ") + known;
    return "the application runs no command named " + name + " (it runs " + list + ")";
}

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
            std::string lower = argv[4];
            for (char& c : lower)
                c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
            return ReplaceBoardFile (path, lower + "\n") ? 0 : 1;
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
    impl.tools["ps"] = succeed;

    // Takes the board's time (scaled as the board is told), or ends at once
    // when its call is killed.
    impl.tools["sleep"] = [state] (const std::vector<std::string>& argv, std::string& output) {
        double seconds = 0;
        if (! SleepSeconds (argv, seconds))
        {
            output = "sleep: invalid time interval\n";
            return 1;
        }
        return state->Sleep (seconds) ? 0 : 1;
    };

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
        // The audio gadget's scripts: the removal's first line unbinds the
        // gadget; the enable makes it only when the script ends well.
        const bool gadget = script.find ("usb_gadget/g1") != std::string::npos;
        const bool removal = gadget && script.find ("echo \"\" > UDC") != std::string::npos;
        if (removal)
            state->SetAudioGadget (false);
        // Every command of the script runs by its name, so that a fault
        // made to it acts there; what the script does is simulated below.
        for (const SimScriptCommand& command : CommandsOfScript (script))
            if (! state->RunScriptCommand (command, output))
                return 137;
        // The storage test's listings: the entries the pattern matches.
        if (script.rfind ("ls -al ", 0) == 0)
        {
            const std::string pattern = Unquoted (script.substr (7));
            if (! IsUnderRoot (*state, pattern))
                return 2;
            glob_t found {};
            const int globbed = ::glob (pattern.c_str(), 0, nullptr, &found);
            for (std::size_t i = 0; globbed == 0 && i < found.gl_pathc; ++i)
                output += ListingLine (found.gl_pathv[i]);
            ::globfree (&found);
            // As ls, which finds nothing for a pattern that matched nothing.
            return globbed == 0 ? 0 : 2;
        }
        if (gadget)
        {
            if (! removal)
                state->SetAudioGadget (true);
            return 0;
        }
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
