/*
 * Streams one audio device and routes capture channels or a generated sine to its render channels.
 * The engine owns at most one running test and forwards calls to it; the test opens the device,
 * prepares its buffers and registers itself as callback receiver. The device then drives
 * everything: each captured block reaches RenderSamples, which picks one buffer per output and
 * hands the list back with WriteRenderData. Routing masks and generator settings cross from the
 * control thread through snapshots, so rendering takes no lock to read them. Stop has to silence
 * the device before the buffers go away.
 */
#include "TestAppCommon/AudioRoutingTestImpl.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"

namespace KZ
{

namespace
{

const double kSampleRates[] = { 48000.0 };
const double kFrequencies[] = { 1000.0, 20.0, 50.0, 100.0, 200.0, 500.0, 2000.0, 5000.0, 10000.0, 20000.0 };
const double kLevels[] = { 0.0, -3.0, -6.0, -12.0, -18.0, -24.0, -36.0, -48.0, -200.0 };
// Position in this list is the row of the routing matrix; position in kOutputs is the bit within
// that row's mask. Row 0 is therefore the generator and row 1 capture channel 0.
const std::int32_t kInputs[] = { -1, 0, 1, 2, 3 };
const std::int32_t kOutputs[] = { 0, 1, 2, 3, 4, 5 };

// N is deduced from the array, so the count can't drift from the items. The list keeps a pointer
// only, so the array must outlive it; the arrays above have static storage.
template <class T, int N>
ConstList<T> ListOf (const T (&items)[N])
{
    return ConstList<T> { items, N };
}

// 2^count - 1 in 32 bits: 32 or more channels give 0xFFFFFFFF.
std::uint64_t LowChannelMask (int count)
{
    if (count <= 0)
        return 0;
    // Two channels give (1 << 2) - 1 = 3. The limit also keeps the shift below 64, where it would
    // be undefined.
    return count >= 32 ? 0xFFFFFFFFu : (std::uint64_t { 1 } << count) - 1;
}

// Four bytes per sample, so 256 samples ask for 1024 bytes. A buffer that reports any other size
// is dropped and null returned, which Start turns into KZ_E_FAIL.
RCPtr<LIBuffer> CreateFloatBuffer (int samples)
{
    const std::uint32_t bytes = 4u * static_cast<std::uint32_t> (samples);
    RCPtr<LIBuffer> buffer (new LBufferT<1, 0, 16, float*> (bytes, 0, true));
    return buffer->GetSize() == bytes ? buffer : nullptr;
}

} // namespace

int AudioRoutingTestConfiguration::LoadDefaults()
{
    *this = GetDefault();
    return 1;
}

const AudioRoutingTestConfiguration& AudioRoutingTestConfiguration::GetDefault()
{
    // Built once, on the first call; C++ makes that initialisation thread-safe.
    static const AudioRoutingTestConfiguration defaults = [] {
        AudioRoutingTestConfiguration c;
        c.deviceName = "QB17, ; Direct hardware device without any conversions";
        c.deviceType = LAudioDevice::kAudioTypeALSA;
        c.sampleRates = ListOf (kSampleRates);
        c.sineWaveFrequencies = ListOf (kFrequencies);
        c.sineWaveLevels = ListOf (kLevels);
        c.inputs = ListOf (kInputs);
        c.outputs = ListOf (kOutputs);
        return c;
    }();
    return defaults;
}

//==============================================================================
LAudioRoutingTest::LAudioRoutingTest (const AudioRoutingTestConfiguration& configuration, int requestedBufferSize,
                                      double sampleRate)
    : mDeviceName (configuration.deviceName),
      mDeviceType (configuration.deviceType),
      mSampleRates (configuration.sampleRates),
      mSineWaveFrequencies (configuration.sineWaveFrequencies),
      mSineWaveLevels (configuration.sineWaveLevels),
      mInputs (configuration.inputs),
      mOutputs (configuration.outputs),
      mSampleRate (sampleRate),
      mRequestedBufferSize (requestedBufferSize),
      mSineWaveGenerator (sampleRate),
      mMaskSnapshot (static_cast<std::size_t> (std::max (configuration.inputs.count, 0))),
      mBlockMasks (static_cast<std::size_t> (std::max (configuration.inputs.count, 0)))
{
    // All masks start at 0, so every output is silent until SetRoutingMatrix is called. A negative
    // input count is treated as none, here and in the snapshot sizes.
    mRoutingMasks.SetCount (static_cast<std::uint32_t> (std::max (mInputs.count, 0)));
    for (std::uint32_t i = 0; i < mRoutingMasks.GetCount(); ++i)
        mRoutingMasks.GetAt (i) = 0;
}

LAudioRoutingTest::~LAudioRoutingTest()
{
    Stop();
}

KZRESULT LAudioRoutingTest::Start()
{
    // Makes Start usable as a restart. Stop leaves mAudioDevice null, so the branch below only
    // guards that rule.
    Stop();
    if (mAudioDevice != nullptr)
    {
        KZ_ASSERT (false);
        mAudioDevice = nullptr;
    }

    gDebugTracer.LogLine (-1, "Creating AudioDevice: \"%s\"", mDeviceName.GetCString());
    LAudioDevice::AudioDeviceID id;
    id.name = mDeviceName;
    id.type = mDeviceType;
    mAudioDevice = LAudioDevice::Create (id);
    if (mAudioDevice == nullptr)
        return KZ_E_FAIL;

    gDebugTracer.LogLine (-1, "Opening AudioDevice with sample rate %f", mSampleRate);
    // From here on a failure leaves the device in mAudioDevice; the next Stop, Start or the
    // destructor closes it.
    const KZRESULT opened = mAudioDevice->Open (mSampleRate);
    if (opened < 0)
        return opened;

    // Must be settled before the buffers are created, since both are sized from it.
    mBufferSize = mAudioDevice->IsBufferSizeSupported (mRequestedBufferSize) ? mRequestedBufferSize
                                                                               : mAudioDevice->GetDefaultBufferSize();
    mNumCaptureChannels = mAudioDevice->GetNumInputChannels();
    mNumRenderChannels = mAudioDevice->GetNumOutputChannels();
    mCaptureChannelMask = LowChannelMask (mNumCaptureChannels);
    mRenderChannelMask = LowChannelMask (mNumRenderChannels);

    gDebugTracer.LogLine (-1, "%s", "Creating silence buffers");
    mSilenceBuffer = CreateFloatBuffer (mBufferSize);
    gDebugTracer.LogLine (-1, "%s", "Starting sine wave buffers");
    mSineWaveBuffer = CreateFloatBuffer (mBufferSize);
    if (mSilenceBuffer == nullptr || mSineWaveBuffer == nullptr)
        return KZ_E_FAIL;
    // The generator writes to a list of buffers, so the single sine buffer is wrapped in one.
    mSineWaveBuffers.RemoveAll();
    mSineWaveBuffers.Add (mSineWaveBuffer);
    // One entry per render channel, all sharing the same silence buffer. RenderSamples swaps
    // pointers in this list and never changes its length.
    mOut.RemoveAll();
    for (int c = 0; c < mNumRenderChannels; ++c)
        mOut.Add (mSilenceBuffer);

    gDebugTracer.LogLine (-1, "%s", "Setting callback");
    // Registered only now because the callbacks use mOut, the buffers and the channel counts set
    // above.
    mAudioDevice->SetCallbackReceiver (this);
    gDebugTracer.LogLine (-1, "Starting streaming: mCaptureChannelMask=0x%08X, mRenderChannelMask=0x%08X, bufferSize=%d",
                          static_cast<unsigned> (mCaptureChannelMask), static_cast<unsigned> (mRenderChannelMask), mBufferSize);
    return mAudioDevice->Start (mCaptureChannelMask, mRenderChannelMask, mBufferSize, 2);
}

KZRESULT LAudioRoutingTest::Stop()
{
    // Streaming ends before the buffers below are released, as RenderSamples works with them.
    // Without a device this just clears the lists again, so repeated calls do no harm.
    if (mAudioDevice != nullptr)
    {
        gDebugTracer.LogLine (-1, "%s", "Stopping streaming");
        mAudioDevice->Stop();
        gDebugTracer.LogLine (-1, "%s", "Closing AudioDevice");
        mAudioDevice->Close();
        gDebugTracer.LogLine (-1, "%s", "Destroying AudioDevice");
        // The device holds this test as its receiver: let go of it first.
        mAudioDevice->SetCallbackReceiver (nullptr);
        mAudioDevice = nullptr;
    }
    gDebugTracer.LogLine (-1, "%s", "Destroying buffers");
    mOut.RemoveAll();
    mSineWaveBuffers.RemoveAll();
    mSilenceBuffer = nullptr;
    mSineWaveBuffer = nullptr;
    return KZ_OK;
}

// Takes one mask per input row and changes nothing if the count differs. Bit j of a mask routes
// that row to mOutputs[j]: mask 5 selects outputs 0 and 2 and, with six outputs, is logged as "1 0
// 1 0 0 0". mRoutingMasks is the copy GetRoutingMatrix returns; rendering reads the snapshot
// instead.
KZRESULT LAudioRoutingTest::SetRoutingMatrix (const IArray<unsigned long long>& masks)
{
    if (static_cast<int> (masks.GetCount()) != mInputs.count)
        return KZ_E_INVALIDARG;
    gDebugTracer.LogLine (-1, "%s", "New input routing matrix:");
    std::vector<std::uint64_t> values (masks.GetCount());
    for (std::uint32_t i = 0; i < masks.GetCount(); ++i)
    {
        const unsigned long long mask = masks.GetAtConst (i);
        mRoutingMasks.GetAt (i) = mask;
        values[i] = mask;
        std::string text;
        for (int j = 0; j < mOutputs.count; ++j)
            text += ((mask >> j) & 1u) != 0 ? "1 " : "0 ";
        gDebugTracer.LogLine (-1, "%02d: %s", static_cast<int> (i), text.c_str());
    }
    // Published in one call after the loop; storing row by row would let a block run with some old
    // and some new rows.
    mMaskSnapshot.Store (values.data(), 0, values.size());
    return KZ_OK;
}

void LAudioRoutingTest::OnDeviceStarted (void*)
{
    // Both are reset together: a leftover mRenderLateLogged would suppress log lines until the new
    // count passed the old one.
    mRenderLateCounter.Set (0);
    mRenderLateLogged = 0;
    if (mAudioDevice == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    if (mRenderChannelMask == 0)
        return;
    // Gives the device a first block before any capture has arrived. After Start the list still
    // holds silence for every channel.
    const int taken = mAudioDevice->WriteRenderData (0, mBufferSize, mOut);
    KZ_ASSERT (taken == mBufferSize);
}

void LAudioRoutingTest::OnRenderDataLate (int)
{
    mRenderLateCounter.Increment();
}

void LAudioRoutingTest::LogRenderLateCounter()
{
    const int count = mRenderLateCounter.Get();
    // Catches up on every number since the last call: with 2 logged and a count of 5 it prints 3,
    // 4 and 5.
    for (int n = mRenderLateLogged + 1; n <= count; ++n)
        gDebugTracer.LogLine (-1, "RenderLateCounter: %d", n);
    mRenderLateLogged = std::max (mRenderLateLogged, count);
}

// Chooses a buffer for each output, fills the sine buffer if one was chosen, then writes the
// block. Late counts are logged first, so they appear even when there is nothing to render.
void LAudioRoutingTest::RenderSamples (int, int count, const RCPtrArray<LIBuffer>& capture)
{
    LogRenderLateCounter();
    if (mAudioDevice == nullptr || mNumRenderChannels == 0 || count <= 0)
        return;

    // One consistent set of masks and generator settings for this block.
    if (! mBlockMasks.empty())
        mMaskSnapshot.Load (mBlockMasks.data());
    mGeneratorSettings.ApplyTo (mSineWaveGenerator);

    // Starts from silence each time; otherwise an output whose route was removed would keep
    // pointing at an earlier block's buffer.
    for (std::uint32_t c = 0; c < mOut.GetCount(); ++c)
        mOut.GetAt (c) = mSilenceBuffer;
    bool generatorUsed = false;
    // A mask has 64 bits, and a larger shift would be undefined.
    for (int i = 0; i < mOutputs.count && i < 64; ++i)
    {
        const std::uint32_t ch = static_cast<std::uint32_t> (mOutputs[i]);
        for (int j = 0; j < mInputs.count; ++j)
        {
            // Inputs are not mixed: the last set row wins. With rows 0 and 2 both routed to an
            // output, it plays capture channel 1, not the sine.
            if (((mBlockMasks[static_cast<size_t> (j)] >> i) & 1u) == 0)
                continue;
            const std::int32_t in = mInputs[j];
            if (in == -1)
            {
                // ch is unsigned, so a negative output number becomes huge and fails this same
                // test.
                if (ch >= static_cast<std::uint32_t> (mNumRenderChannels))
                {
                    KZ_ASSERT (false);
                    continue;
                }
                mOut.GetAt (ch) = mSineWaveBuffer;
                generatorUsed = true;
                continue;
            }
            // Checked against the device's channel count and the block actually delivered. A bad
            // route is skipped and the output keeps what it had.
            if (static_cast<std::uint32_t> (in) >= static_cast<std::uint32_t> (mNumCaptureChannels)
                || static_cast<std::uint32_t> (in) >= capture.GetCount())
            {
                KZ_ASSERT (false);
                continue;
            }
            if (ch >= static_cast<std::uint32_t> (mNumRenderChannels))
            {
                KZ_ASSERT (false);
                continue;
            }
            // Shares the captured buffer rather than copying it, so the samples go out unchanged.
            mOut.GetAt (ch) = capture.GetAtConst (static_cast<std::uint32_t> (in));
        }
    }
    // Running after the routing loop is fine because mOut holds pointers, but it has to precede
    // the write. One call serves all sine outputs, and the length is capped at what the buffer
    // holds.
    if (generatorUsed)
        mSineWaveGenerator.Generate (mSineWaveBuffers, 0, std::min (count, mBufferSize));

    const int taken = mAudioDevice->WriteRenderData (0, count, mOut);
    KZ_ASSERT (taken == count);
}

//==============================================================================
RCPtr<LAudioRoutingTestEngine> LAudioRoutingTestEngine::Create()
{
    return RCPtr<LAudioRoutingTestEngine> (new LAudioRoutingTestEngine());
}

LAudioRoutingTestEngine::~LAudioRoutingTestEngine()
{
    Stop();
}

KZRESULT LAudioRoutingTestEngine::Start (const AudioRoutingTestConfiguration& configuration, double sampleRate)
{
    // A running test is replaced, not reconfigured. Masks and generator settings live in the test,
    // so they are lost here and must be set again after Start.
    Stop();
    gDebugTracer.LogLine (-1, "%s", "Creating AudioRoutingTest");
    mAudioRoutingTest = new LAudioRoutingTest (configuration, 256, sampleRate);
    gDebugTracer.LogLine (-1, "%s", "Starting AudioRoutingTest");
    const KZRESULT result = mAudioRoutingTest->Start();
    gDebugTracer.LogLine (-1, "Start result: 0x%08X", static_cast<unsigned> (result));
    // The test is kept even when starting failed, so the setters still reach it until Stop.
    return result;
}

KZRESULT LAudioRoutingTestEngine::Stop()
{
    // KZ_S_FALSE tells the caller that nothing was running.
    if (mAudioRoutingTest == nullptr)
        return KZ_S_FALSE;
    gDebugTracer.LogLine (-1, "%s", "Stopping AudioRoutingTest");
    // Stopped explicitly because a pointer handed out by GetTest can keep the object alive after
    // the release below.
    const KZRESULT result = mAudioRoutingTest->Stop();
    gDebugTracer.LogLine (-1, "%s", "Destroying AudioRoutingTest");
    mAudioRoutingTest = nullptr;
    return result;
}

KZRESULT LAudioRoutingTestEngine::SetRoutingMatrix (const IArray<unsigned long long>& masks)
{
    return mAudioRoutingTest != nullptr ? mAudioRoutingTest->SetRoutingMatrix (masks) : KZ_E_FAIL;
}

// Without a test, out is left untouched; the other getters do the same.
KZRESULT LAudioRoutingTestEngine::GetRoutingMatrix (Array<unsigned long long>& out)
{
    if (mAudioRoutingTest == nullptr)
        return KZ_E_FAIL;
    mAudioRoutingTest->GetRoutingMatrix (out);
    return KZ_OK;
}

KZRESULT LAudioRoutingTestEngine::SetSineWaveFrequency (double hz)
{
    if (mAudioRoutingTest == nullptr)
        return KZ_E_FAIL;
    mAudioRoutingTest->SetSineWaveFrequency (hz);
    return KZ_OK;
}

KZRESULT LAudioRoutingTestEngine::GetSineWaveFrequency (double& out)
{
    if (mAudioRoutingTest == nullptr)
        return KZ_E_FAIL;
    out = mAudioRoutingTest->GetSineWaveFrequency();
    return KZ_OK;
}

KZRESULT LAudioRoutingTestEngine::SetSineWaveLevel (double db)
{
    if (mAudioRoutingTest == nullptr)
        return KZ_E_FAIL;
    mAudioRoutingTest->SetSineWaveLevel (db);
    return KZ_OK;
}

KZRESULT LAudioRoutingTestEngine::GetSineWaveLevel (double& out)
{
    if (mAudioRoutingTest == nullptr)
        return KZ_E_FAIL;
    // Reads 0.0 until a level is set, although the generator has been given none by then.
    out = mAudioRoutingTest->GetSineWaveLevel();
    return KZ_OK;
}

} // namespace KZ
