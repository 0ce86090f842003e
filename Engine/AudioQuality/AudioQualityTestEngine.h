#pragma once

#include "AudioQuality/AudioQualityConfiguration.h"
#include "AudioQuality/AudioQualityRecorder.h"
#include "AudioQuality/AudioQualitySubtests.h"
#include "Notification/NotificationCenter.h"
#include "PX04Common/Platform/BoardIO.h"
#include "TestAppCommon/ThreadedTest.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace KZ
{
namespace AQT2
{

// Payloads of the four notifications, each in an LWrapper. run: the
// engine's number of the run that posted it (from 1, never repeated in the
// process), so that an owner drops what a run it ended still posts.
struct TestStartedNotificationPayload
{
    int configurationIndex;
    std::uint64_t run = 0;
};

struct TestCompletedNotificationPayload
{
    int configurationIndex;
    KZRESULT result; // 0 or KZ_E_FAIL
    std::uint64_t run = 0;
};

struct SubtestStartedNotificationPayload
{
    int configurationIndex;
    int subtestIndex; // from 0
    std::uint64_t run = 0;
};

struct SubtestCompletedNotificationPayload
{
    int configurationIndex;
    int subtestIndex;
    KZRESULT result; // 0 when measured, else KZ_E_FAIL
    double value;
    bool passed;
    std::uint64_t run = 0;
};

extern const char* const kTestStartedNotification;     // "NID_AQT2_TEST_STARTED"
extern const char* const kTestCompletedNotification;   // "NID_AQT2_TEST_COMPLETED"
extern const char* const kSubtestStartedNotification;  // "NID_AQT2_SUBTEST_STARTED"
extern const char* const kSubtestCompletedNotification; // "NID_AQT2_SUBTEST_COMPLETED"

//==============================================================================
// Runs one configuration of the audio quality test on its own thread: opens
// the configuration's device through a new audio manager when prepared,
// measures the subtests in order, judges each value against its limits and
// posts progress into the application notification centre.
//
// Prepare and ReleaseAudio run on the message thread while no run is in
// progress; Run and the notifications on the test's thread.
//
// A stop (RequestStop: a Reset, the quit) ends the run at its next wait:
// the start delay and the recording under way end at once, no further
// subtest is measured, and nothing of the run is posted or logged as
// completed after it. The device stays open until ReleaseAudio, which the
// owner calls once the run's thread has returned (IsRunning false). A
// stopped engine does not run again.
class LTestEngine : public LThreadedTest
{
public:
    static RCPtr<LTestEngine> Create();

    // Numbers the run (GetRunNumber), then starts it.
    bool Start() override;
    // The number of the last run started; 0 before the first. Message
    // thread (the starter's).
    std::uint64_t GetRunNumber() const { return runNumber; }

    // 0 when the device is open and the subtests are made; KZ_E_FAIL for an
    // index out of range, no audio manager or no subtests; an open's failure.
    virtual KZRESULT Prepare (int configurationIndex);
    // 1 when not prepared; else closes and drops the audio manager.
    virtual int ReleaseAudio();

    bool GetPreparedConfigurationIndex (int& out) const;
    bool GetPreparedConfiguration (Configuration& out) const;
    // The audio manager of the preparation; null when not prepared.
    RCPtr<LAudioManager> GetAudioManager() const { return prepared ? audioManager : RCPtr<LAudioManager>(); }
    // The subtests of the preparation (for views and tests).
    const RCPtrArray<LSubtest>& GetSubtests() const noexcept { return subtestObjects; }

    virtual void WriteLog (const StringT& text);

protected:
    LTestEngine();
    ~LTestEngine() override;

    int Run() override;

    virtual void NotifyTestStarted();
    virtual void NotifyTestCompleted (KZRESULT result);
    virtual void NotifySubtestStarted (int subtest);
    virtual void NotifySubtestCompleted (int subtest);

    // The provider the engine reads; the process-wide one by default.
    virtual const AQT2ConfigurationProvider& GetProvider() const;

    // Ends the waits of the run (any thread).
    void OnStopRequested() override;
    // A stop ended the run before subtest (or while measuring it, when
    // during): logged; nothing is posted. On the test's thread.
    virtual int EndStopped (int subtest, bool during);

    bool prepared = false;
    int configurationIndex = 0;
    Configuration configuration;
    RCPtr<LAudioManager> audioManager;
    CaptureCache captureCache;
    RCPtrArray<LSubtest> subtestObjects;
    RCPtr<LNotificationCenter> center;

private:
    void Post (const char* name, LRefCountedObject* payload);
    // Written by Start before the thread is triggered, read by the run.
    std::uint64_t runNumber = 0;
    // Measure with an exception counted as a failed measurement.
    KZRESULT MeasureSubtest (LSubtest& subtest, double& value);
};

//==============================================================================
// The product's engine: phantom power and XLR ground lift off during every
// run, the TRS input attenuator on during configuration 2 only, all three
// lines off after every run.
class LQB17TestEngine : public LTestEngine
{
public:
    static RCPtr<LQB17TestEngine> Create();

    // Logs the three values and writes them in this order; true when the
    // last write succeeded.
    bool SetControlPins (int phantomPower, int groundLift, int trsAttenuator);

protected:
    LQB17TestEngine();
    ~LQB17TestEngine() override = default;

    void NotifyTestStarted() override;
    void NotifyTestCompleted (KZRESULT result) override;
    // The lines go off as after every run.
    int EndStopped (int subtest, bool during) override;

private:
    PX04::GpioPin phantomPowerPin;
    PX04::GpioPin groundLiftPin;
    PX04::GpioPin attenuatorPin;
};

} // namespace AQT2
} // namespace KZ
