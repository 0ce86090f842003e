/*
 * Streams audio between a back-end device and one receiver, over two threads. The audio thread
 * stores each captured block in a ring of slots, counts it, plays one half of the render ring and
 * sets an event; the delivery thread copies the counted blocks out and hands them to the receiver,
 * while WriteRenderData queues what later callbacks play. No lock guards the samples: the block
 * counters and the render fill tell each side what it may touch. Open must succeed before Start,
 * which sizes and resets this state, and Stop waits for pending deliveries.
 */
#include "MidiAndAudio/Audio/AudioDevice.h"

#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Audio/JuceAudioDevice.h"
#include "ObjectBase/Assertion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace KZ
{

namespace
{

int CountBits (std::uint64_t mask) noexcept
{
    return __builtin_popcountll (mask);
}

// Where a block counter restarts after its last value, chosen so that the counter modulo
// blockCount goes on without a jump. With 3 slots the last value, 134217727, is slot 1, and 2^27 %
// 3 = 2 puts the next block in slot 2; a restart at 0 would skip that slot.
std::int32_t WrapStart (std::uint32_t blockCount) noexcept
{
    return static_cast<std::int32_t> ((std::uint64_t { 1 } << 27) % std::max<std::uint32_t> (blockCount, 1));
}

// counter + steps, wrapping as AdvanceBlockCounter does one step at a time.
std::int32_t AdvanceBy (std::int32_t value, std::uint32_t steps, std::uint32_t blockCount) noexcept
{
    std::int64_t next = static_cast<std::int64_t> (value) + steps;
    if (next > LAudioDevice::kBlockCounterLast)
        next = next - (std::int64_t { 1 } << 27) + WrapStart (blockCount);
    return static_cast<std::int32_t> (next);
}

// Ring slots are shared between the audio thread and the delivery thread
// without a lock; the block counters (sequentially consistent) tell whether a
// copy may be torn. The samples are stored with release and loaded with
// acquire, so a copy that took any sample of a newer block then sees the
// counter step made before that block was stored: the order is in the
// accesses themselves, no standalone fence.
void StoreSamples (float* destination, const float* source, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        __atomic_store (destination + i, const_cast<float*> (source + i), __ATOMIC_RELEASE);
}

void LoadSamples (float* destination, const float* source, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        __atomic_load (const_cast<float*> (source + i), destination + i, __ATOMIC_ACQUIRE);
}

// How long Stop waits for the delivery thread to hand over the last blocks.
constexpr int kDrainLimitMs = 5000;

// How long the audio thread waits for a late delivery, when it waits at all.
constexpr int kDeliveryWaitLimitMs = 3000;

std::atomic<bool> gWaitForDelivery { false };

// The result of an open that the back end refused with error: JUCE's ALSA
// back end (and the platform's over it) words a device that another client
// holds so.
KZRESULT OpenFailure (const StringT& error)
{
    return std::strstr (error.GetCString(), "\" is busy (") != nullptr ? LAudioDevice::kDeviceBusy : KZ_E_FAIL;
}

} // namespace

// Null for a negative count and for a buffer that did not get the size asked for, so callers need
// to test for null only. A sample is a 4-byte float: 512 samples make 2048 bytes.
RCPtr<LIBuffer> CreateAudioChannelBuffer (int sampleCount)
{
    if (sampleCount < 0)
        return nullptr;
    const std::uint32_t bytes = 4u * static_cast<std::uint32_t> (sampleCount);
    RCPtr<LIBuffer> buffer (new LAudioChannelBuffer (bytes, 0, true));
    if (buffer->GetSize() != bytes)
        return nullptr;
    return buffer;
}

//==============================================================================
// Static operations

void LAudioDevice::GetSupportedTypes (IArray<AudioType>& out)
{
    out.RemoveAll();
    out.Add (kAudioTypeALSA);
    out.Add (kAudioTypeJACK);
}

KZRESULT LAudioDevice::GetDevices (AudioType type, IArray<AudioDeviceID>& out, int capability)
{
    out.RemoveAll();
    if (type != kAudioTypeALSA && type != kAudioTypeJACK)
        return KZ_E_NOTAVAILABLE;
    std::unique_ptr<JuceAudioIODeviceType> deviceType (new JuceAudioIODeviceType());
    deviceType->ListDevices (type, out, capability);
    return KZ_OK;
}

void LAudioDevice::ListAllDevices (IArray<AudioDeviceID>& out)
{
    out.RemoveAll();
    for (AudioType type : { kAudioTypeALSA, kAudioTypeJACK })
    {
        // GetDevices empties the array it is given, so each back end lists into an array of its
        // own before the result is appended to out.
        Array<AudioDeviceID> devices;
        GetDevices (type, devices, 3);
        out.AppendArray (devices);
    }
}

// The caller owns the returned device; LAudioDevice deletes its own in the destructor and in
// RecreateDevice. The device type object is destroyed on return, so the device has to work without
// it.
AudioIODevice* LAudioDevice::CreateAudioIODevice (const AudioDeviceID& id)
{
    if (id.type != kAudioTypeALSA && id.type != kAudioTypeJACK)
        return nullptr;
    std::unique_ptr<JuceAudioIODeviceType> deviceType (new JuceAudioIODeviceType());
    return deviceType->CreateDevice (id);
}

RCPtr<LAudioDevice> LAudioDevice::Create (const AudioDeviceID& id)
{
    AudioIODevice* device = CreateAudioIODevice (id);
    if (device == nullptr)
        return nullptr;
    return RCPtr<LAudioDevice> (new LAudioDevice (device, id));
}

// Takes the first device with an output channel from the first back end that lists anything: JACK
// is searched only when ALSA lists no device. Each candidate is put into out before it is tried,
// so after KZ_E_FAIL out can hold a device without outputs.
KZRESULT LAudioDevice::FindDefaultDevice (AudioDeviceID& out)
{
    Array<AudioType> types;
    GetSupportedTypes (types);
    Array<AudioDeviceID> devices;
    for (std::uint32_t i = 0; i < types.GetCount(); ++i)
    {
        GetDevices (types.GetAt (i), devices, 0);
        if (devices.GetCount() > 0)
            break;
    }
    for (std::uint32_t i = 0; i < devices.GetCount(); ++i)
    {
        out = devices.GetAt (i);
        RCPtr<LAudioDevice> device = Create (out);
        if (device != nullptr && device->GetNumOutputChannels() != 0)
            return KZ_OK;
    }
    return KZ_E_FAIL;
}

//==============================================================================
// Life

LAudioDevice::LAudioDevice (AudioIODevice* device, const AudioDeviceID& id) : mDeviceID (id), mDevice (device)
{
    // The threader is given a counted pointer to this device while the device holds the threader,
    // so the two would keep each other alive. The contained count notes that one reference;
    // RemoveContainedReferences drops the threader and takes the note back.
    mDeliveryEvent = new LEvent (true);
    mDeliveryThreader = new LEventGatedThreader (mDeliveryEvent, RCPtr<LThreadWorker> (this),
                                                 RCPtr<LRefCountedObject> (mDeliveryEvent.Get()), 0xFFFFFFFFu, 10);
    AdjustContainedRefCount (+1);
}

LAudioDevice::~LAudioDevice()
{
    // Deleting the back-end device closes it and ends its audio thread; the
    // rings stay valid until then.
    delete mDevice;
    mDevice = nullptr;
}

KZRESULT LAudioDevice::RemoveContainedReferences()
{
    if (mDeliveryThreader != nullptr)
    {
        mDeliveryThreader = nullptr;
        AdjustContainedRefCount (-1);
    }
    return LThreadWorker::RemoveContainedReferences();
}

// The old device is deleted first, so that it no longer holds the hardware when its successor is
// made. mDevice is null afterwards if none could be made, so callers must test it.
void LAudioDevice::RecreateDevice()
{
    delete mDevice;
    mDevice = CreateAudioIODevice (mDeviceID);
}

//==============================================================================
// Control

KZRESULT LAudioDevice::Open (double sampleRate)
{
    if (mDevice == nullptr)
    {
        KZ_ASSERT (false);
        mDevice = CreateAudioIODevice (mDeviceID);
        if (mDevice == nullptr)
            return KZ_E_FAIL;
    }

    // Channels 0 and 1 (mask 3) are asked for as soon as the device names one channel in that
    // direction, otherwise none. The lambdas read mDevice when they are called, so they also serve
    // a recreated device.
    auto inputMask = [this] { return mDevice->GetInputChannelNames().GetCount() != 0 ? std::uint64_t { 3 } : 0; };
    auto outputMask = [this] { return mDevice->GetOutputChannelNames().GetCount() != 0 ? std::uint64_t { 3 } : 0; };

    std::uint64_t inputs = inputMask();
    std::uint64_t outputs = outputMask();
    StringT error = mDevice->Open (inputs, outputs, sampleRate, 0);
    if (! error.IsEmpty())
    {
        mDevice->Close();
        RecreateDevice();
        if (mDevice != nullptr)
            error = mDevice->Open (inputs, outputs, sampleRate, mDevice->GetDefaultBufferSize());
    }
    if (mDevice == nullptr)
        return KZ_E_FAIL;
    if (! error.IsEmpty())
        return OpenFailure (error);
    // An open at another rate counts as a failure, because StartStreaming later reuses whatever
    // rate is current.
    if (mDevice->GetCurrentSampleRate() != sampleRate)
    {
        mDevice->Close();
        return KZ_E_FAIL;
    }

    // Open once more from a fresh device at its default buffer size.
    mDevice->Close();
    RecreateDevice();
    if (mDevice == nullptr)
        return KZ_E_FAIL;
    inputs = inputMask();
    outputs = outputMask();
    error = mDevice->Open (inputs, outputs, sampleRate, mDevice->GetDefaultBufferSize());
    return error.IsEmpty() ? KZ_OK : OpenFailure (error);
}

KZRESULT LAudioDevice::Start (const std::uint64_t& captureMask, const std::uint64_t& renderMask, int bufferSize,
                              std::uint32_t blockCount)
{
    const KZRESULT result = StartStreaming (captureMask, renderMask, bufferSize, blockCount);
    if (result != KZ_OK)
        gDebugTracer.Log (1, "LAudioDevice::Start returning %d\n", result);
    return result;
}

KZRESULT LAudioDevice::StartStreaming (const std::uint64_t& captureMask, const std::uint64_t& renderMask,
                                       int bufferSize, std::uint32_t blockCount)
{
    // The order of the tests decides which code the caller sees. The device is closed and opened
    // again with the caller's masks and buffer size, at the rate it already has; rate, channels
    // and size are then read back, since the back end may settle on other values than those asked
    // for.
    if (mDevice == nullptr)
        return kNoDevice;
    if (mRunning)
        return kAlreadyRunning;
    if (! mDevice->IsOpen())
        return kNotOpen;

    const double rate = mDevice->GetCurrentSampleRate();
    mDevice->Close();
    if (! mDevice->Open (captureMask, renderMask, rate, bufferSize).IsEmpty())
        return kOpenRefused;

    const double openedRate = mDevice->GetCurrentSampleRate();
    mBufferSize = mDevice->GetCurrentBufferSizeSamples();
    const std::uint64_t activeInputs = mDevice->GetActiveInputChannels();
    const std::uint64_t activeOutputs = mDevice->GetActiveOutputChannels();
    if (openedRate != rate)
        return kSampleRateChanged;
    // More channels than requested may be active, but none may be missing. Requested 0b0101 passes
    // with active 0b0111; with active 0b0011 the expression leaves bit 2, and the start is
    // refused. BuildChannelMap relies on this.
    if ((captureMask & ~activeInputs) != 0)
        return kCaptureChannelNotActive;
    if ((renderMask & ~activeOutputs) != 0)
        return kRenderChannelNotActive;
    if (mBufferSize != bufferSize)
        return kBufferSizeDiffers;

    mNumCaptureChannels = CountBits (captureMask);
    mNumRenderChannels = CountBits (renderMask);
    mNumActiveInputChannels = CountBits (activeInputs);
    mNumActiveOutputChannels = CountBits (activeOutputs);

    KZ_ASSERT (blockCount >= 2);
    // With a single slot, one pending block would already count as overwritten, and
    // DeliverPendingBlocks would step on by pending - 1 = 0 and loop for ever.
    mNumBuffers = std::max<std::uint32_t> (blockCount, 2);

    mCaptureBlocks.RemoveAll();
    mRenderRing.RemoveAll();
    mDeliveryBlock.RemoveAll();
    mCaptureSlots.clear();
    mDeliverySamples.clear();
    mRenderSamples.clear();
    // The render ring holds two blocks per channel, one half to play while the other is filled.
    // mRenderSamples keeps bare pointers into buffers that mRenderRing owns, as the slot vectors
    // do for the capture blocks, so owners and pointers must be rebuilt together.
    for (int c = 0; c < mNumRenderChannels; ++c)
    {
        RCPtr<LIBuffer> buffer = CreateAudioChannelBuffer (2 * mBufferSize);
        if (buffer == nullptr)
            return KZ_E_NOROOM;
        mRenderRing.Add (buffer);
        mRenderSamples.push_back (GetChannelSamples (buffer));
    }
    // Without capture channels the slots are still made, each an empty vector: blocks are then
    // counted and delivered all the same, and the receiver is called at the pace of playback.
    for (std::uint32_t b = 0; b <= mNumBuffers; ++b)
    {
        RCPtrArray<LIBuffer> block;
        std::vector<float*> samples;
        for (int c = 0; c < mNumCaptureChannels; ++c)
        {
            RCPtr<LIBuffer> buffer = CreateAudioChannelBuffer (mBufferSize);
            if (buffer == nullptr)
                return KZ_E_NOROOM;
            block.Add (buffer);
            samples.push_back (GetChannelSamples (buffer));
        }
        // The last one is the delivery copy.
        if (b == mNumBuffers)
        {
            mDeliveryBlock = block;
            mDeliverySamples = samples;
        }
        else
        {
            mCaptureBlocks.Add (block);
            mCaptureSlots.push_back (samples);
        }
    }

    BuildChannelMap (mCaptureChannelMap, activeInputs, captureMask);
    BuildChannelMap (mRenderChannelMap, activeOutputs, renderMask);
    mCaptureMap.assign (mCaptureChannelMap.GetDataConst(), mCaptureChannelMap.GetDataConst() + mCaptureChannelMap.GetCount());
    mRenderMap.assign (mRenderChannelMap.GetDataConst(), mRenderChannelMap.GetDataConst() + mRenderChannelMap.GetCount());

    mRenderFill.Set (0);
    // -1 means that the depth is not known yet; the first callback with outputs replaces it by the
    // fill it finds.
    mPrimedFill.store (-1);
    mRenderWritePos = 0;
    mRenderRingSize = 2u * static_cast<std::uint32_t> (mBufferSize);
    mCaptureWriteCount.Set (0);
    mCaptureReadCount.Set (0);
    mDeviceXRuns = mDevice->GetXRunCount();
    mStopping.store (false);

    // Everything above must be in place by now: once the back end runs, the audio thread reads
    // slots, maps and counters without a lock.
    mRunning = true;
    mDevice->Start (this);
    return KZ_OK;
}

// A receiver may call this from inside a delivery. It then returns without draining, because
// mDelivering cannot fall before that very call has ended.
void LAudioDevice::Stop()
{
    // The audio thread may be waiting for a delivery that waits for this stop.
    mStopping.store (true);
    TellDelivered();
    if (mDevice != nullptr)
        mDevice->Stop();
    mRunning = false;

    // Let the delivery thread hand over what was captured before the stop:
    // a receiver released after Stop must not be in use any more.
    if (mDeliveryThread.load() == pthread_self())
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (kDrainLimitMs);
    // Both tests are needed: the read count can reach the write count while a last overrun report
    // is still to be made, and mDelivering stays true until that call has returned. The event is
    // set in each round so that the delivery thread looks again.
    while (mDelivering.load() || mCaptureReadCount.Get() != mCaptureWriteCount.Get())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            KZ_ASSERT (false);
            break;
        }
        mDeliveryEvent->Set();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Closes the back end only. Stop has to come first: it clears mRunning, without which the next
// Start returns kAlreadyRunning, and it waits for the pending deliveries.
void LAudioDevice::Close()
{
    if (mDevice != nullptr)
        mDevice->Close();
}

bool LAudioDevice::IsOpen() { return mDevice != nullptr && mDevice->IsOpen(); }
bool LAudioDevice::IsPlaying() { return mDevice != nullptr && mDevice->IsPlaying(); }

namespace
{
// The device whose receiver this thread is calling, and how deep.
thread_local const LAudioDevice* tCallingDevice = nullptr;
thread_local int tCallDepth = 0;
} // namespace

// Runs call on the present receiver, if there is one, on the calling thread and without a lock.
// mReceiverCalls counts the calls under way on all threads and tCallDepth those of this thread,
// which lets SetCallbackReceiver tell its own calls from the others.
template <class Call>
void LAudioDevice::CallReceiver (Call&& call)
{
    struct Counted
    {
        LAudioDevice& device;
        const LAudioDevice* outer;
        explicit Counted (LAudioDevice& d) : device (d), outer (tCallingDevice)
        {
            // Counted before the pointer is read: a writer that then sees no
            // call under way knows that every later call sees its pointer.
            device.mReceiverCalls.fetch_add (1);
            tCallingDevice = &device;
            ++tCallDepth;
        }
        ~Counted()
        {
            --tCallDepth;
            tCallingDevice = outer;
            // Must come last: once the count has fallen, SetCallbackReceiver may return and the
            // old receiver may be destroyed.
            device.mReceiverCalls.fetch_sub (1);
        }
    } counted (*this);
    if (LAudioDeviceCallbackReceiver* const receiver = mActiveReceiver.load())
        call (*receiver);
}

// The raw pointer is switched first and the calls under way are waited for afterwards, so the old
// receiver is released only when no other thread is inside it. Called from RenderSamples, own is 1
// and the wait ends when mReceiverCalls is down to 1.
void LAudioDevice::SetCallbackReceiver (const RCPtr<LAudioDeviceCallbackReceiver>& receiver)
{
    // Released after the lock, on this thread.
    RCPtr<LAudioDeviceCallbackReceiver> previous;
    std::lock_guard<std::mutex> lock (mReceiverLock);
    previous = mReceiver;
    mReceiver = receiver;
    mActiveReceiver.store (receiver.Get());
    // A receiver that replaces itself from a callback cannot wait for that
    // call; every other caller waits for the calls under way, polling like
    // Stop: the audio thread takes no lock, so it cannot signal.
    const int own = tCallingDevice == this ? tCallDepth : 0;
    KZ_ASSERT (own == 0);
    while (mReceiverCalls.load() > own)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

StringT LAudioDevice::GetLastError() { return mDevice != nullptr ? mDevice->GetLastError() : StringT (""); }
int LAudioDevice::GetNumInputChannels() { return mDevice != nullptr ? static_cast<int> (mDevice->GetInputChannelNames().GetCount()) : 0; }
int LAudioDevice::GetNumOutputChannels() { return mDevice != nullptr ? static_cast<int> (mDevice->GetOutputChannelNames().GetCount()) : 0; }

void LAudioDevice::GetInputChannelNames (StringArrayT& out)
{
    out.RemoveAll();
    if (mDevice != nullptr)
        out.AppendArray (mDevice->GetInputChannelNames());
}

void LAudioDevice::GetOutputChannelNames (StringArrayT& out)
{
    out.RemoveAll();
    if (mDevice != nullptr)
        out.AppendArray (mDevice->GetOutputChannelNames());
}

void LAudioDevice::GetAvailableSampleRates (IArray<double>& out)
{
    out.RemoveAll();
    if (mDevice != nullptr)
        out.AppendArray (mDevice->GetAvailableSampleRates());
}

void LAudioDevice::GetAvailableBufferSizes (IArray<int>& out)
{
    out.RemoveAll();
    if (mDevice != nullptr)
        out.AppendArray (mDevice->GetAvailableBufferSizes());
}

// The tolerance is far below the spacing of doubles at audio rates (about 7.3e-12 near 44100), so
// a rate has to match exactly. Without a device the list is empty and the answer is false.
bool LAudioDevice::IsSampleRateSupported (double rate)
{
    Array<double> rates;
    GetAvailableSampleRates (rates);
    for (std::uint32_t i = 0; i < rates.GetCount(); ++i)
        if (std::fabs (rates.GetAt (i) - rate) < 2.220446049250313e-15)
            return true;
    return false;
}

bool LAudioDevice::IsBufferSizeSupported (int size)
{
    Array<int> sizes;
    GetAvailableBufferSizes (sizes);
    for (std::uint32_t i = 0; i < sizes.GetCount(); ++i)
        if (sizes.GetAt (i) == size)
            return true;
    return false;
}

// Without a device these return fixed values: 512 samples, 44100 Hz, 16 bits and no latency.
int LAudioDevice::GetDefaultBufferSize() { return mDevice != nullptr ? mDevice->GetDefaultBufferSize() : 512; }
int LAudioDevice::GetCurrentBufferSize() { return mDevice != nullptr ? mDevice->GetCurrentBufferSizeSamples() : 512; }
double LAudioDevice::GetCurrentSampleRate() { return mDevice != nullptr ? mDevice->GetCurrentSampleRate() : 44100.0; }
int LAudioDevice::GetCurrentBitDepth() { return mDevice != nullptr ? mDevice->GetCurrentBitDepth() : 16; }
int LAudioDevice::GetOutputLatency() { return mDevice != nullptr ? mDevice->GetOutputLatencyInSamples() : 0; }
int LAudioDevice::GetInputLatency() { return mDevice != nullptr ? mDevice->GetInputLatencyInSamples() : 0; }

//==============================================================================
// Helpers

void LAudioDevice::BuildChannelMap (Array<int>& map, std::uint64_t activeMask, std::uint64_t requestedMask)
{
    // Entry i belongs to the i-th active channel and holds its place among the requested ones, or
    // -1 if it was not requested. Active 0b1111 with requested 0b1010 gives -1, 0, -1, 1.
    const int count = CountBits (activeMask);
    map.SetCount (static_cast<std::uint32_t> (count));
    int filled = 0;
    int k = 0;
    for (int bit = 0; bit < 64 && filled < count; ++bit)
    {
        if (((activeMask >> bit) & 1u) == 0)
            continue;
        map.GetAt (static_cast<std::uint32_t> (filled++)) = ((requestedMask >> bit) & 1u) != 0 ? k++ : -1;
    }
    KZ_ASSERT (filled == count && k == CountBits (requestedMask));
}

// Reading and setting are separate steps, so while streaming each counter may be advanced by one
// thread only: the write count by the audio thread, the read count by the delivery thread.
void LAudioDevice::AdvanceBlockCounter (AtomicCounter& counter) noexcept
{
    if (counter.Get() == kBlockCounterLast)
        counter.Set (WrapStart (mNumBuffers));
    else
        counter.Increment();
}

// The number of steps forward from one counter value to another; a smaller "to" means that the
// counter has wrapped. With 3 slots, from 134217727 to 3 is 1 + (3 - 2) = 2 steps, by way of 2.
std::uint32_t LAudioDevice::BlockDistance (std::int32_t from, std::int32_t to, std::uint32_t blockCount) noexcept
{
    if (to >= from)
        return static_cast<std::uint32_t> (to - from);
    return static_cast<std::uint32_t> ((std::int64_t { 1 } << 27) - from + (to - WrapStart (blockCount)));
}

// Both counters get the same value, so that no block is pending; a value close to the last one
// brings the wrap within a few blocks.
void LAudioDevice::SetBlockCounterForTest (LAudioDevice& device, std::int32_t value)
{
    device.mCaptureWriteCount.Set (value);
    device.mCaptureReadCount.Set (value);
}

// Copies the channels that both arrays have. The room is measured on channel 0 alone, so all
// buffers of an array must have the same size. A count that does not fit is cut down, to nothing
// if an offset lies past the end.
void LAudioDevice::CopySamples (const RCPtrArray<LIBuffer>& source, int sourceOffset, RCPtrArray<LIBuffer>& destination,
                                int destinationOffset, int count)
{
    const std::uint32_t channels = std::min (source.GetCount(), destination.GetCount());
    if (channels == 0 || count <= 0)
        return;
    const int sourceRoom = static_cast<int> (source.GetAtConst (0)->GetSize() / 4) - sourceOffset;
    const int destinationRoom = static_cast<int> (destination.GetAtConst (0)->GetSize() / 4) - destinationOffset;
    if (count > sourceRoom || count > destinationRoom)
    {
        KZ_ASSERT (false);
        count = std::max (0, std::min (sourceRoom, destinationRoom));
    }
    for (std::uint32_t c = 0; c < channels; ++c)
        std::memmove (static_cast<float*> (destination.GetAt (c)->GetData()) + destinationOffset,
                      static_cast<const float*> (source.GetAtConst (c)->GetData()) + sourceOffset,
                      sizeof (float) * static_cast<size_t> (count));
}

//==============================================================================
// Streaming: the audio thread

void LAudioDevice::AudioDeviceIOCallback (const float** inputs, int inputCount, float** outputs, int outputCount,
                                          int sampleCount)
{
    KZ_ASSERT (outputCount == mNumActiveOutputChannels || outputCount == mNumRenderChannels);
    KZ_ASSERT (sampleCount == mBufferSize);

    const int n = std::max (0, std::min (sampleCount, mBufferSize));
    // Without slots there is no stream to serve, but the outputs must still be written, or the
    // back end would play whatever they hold.
    if (mCaptureSlots.empty())
    {
        for (int i = 0; i < outputCount; ++i)
            if (outputs[i] != nullptr)
                std::memset (outputs[i], 0, sizeof (float) * static_cast<size_t> (sampleCount));
        return;
    }

    // The number of the block now being stored. It picks the slot and, by its lowest bit, the half
    // of the render ring, so it is kept from before the counter is advanced.
    const std::int32_t w = mCaptureWriteCount.Get();
    if (gWaitForDelivery.load (std::memory_order_relaxed))
        WaitForDelivery (w, n, std::min (outputCount, mNumActiveOutputChannels) > 0);
    const std::vector<float*>& block = mCaptureSlots[static_cast<std::uint32_t> (w) % mNumBuffers];

    // A delivery that has seen the counter's last step may be reading this
    // slot; the stores' release orders that step before them.
    const int inputs0 = std::min (inputCount, mNumActiveInputChannels);
    for (int i = 0; i < inputs0; ++i)
    {
        // Equal counts mean that just the requested channels were passed, so they match one to
        // one. Otherwise the map gives the place in the slot, and -1 leaves out a channel that is
        // active but not requested.
        const int c = mNumCaptureChannels == inputs0 ? i : mCaptureMap[static_cast<size_t> (i)];
        KZ_ASSERT (c < mNumCaptureChannels);
        if (c >= 0 && c < mNumCaptureChannels && inputs[i] != nullptr)
            StoreSamples (block[static_cast<size_t> (c)], inputs[i], n);
    }

    // Samples the back end lost before this block: a gap the receiver
    // cannot see in the block itself, told before the block can be delivered.
    const int xruns = mDevice != nullptr ? mDevice->GetXRunCount() : -1;
    if (xruns > mDeviceXRuns)
    {
        mDeviceXRuns = xruns;
        CallReceiver ([] (LAudioDeviceCallbackReceiver& r) { r.OnDeviceXRun(); });
    }
    // Publishes the block. The delivery thread takes a block only once it is counted, so this has
    // to follow the last store.
    AdvanceBlockCounter (mCaptureWriteCount);

    const int m = std::min (outputCount, mNumActiveOutputChannels);
    if (m > 0)
    {
        const int half = (w & 1) * mBufferSize;
        auto renderChannel = [&] (int i) {
            const int r = mNumRenderChannels == m ? i : mRenderMap[static_cast<size_t> (i)];
            KZ_ASSERT (r < mNumRenderChannels);
            return r;
        };
        // Plays count samples from this block's half and silence from there up to n. An output
        // whose channel was not requested is silent throughout.
        auto play = [&] (int count) {
            for (int i = 0; i < m; ++i)
            {
                const int r = renderChannel (i);
                if (outputs[i] == nullptr)
                    continue;
                if (r >= 0 && r < mNumRenderChannels)
                    std::memcpy (outputs[i], mRenderSamples[static_cast<size_t> (r)] + half,
                                 sizeof (float) * static_cast<size_t> (count));
                else
                    std::memset (outputs[i], 0, sizeof (float) * static_cast<size_t> (count));
                if (count < n)
                    std::memset (outputs[i] + count, 0, sizeof (float) * static_cast<size_t> (n - count));
            }
        };

        int fill = mRenderFill.Get();
        if (mPrimedFill.load (std::memory_order_relaxed) < 0)
            mPrimedFill.store (std::max (fill, 0));
        if (fill >= n)
        {
            play (n);
        }
        else
        {
            // The receiver gets one chance to write the missing samples during this call, which is
            // why the fill is read again. With 256-sample blocks and a fill of 100 it is told 156;
            // if nothing comes, 100 samples and 156 zeros are played.
            CallReceiver ([late = n - fill] (LAudioDeviceCallbackReceiver& r) { r.OnRenderDataLate (late); });
            fill = mRenderFill.Get();
            if (fill >= n)
            {
                play (n);
            }
            else
            {
                const int p = std::max (fill, 0);
                KZ_ASSERT (p <= mBufferSize);
                play (std::min (p, mBufferSize));
            }
        }
        // A whole block is taken off even when less was there, so the fill can go below zero: 100
        // - 256 = -156. WriteRenderData reads a negative fill as samples that come too late.
        mRenderFill.Add (-mBufferSize);
    }

    // Set last, when the block is counted and its render samples are taken off the fill, so that
    // the woken delivery finds both up to date.
    mDeliveryEvent->Set();
}

// This and the next two go through CallReceiver as well, so SetCallbackReceiver also waits for a
// state or error callback that is under way.
void LAudioDevice::AudioDeviceAboutToStart (void* device)
{
    CallReceiver ([device] (LAudioDeviceCallbackReceiver& r) { r.OnDeviceStarted (device); });
}

void LAudioDevice::AudioDeviceStopped()
{
    CallReceiver ([] (LAudioDeviceCallbackReceiver& r) { r.OnDeviceStopped(); });
}

void LAudioDevice::AudioDeviceError (const StringT& message)
{
    CallReceiver ([&message] (LAudioDeviceCallbackReceiver& r) { r.OnDeviceError (message); });
}

void LAudioDevice::SetWaitForDelivery (bool wait) noexcept
{
    gWaitForDelivery.store (wait);
}

bool LAudioDevice::WaitsForDelivery() noexcept
{
    return gWaitForDelivery.load();
}

// Audio thread, before block `write` is stored: until the block's slot holds
// no undelivered block and, while blocks are pending, the render ring holds
// this block's samples.
void LAudioDevice::WaitForDelivery (std::int32_t write, int samples, bool rendering)
{
    // The first test holds when only one slot is left: with 4 slots, read 10 and write 13, storing
    // block 13 would raise the distance to 4, which DeliverPendingBlocks treats as overwritten.
    // Render samples are waited for only while a block is pending, since otherwise no delivery is
    // due that could bring them.
    auto behind = [&] {
        const std::int32_t read = mCaptureReadCount.Get();
        return BlockDistance (read, write, mNumBuffers) + 1 >= mNumBuffers
            || (rendering && read != write && mRenderFill.Get() < samples);
    };
    if (! behind())
        return;
    mDeliveryEvent->Set();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (kDeliveryWaitLimitMs);
    std::unique_lock<std::mutex> lock (mDeliveredLock);
    // Sleeping in 5 ms slices lets the loop see the time limit and a stop even without a
    // notification. After the limit the block is stored all the same, and the delivery thread
    // counts what was lost.
    while (! mStopping.load() && behind() && std::chrono::steady_clock::now() < end)
        mDelivered.wait_for (lock, std::chrono::milliseconds (5));
}

// Taking the lock for a moment lets a waiter that has just tested its condition go to sleep before
// the notification is sent; otherwise it could fall between the test and the wait and be lost.
void LAudioDevice::TellDelivered()
{
    {
        std::lock_guard<std::mutex> lock (mDeliveredLock);
    }
    mDelivered.notify_all();
}

//==============================================================================
// Streaming: the delivery thread

int LAudioDevice::Run (const RCPtr<LRefCountedObject>&)
{
    // Stored before the first delivery, so that Stop recognises a call made from inside one.
    mDeliveryThread.store (pthread_self());
    mDelivering.store (true);
    DeliverPendingBlocks();
    mDelivering.store (false);
    return 0;
}

// Copies first and tests afterwards: false means that the slot may have been written to meanwhile
// and the copy must be dropped. With 4 slots, block 11 is good while the write count is at most
// 14; at 15 its slot is in use again.
bool LAudioDevice::CopyCaptureBlock (std::int32_t block)
{
    const std::vector<float*>& slot = mCaptureSlots[static_cast<std::uint32_t> (block) % mNumBuffers];
    for (size_t c = 0; c < slot.size(); ++c)
        LoadSamples (mDeliverySamples[c], slot[c], mBufferSize);
    // The audio thread starts overwriting this slot only once it has counted
    // the block mNumBuffers - 1 after it.
    return BlockDistance (block, mCaptureWriteCount.Get(), mNumBuffers) < mNumBuffers;
}

void LAudioDevice::DeliverPendingBlocks()
{
    if (mCaptureSlots.empty())
        return;
    int skipped = 0;
    for (;;)
    {
        // Both counters are read anew in each round, because the audio thread goes on counting
        // during a delivery.
        const std::int32_t r = mCaptureReadCount.Get();
        const std::int32_t w = mCaptureWriteCount.Get();
        if (r == w)
            break;
        // With 4 slots, read 10 and write 15, five blocks are pending. Four are skipped and the
        // read count becomes 14, whose slot 2 is still whole while slot 3 takes block 15.
        const std::uint32_t pending = BlockDistance (r, w, mNumBuffers);
        if (pending >= mNumBuffers)
        {
            // The oldest pending blocks are overwritten already or being
            // overwritten: go on with the newest complete one.
            skipped += static_cast<int> (pending - 1);
            mCaptureReadCount.Set (AdvanceBy (r, pending - 1, mNumBuffers));
            continue;
        }
        if (! CopyCaptureBlock (r))
        {
            ++skipped;
            AdvanceBlockCounter (mCaptureReadCount);
            continue;
        }
        // Told before the next good block, so that the receiver knows of the gap before it gets
        // the samples that follow it.
        if (skipped > 0)
        {
            mCaptureOverrunCount.Add (skipped);
            CallReceiver ([skipped] (LAudioDeviceCallbackReceiver& r) { r.OnCaptureOverrun (skipped); });
            skipped = 0;
        }
        // The receiver gets the private copy, so the audio thread can reuse the slot however long
        // the call takes. The read count moves on only afterwards, because Stop and
        // WaitForDelivery take a counted block as handed over.
        CallReceiver ([this] (LAudioDeviceCallbackReceiver& r) { r.RenderSamples (0, mBufferSize, mDeliveryBlock); });
        AdvanceBlockCounter (mCaptureReadCount);
        if (gWaitForDelivery.load (std::memory_order_relaxed))
            TellDelivered();
    }
    // Reached with a count when the last pending blocks were dropped and no good block followed
    // them.
    if (skipped > 0)
    {
        mCaptureOverrunCount.Add (skipped);
        CallReceiver ([skipped] (LAudioDeviceCallbackReceiver& r) { r.OnCaptureOverrun (skipped); });
    }
}

//==============================================================================
// Render ring: the writer side

int LAudioDevice::WriteRenderData (int sourceOffset, int count, const RCPtrArray<LIBuffer>& source)
{
    // The result is the number of samples taken, fewer than count when the ring is nearly full: a
    // ring of 512 with a fill of 300 takes 212 of 256. A negative fill enlarges the room, as late
    // samples are taken but dropped. The write position is read here and stored later without a
    // lock, so only one thread at a time may write.
    const int fill = mRenderFill.Get();
    int n = count;
    if (static_cast<std::uint32_t> (count) > mRenderRingSize - static_cast<std::uint32_t> (fill))
        n = static_cast<int> (mRenderRingSize - static_cast<std::uint32_t> (fill));
    if (n <= 0)
        return n;

    // k is the part that is copied, n the part that is counted. With a fill of -300 and 256
    // samples k becomes -44, and nothing is copied.
    int k = n;
    int offset = sourceOffset;
    const std::uint32_t position = mRenderWritePos;
    if (fill < 0)
    {
        // -fill samples have been played as silence in place of this data.
        k = n + fill;
        offset = sourceOffset - fill;
    }
    if (k > 0)
    {
        // Split where the ring ends: 200 samples at position 400 of 512 go in as 112 and then 88
        // at the start.
        const int first = std::min (k, static_cast<int> (mRenderRingSize - position));
        CopySamples (source, offset, mRenderRing, static_cast<int> (position), first);
        if (k > first)
            CopySamples (source, offset + first, mRenderRing, 0, k - first);
    }

    // The fill is raised after the copy, because the audio thread may play samples as soon as they
    // are counted.
    mRenderWritePos = (mRenderWritePos + static_cast<std::uint32_t> (n)) % mRenderRingSize;
    mRenderFill.Add (n);

    // The ring ran dry: without new slack every later block would arrive
    // just as late and be dropped too, and the stream would stay silent.
    // Queue silence up to the depth the receiver primed at the start, so
    // that the blocks written from now on are played again.
    if (fill < 0)
    {
        // With a primed depth of 512, blocks of 256 and a fill of 100 after the write, one block
        // of silence is queued (356) but not a second (612). Writes never raise the fill above the
        // ring's size, so the primed depth, and with it the silence, fits.
        const int primed = mPrimedFill.load();
        while (primed > 0 && mRenderFill.Get() + mBufferSize <= primed)
            QueueSilence (mBufferSize);
    }
    return n;
}

// Makes no test of its own: the caller must know that count fits into the free part of the ring.
// mRenderUnderruns goes up once for each block queued here, so a single dry spell can add several.
void LAudioDevice::QueueSilence (int count)
{
    const int first = std::min (count, static_cast<int> (mRenderRingSize - mRenderWritePos));
    for (float* samples : mRenderSamples)
    {
        std::memset (samples + mRenderWritePos, 0, sizeof (float) * static_cast<size_t> (first));
        if (count > first)
            std::memset (samples, 0, sizeof (float) * static_cast<size_t> (count - first));
    }
    mRenderWritePos = (mRenderWritePos + static_cast<std::uint32_t> (count)) % mRenderRingSize;
    mRenderFill.Add (count);
    mRenderUnderruns.Increment();
}

} // namespace KZ
