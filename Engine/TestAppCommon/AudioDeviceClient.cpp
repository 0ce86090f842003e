/*
 * Runs one audio device through closed, open and streaming and passes its callbacks on to one
 * receiver, with the client as first argument. Open() creates and opens the device, selects its
 * channels and registers the client with it; Start() needs that done, and Stop() leads back to
 * open. Close() stops a running stream before it lets the device go. The contained reference count
 * goes up when the client registers with the device and down in ReleaseDevice(), so the two must
 * stay paired.
 */
#include "TestAppCommon/AudioDeviceClient.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "TestAppCommon/AudioManager.h"

#include <cstdarg>

namespace KZ
{

RCPtr<LAudioDeviceClient> LAudioDeviceClient::Create (const LAudioDevice::AudioDeviceID& id)
{
    return RCPtr<LAudioDeviceClient> (new LAudioDeviceClient (id));
}

LAudioDeviceClient::LAudioDeviceClient (const LAudioDevice::AudioDeviceID& id) : mDeviceID (id) {}

LAudioDeviceClient::~LAudioDeviceClient()
{
    // Close() would throw for a state out of range, and an exception must not leave a destructor.
    // Such a state, like closed, goes straight to ReleaseDevice(), which does nothing when no
    // device is held.
    if (mState == kOpen || mState == kStreaming)
        Close();
    else
        ReleaseDevice();
}

KZRESULT LAudioDeviceClient::RemoveContainedReferences()
{
    // Only the device's reference to this client is left: close it.
    Close();
    return LAudioDeviceCallbackReceiver::RemoveContainedReferences();
}

void LAudioDeviceClient::Log (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    // The text is formatted first and then passed as an argument, so a percent sign in it is not
    // read as a format again.
    const StringT text = StringT::FormatV (format, args);
    va_end (args);
    gDebugTracer.LogLine (-1, "%s: %s", mDeviceID.name.GetCString(), text.GetCString());
}

// Throws for a state outside 0 to 2, for example 3, before the calling method acts on it.
void LAudioDeviceClient::CheckState (int) const
{
    if (mState < kClosed || mState > kStreaming)
        KZ_THROW_RUNTIME_ERROR ("");
}

void LAudioDeviceClient::ReleaseDevice()
{
    ReleaseDeviceOfReceiver (*this, mAudioDevice, mReceiverOfDevice);
}

KZRESULT LAudioDeviceClient::SetCallbackReceiver (const RCPtr<LAudioDeviceClientCallbackReceiver>& receiver)
{
    CheckState (__LINE__);
    // The callbacks read mReceiver without a lock, so it is replaced only while no stream runs.
    // Null is accepted; callbacks are then dropped.
    if (mState == kStreaming)
    {
        Log ("Unexpected SetCallbackReceiver() call: state=%d", mState);
        return KZ_E_UNEXPECTED;
    }
    mReceiver = receiver;
    return KZ_OK;
}

KZRESULT LAudioDeviceClient::Open (int bufferSize, double sampleRate)
{
    CheckState (__LINE__);
    if (mState != kClosed)
        Close();

    mBufferSize = bufferSize;
    mSampleRate = sampleRate;
    if (mAudioDevice != nullptr)
    {
        KZ_ASSERT (false);
        ReleaseDevice();
    }

    Log ("Creating audio device: %s", mDeviceID.name.GetCString());
    mAudioDevice = LAudioDevice::Create (mDeviceID);
    if (mAudioDevice == nullptr)
    {
        Log ("Failed to create audio device: %s", mDeviceID.name.GetCString());
        return KZ_E_FAIL;
    }

    Log ("Opening device for sample rate: %f", mSampleRate);
    const KZRESULT opened = mAudioDevice->Open (mSampleRate);
    if (opened < 0)
    {
        // Nothing of a failed open stays: the next open starts from a new
        // device object.
        Log ("Failed to open the device%s", opened == LAudioDevice::kDeviceBusy ? ": it is busy" : "");
        // The client is not yet the device's receiver here, so this drops the device without
        // touching the contained count.
        ReleaseDevice();
        return opened;
    }

    const int inputs = mAudioDevice->GetNumInputChannels();
    Log ("Number of capture channels: %d", inputs);
    FillChannelNumbers (mCaptureChannels, inputs);
    const int outputs = mAudioDevice->GetNumOutputChannels();
    Log ("Number of render channels: %d", outputs);
    FillChannelNumbers (mRenderChannels, outputs);

    // An unsupported size gives way to the device's default, and GetBufferSize() then returns that
    // instead of the requested one.
    if (! mAudioDevice->IsBufferSizeSupported (mBufferSize))
        mBufferSize = mAudioDevice->GetDefaultBufferSize();
    mCaptureMask = BuildChannelMask (mCaptureChannels);
    mRenderMask = BuildChannelMask (mRenderChannels);
    Log ("Actual buffer size:   %d", mBufferSize);
    Log ("Capture channel mask: 0x%08X", static_cast<unsigned> (mCaptureMask & 0xFFFFFFFFu));
    Log ("Render  channel mask: 0x%08X", static_cast<unsigned> (mRenderMask & 0xFFFFFFFFu));

    // The device now refers back to this client. Counting that reference as contained lets the
    // release of the last outside one close the client, instead of the pair keeping each other
    // alive.
    mAudioDevice->SetCallbackReceiver (this);
    mReceiverOfDevice = true;
    AdjustContainedRefCount (+1);
    mState = kOpen;
    return KZ_OK;
}

KZRESULT LAudioDeviceClient::Start()
{
    CheckState (__LINE__);
    if (mState == kStreaming)
        return KZ_S_FALSE;
    if (mState == kClosed)
    {
        Log ("Unexpected Start() call: state=%d", mState);
        return KZ_E_UNEXPECTED;
    }
    Log ("Starting audio streaming...");
    const KZRESULT result = mAudioDevice->Start (mCaptureMask, mRenderMask, mBufferSize, 2);
    Log ("Audio streaming start result: %d", result);
    // A failed start leaves the state at open, so Start() can be tried again or the client closed.
    if (result >= 0)
        mState = kStreaming;
    return result;
}

KZRESULT LAudioDeviceClient::Stop()
{
    CheckState (__LINE__);
    if (mState != kStreaming)
        return KZ_S_FALSE;
    Log ("Stopping audio streaming");
    if (mAudioDevice != nullptr)
        mAudioDevice->Stop();
    else
        KZ_ASSERT (false);
    mState = kOpen;
    return KZ_OK;
}

KZRESULT LAudioDeviceClient::Close()
{
    CheckState (__LINE__);
    // Closing twice does no harm, so RemoveContainedReferences() can call this without looking at
    // the state first.
    if (mState == kClosed)
        return KZ_S_FALSE;
    if (mState == kStreaming)
    {
        const KZRESULT stopped = Stop();
        if (stopped < 0)
            return stopped;
    }
    KZ_ASSERT (mAudioDevice != nullptr);
    ReleaseDevice();
    mState = kClosed;
    return KZ_OK;
}

void LAudioDeviceClient::RenderSamples (int startOffset, int sampleCount, const RCPtrArray<LIBuffer>& captureBlock)
{
    // Without a receiver the block is dropped. The RCPtr made for the call holds a counted
    // reference to the client while the receiver runs.
    if (mReceiver != nullptr)
        mReceiver->RenderSamples (RCPtr<LAudioDeviceClient> (this), startOffset, sampleCount, captureBlock);
}

void LAudioDeviceClient::OnDeviceStarted (void*)
{
    if (mReceiver != nullptr)
        mReceiver->OnDeviceStarted (RCPtr<LAudioDeviceClient> (this));
}

void LAudioDeviceClient::OnDeviceStopped()
{
    if (mReceiver != nullptr)
        mReceiver->OnDeviceStopped (RCPtr<LAudioDeviceClient> (this));
}

void LAudioDeviceClient::OnRenderDataLate (int missingSamples)
{
    if (mReceiver != nullptr)
        mReceiver->OnRenderDataLate (RCPtr<LAudioDeviceClient> (this), missingSamples);
}

void LAudioDeviceClient::OnDeviceError (const StringT& message)
{
    if (mReceiver != nullptr)
        mReceiver->OnDeviceError (RCPtr<LAudioDeviceClient> (this), message);
}

} // namespace KZ
