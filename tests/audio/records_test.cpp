// The audio quality test's records: defaults, and what a copy shares.

#include "TestAppCommon/AudioQualityTestRecords.h"

#include <gtest/gtest.h>

using namespace KZ;

// Pins the values that newly made records start with and what their copies have in common. A copy
// points at the same characters and the same sample buffer, while plain numbers are copied by
// value. Code that changes a buffer through one record therefore changes it for the others.
TEST (AudioQualityTestRecords, Defaults)
{
    const AQT2::Configuration configuration;
    EXPECT_STREQ (configuration.deviceID.name.GetCString(), "");
    EXPECT_EQ (configuration.deviceID.type, 0);
    EXPECT_EQ (configuration.sampleRate, 44100.0);
    EXPECT_EQ (configuration.startDelayMs, 0);
    EXPECT_TRUE (configuration.subtests.empty());
    EXPECT_EQ (configuration.subtests.capacity(), 0u);

    const AQT2::SubtestDescription subtest;
    EXPECT_STREQ (subtest.name.GetCString(), "");
    EXPECT_STREQ (subtest.textAboveMaximum.GetCString(), "");
    EXPECT_STREQ (subtest.textBelowMinimum.GetCString(), "");
    EXPECT_EQ (subtest.flags, 0u);
}

TEST (AudioQualityTestRecords, CopiesShareTextsAndSamples)
{
    AQT2::SubtestDescription subtest;
    subtest.name = "OUT 1 - IN 1: Noise, dB";
    subtest.type = 3;
    subtest.maximum = -90.0;
    subtest.textAboveMaximum = "too noisy";
    AQT2::Configuration configuration;
    configuration.deviceID.name = "QB17";
    configuration.subtests.push_back (subtest);

    AQT2::Configuration copy;
    copy = configuration;
    ASSERT_EQ (copy.subtests.size(), 1u);
    // EXPECT_EQ on two character pointers compares addresses, so it passes only if the text was
    // not duplicated; EXPECT_STREQ would accept a duplicate.
    EXPECT_EQ (copy.subtests[0].name.GetCString(), subtest.name.GetCString()); // one shared text
    EXPECT_EQ (copy.subtests[0].type, 3);
    EXPECT_EQ (copy.subtests[0].maximum, -90.0);
    EXPECT_STREQ (copy.subtests[0].textAboveMaximum.GetCString(), "too noisy");
    EXPECT_EQ (copy.deviceID.name.GetCString(), configuration.deviceID.name.GetCString());

    AQT2::AudioQualityTestData data;
    data.samples = CreateAudioChannelBuffer (16);
    data.frequency = 1000.0;
    {
        AQT2::AudioQualityTestData shared (data);
        EXPECT_EQ (shared.samples.Get(), data.samples.Get());
        EXPECT_EQ (data.samples->GetRefCount(), 2);
        AQT2::AudioQualityTestData assigned;
        assigned = data;
        // The count goes from 2 to 3 at the first assignment and must stay there at the second. A
        // release before the new reference is taken, or a missing release, would show up here or
        // in the final count of 1.
        assigned = data; // the same buffer: nothing changes
        EXPECT_EQ (data.samples->GetRefCount(), 3);
        EXPECT_EQ (assigned.frequency, 1000.0);
    }
    EXPECT_EQ (data.samples->GetRefCount(), 1);
}
