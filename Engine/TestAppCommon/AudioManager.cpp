/*
 * Streams one device with its channels and lets the registered clients share it. Open() sets up
 * masks, render buffers and counters and then starts the device; from there the device drives the
 * work through its callbacks. RenderSamples() hands captured samples to the clients in turn, which
 * fill one set of render buffers, and writes the result back to the device. mMutex guards the
 * client list during these calls, while the drop-out counters are atomic and need no lock. The
 * free functions at the top do channel and release work that LAudioDeviceClient uses too.
 */
#include "TestAppCommon/AudioManager.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"

#include <algorithm>
#include <cstring>

namespace KZ
{

namespace
{

// Declared apart from its definition because GCC does not accept the attribute there; with it the
// compiler checks the arguments against the format.
void ManagerLog (const char* format, ...) __attribute__ ((format (printf, 1, 2)));

void ManagerLog (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const StringT text = StringT::FormatV (format, args);
    va_end (args);
    gDebugTracer.LogLine (-1, "%s", text.GetCString());
}

} // namespace

// Channels 0, 1 and 5 give 1 + 2 + 32 = 0x23. Numbers outside 0 to 63 are left out, since shifting
// a 64-bit value by them is undefined.
std::uint64_t BuildChannelMask (const IArray<int>& channels)
{
    std::uint64_t mask = 0;
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
    {
        const int c = channels.GetAtConst (i);
        if (c >= 0 && c < 64)
            mask |= std::uint64_t { 1 } << c;
    }
    return mask;
}

// Old entries go first, so a reopened device does not add to the previous list. A count of 3 gives
// 0, 1, 2; zero or less leaves the list empty.
void FillChannelNumbers (Array<int>& channels, int count)
{
    channels.RemoveAll();
    for (int c = 0; c < count; ++c)
        channels.Add (c);
}

void ReleaseDeviceOfReceiver (LAudioDeviceCallbackReceiver& receiver, RCPtr<LAudioDevice>& device,
                              bool& receiverOfDevice)
{
    if (device == nullptr)
        return;
    // Keeps the device alive through the calls below, whatever happens to the caller's pointer
    // meanwhile.
    RCPtr<LAudioDevice> held = device;
    if (receiverOfDevice)
    {
        // Cleared before the calls that follow, so a nested release cannot give the contained
        // count back twice.
        receiverOfDevice = false;
        receiver.AdjustContainedRefCount (-1);
        held->SetCallbackReceiver (nullptr);
    }
    device = nullptr;
}

RCPtr<LAudioManager> LAudioManager::Create()
{
    return RCPtr<LAudioManager> (new LAudioManager());
}

LAudioManager::LAudioManager() = default;

LAudioManager::~LAudioManager()
{
    Close();
}

KZRESULT LAudioManager::RemoveContainedReferences()
{
    // Only the device's reference to this manager is left: close it.
    Close();
    return LAudioDeviceCallbackReceiver::RemoveContainedReferences();
}

void LAudioManager::ReleaseDevice()
{
    ReleaseDeviceOfReceiver (*this, mAudioDevice, mReceiverOfDevice);
}

KZRESULT LAudioManager::Open (const OpenParameters& parameters)
{
    ManagerLog ("%s", "");
    // A device still held from an earlier Open() is stopped and released first, so opening again
    // needs no Close() by the caller.
    Close();
    if (mAudioDevice != nullptr)
    {
        KZ_ASSERT (false);
        ReleaseDevice();
    }

    mParameters = parameters;
    ManagerLog ("Creating audio device: %s", mParameters.deviceID.name.GetCString());
    mAudioDevice = LAudioDevice::Create (mParameters.deviceID);
    if (mAudioDevice == nullptr)
    {
        ManagerLog ("Failed to create audio device: %s", mParameters.deviceID.name.GetCString());
        return KZ_E_FAIL;
    }

    ManagerLog ("Opening device for sample rate: %f", mParameters.sampleRate);
    const KZRESULT opened = mAudioDevice->Open (mParameters.sampleRate);
    if (opened < 0)
    {
        ManagerLog ("Failed to open device for sample rate: %f", mParameters.sampleRate);
        return opened;
    }

    const int inputs = mAudioDevice->GetNumInputChannels();
    ManagerLog ("Number of capture channels: %d", inputs);
    FillChannelNumbers (mCaptureChannels, inputs);
    const int outputs = mAudioDevice->GetNumOutputChannels();
    ManagerLog ("Number of render channels: %d", outputs);
    FillChannelNumbers (mRenderChannels, outputs);

    // mParameters keeps the requested size and mBufferSize the one in use, so Reopen() asks for
    // the original size again.
    mBufferSize = mParameters.bufferSize;
    if (! mAudioDevice->IsBufferSizeSupported (mBufferSize))
        mBufferSize = mAudioDevice->GetDefaultBufferSize();

    mCaptureMask = BuildChannelMask (mCaptureChannels);
    mRenderMask = BuildChannelMask (mRenderChannels);
    ManagerLog ("Actual buffer size:   %d", mBufferSize);
    ManagerLog ("Capture channel mask: 0x%08X", static_cast<unsigned> (mCaptureMask & 0xFFFFFFFFu));
    ManagerLog ("Render  channel mask: 0x%08X", static_cast<unsigned> (mRenderMask & 0xFFFFFFFFu));

    mAudioDevice->SetCallbackReceiver (this);
    // The contained count goes up once per registration; ReleaseDeviceOfReceiver() takes back
    // exactly one.
    if (! mReceiverOfDevice)
    {
        mReceiverOfDevice = true;
        AdjustContainedRefCount (+1);
    }

    {
        // RenderSamples() uses these buffers under the same mutex. There is one per render
        // channel, each mBufferSize samples long, which is why it works in chunks of at most that
        // size.
        MutexLock lock (mMutex);
        mRenderBuffers.RemoveAll();
        for (std::uint32_t c = 0; c < mRenderChannels.GetCount(); ++c)
        {
            RCPtr<LIBuffer> buffer = CreateAudioChannelBuffer (mBufferSize);
            if (buffer == nullptr)
            {
                ManagerLog ("Failed to allocate render buffer #%d with %d samples", static_cast<int> (c), mBufferSize);
                return KZ_E_NOROOM;
            }
            mRenderBuffers.Add (buffer);
        }
    }

    // Reset before the start, so the counts cover this stream only. mRenderLateLogged must go back
    // together with mRenderLateCount: left at 20, it would keep the first 20 late blocks of the
    // new stream out of the log.
    mRenderLateCount.Set (0);
    mCaptureOverruns.Set (0);
    mRenderReprimes.Set (0);
    mDeviceXRuns.Set (0);
    mRenderLateLogged = 0;
    ManagerLog ("Starting audio streaming...");
    const KZRESULT result = mAudioDevice->Start (mCaptureMask, mRenderMask, mBufferSize, 2);
    ManagerLog ("Audio streaming start result: 0x%08X", static_cast<unsigned> (result));
    return result;
}

KZRESULT LAudioManager::Reopen()
{
    ManagerLog ("%s", "");
    // Open() assigns its argument to mParameters, so it is given a copy and not the member itself.
    const OpenParameters parameters = mParameters;
    return Open (parameters);
}

KZRESULT LAudioManager::Close()
{
    ManagerLog ("%s", "");
    if (mAudioDevice != nullptr)
    {
        RCPtr<LAudioDevice> device = mAudioDevice;
        ManagerLog ("Stopping audio streaming...");
        // mMutex is not held here, because the stop and render callbacks lock it and could
        // otherwise block against a device that waits for them.
        device->Stop();
        ManagerLog ("Audio streaming stopped");
        device->Close();
        ManagerLog ("Audio device closed");
        {
            // Writes the late counts that came in after the last RenderSamples(), which is the
            // other place that logs them.
            MutexLock lock (mMutex);
            LogRenderLateCount();
        }
        ReleaseDevice();
    }
    return KZ_OK;
}

LAudioManager::DropOutKinds LAudioManager::GetDropOutKinds() const noexcept
{
    // The counters are read one after another, so while streaming the four values need not belong
    // to the same instant.
    DropOutKinds kinds;
    kinds.lateRenders = mRenderLateCount.Get();
    kinds.skippedCaptures = mCaptureOverruns.Get();
    kinds.reprimes = mRenderReprimes.Get();
    kinds.deviceXRuns = mDeviceXRuns.Get();
    return kinds;
}

int LAudioManager::GetDropOutCount() const noexcept
{
    const DropOutKinds kinds = GetDropOutKinds();
    return kinds.lateRenders + kinds.skippedCaptures + kinds.reprimes + kinds.deviceXRuns;
}

KZRESULT LAudioManager::GetOpenParameters (OpenParameters& out) const
{
    out = mParameters;
    return KZ_OK;
}

KZRESULT LAudioManager::AddClient (const RCPtr<AudioManagerCallbackReceiver>& receiver)
{
    MutexLock lock (mMutex);
    // Clients are told apart by address. A second registration changes nothing, so a client gets
    // each chunk once.
    for (std::uint32_t i = 0; i < mClients.GetCount(); ++i)
        if (mClients.GetAt (i).receiver.Get() == receiver.Get())
            return KZ_S_FALSE;
    AudioClientData data;
    data.receiver = receiver;
    mClients.Add (data);
    return KZ_OK;
}

// Returns KZ_S_FALSE for a receiver that is not registered. RenderSamples() allows for a client
// that calls this from its own OnAudio().
KZRESULT LAudioManager::RemoveClient (const RCPtr<AudioManagerCallbackReceiver>& receiver)
{
    MutexLock lock (mMutex);
    for (std::uint32_t i = 0; i < mClients.GetCount(); ++i)
    {
        if (mClients.GetAt (i).receiver.Get() == receiver.Get())
        {
            mClients.RemoveRange (i, 1);
            return KZ_OK;
        }
    }
    return KZ_S_FALSE;
}

void LAudioManager::ZeroRenderBuffers()
{
    for (std::uint32_t c = 0; c < mRenderBuffers.GetCount(); ++c)
        mRenderBuffers.GetAt (c)->Fill (0, 0, -1);
}

void LAudioManager::LogRenderLateCount()
{
    const int count = mRenderLateCount.Get();
    // Steps by one up to 16, then to the next multiple of 16. With 14 logged and a count of 40 it
    // writes 15, 16 and 32; the next call starts at 41, and at a count of 50 writes 48. Callers
    // hold mMutex, as mRenderLateLogged is not atomic.
    for (int n = mRenderLateLogged + 1; n <= count; n = n < 16 ? n + 1 : (n / 16 + 1) * 16)
        if (n <= 16 || n % 16 == 0)
            ManagerLog ("Render data late counter: %d", n);
    mRenderLateLogged = std::max (mRenderLateLogged, count);
}

void LAudioManager::RenderSamples (int startOffset, int sampleCount, const RCPtrArray<LIBuffer>& captureBlock)
{
    MutexLock lock (mMutex);
    LogRenderLateCount();
    // With a buffer size of zero each chunk would be empty and the loop below would never end.
    if (mBufferSize <= 0 || mAudioDevice == nullptr)
        return;

    int offset = startOffset;
    int count = sampleCount;
    while (count > 0)
    {
        // A block of 600 samples with a buffer size of 256 goes out as 256, 256 and 88. The
        // capture offset moves on with each chunk, while the render offset stays 0 because the
        // buffers are reused.
        const int chunk = std::min (count, mBufferSize);
        ZeroRenderBuffers();
        for (std::uint32_t i = 0; i < mClients.GetCount();)
        {
            AudioManagerCallbackReceiver* client = mClients.GetAt (i).receiver.Get();
            if (client != nullptr)
                client->OnAudio (captureBlock, offset, mRenderBuffers, 0, chunk);
            // A client that removed itself leaves its successor at i.
            if (i < mClients.GetCount() && mClients.GetAt (i).receiver.Get() == client)
                ++i;
        }
        // The device's re-prime count is compared across the write, so a write that raises it
        // counts as one drop-out, by whatever amount it rose.
        const int reprimes = mAudioDevice->GetRenderReprimeCount();
        const int rendered = mAudioDevice->WriteRenderData (0, chunk, mRenderBuffers);
        if (mAudioDevice->GetRenderReprimeCount() != reprimes)
            mRenderReprimes.Increment();
        if (rendered != chunk)
            ManagerLog ("RenderSamples: requested=%d, rendered=%d", chunk, rendered);
        offset += chunk;
        count -= chunk;
    }
}

void LAudioManager::OnDeviceStarted (void*)
{
    if (mAudioDevice != nullptr)
    {
        // Two buffers of silence are queued before the clients hear of the start, so at a size of
        // 256 the device has 512 samples to play before the first rendered chunk.
        ZeroRenderBuffers();
        mAudioDevice->WriteRenderData (0, mBufferSize, mRenderBuffers);
        mAudioDevice->WriteRenderData (0, mBufferSize, mRenderBuffers);
    }
    MutexLock lock (mMutex);
    for (std::uint32_t i = 0; i < mClients.GetCount(); ++i)
        mClients.GetAt (i).receiver->OnAudioStarted();
}

void LAudioManager::OnDeviceStopped()
{
    MutexLock lock (mMutex);
    for (std::uint32_t i = 0; i < mClients.GetCount(); ++i)
        mClients.GetAt (i).receiver->OnAudioStopped();
}

void LAudioManager::OnRenderDataLate (int)
{
    // Counts late events, not missing samples. The log line is left to LogRenderLateCount(), which
    // keeps formatting and output off the audio thread.
    mRenderLateCount.Increment();
}

void LAudioManager::OnDeviceError (const StringT& message)
{
    // The message is only passed on, in registration order; the device stays as it is until
    // Close() or Open() is called.
    MutexLock lock (mMutex);
    for (std::uint32_t i = 0; i < mClients.GetCount(); ++i)
        mClients.GetAt (i).receiver->OnAudioError (message);
}

void LAudioManager::OnDeviceXRun()
{
    mDeviceXRuns.Increment();
}

void LAudioManager::OnCaptureOverrun (int skippedBlocks)
{
    // One overrun counts once however many blocks it skipped; the number of blocks appears only in
    // the log.
    mCaptureOverruns.Increment();
    ManagerLog ("Capture overrun: %d blocks skipped", skippedBlocks);
}

} // namespace KZ
