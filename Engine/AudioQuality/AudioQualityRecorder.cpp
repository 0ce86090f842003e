/*
 * Records what a sound card captures while a stimulus plays, and keeps the recordings for reuse. A
 * request first goes to the cache, which answers from a matching entry or runs a new recorder on
 * the manager and stores a copy of its block. The test thread then waits in Record while the audio
 * callbacks render the stimulus and fill the block; an event wakes it. A stop may come from
 * another thread at any moment: the stop flag fails what has not begun, and the recorder published
 * under the lock is interrupted. Reset has to supply an opened manager before anything can be
 * captured.
 */
#include "AudioQuality/AudioQualityRecorder.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace KZ
{
namespace AQT2
{

namespace
{
// Ten times the double epsilon, and absolute, not relative. Doubles near 1000 are about 1.1e-13
// apart, so two such frequencies match only when they are equal.
constexpr double kMatchTolerance = 2.220446049250313e-15;
// Shared by all recorders. Record reads it once as it begins to wait, so a change reaches the next
// wait and not the one under way.
std::atomic<unsigned> gRecordTimeoutMs { 500 };
constexpr std::uint32_t kBlockBytes = kRecordingSamples * sizeof (float);

typedef LBufferT<1, 0, 16, float*> CaptureBlock;

// A NaN level or frequency matches nothing, not even itself, so such a request is recorded and
// added anew each time.
bool SameStimulus (const AudioQualityTestData& a, const AudioQualityTestData& b)
{
    return a.renderChannel == b.renderChannel && a.captureChannel == b.captureChannel && a.renderMode == b.renderMode
           && std::fabs (a.renderLevelDb - b.renderLevelDb) < kMatchTolerance
           && std::fabs (a.frequency - b.frequency) < kMatchTolerance;
}

// Leaves the sample rate and the samples of the target alone; GetCapture relies on that when it
// copies a request over a filled result.
void CopyRequest (const AudioQualityTestData& from, AudioQualityTestData& to)
{
    to.renderChannel = from.renderChannel;
    to.captureChannel = from.captureChannel;
    to.renderMode = from.renderMode;
    to.renderLevelDb = from.renderLevelDb;
    to.frequency = from.frequency;
}
} // namespace

//==============================================================================
CaptureCache::CaptureCache() = default;

CaptureCache::~CaptureCache() = default;

// Takes no lock, so it must not run beside a capture. The old recordings have to go because the
// stimulus alone is compared: one made on another card or at another rate would still match.
void CaptureCache::Reset (const RCPtr<LAudioManager>& audioManager)
{
    captures.RemoveAll();
    manager = audioManager;
}

void CaptureCache::Stop()
{
    // Set before the recorder is looked up. The other way round, a recording could begin between
    // the two steps and run on uninterrupted.
    stopped.store (true);
    RCPtr<LDataRecorder> underWay;
    {
        std::lock_guard<std::mutex> lock (recordingLock);
        underWay = recording;
    }
    // The local reference keeps the recorder alive even if the test thread drops its own
    // meanwhile, and the call is made outside the lock so that RecordNew is not held up.
    if (underWay != nullptr)
        underWay->Interrupt();
}

int CaptureCache::FindCapture (const AudioQualityTestData& request) const
{
    for (std::uint32_t i = 0; i < captures.GetCount(); ++i)
        if (SameStimulus (captures.GetAtConst (i), request))
            return static_cast<int> (i);
    return -1;
}

// Only drop-outs lead to another attempt; a recording that fails for any other reason returns its
// code at once.
KZRESULT CaptureCache::RecordNew (const AudioQualityTestData& request, RCPtr<LIBuffer>& block, double& sampleRate)
{
    // A gap in what was played or captured reads as distortion and a wrong
    // level: such a recording is made again, and never measured.
    RCPtrArray<LIBuffer> blocks;
    for (int attempt = 1;; ++attempt)
    {
        RCPtr<LDataRecorder> recorder (new LDataRecorder (request));
        {
            // Checked where Stop looks for the recording: a stop either
            // finds it or comes before it and is seen here.
            std::lock_guard<std::mutex> lock (recordingLock);
            if (stopped.load())
                return KZ_E_FAIL;
            recording = recorder;
        }
        // The lock is not held here: Stop would otherwise wait for the very recording it wants to
        // end.
        const KZRESULT rc = recorder->Record (*this);
        {
            std::lock_guard<std::mutex> lock (recordingLock);
            recording = nullptr;
        }
        if (rc < 0)
            return rc;
        if (! recorder->HadDropOuts())
        {
            recorder->TakeCapturedBuffers (blocks);
            break;
        }
        gDebugTracer.LogLine (1, "Audio quality recording %d of %d had drop-outs (output %d, input %d): %s", attempt,
                              kRecordingAttempts, request.renderChannel, request.captureChannel,
                              recorder->DescribeDropOuts().GetCString());
        if (attempt == kRecordingAttempts)
            return KZ_E_FAIL;
    }
    // An entry is null when its copy could not be made. The first block is enough, as a recorder
    // captures one channel.
    if (blocks.GetCount() == 0 || blocks.GetAt (0) == nullptr)
        return -1;
    block = blocks.GetAt (0);

    // The rate is stored with the samples because the filters and THD+N depend on it. If reading
    // it fails, block is already set, but GetCapture drops it with the error.
    LAudioManager::OpenParameters parameters;
    const KZRESULT read = manager != nullptr ? manager->GetOpenParameters (parameters) : KZ_E_FAIL;
    if (read < 0)
        return read;
    sampleRate = parameters.sampleRate;
    return KZ_OK;
}

// Both ways end at a cache entry, from which the result is copied. A first request adds entry 0;
// the same request with forceNew puts new samples into entry 0 and the count stays 1. If the new
// recording fails, the older entry is left as it was.
KZRESULT CaptureCache::GetCapture (const AudioQualityTestData& request, AudioQualityTestData& result, bool forceNew)
{
    // A stopped run analyses nothing more, recorded or not.
    if (stopped.load())
        return KZ_E_FAIL;
    int index = FindCapture (request);
    if (forceNew || index < 0)
    {
        RCPtr<LIBuffer> block;
        double sampleRate = 0.0;
        const KZRESULT rc = RecordNew (request, block, sampleRate);
        if (rc < 0)
            return rc;
        if (index < 0)
        {
            AudioQualityTestData entry;
            CopyRequest (request, entry);
            entry.sampleRate = sampleRate;
            entry.samples = block;
            index = static_cast<int> (captures.GetCount());
            captures.Add (entry);
        }
        else
        {
            captures.GetAt (static_cast<std::uint32_t> (index)).samples = block;
        }
    }

    // Fetched by index after any Add, so that no reference is held while the array changes.
    const AudioQualityTestData& entry = captures.GetAt (static_cast<std::uint32_t> (index));
    result = entry;
    // The entry may differ from the request within the tolerance, so the caller's own values are
    // put back.
    CopyRequest (request, result);
    // A private copy: the caller filters in place.
    result.samples = entry.samples != nullptr ? entry.samples->CreateResizedCopy (entry.samples->GetSize(), 0) : nullptr;
    return result.samples != nullptr ? KZ_OK : -1;
}

//==============================================================================
LDataRecorder::LDataRecorder (const AudioQualityTestData& request)
    : renderChannel (request.renderChannel), captureChannel (request.captureChannel), renderMode (request.renderMode),
      renderLevelDb (request.renderLevelDb), frequency (request.frequency)
{
}

LDataRecorder::~LDataRecorder() = default;

void LDataRecorder::GetRequest (AudioQualityTestData& out) const
{
    out.renderChannel = renderChannel;
    out.captureChannel = captureChannel;
    out.renderMode = renderMode;
    out.renderLevelDb = renderLevelDb;
    out.frequency = frequency;
}

// Builds all that OnAudio indexes, which is why it has to succeed before the recorder is
// registered. After a failure the lists may be half filled, and Record does not register.
KZRESULT LDataRecorder::PrepareRecording (const RCPtr<LAudioManager>& audioManager)
{
    manager = audioManager;
    const RCPtr<LAudioDevice> device = manager != nullptr ? manager->GetDevice() : RCPtr<LAudioDevice>();
    if (device == nullptr)
        return KZ_E_FAIL;
    const double rate = device->GetCurrentSampleRate();

    captureChannels.RemoveAll();
    captureChannels.Add (static_cast<unsigned long> (captureChannel));
    // Tested on the signed value: -1 is already a huge number in the unsigned list. With two
    // inputs, 0 and 1 pass.
    if (captureChannel < 0 || captureChannel >= device->GetNumInputChannels())
        return KZ_E_FAIL;
    renderChannels.RemoveAll();
    renderChannels.Add (static_cast<unsigned long> (renderChannel));
    if (renderChannel < 0 || renderChannel >= device->GetNumOutputChannels())
        return KZ_E_FAIL;

    captureBlocks.RemoveAll();
    for (std::uint32_t i = 0; i < captureChannels.GetCount(); ++i)
    {
        // A failed allocation shows in the size, which must be 16384 samples of 4 bytes, 65536 in
        // all.
        RCPtr<LIBuffer> block (new CaptureBlock (kBlockBytes, 0, true));
        if (block->GetSize() != kBlockBytes)
            return -1;
        captureBlocks.Add (block);
    }
    renderBuffers.RemoveAll();
    renderBuffers.SetCount (renderChannels.GetCount());

    // The device's current rate is used, so that the tone has the right pitch at the rate the card
    // runs at. Mode 0 never asks the generator, as RenderStimulus writes zeros.
    if (renderMode == 0)
        generator = SineWaveGenerator (0.0, 0.0, rate);
    else if (renderMode == 1)
        generator = SineWaveGenerator (renderLevelDb, frequency, rate);
    // The interrupted flag is deliberately not among these: an Interrupt that came before this
    // point must still fail the recording.
    writePosition = 0;
    blockCounter = 0;
    dropOutsDuring = 0;
    stopped = false;
    error = false;
    return KZ_OK;
}

unsigned LDataRecorder::SetRecordTimeout (unsigned milliseconds) noexcept
{
    return gRecordTimeoutMs.exchange (milliseconds);
}

// Prepares, registers, sleeps until the event, unregisters and only then judges the outcome. The
// render buffers and the manager are let go on every path, while the captured block stays for
// TakeCapturedBuffers.
KZRESULT LDataRecorder::Record (CaptureCache& cache)
{
    KZRESULT rc = PrepareRecording (cache.GetManager());
    if (rc >= 0)
    {
        // The baseline is read before registering. With 7 counted here and 9 when the block is
        // full, the recording had 2 drop-outs; if no block is completed, the difference stays 0.
        dropOutsAtStart = manager->GetDropOutCount();
        dropOutsAtEnd = dropOutsAtStart;
        kindsAtStart = manager->GetDropOutKinds();
        const RCPtr<AudioManagerCallbackReceiver> self (this);
        rc = manager->AddClient (self);
        if (rc >= 0)
        {
            const unsigned waited = blockComplete.Wait (gRecordTimeoutMs.load());
            // A full block, a device stop, an error and an interrupt all set the same event, so
            // waking says nothing by itself. The interrupt is asked first, which keeps a stopped
            // run clear of the assertion meant for a card that delivered too little in time.
            if (interrupted.load())
                rc = KZ_E_FAIL; // the run was stopped: nothing to tell of the card
            else if (waited != kWaitSignalled)
            {
                KZ_ASSERT (false);
                rc = KZ_E_FAIL;
            }
            // Once RemoveClient returns no callback runs on this recorder.
            manager->RemoveClient (self);
            // Looked at after unregistering, when writePosition and errorText no longer change. A
            // device stop after the block was full does no harm, since the counter is then already
            // above 0.
            if (rc >= 0 && blockCounter.load() == 0)
            {
                // Woken by a stop or an error before the block was full: the
                // block would be partly zeros.
                gDebugTracer.LogLine (1, "Audio quality recording incomplete (%d of %d samples): %s", writePosition,
                                      kRecordingSamples, error ? errorText.GetCString() : "device stopped");
                rc = KZ_E_FAIL;
            }
            dropOutsDuring = dropOutsAtEnd.load() - dropOutsAtStart;
            // Read later than dropOutsAtEnd, so the kinds in the log can add up to more than the
            // count that decides.
            kindsAtEnd = manager->GetDropOutKinds();
        }
    }
    FinishRecording();
    manager = nullptr;
    return rc;
}

StringT LDataRecorder::DescribeDropOuts() const
{
    return StringT::Format ("%d late render, %d skipped capture, %d reprimed render, %d device xrun",
                            kindsAtEnd.lateRenders - kindsAtStart.lateRenders,
                            kindsAtEnd.skippedCaptures - kindsAtStart.skippedCaptures,
                            kindsAtEnd.reprimes - kindsAtStart.reprimes,
                            kindsAtEnd.deviceXRuns - kindsAtStart.deviceXRuns);
}

// Releases the manager's render buffers held since the last callback. It must not run while
// callbacks can still fill the slots, hence its place after RemoveClient.
void LDataRecorder::FinishRecording()
{
    for (std::uint32_t i = 0; i < renderBuffers.GetCount(); ++i)
        renderBuffers.GetAt (i) = nullptr;
}

void LDataRecorder::TakeCapturedBuffers (IArray<RCPtr<LIBuffer>>& out) const
{
    out.RemoveAll();
    for (std::uint32_t i = 0; i < captureBlocks.GetCount(); ++i)
    {
        const RCPtr<LIBuffer>& block = captureBlocks.GetAtConst (i);
        // A null block keeps its place, so an index still stands for the same capture channel.
        out.Add (block != nullptr ? block->CreateResizedCopy (block->GetSize(), 0) : RCPtr<LIBuffer>());
    }
}

void LDataRecorder::RenderStimulus (RCPtrArray<LIBuffer>& buffers, int start, int count)
{
    if (renderMode == 1)
    {
        generator.Generate (buffers, start, count);
        return;
    }
    KZ_ASSERT (renderMode == 0);
    for (std::uint32_t i = 0; i < buffers.GetCount(); ++i)
    {
        const RCPtr<LIBuffer>& buffer = buffers.GetAt (i);
        if (buffer == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        // Silence has to be written, as the buffer may hold anything. Offsets are in samples:
        // start 64 and count 64 clear bytes 256 to 511.
        if (count > 0)
            std::memset (static_cast<float*> (buffer->GetData()) + start, 0, static_cast<std::size_t> (count) * sizeof (float));
    }
}

// Called on the delivery thread before the waiting thread is woken, so an override delays both.
void LDataRecorder::OnBlockComplete (const RCPtrArray<LIBuffer>&, int, int)
{
}

void LDataRecorder::OnAudio (const RCPtrArray<LIBuffer>& capture, int captureOffset, RCPtrArray<LIBuffer>& render,
                             int renderOffset, int count)
{
    for (std::uint32_t k = 0; k < renderChannels.GetCount(); ++k)
    {
        const unsigned long c = renderChannels.GetAt (k);
        // A channel beyond the delivered ones leaves a null slot instead of a read past the list.
        renderBuffers.GetAt (k) = c < render.GetCount() ? render.GetAt (static_cast<std::uint32_t> (c)) : RCPtr<LIBuffer>();
    }
    RenderStimulus (renderBuffers, renderOffset, count);

    for (std::uint32_t k = 0; k < captureChannels.GetCount(); ++k)
        KZ_ASSERT (captureChannels.GetAt (k) < capture.GetCount());
    for (std::uint32_t k = 0; k < renderChannels.GetCount(); ++k)
        KZ_ASSERT (renderChannels.GetAt (k) < render.GetCount());

    // Comes after the rendering on purpose: the stimulus plays on until the recorder is
    // unregistered, while the finished block is left untouched.
    if (blockCounter.load() != 0)
    {
        gDebugTracer.LogLine (-1, "Skipping audio callback, capture data is ready...");
        return;
    }

    int start = captureOffset;
    int remaining = count;
    while (remaining > 0)
    {
        // Never more than the block still takes. With callbacks of 256 samples, n is 256 each time
        // and the 64th callback fills the block.
        const int n = std::min (kRecordingSamples - writePosition, remaining);
        for (std::uint32_t k = 0; k < captureChannels.GetCount(); ++k)
        {
            const unsigned long c = captureChannels.GetAt (k);
            if (c >= capture.GetCount() || capture.GetAtConst (static_cast<std::uint32_t> (c)) == nullptr)
                continue;
            const float* from = static_cast<const float*> (capture.GetAtConst (static_cast<std::uint32_t> (c))->GetData()) + start;
            std::memcpy (static_cast<float*> (captureBlocks.GetAt (k)->GetData()) + writePosition, from,
                         static_cast<std::size_t> (n) * sizeof (float));
        }
        writePosition += n;
        if (writePosition == kRecordingSamples)
        {
            OnBlockComplete (captureBlocks, 0, kRecordingSamples);
            // The block's last callback has counted its own late render and
            // any capture blocks skipped before it.
            if (blockCounter.load() == 0 && manager != nullptr)
                dropOutsAtEnd = manager->GetDropOutCount();
            // Comes after the drop-out count is stored, because Record takes a counter above 0 as
            // a finished recording and then reads that count. Only the first block sets the event.
            if (++blockCounter == 1)
                blockComplete.Set();
            writePosition = 0;
        }
        start += n;
        remaining -= n;
    }
}

void LDataRecorder::Interrupt()
{
    // The flag goes first: Record tests it right after waking and would otherwise miss the reason.
    interrupted.store (true);
    blockComplete.Set();
}

void LDataRecorder::OnAudioStopped()
{
    // Decides nothing itself; Record fails the recording only if it finds no full block.
    stopped = true;
    blockComplete.Set();
}

void LDataRecorder::OnAudioError (const StringT& message)
{
    // Stored before the flag, since Record reads the text only when the flag is set.
    errorText = message;
    error = true;
    blockComplete.Set();
}

} // namespace AQT2
} // namespace KZ
