/*
 * Reads the board's identity from device-tree files and supplies the file, directory, shell and
 * text helpers for it. GetDeviceIndex and GetPcbRevision both take one word through ReadFirstWord
 * and look it up, with a fixed number for unknown or unreadable input. Both read the file anew on
 * each call, so there is no cached identity to refresh. Writes and shell commands are passed on to
 * the board platform and the command runner.
 */
#include "PX04Common/Platform/BoardIdentity.h"

#include "PX04Common/Platform/BoardPlatform.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

namespace KZ
{
namespace PX04
{

namespace
{

const char* const kWhitespace = " \t\r\n";

struct DeviceEntry
{
    const char* compatible;
    int index;
};

// In the order they are compared.
const DeviceEntry kDevices[] = {
    { "korvane,kd31", 0 }, { "korvane,kd32", 1 }, { "korvane,kd33", 2 }, { "korvane,lm12", 3 },
    { "korvane,kd34", 11 }, { "korvane,rv41", 4 }, { "korvane,rv42", 5 }, { "korvane,sw51", 6 },
    { "korvane,sw52", 7 }, { "korvane,qb16", 9 }, { "korvane,qb17", 10 }, { "korvane,tn61", 8 },
    { "korvane,zeph", 8 },
};

} // namespace

int GetDeviceIndex()
{
    StringT text;
    if (! ReadFirstWord (BoardPath (kCompatibleFile), text))
        text = StringT();
    const char* word = text.GetCString();
    // Each name in the table is 12 characters long, and only those are compared. A longer word
    // that begins with a known name still matches; a shorter one cannot.
    if (std::strlen (word) < 12)
        return 12;
    for (const DeviceEntry& entry : kDevices)
        if (std::strncmp (word, entry.compatible, 12) == 0)
            return entry.index;
    return 12;
}

int GetPcbRevision()
{
    StringT text;
    if (! ReadFirstWord (BoardPath (kPcbRevisionFile), text))
        return 5;
    const char* const letters[] = { "B", "C", "D", "F", "H" };
    // The whole word must equal the letter, so "B1" does not count as "B" and gives 5.
    for (int i = 0; i < 5; ++i)
        if (text == letters[i])
            return i;
    return 5;
}

bool ReadFirstWord (const StringT& path, StringT& out)
{
    std::ifstream stream (path.GetCString());
    if (! stream.is_open())
        return false;
    std::string word;
    stream >> word;
    // Only a real read error fails here. An empty file sets the stream's fail and end flags but
    // not bad, so it returns true with an empty word.
    if (stream.bad())
        return false;
    // Passing the word as a C string cuts it at its first NUL, which keeps just the first of the
    // NUL-separated compatible entries.
    out = StringT (word.c_str());
    return true;
}

bool WriteTextFile (const StringT& path, const StringT& text)
{
    // Through the board's seam: the simulated board's files change at once,
    // as the kernel's attributes do.
    const char* bytes = text.GetCString();
    return GetBoardPlatform().writeFile (path.GetCString(), bytes, std::strlen (bytes));
}

bool IsFileReadWritable (const StringT& path)
{
    // Opening for both input and output neither creates a missing file nor empties an existing
    // one.
    std::fstream stream (path.GetCString(), std::ios::in | std::ios::out);
    return stream.is_open() && stream.good();
}

int RunShellCommand (const StringT& script, CommandKind kind, const RCPtr<LCommandStop>& stop)
{
    // A command line is the shell's "-c" argument as it stands.
    ExternalCommand command (script);
    return RunForStatus (command, kind, stop);
}

bool ListDirectory (const StringT& directory, bool includeFiles, bool includeDirectories,
                    const StringT& prefix, IArray<StringT>& out)
{
    // The list is cleared before the directory is opened, so a failure leaves it empty rather than
    // holding earlier results. Entries come in the order readdir gives them, which is not sorted.
    out.RemoveAll();
    DIR* dir = ::opendir (directory.GetCString());
    if (dir == nullptr)
        return false;
    const std::string prefixText (prefix.GetCString());
    while (const dirent* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;
        const std::string full = std::string (directory.GetCString()) + "/" + name;
        struct stat status;
        // stat follows links, so a link to a directory counts as a directory, as sysfs class
        // entries need. A dangling link fails here and is skipped.
        if (::stat (full.c_str(), &status) != 0)
            continue;
        const bool isDirectory = S_ISDIR (status.st_mode);
        if (isDirectory ? ! includeDirectories : ! includeFiles)
            continue;
        if (! prefixText.empty() && name.compare (0, prefixText.size(), prefixText) != 0)
            continue;
        out.Add (StringT (full.c_str()));
    }
    ::closedir (dir);
    return true;
}

StringT TrimRight (const StringT& text, const char* characters)
{
    std::string value (text.GetCString());
    while (! value.empty() && std::strchr (characters, value.back()) != nullptr)
        value.pop_back();
    return StringT (value.c_str());
}

StringT TrimWhitespace (const StringT& text)
{
    const char* start = text.GetCString();
    // strchr also finds the terminating NUL of its set, so without the first test the loop would
    // run past the end of an all-blank text.
    while (*start != '\0' && std::strchr (kWhitespace, *start) != nullptr)
        ++start;
    return TrimRight (StringT (start), kWhitespace);
}

} // namespace PX04
} // namespace KZ
