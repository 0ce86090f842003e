/*
 * Checks the provider of the audio quality configurations: the three built-in sets of twelve
 * subtests, the settings entries that can replace their numbers, and the directory for wave dumps.
 * A compact table holds what differs between the sets, and one helper expands it into all twelve
 * rows and compares them with a provider's answer. The tests hand that helper providers built
 * without settings, with an unusable settings file, or taken from the process-wide instance. The
 * override tests go the other way as well, checking what the provider writes back to the settings
 * file.
 */
#include "AudioQuality/AudioQualityConfiguration.h"

#include "CoreTestHelpers.h"
#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// One output-to-input route. Its name is the first part of three subtest names, since each route
// is tested for noise, signal level and THDN.
struct ExpectedPair
{
    const char* name;
    int render, capture;
};

// Holds only what varies between configurations. Limits shared by all three, such as 0 to 0.05 for
// THDN, are written directly in ExpectBuiltIn.
struct ExpectedConfiguration
{
    ExpectedPair pairs[4];
    double noiseMax, level;
    double signalMin[4], signalMax[4];
};

// The product's set, written out row by row.
const ExpectedConfiguration kExpected[3] = {
    { { { "TRS OUT 1 - TRS IN 1", 4, 0 }, { "TRS OUT 2 - TRS IN 2", 5, 1 }, { "XLR OUT 3 - TRS IN 3", 2, 2 }, { "XLR OUT 4 - TRS IN 4", 3, 3 } },
      -90.0, -11.0, { -5, -5, -5, -5 }, { 0, 0, 0, 0 } },
    { { { "TRS OUT 1 - XLR IN 1", 4, 0 }, { "TRS OUT 2 - XLR IN 2", 5, 1 }, { "XLR OUT 3 - XLR IN 3", 2, 2 }, { "XLR OUT 4 - XLR IN 4", 3, 3 } },
      -80.0, -28.0, { -5, -5, -5, -5 }, { 0, 0, 0, 0 } },
    { { { "TRS OUT 1 - TRS IN 1", 4, 0 }, { "TRS OUT 2 - TRS IN 2", 5, 1 }, { "PHONES L - TS IN 3", 0, 2 }, { "PHONES R - TS IN 4", 1, 3 } },
      -105.0, -1.0, { -17, -17, -3, -3 }, { -13, -13, 0, 0 } },
};

// A failing ASSERT leaves only this helper, so the calling test still runs its remaining checks.
void ExpectBuiltIn (const AQT2ConfigurationProvider& provider)
{
    ASSERT_EQ (3, provider.GetConfigurationCount());
    for (unsigned i = 0; i < 3; ++i)
    {
        AQT2::Configuration c;
        ASSERT_TRUE (provider.GetConfiguration (i, c));
        EXPECT_STREQ ("QB17, ; Direct hardware device without any conversions", c.deviceID.name.GetCString());
        EXPECT_EQ (6, int (c.deviceID.type));
        EXPECT_EQ (48000.0, c.sampleRate);
        EXPECT_EQ (0, c.startDelayMs);
        // Has to stop here on a mismatch, because the loop below indexes rows 0 to 11 without a
        // further check.
        ASSERT_EQ (12u, c.subtests.size());
        const ExpectedConfiguration& e = kExpected[i];
        for (int k = 0; k < 12; ++k)
        {
            const AQT2::SubtestDescription& d = c.subtests[std::size_t (k)];
            // Rows come in groups of four, one group per type, with the routes in the same order
            // in each. Row 6 is route 2 with type 1, row 9 is route 1 with type 3. Type 2 does not
            // occur in the built-in sets.
            const ExpectedPair& pair = e.pairs[k % 4];
            const int type = k < 4 ? 0 : (k < 8 ? 1 : 3);
            const char* suffix = type == 0 ? ": Noise, dB" : (type == 1 ? ": Signal, dB" : ": THDN, %");
            EXPECT_EQ (std::string (pair.name) + suffix, d.name.GetCString()) << i << "/" << k;
            EXPECT_EQ (type, d.type);
            EXPECT_EQ (pair.render, d.renderChannel) << i << "/" << k;
            EXPECT_EQ (pair.capture, d.captureChannel) << i << "/" << k;
            EXPECT_EQ (type == 0 ? 0 : 1, d.renderMode);
            EXPECT_EQ (type == 0 ? -200.0 : e.level, d.renderLevelDb) << i << "/" << k;
            EXPECT_EQ (type == 0 ? 0.0 : 1000.0, d.frequency);
            // Signal limits are per route: in the third configuration row 5 takes -17 to -13,
            // while row 6 takes -3 to 0.
            const double minimum = type == 0 ? -200.0 : (type == 1 ? e.signalMin[k % 4] : 0.0);
            const double maximum = type == 0 ? e.noiseMax : (type == 1 ? e.signalMax[k % 4] : 0.05);
            EXPECT_EQ (minimum, d.minimum) << i << "/" << k;
            EXPECT_EQ (maximum, d.maximum) << i << "/" << k;
            EXPECT_EQ (0x0Cu, unsigned (d.flags));
            EXPECT_TRUE (d.textAboveMaximum.IsEmpty());
            if (type == 3)
            {
                // Same stimulus as the signal level four rows up.
                const AQT2::SubtestDescription& s = c.subtests[std::size_t (k - 4)];
                // All five stimulus fields have to match, so that one recording can serve both the
                // level and the THDN measurement of a route.
                EXPECT_EQ (s.renderChannel, d.renderChannel);
                EXPECT_EQ (s.captureChannel, d.captureChannel);
                EXPECT_EQ (s.renderMode, d.renderMode);
                EXPECT_EQ (s.renderLevelDb, d.renderLevelDb);
                EXPECT_EQ (s.frequency, d.frequency);
            }
        }
    }
}

} // namespace

TEST (AQT2Configurations, BuiltInSetWithoutSettings)
{
    const AQT2ConfigurationProvider provider (nullptr);
    ExpectBuiltIn (provider);
    EXPECT_EQ (0, provider.GetViewDelayMs());
    EXPECT_TRUE (provider.IsWaveDumpEnabled());

    // Index 3 is the first one past the end. The odd rate is a marker: a failed lookup must leave
    // the caller's object as it was.
    AQT2::Configuration untouched;
    untouched.sampleRate = 1234.0;
    EXPECT_FALSE (provider.GetConfiguration (3, untouched));
    EXPECT_EQ (1234.0, untouched.sampleRate);
    EXPECT_TRUE (untouched.subtests.empty());

    // The process-wide one, with no application settings registered.
    ExpectBuiltIn (AQT2ConfigurationProvider::GetInstance());
}

TEST (AQT2Configurations, SettingsFileWithoutAHandleKeepsTheBuiltIns)
{
    TestApplicationSettings settings;
    settings.available = false;
    ExpectBuiltIn (AQT2ConfigurationProvider (&settings));
}

TEST (AQT2Configurations, OneLimitOverriddenAndEveryKeyWritten)
{
    TestApplicationSettings settings;
    settings.Preset ("AUDIO TEST CONFIGURATION 03 TEST 06 MIN", "-20");
    // Registered only around GetInstance and cleared before the first ASSERT, so an early return
    // cannot leave the global pointing at a destroyed local object.
    SetApplicationSettings (&settings);
    const AQT2ConfigurationProvider& provider = AQT2ConfigurationProvider::GetInstance();
    SetApplicationSettings (nullptr);

    AQT2::Configuration c;
    // Indices count from 0 but the keys count from 1: configuration 2, subtest 5 here is "03 TEST
    // 06" in the file.
    ASSERT_TRUE (provider.GetConfiguration (2, c));
    EXPECT_STREQ ("TRS OUT 2 - TRS IN 2: Signal, dB", c.subtests[5].name.GetCString());
    EXPECT_EQ (-20.0, c.subtests[5].minimum);
    EXPECT_EQ (-13.0, c.subtests[5].maximum);

    const std::map<std::string, std::string> saved = settings.SavedEntries();
    int keys = 0;
    for (const auto& entry : saved)
        if (entry.first.rfind ("AUDIO TEST CONFIGURATION ", 0) == 0)
            ++keys;
    // 3 configurations x 12 subtests x 3 values (MIN, MAX, RENDER_LEVEL_DB) = 108.
    EXPECT_EQ (108, keys);
    struct Case { const char* key; const char* text; };
    // The preset entry keeps its own text, "-20", while entries filled in from defaults are
    // written with six decimals.
    const Case cases[] = {
        { "AUDIO TEST CONFIGURATION 03 TEST 06 MIN", "-20" },
        { "AUDIO TEST CONFIGURATION 03 TEST 06 MAX", "-13.000000" },
        { "AUDIO TEST CONFIGURATION 03 TEST 06 RENDER_LEVEL_DB", "-1.000000" },
        { "AUDIO TEST CONFIGURATION 01 TEST 01 MIN", "-200.000000" },
        { "AUDIO TEST CONFIGURATION 01 TEST 01 MAX", "-90.000000" },
        { "AUDIO TEST CONFIGURATION 01 TEST 01 RENDER_LEVEL_DB", "-200.000000" },
        { "AUDIO TEST CONFIGURATION 02 TEST 05 RENDER_LEVEL_DB", "-28.000000" },
        { "AUDIO TEST CONFIGURATION 02 TEST 12 MAX", "0.050000" },
        { "AUDIO TEST CONFIGURATION 03 TEST 09 MIN", "0.000000" },
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ (1u, saved.count (c.key)) << c.key;
        EXPECT_EQ (c.text, saved.at (c.key)) << c.key;
    }
}

TEST (AQT2Configurations, SettingsValuesThatAreNotNumbersKeepTheirDefaults)
{
    struct Case { const char* text; double expected; bool logged; };
    // The whole text has to be a finite number, apart from blanks around it: "12abc" is refused
    // although it starts with digits, " -7.5 " is accepted.
    const Case cases[] = {
        { "abc", -90.0, true }, { "", -90.0, true }, { "12abc", -90.0, true }, { "nan", -90.0, true },
        { " -7.5 ", -7.5, false }, { "1e1", 10.0, false }, { "-90.000000", -90.0, false },
    };
    for (const Case& c : cases)
    {
        TestApplicationSettings settings;
        settings.Preset ("AUDIO TEST CONFIGURATION 01 TEST 01 MAX", c.text);
        std::string written;
        AQT2ConfigurationProvider* provider = nullptr;
        // The entries are read during construction, so that is the step whose log output is
        // captured. The pointer keeps the provider alive beyond the lambda.
        written = CapturedStderrOf ([&] { provider = new AQT2ConfigurationProvider (&settings); });
        AQT2::Configuration conf;
        ASSERT_TRUE (provider->GetConfiguration (0, conf));
        EXPECT_EQ (c.expected, conf.subtests[0].maximum) << "'" << c.text << "'";
        EXPECT_EQ (c.logged, written.find ("AUDIO TEST CONFIGURATION 01 TEST 01 MAX") != std::string::npos)
            << "'" << c.text << "' " << written;
        // The text stays in the file as the operator wrote it (read back
        // through a manager of its own).
        CIniFileManagerProxy reader;
        IniFileHandle h = nullptr;
        ASSERT_EQ (0, reader.Open (StringT (settings.path.c_str()), StringT ("1.0.0"), StringT ("KD31TestApp"), h));
        StringT stored;
        // The fallback "missing" matches none of the cases, so an entry that was dropped from the
        // file shows up as a failure.
        reader.GetString (h, StringT ("AUDIO TEST CONFIGURATION 01 TEST 01 MAX"), StringT ("missing"), stored);
        EXPECT_STREQ (c.text, stored.GetCString());
        delete provider;
    }
}

TEST (AQT2Configurations, KeyStemsAndReadValues)
{
    EXPECT_STREQ ("AUDIO TEST CONFIGURATION 01 TEST 05", AQT2::SettingsKeyStem (1, 5).GetCString());
    EXPECT_STREQ ("AUDIO TEST CONFIGURATION 03 TEST 12", AQT2::SettingsKeyStem (3, 12).GetCString());

    TestApplicationSettings settings;
    IniFileHandle h = settings.GetSettingsFileHandle (0);
    // The key is absent, so the default is returned and also stored. -3.25 has an exact binary
    // form, which makes the exact comparison valid.
    EXPECT_EQ (-3.25, AQT2::ReadSettingsValue (settings.manager, h, StringT ("X"), -3.25));
    EXPECT_EQ ("-3.250000", settings.SavedEntries()["X"]);

    // A handle that is not open: reported, the default stays.
    int bogus = 0;
    const std::string written = CapturedStderrOf ([&] {
        EXPECT_EQ (4.5, AQT2::ReadSettingsValue (settings.manager, &bogus, StringT ("Y"), 4.5));
    });
    EXPECT_NE (std::string::npos, written.find ("JUCE Assertion failure in AudioQualityConfiguration.cpp")) << written;
}

TEST (AQT2Configurations, WaveDumpsGoToADirectoryOfTheirOwn)
{
    const AQT2ConfigurationProvider provider (nullptr);
    const StringT directory = provider.GetWaveDumpDirectory();
    ASSERT_FALSE (directory.IsEmpty());
    // Asking again must give the same directory, not create another one.
    EXPECT_EQ (directory, provider.GetWaveDumpDirectory());
    EXPECT_NE (StringT ("/tmp"), directory);
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR check.
    ASSERT_EQ (0, lstat (directory.GetCString(), &st));
    EXPECT_TRUE (S_ISDIR (st.st_mode));
    // The mask leaves only the permission bits: full access for the owner, none for group and
    // others.
    EXPECT_EQ (0700u, st.st_mode & 0777u);
    EXPECT_EQ (getuid(), st.st_uid);
    // rmdir removes only an empty directory, which is enough here because this test writes no
    // dumps.
    rmdir (directory.GetCString());
}
