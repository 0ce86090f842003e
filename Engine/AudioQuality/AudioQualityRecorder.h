#pragma once

#include "TestAppCommon/AudioManager.h"
#include "TestAppCommon/AudioQualityTestRecords.h"
#include "TestAppCommon/SineWaveGenerator.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Threading/Event.h"

#include <atomic>
#include <mutex>

namespace KZ
{
namespace AQT2
{

// Samples of one recording.
constexpr int kRecordingSamples = 16384;
// Recordings of one stimulus made before a run of drop-outs fails it.
constexpr int kRecordingAttempts = 5;

//==============================================================================
// The recordings of the current preparation, one per distinct stimulus, so
// that subtests with the same stimulus share one. Every caller gets a private
// copy of the samples. Used by the engine's test thread only, but for Stop.
class LDataRecorder;
class CaptureCache
{
public:
    CaptureCache();
    virtual ~CaptureCache();

    // Empties the cache and records through this manager from now on; a
    // stop stays.
    void Reset (const RCPtr<LAudioManager>& audioManager);
    // From any thread: the recording under way ends at once and every later
    // capture fails, cached or not, so a stopped run waits for no card and
    // analyses nothing more.
    void Stop();
    bool IsStopped() const { return stopped.load(); }
    RCPtr<LAudioManager> GetManager() const { return manager; }
    int GetCount() const { return static_cast<int> (captures.GetCount()); }

    // The first entry with the request's channels and mode and a level and
    // frequency within 2.22e-15; -1 when there is none.
    int FindCapture (const AudioQualityTestData& request) const;
    // The cached recording of the stimulus, or a new one when there is none
    // or forceNew is set. The result's samples are the caller's own copy.
    virtual KZRESULT GetCapture (const AudioQualityTestData& request, AudioQualityTestData& result, bool forceNew);

protected:
    // One new recording of the stimulus without drop-outs (made again up to
    // kRecordingAttempts times, else KZ_E_FAIL): its first capture block
    // and rate.
    virtual KZRESULT RecordNew (const AudioQualityTestData& request, RCPtr<LIBuffer>& block, double& sampleRate);

private:
    RCPtr<LAudioManager> manager;
    Array<AudioQualityTestData> captures;
    std::atomic<bool> stopped { false };
    // The recording under way, for Stop.
    std::mutex recordingLock;
    RCPtr<LDataRecorder> recording;
};

//==============================================================================
// One recording: renders the stimulus into the render channel in every audio
// callback and copies the capture channel into a block of 16384 samples; the
// waiting thread wakes when the block is full. A device stop or error before
// that fails the recording. Used once, then released.
class LDataRecorder : public LAudioManagerCallbackReceiver
{
public:
    explicit LDataRecorder (const AudioQualityTestData& request);
    ~LDataRecorder() override;

    // Registers with the cache's manager, waits at most 500 ms for a full
    // block and unregisters. 0, or KZ_E_FAIL (no device, a channel outside
    // the device, a timeout, a device stop or error, an Interrupt), or -1
    // without memory.
    // A complete block during which the manager counted drop-outs returns 0
    // and HadDropOuts tells.
    KZRESULT Record (CaptureCache& cache);
    bool HadDropOuts() const noexcept { return dropOutsDuring > 0; }
    // Which drop-outs the manager counted from the registration to the end
    // of Record, for the log ("1 late render, 0 skipped capture, ...").
    StringT DescribeDropOuts() const;
    // Copies of the capture blocks, in capture-channel order.
    void TakeCapturedBuffers (IArray<RCPtr<LIBuffer>>& out) const;
    void GetRequest (AudioQualityTestData& out) const;

    // The audio manager's delivery thread, under its mutex.
    void OnAudio (const RCPtrArray<LIBuffer>& capture, int captureOffset, RCPtrArray<LIBuffer>& render, int renderOffset,
                  int count) override;
    void OnAudioStarted() override {}
    void OnAudioStopped() override;
    void OnAudioError (const StringT& message) override;
    // Any thread: the wait for the block ends now and the recording fails
    // (the run it serves was stopped), also when Record has not waited yet.
    void Interrupt();

    // Set up against a manager's device without registering (Record does
    // both); exposed for tests that feed OnAudio themselves.
    KZRESULT PrepareRecording (const RCPtr<LAudioManager>& audioManager);
    int GetBlockCount() const noexcept { return blockCounter.load(); }

    // How long Record waits for a full block: 500 ms. Tests that pump a
    // stand-in card at their own pace set more; returns the previous value.
    static unsigned SetRecordTimeout (unsigned milliseconds) noexcept;

protected:
    virtual void FinishRecording();
    virtual void RenderStimulus (RCPtrArray<LIBuffer>& buffers, int start, int count);
    // Called with the full block; nothing by default.
    virtual void OnBlockComplete (const RCPtrArray<LIBuffer>& blocks, int start, int count);

private:
    int renderChannel;
    int captureChannel;
    int renderMode;
    double renderLevelDb;
    double frequency;

    Event blockComplete { 1 };
    std::atomic<bool> stopped { false };
    std::atomic<bool> error { false };
    std::atomic<bool> interrupted { false };
    StringT errorText;

    Array<unsigned long> renderChannels;
    Array<unsigned long> captureChannels;
    RCPtrArray<LIBuffer> renderBuffers;
    RCPtrArray<LIBuffer> captureBlocks;
    int writePosition = 0;
    std::atomic<int> blockCounter { 0 };
    // The manager's drop-out count at registration, when the block was
    // complete, and the difference.
    int dropOutsAtStart = 0;
    std::atomic<int> dropOutsAtEnd { 0 };
    int dropOutsDuring = 0;
    LAudioManager::DropOutKinds kindsAtStart, kindsAtEnd;
    SineWaveGenerator generator;
    RCPtr<LAudioManager> manager;
};

} // namespace AQT2
} // namespace KZ
