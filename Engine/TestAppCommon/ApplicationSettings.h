#pragma once

#include "Settings/IniFileManager.h"

namespace KZ
{

//==============================================================================
// What engines use of the application's settings files. The application
// registers its implementation during its initialisation and removes it when
// it shuts down; before that there are no settings files and every engine
// keeps its built-in values.
class IApplicationSettings
{
public:
    // The manager of the open settings files (not owned by the caller).
    virtual IIniFileManager* GetIniFileManager() = 0;
    // 0 the application settings file, 1 the user settings file, opened on
    // first use; null when there is none.
    virtual IniFileHandle GetSettingsFileHandle (int index) = 0;

protected:
    ~IApplicationSettings() = default;
};

// Not owned; null removes it.
void SetApplicationSettings (IApplicationSettings* settings) noexcept;
IApplicationSettings* GetApplicationSettings() noexcept;

} // namespace KZ
