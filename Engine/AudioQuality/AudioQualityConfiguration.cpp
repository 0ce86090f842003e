/*
 * Builds the audio quality test configurations from a built-in table and lets the application
 * settings file override each subtest's limits and render level. Loading must come before the
 * overrides, because a subtest's position forms its settings key and its built-in numbers serve as
 * defaults. Text that is not a finite number leaves the built-in value in force. Apart from that,
 * the directory for recordings is created on first request, at most once per provider.
 */
#include "AudioQuality/AudioQualityConfiguration.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "ObjectBase/Assertion.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cctype>

namespace KZ
{

namespace
{

struct JackPair
{
    const char* name;
    int render;
    int capture;
};

// signalLimits[k] holds the minimum and maximum for pairs[k], so the two arrays must keep the same
// order.
struct BuiltInConfiguration
{
    JackPair pairs[4];
    double noiseMaximum;
    double signalLevelDb;
    double signalLimits[4][2];
};

// LoadQB17Configurations creates exactly three configurations and indexes this table with them, so
// the two counts must change together.
const BuiltInConfiguration kQB17[] = {
    { { { "TRS OUT 1 - TRS IN 1", 4, 0 }, { "TRS OUT 2 - TRS IN 2", 5, 1 }, { "XLR OUT 3 - TRS IN 3", 2, 2 }, { "XLR OUT 4 - TRS IN 4", 3, 3 } },
      -90.0, -11.0, { { -5.0, 0.0 }, { -5.0, 0.0 }, { -5.0, 0.0 }, { -5.0, 0.0 } } },
    { { { "TRS OUT 1 - XLR IN 1", 4, 0 }, { "TRS OUT 2 - XLR IN 2", 5, 1 }, { "XLR OUT 3 - XLR IN 3", 2, 2 }, { "XLR OUT 4 - XLR IN 4", 3, 3 } },
      -80.0, -28.0, { { -5.0, 0.0 }, { -5.0, 0.0 }, { -5.0, 0.0 }, { -5.0, 0.0 } } },
    { { { "TRS OUT 1 - TRS IN 1", 4, 0 }, { "TRS OUT 2 - TRS IN 2", 5, 1 }, { "PHONES L - TS IN 3", 0, 2 }, { "PHONES R - TS IN 4", 1, 3 } },
      -105.0, -1.0, { { -17.0, -13.0 }, { -17.0, -13.0 }, { -3.0, 0.0 }, { -3.0, 0.0 } } },
};

const char* const kQB17DeviceName = "QB17, ; Direct hardware device without any conversions";
constexpr std::uint32_t kBuiltInFlags = 0x0C; // low-pass 20 kHz, high-pass 20 Hz

AQT2::SubtestDescription MakeSubtest (const JackPair& pair, const char* suffix, int type, int renderMode,
                                      double level, double frequency, double minimum, double maximum)
{
    AQT2::SubtestDescription d;
    d.name = StringT::Format ("%s%s", pair.name, suffix);
    d.type = type;
    d.renderChannel = pair.render;
    d.captureChannel = pair.capture;
    d.renderMode = renderMode;
    d.renderLevelDb = level;
    d.frequency = frequency;
    d.minimum = minimum;
    d.maximum = maximum;
    d.flags = kBuiltInFlags;
    return d;
}

// The whole text is one finite number (surrounding blanks allowed).
bool ParseNumber (const char* text, double& value)
{
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod (text, &end);
    if (end == text)
        return false;
    // The cast matters because isspace is undefined for negative char values.
    while (*end != '\0' && std::isspace (static_cast<unsigned char> (*end)))
        ++end;
    // Refuses trailing text such as "12 dB", and also "inf", "nan" and overflow such as "1e999",
    // which strtod accepts. value is left alone on refusal.
    if (*end != '\0' || ! std::isfinite (parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace

//==============================================================================
AQT2ConfigurationProvider& AQT2ConfigurationProvider::GetInstance()
{
    // Initialisation of a local static runs once even when threads race; settings registered after
    // the first call have no effect on this instance.
    static AQT2ConfigurationProvider instance (GetApplicationSettings());
    return instance;
}

AQT2ConfigurationProvider::AQT2ConfigurationProvider (IApplicationSettings* settings)
{
    LoadQB17Configurations();
    ApplySettingsOverrides (settings);
}

// No settings are applied and waveDumpEnabled stays false, yet the parent is set, so
// GetWaveDumpDirectory can still make a directory.
AQT2ConfigurationProvider::AQT2ConfigurationProvider (const std::vector<AQT2::Configuration>& given)
    : configurations (given), waveDumpParent ("/tmp")
{
}

void AQT2ConfigurationProvider::LoadQB17Configurations()
{
    // Each configuration gets twelve subtests: noise, signal and THDN, each for the four pairs in
    // turn. The position becomes the TEST number in the settings keys, 01 to 04, 05 to 08 and 09
    // to 12, so a new order would attach saved overrides to other subtests.
    configurations.assign (3, AQT2::Configuration());
    for (std::size_t i = 0; i < configurations.size(); ++i)
    {
        const BuiltInConfiguration& source = kQB17[i];
        AQT2::Configuration& c = configurations[i];
        c.deviceID.name = StringT (kQB17DeviceName);
        c.deviceID.type = LAudioDevice::kAudioTypeALSA;
        c.sampleRate = 48000.0;
        c.startDelayMs = 0;
        for (const JackPair& pair : source.pairs)
            c.subtests.push_back (MakeSubtest (pair, ": Noise, dB", 0, 0, -200.0, 0.0, -200.0, source.noiseMaximum));
        // Indexed by number because the limits are looked up per pair: in the third configuration
        // pairs 0 and 1 must lie between -17 and -13 dB, pairs 2 and 3 between -3 and 0.
        for (int k = 0; k < 4; ++k)
            c.subtests.push_back (MakeSubtest (source.pairs[k], ": Signal, dB", 1, 1, source.signalLevelDb, 1000.0,
                                               source.signalLimits[k][0], source.signalLimits[k][1]));
        for (const JackPair& pair : source.pairs)
            c.subtests.push_back (MakeSubtest (pair, ": THDN, %", 3, 1, source.signalLevelDb, 1000.0, 0.0, 0.05));
    }
    waveDumpEnabled = true;
    waveDumpParent = StringT ("/tmp");
}

void AQT2ConfigurationProvider::ApplySettingsOverrides (IApplicationSettings* settings)
{
    if (settings == nullptr)
        return;
    const IniFileHandle handle = settings->GetSettingsFileHandle (0);
    IIniFileManager* manager = settings->GetIniFileManager();
    if (handle == nullptr || manager == nullptr)
        return;

    for (std::size_t i = 0; i < configurations.size(); ++i)
    {
        std::vector<AQT2::SubtestDescription>& subtests = configurations[i].subtests;
        for (std::size_t j = 0; j < subtests.size(); ++j)
        {
            AQT2::SubtestDescription& d = subtests[j];
            // Keys count from 1: i = 0 and j = 5 give "AUDIO TEST CONFIGURATION 01 TEST 06", the
            // signal test of the second pair, to which MIN, MAX or RENDER_LEVEL_DB is added.
            const StringT stem = AQT2::SettingsKeyStem (static_cast<int> (i + 1), static_cast<int> (j + 1));
            const double minimum = AQT2::ReadSettingsValue (*manager, handle, stem + StringT (" MIN"), d.minimum);
            const double maximum = AQT2::ReadSettingsValue (*manager, handle, stem + StringT (" MAX"), d.maximum);
            const double level = AQT2::ReadSettingsValue (*manager, handle, stem + StringT (" RENDER_LEVEL_DB"), d.renderLevelDb);
            d.minimum = minimum;
            d.maximum = maximum;
            d.renderLevelDb = level;
        }
    }
}

bool AQT2ConfigurationProvider::GetConfiguration (unsigned int index, AQT2::Configuration& out) const
{
    if (index >= configurations.size())
        return false;
    out = configurations[index];
    return true;
}

StringT AQT2ConfigurationProvider::GetWaveDumpDirectory() const
{
    // Fixed names in a shared directory could be links planted by another
    // user; a fresh directory of our own cannot.
    std::call_once (waveDumpOnce, [this] {
        // The board's own folder: the simulated board keeps it in its run directory.
        const StringT parent = PX04::BoardPath (waveDumpParent);
        StringT pattern = parent + StringT ("/aqt2-XXXXXX");
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable copy;
        // the + 1 takes in the terminating zero.
        std::vector<char> path (pattern.GetCString(), pattern.GetCString() + pattern.GetLength() + 1);
        if (mkdtemp (path.data()) == nullptr)
        {
            gDebugTracer.LogLine (1, "Audio quality recordings: cannot create a directory in %s: %s",
                                  parent.GetCString(), std::strerror (errno));
            // A normal return completes the call_once, so a failed creation is not tried again and
            // the directory stays empty for this provider.
            return;
        }
        waveDumpDirectory = StringT (path.data());
        gDebugTracer.LogLine (-1, "Audio quality recordings are written to %s", waveDumpDirectory.GetCString());
    });
    return waveDumpDirectory;
}

//==============================================================================
namespace AQT2
{

StringT SettingsKeyStem (int configurationNumber, int subtestNumber)
{
    return StringT::Format ("AUDIO TEST CONFIGURATION %02d TEST %02d", configurationNumber, subtestNumber);
}

double ReadSettingsValue (IIniFileManager& manager, IniFileHandle handle, const StringT& key, double defaultValue)
{
    // Six decimals are kept, so a default of 0.05 appears as 0.050000.
    const StringT defaultText = StringT::Format ("%lf", defaultValue);
    StringT text = defaultText;
    KZ_ASSERT (manager.GetString (handle, key, defaultText, text) >= 0);
    KZ_ASSERT (manager.SetString (handle, key, text) >= 0);
    KZ_ASSERT (manager.Save (handle) >= 0);

    double value = defaultValue;
    if (! ParseNumber (text.GetCString(), value))
    {
        gDebugTracer.LogLine (1, "Setting %s: \"%s\" is not a number, %s is used", key.GetCString(), text.GetCString(),
                              defaultText.GetCString());
        // The number itself is returned, not its six-decimal text, so a finer default is not
        // rounded.
        return defaultValue;
    }
    return value;
}

} // namespace AQT2
} // namespace KZ
