/*
 * Gives a test a settings store backed by a real INI file in its own temporary directory. Values
 * go in through the manager and are saved to disk, and SavedEntries reads them back in a separate
 * process, so it sees only what was saved and not what the manager holds in memory.
 */
#pragma once

#include "Settings/IniFileManager.h"
#include "TestAppCommon/ApplicationSettings.h"

#include "CommandOutput.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace KZTest
{

// An application settings file in a fresh directory, as the application
// would register it.
class TestApplicationSettings : public KZ::IApplicationSettings
{
public:
    TestApplicationSettings()
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/kz-aqt-settings-XXXXXX";
        if (mkdtemp (pattern) != nullptr)
            directory = pattern;
        path = directory + "/AppSettings.ini";
    }

    virtual ~TestApplicationSettings()
    {
        // Open files are closed before their directory is removed.
        manager.CloseAll();
        std::system (("rm -rf '" + directory + "'").c_str());
    }

    KZ::IIniFileManager* GetIniFileManager() override { return &manager; }

    // Opens the file on the first request and returns the same handle afterwards. Only index 0
    // exists, and clearing available yields null even when the file is already open.
    KZ::IniFileHandle GetSettingsFileHandle (int index) override
    {
        if (index != 0 || ! available)
            return nullptr;
        if (handle == nullptr)
            manager.Open (KZ::StringT (path.c_str()), KZ::StringT ("1.0.0"), KZ::StringT ("KD31TestApp"), handle);
        return handle;
    }

    // Stores text under key and saves the file.
    void Preset (const char* key, const char* text)
    {
        KZ::IniFileHandle h = GetSettingsFileHandle (0);
        manager.SetString (h, KZ::StringT (key), KZ::StringT (text));
        manager.Save (h);
    }

    // Every string entry of the saved file, read by Python's plistlib.
    std::map<std::string, std::string> SavedEntries() const
    {
        std::map<std::string, std::string> entries;
        const std::string command = std::string ("python3 '") + KZ_READ_PLIST_SCRIPT + "' '" + path + "'";
        std::string out;
        OutputOfCommand (command, out);
        std::istringstream in (out);
        for (std::string line; std::getline (in, line);)
        {
            // The first tab ends the key, so a value may hold further tabs; lines without one are
            // skipped.
            const std::size_t tab = line.find ('\t');
            if (tab != std::string::npos)
                entries[line.substr (0, tab)] = line.substr (tab + 1);
        }
        return entries;
    }

    KZ::CIniFileManagerProxy manager;
    KZ::IniFileHandle handle = nullptr;
    bool available = true;
    std::string directory;
    std::string path;
};

} // namespace KZTest
