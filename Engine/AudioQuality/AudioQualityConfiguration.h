#pragma once

#include "TestAppCommon/ApplicationSettings.h"
#include "TestAppCommon/AudioQualityTestRecords.h"

#include <mutex>
#include <vector>

namespace KZ
{

//==============================================================================
// The product's configurations of the audio quality test, with limits and
// stimulus levels overridden from the application settings file. Built once
// per process on first use and read-only afterwards: callers get copies.
class AQT2ConfigurationProvider
{
public:
    // The process-wide provider, built from the registered application
    // settings (none: the built-in values).
    static AQT2ConfigurationProvider& GetInstance();

    // A provider of its own over the given settings (may be null).
    explicit AQT2ConfigurationProvider (IApplicationSettings* settings);
    // A provider of the given configurations, without settings or dumps.
    explicit AQT2ConfigurationProvider (const std::vector<AQT2::Configuration>& given);

    int GetConfigurationCount() const { return static_cast<int> (configurations.size()); }
    // False, with out untouched, for an index at or beyond the count.
    bool GetConfiguration (unsigned int index, AQT2::Configuration& out) const;
    int GetViewDelayMs() const { return viewDelayMs; }
    bool IsWaveDumpEnabled() const { return waveDumpEnabled; }
    // A directory of this process's own (mode 0700), made on first use, in
    // which recordings are dumped; empty when it cannot be made.
    StringT GetWaveDumpDirectory() const;

private:
    void LoadQB17Configurations();
    void ApplySettingsOverrides (IApplicationSettings* settings);

    std::vector<AQT2::Configuration> configurations;
    int viewDelayMs = 0;
    bool waveDumpEnabled = false;
    // The parent of the dump directory.
    StringT waveDumpParent;

    mutable std::once_flag waveDumpOnce;
    mutable StringT waveDumpDirectory;
};

namespace AQT2
{

// Reads one number through the settings file, formatted with "%lf" as the
// default, and writes it back so the file lists every key. Text that is not
// a number keeps the default (with a log line); settings errors are reported
// and keep it too.
double ReadSettingsValue (IIniFileManager& manager, IniFileHandle handle, const StringT& key, double defaultValue);

// The settings key stem of a subtest, both numbered from 1:
// "AUDIO TEST CONFIGURATION %02d TEST %02d".
StringT SettingsKeyStem (int configurationNumber, int subtestNumber);

} // namespace AQT2
} // namespace KZ
