// Settings files: the input is a settings file on disk. It is opened, read
// through its keys, changed and saved; opened again, the change reads back and
// the rest reads as before.

#include "Settings/IniFileManager.h"
#include "Settings/XNode.h"

#include "FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace KZ;

namespace
{

// On a memory file system where there is one: a save syncs the file and its
// directory, which on a disk costs a device flush per execution and so most
// of the run's time; the bytes and calls stay the same.
const std::string& FilePath()
{
    static const std::string path = [] {
        std::string name = (access ("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string ("/kz-settings-fuzz-XXXXXX");
        const int fd = mkstemp (name.data());
        KZ_FUZZ_CHECK (fd >= 0);
        close (fd);
        return name;
    }();
    return path;
}

// What the file's section holds, key by key, as texts.
std::vector<std::string> ReadAll (LIniFileManager& settings, IniFileHandle handle)
{
    std::vector<std::string> seen;
    std::int32_t count = 0;
    settings.GetChildCount (handle, StringT(), count);
    for (std::int32_t i = 0; i < count && i < 64; ++i)
    {
        // Keyless members (a stray element) are no settings: a save drops them.
        StringT key;
        if (settings.GetChildKey (handle, StringT(), i, key) != 0 || key.IsEmpty())
            continue;
        StringT value;
        settings.GetString (handle, key, StringT ("?"), value);
        std::int32_t items = 0;
        settings.GetArrayCount (handle, key, items);
        seen.push_back (std::string (key.GetCString()) + "=" + value.GetCString() + "#" + std::to_string (items));
        for (std::int32_t k = 0; k < items && k < 16; ++k)
        {
            StringT item;
            settings.GetArrayString (handle, key, k, item);
            seen.push_back (item.GetCString());
        }
    }
    return seen;
}

bool HasValuelessItem (const XNode& array)
{
    for (std::uint32_t i = 0; i < array.GetChildCount(); ++i)
        if (array.GetChild (i)->GetType() == XNode::kNone)
            return true;
    return false;
}

// Whether entry (as ReadAll writes it) went at the save because something in
// it had no value element in the section of the document: a key without a
// value, or an array holding an item without one (a stray element), which
// the save drops, so the array's count and its items' places change. Such a
// key usually reads like an empty value, but one whose name holds "." or "["
// is no path to itself and reads as the default. Asked only for an entry
// that went.
bool WentForAValuelessMember (const std::uint8_t* data, std::size_t size, const std::string& entry)
{
    std::unique_ptr<XNode> root (XNode::Parse (reinterpret_cast<const char*> (data), size));
    const XNode* section = root != nullptr ? root->FindChild ("1_0_0") : nullptr;
    if (section == nullptr)
        return false;
    for (std::uint32_t i = 0; i < section->GetChildCount(); ++i)
    {
        const XNode* member = section->GetChild (i);
        const bool valueless = member->GetType() == XNode::kNone;
        const bool holdsValueless = member->GetType() == XNode::kArray && HasValuelessItem (*member);
        const char* key = member->GetKey();
        if (valueless && key != nullptr && entry.rfind (std::string (key) + "=", 0) == 0)
            return true;
        // The array's own entry, or the empty text its valueless item read as.
        if (holdsValueless && (entry.empty() || (key != nullptr && entry.rfind (std::string (key) + "=", 0) == 0)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (std::FILE* file = std::fopen (FilePath().c_str(), "wb"))
    {
        std::fwrite (data, 1, size, file);
        std::fclose (file);
    }
    RCPtr<LIniFileManager> settings (new LIniFileManager());
    IniFileHandle handle = nullptr;
    if (settings->Open (StringT (FilePath().c_str()), StringT ("1.0.0"), StringT ("fuzz"), handle) < 0 || handle == nullptr)
        return 0;
    const std::vector<std::string> before = ReadAll (*settings, handle);
    settings->SetString (handle, StringT ("FuzzAdded"), StringT ("value"));
    const bool saved = settings->Close (handle, true) == 0;

    handle = nullptr;
    if (! saved || settings->Open (StringT (FilePath().c_str()), StringT ("1.0.0"), StringT ("fuzz"), handle) < 0)
        return 0;
    StringT value;
    settings->GetString (handle, StringT ("FuzzAdded"), StringT ("missing"), value);
    KZ_FUZZ_CHECK (value == "value");
    // Nothing that was there is lost (the added key comes on top). A key or
    // an array item without a value element is no setting and a save drops
    // it; through this interface it reads like an empty value, so those may go.
    const std::vector<std::string> after = ReadAll (*settings, handle);
    const auto readsEmpty = [] (const std::string& entry) {
        return entry.size() >= 3 && entry.compare (entry.size() - 3, 3, "=#0") == 0;
    };
    if (before.size() < 48)
        for (const std::string& entry : before)
            KZ_FUZZ_CHECK (readsEmpty (entry) || std::find (after.begin(), after.end(), entry) != after.end()
                           || WentForAValuelessMember (data, size, entry));
    settings->Close (handle, false);
    return 0;
}
