/*
 * Prepares a configuration and runs its subtests in order, reporting each step to the log and the
 * notification center. Prepare opens the card, ties the capture cache to it and builds one subtest
 * object per row; Start numbers the run, and Run measures until the rows are done or a measurement
 * fails. A stop request is passed to the cache, so that a recording under way ends early, and a
 * run that sees the request finishes in EndStopped instead of posting a completion. The derived
 * engine switches its control lines around these same steps, each time before the base class goes
 * on.
 */
#include "AudioQuality/AudioQualityTestEngine.h"

#include "DebugTracer/DebugTracer.h"
#include "Notification/Notification.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <atomic>
#include <exception>

namespace KZ
{
namespace AQT2
{

const char* const kTestStartedNotification = "NID_AQT2_TEST_STARTED";
const char* const kTestCompletedNotification = "NID_AQT2_TEST_COMPLETED";
const char* const kSubtestStartedNotification = "NID_AQT2_SUBTEST_STARTED";
const char* const kSubtestCompletedNotification = "NID_AQT2_SUBTEST_COMPLETED";

namespace
{
constexpr int kBufferSize = 256;
// Run numbers of the process: one never repeats, whichever engine ran it.
std::atomic<std::uint64_t> gRunNumbers { 0 };
} // namespace

//==============================================================================
RCPtr<LTestEngine> LTestEngine::Create()
{
    return RCPtr<LTestEngine> (new LTestEngine());
}

LTestEngine::LTestEngine() : audioManager (LAudioManager::Create()), center (GetApplicationNotificationCenter())
{
}

// A manager is still here after a Prepare that was not released, and also when Prepare was never
// called, because the constructor creates one.
LTestEngine::~LTestEngine()
{
    if (audioManager != nullptr)
        audioManager->Close();
}

const AQT2ConfigurationProvider& LTestEngine::GetProvider() const
{
    return AQT2ConfigurationProvider::GetInstance();
}

// Must not be called during a run, which reads the configuration and the subtest objects without a
// lock. The earlier preparation is released even when the index is bad, so a failed call leaves no
// card open.
KZRESULT LTestEngine::Prepare (int index)
{
    const AQT2ConfigurationProvider& provider = GetProvider();
    Configuration local;
    // The sign is tested before the cast, which would turn -1 into a huge index.
    KZRESULT rc = index >= 0 && provider.GetConfiguration (static_cast<unsigned int> (index), local) ? KZ_OK : KZ_E_FAIL;
    // The old device is closed before the new one is opened, since both may be the same card.
    ReleaseAudio();

    if (rc >= 0)
    {
        audioManager = LAudioManager::Create();
        if (audioManager == nullptr)
            rc = KZ_E_FAIL;
        else
        {
            LAudioManager::OpenParameters parameters;
            parameters.deviceID = local.deviceID;
            parameters.sampleRate = local.sampleRate;
            parameters.bufferSize = kBufferSize;
            const KZRESULT opened = audioManager->Open (parameters);
            if (opened < 0)
                rc = opened;
        }
    }

    if (rc >= 0)
    {
        // Done only once the card is open. After an earlier failure the old recordings and subtest
        // objects stay, but prepared is then false and Run does not touch them.
        captureCache.Reset (audioManager);
        subtestObjects.RemoveAll();
        const bool dumps = provider.IsWaveDumpEnabled();
        const StringT directory = dumps ? provider.GetWaveDumpDirectory() : StringT();
        for (std::size_t k = 0; k < local.subtests.size(); ++k)
        {
            RCPtr<LSubtest> subtest = CreateSubtest (local.subtests[k], &captureCache);
            if (dumps && ! directory.IsEmpty())
            {
                subtest->waveDumpEnabled = true;
                // File names count from 1: index 0 and k 2 give aqt2-config01-subtest-03.wav.
                subtest->waveDumpPath = StringT::Format ("%s/aqt2-config%02d-subtest-%02d.wav", directory.GetCString(),
                                                         index + 1, static_cast<int> (k + 1));
            }
            subtestObjects.Add (subtest);
        }
        // A configuration without rows is refused here; Run would pass through its empty loop and
        // report success.
        if (local.subtests.empty())
            rc = KZ_E_FAIL;
    }

    // Stored after a failure as well, so that the notifications of an unprepared run name the
    // index that was asked for.
    configuration = local;
    configurationIndex = index;
    if (rc == KZ_OK)
        prepared = true;
    else
    {
        if (audioManager != nullptr)
        {
            audioManager->Close();
            audioManager = nullptr;
        }
        prepared = false;
    }
    return rc;
}

// Returns 0 when something was released and 1 when nothing was prepared, so a second call does no
// harm.
int LTestEngine::ReleaseAudio()
{
    if (! prepared)
        return 1;
    KZ_ASSERT (audioManager != nullptr);
    if (audioManager != nullptr)
    {
        // Closed explicitly because the capture cache holds a reference too: dropping this one
        // alone would not let the manager go.
        audioManager->Close();
        audioManager = nullptr;
    }
    prepared = false;
    return 0;
}

// Leaves out untouched when nothing is prepared, so the return value has to be checked first.
bool LTestEngine::GetPreparedConfigurationIndex (int& out) const
{
    if (prepared)
        out = configurationIndex;
    return prepared;
}

bool LTestEngine::GetPreparedConfiguration (Configuration& out) const
{
    if (prepared)
        out = configuration;
    return prepared;
}

void LTestEngine::WriteLog (const StringT& text)
{
    gDebugTracer.LogLine (-1, "%s", text.GetCString());
}

// Only exceptions derived from std::exception become a failed result; others pass through to the
// caller.
KZRESULT LTestEngine::MeasureSubtest (LSubtest& subtest, double& value)
{
    try
    {
        return subtest.Measure (value);
    }
    catch (const std::exception& e)
    {
        // A measurement that cannot be made (A-weighting at a rate without a
        // table) fails its subtest instead of ending the process.
        WriteLog (StringT::Format ("AudioQualityTest subtest failed: %s", e.what()));
        return KZ_E_FAIL;
    }
}

bool LTestEngine::Start()
{
    // Drawn before the thread starts, because Run stamps it on every notification. The first run
    // of the process gets 1.
    runNumber = ++gRunNumbers;
    return LThreadedTest::Start();
}

void LTestEngine::OnStopRequested()
{
    // The cache cannot take a stop back, and Reset keeps it, so this engine captures nothing more
    // even after another Prepare.
    captureCache.Stop();
}

int LTestEngine::EndStopped (int subtest, bool during)
{
    // A Reset or the quit ended the run: the measurements left are not
    // made and what the run found is no verdict, so nothing more is posted.
    WriteLog (StringT::Format ("AudioQualityTest aborted %s subtest %d", during ? "during" : "before", subtest));
    return Aborted;
}

// Looks for a stop after each step that can take long and before the next notification. Succeeded
// means that every subtest was measured; whether the values lie within their limits is told only
// by each subtest's passed flag.
int LTestEngine::Run()
{
    NotifyTestStarted();
    if (IsStopRequested())
        return EndStopped (0, false);
    if (! prepared)
    {
        NotifyTestCompleted (KZ_E_FAIL);
        return Failed;
    }

    for (std::size_t k = 0; k < configuration.subtests.size(); ++k)
    {
        const int index = static_cast<int> (k);
        if (IsStopRequested())
            return EndStopped (index, false);
        NotifySubtestStarted (index);
        // Objects and rows come from the same Prepare, so their counts agree; the test keeps a
        // mismatch from reading past the list.
        if (k >= subtestObjects.GetCount())
        {
            KZ_ASSERT (false);
            NotifyTestCompleted (KZ_E_FAIL);
            return Failed;
        }
        LSubtest& subtest = *subtestObjects.GetAt (static_cast<std::uint32_t> (k));
        // Cleared because the objects live through several runs, and a value from an earlier one
        // must not be reported.
        subtest.measured = false;
        subtest.value = 0.0;
        subtest.passed = false;
        const KZRESULT rc = MeasureSubtest (subtest, subtest.value);
        // A recording the stop cut short is no measurement.
        if (IsStopRequested())
            return EndStopped (index, true);
        subtest.measured = rc >= 0;
        // The limits are inclusive: with -100 to -80, a value of -80 passes. A NaN fails both
        // comparisons and so does not pass.
        const SubtestDescription& d = configuration.subtests[k];
        // A value that was not measured never passes, whatever it reads.
        subtest.passed = subtest.measured && d.minimum <= subtest.value && subtest.value <= d.maximum;
        NotifySubtestCompleted (index);
        // The failed subtest has posted its own completion by now; the remaining ones are not run.
        // A value outside its limits does not end the run.
        if (rc < 0)
        {
            NotifyTestCompleted (KZ_E_FAIL);
            return Failed;
        }
    }
    if (IsStopRequested())
        return EndStopped (static_cast<int> (configuration.subtests.size()), false);
    NotifyTestCompleted (KZ_OK);
    return Succeeded;
}

void LTestEngine::Post (const char* name, LRefCountedObject* payload)
{
    // Holds the payload for the length of the call, so that it is freed even when there is no
    // center to post to.
    RCPtr<LRefCountedObject> held (payload);
    if (center != nullptr)
        center->Post (LNotification::Create (name, payload));
}

void LTestEngine::NotifyTestStarted()
{
    WriteLog (StringT::Format ("AudioQualityTest started: configuration=%d", configurationIndex));
    // The delay comes before the notification, so observers hear of the start when the first
    // subtest is about to begin.
    if (configuration.startDelayMs != 0)
    {
        WriteLog (StringT::Format ("Delay before first subtest: %d ms", configuration.startDelayMs));
        Sleep (configuration.startDelayMs);
    }
    // A stop during the delay suppresses the notification; Run makes the same test next and ends
    // the run.
    if (IsStopRequested())
        return;
    LWrapper<TestStartedNotificationPayload>* payload = new LWrapper<TestStartedNotificationPayload>();
    payload->configurationIndex = configurationIndex;
    payload->run = runNumber;
    Post (kTestStartedNotification, payload);
}

void LTestEngine::NotifyTestCompleted (KZRESULT result)
{
    WriteLog (StringT::Format ("AudioQualityTest completed: configuration=%d, result=0x%08X", configurationIndex,
                               static_cast<unsigned int> (result)));
    LWrapper<TestCompletedNotificationPayload>* payload = new LWrapper<TestCompletedNotificationPayload>();
    payload->configurationIndex = configurationIndex;
    payload->result = result;
    payload->run = runNumber;
    Post (kTestCompletedNotification, payload);
}

void LTestEngine::NotifySubtestStarted (int subtest)
{
    KZ_ASSERT (subtest >= 0 && static_cast<std::uint32_t> (subtest) < subtestObjects.GetCount());
    LWrapper<SubtestStartedNotificationPayload>* payload = new LWrapper<SubtestStartedNotificationPayload>();
    payload->configurationIndex = configurationIndex;
    payload->subtestIndex = subtest;
    payload->run = runNumber;
    Post (kSubtestStartedNotification, payload);
}

void LTestEngine::NotifySubtestCompleted (int subtest)
{
    const bool known = subtest >= 0 && static_cast<std::uint32_t> (subtest) < subtestObjects.GetCount();
    KZ_ASSERT (known);
    LWrapper<SubtestCompletedNotificationPayload>* payload = new LWrapper<SubtestCompletedNotificationPayload>();
    payload->configurationIndex = configurationIndex;
    payload->subtestIndex = subtest;
    // Failure is the default and stays when the index has no subtest object.
    payload->result = KZ_E_FAIL;
    payload->value = 0.0;
    payload->passed = false;
    payload->run = runNumber;
    if (known)
    {
        const LSubtest& s = *subtestObjects.GetAt (static_cast<std::uint32_t> (subtest));
        // KZ_OK here means measured: a value outside its limits is sent with KZ_OK and passed
        // false. The exact error of a failed measurement is not passed on.
        payload->result = s.measured ? KZ_OK : KZ_E_FAIL;
        payload->value = s.value;
        payload->passed = s.passed;
    }
    Post (kSubtestCompletedNotification, payload);
}

//==============================================================================
RCPtr<LQB17TestEngine> LQB17TestEngine::Create()
{
    return RCPtr<LQB17TestEngine> (new LQB17TestEngine());
}

LQB17TestEngine::LQB17TestEngine()
    : phantomPowerPin (2, 3, true), groundLiftPin (2, 4, true), attenuatorPin (5, 11, true)
{
}

bool LQB17TestEngine::SetControlPins (int phantomPower, int groundLift, int trsAttenuator)
{
    WriteLog (StringT::Format ("Setting phantom power control pin: %d", phantomPower));
    WriteLog (StringT::Format ("Setting XLG ground lift control pin: %d", groundLift));
    WriteLog (StringT::Format ("Setting TRS attenuator control pin: %d", trsAttenuator));
    // Any value but 0 switches a line on.
    phantomPowerPin.SetValue (phantomPower != 0);
    groundLiftPin.SetValue (groundLift != 0);
    return attenuatorPin.SetValue (trsAttenuator != 0);
}

// A run that could not be prepared (no product card, a card another test
// holds) is a station condition, not a fault of the code: it is logged, the
// lines stay as they are and the run fails as such.
void LQB17TestEngine::NotifyTestStarted()
{
    // Only index 2, the third configuration, gets the attenuator; the other two lines are off for
    // all. They are set before the base method runs, so its start delay falls between the
    // switching and the first subtest.
    int index = 0;
    if (GetPreparedConfigurationIndex (index))
        SetControlPins (0, 0, index == 2 ? 1 : 0);
    else
        gDebugTracer.LogLine (1, "AudioQualityTest not prepared: the control lines are not switched");
    LTestEngine::NotifyTestStarted();
}

void LQB17TestEngine::NotifyTestCompleted (KZRESULT result)
{
    // The lines go off before the completion is posted, so whoever receives it finds them reset.
    // This holds for failed runs as well.
    if (prepared)
        SetControlPins (0, 0, 0);
    else
        gDebugTracer.LogLine (1, "AudioQualityTest not prepared: the control lines are not reset");
    LTestEngine::NotifyTestCompleted (result);
}

// The next run starts only once this one's thread has returned (its owner
// waits for that before it opens the card again), so the lines go off
// before any later run sets them.
int LQB17TestEngine::EndStopped (int subtest, bool during)
{
    // Run ends either here or in NotifyTestCompleted, so the lines are reset on a stop too. An
    // unprepared run never switched them.
    if (prepared)
        SetControlPins (0, 0, 0);
    return LTestEngine::EndStopped (subtest, during);
}

} // namespace AQT2
} // namespace KZ
