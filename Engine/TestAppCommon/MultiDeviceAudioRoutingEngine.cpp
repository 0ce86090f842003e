/*
 * Routes audio between several devices and a sine generator, with one device as the clock. Each
 * device's callback puts its captured samples into a capture ring and takes its output from a
 * render ring. The clock device's callback also runs ProcessBlock, which reads the capture rings,
 * applies the routing matrix and fills the render rings, so the rings absorb the differences
 * between device threads. Prepare must succeed before streaming, generator settings or routing are
 * accepted. Settings reach the audio thread through snapshots.
 */
#include "TestAppCommon/MultiDeviceAudioRoutingEngine.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"

#include <cstring>

namespace KZ
{

namespace
{

// Returns null if the buffer did not get its full size, which is how callers notice a failed
// allocation. A sample is a 4-byte float.
RCPtr<LIBuffer> CreateBlock (int samples)
{
    const std::uint32_t bytes = 4u * static_cast<std::uint32_t> (samples);
    RCPtr<LIBuffer> buffer (new LBufferT<1, 0, 16, float*> (bytes, 0, true));
    return buffer->GetSize() == bytes ? buffer : nullptr;
}

// On failure the blocks made so far stay in the array, so the caller has to give up on the entry.
KZRESULT AddBlocks (RCPtrArray<LIBuffer>& blocks, int count, int samples)
{
    blocks.RemoveAll();
    for (int i = 0; i < count; ++i)
    {
        RCPtr<LIBuffer> block = CreateBlock (samples);
        if (block == nullptr)
            return KZ_E_NOROOM;
        blocks.Add (block);
    }
    return KZ_OK;
}

float* Samples (const RCPtr<LIBuffer>& buffer)
{
    return static_cast<float*> (buffer->GetData());
}

// The reader's side of a ring: nothing is read until the ring is half full;
// a read that finds too little stops reading until then again. Whatever is
// not read becomes silence.
void ReadHalfFilled (AudioRingBuffer<float>& ring, bool& started, std::vector<float*>& destinations, int frames)
{
    // Waiting for half the capacity leaves room for jitter in both directions: with 1024 frames,
    // reading begins once 512 are stored.
    if (! started)
        started = ring.GetUsedSpace() >= ring.GetCapacity() / 2;
    bool read = false;
    if (started)
    {
        read = ring.Read (destinations.data(), static_cast<unsigned> (frames)) == KZ_OK;
        // One short read sends the reader back to waiting, so it rebuilds the reserve instead of
        // alternating between scraps and gaps.
        if (! read)
            started = false;
    }
    if (! read)
        for (auto* samples : destinations)
            std::memset (samples, 0, sizeof (float) * static_cast<size_t> (frames));
}

} // namespace

RCPtr<LMultiDeviceAudioRoutingEngine> LMultiDeviceAudioRoutingEngine::Create()
{
    return RCPtr<LMultiDeviceAudioRoutingEngine> (new LMultiDeviceAudioRoutingEngine());
}

LMultiDeviceAudioRoutingEngine::~LMultiDeviceAudioRoutingEngine()
{
    ReleaseDevices();
}

// A null client matches nothing. Without that check it would find the generator's entry, which has
// no client.
LMultiDeviceAudioRoutingEngine::AudioDeviceClientEntry* LMultiDeviceAudioRoutingEngine::FindEntry (const LAudioDeviceClient* client)
{
    for (auto& entry : mEntries)
        if (entry.client.Get() == client && client != nullptr)
            return &entry;
    return nullptr;
}

// Entries are made in the order of the device list, because bindings refer to devices by that
// index. The first pass opens the devices and the second allocates the buffers; bindings are
// checked last, as they need the channel counts. Any failure releases the devices and leaves the
// engine unprepared.
KZRESULT LMultiDeviceAudioRoutingEngine::Prepare (const std::vector<LAudioDevice::AudioDeviceID>& devices,
                                                  const std::vector<ChannelBinding>& inputs,
                                                  const std::vector<ChannelBinding>& outputs, double sampleRate)
{
    // The old clients must be stopped and detached while their entries still exist, so this comes
    // before the clear.
    ReleaseDevices();
    mEntries.clear();
    mMaxBufferSize = 0;

    for (const auto& device : devices)
    {
        gDebugTracer.LogLine (-1, "Preparing AudioDeviceClient: %s", device.name.GetCString());
        AudioDeviceClientEntry entry;
        if (device.name == MultiDeviceAudioRoutingTestConfiguration::kGeneratorDeviceName)
        {
            entry.type = 1;
            entry.generator = SineWaveGenerator (sampleRate);
            mEntries.push_back (std::move (entry));
            continue;
        }
        RCPtr<LAudioDeviceClient> client = LAudioDeviceClient::Create (device);
        gDebugTracer.LogLine (-1, "  Preparing straming: sampleRate=%f, bufferSize=%d", sampleRate, kBlockSize);
        const KZRESULT opened = client->Open (kBlockSize, sampleRate);
        if (opened < 0)
        {
            gDebugTracer.LogLine (-1, "%s", "  Failed to prepare audio streaming");
            client = nullptr;
            ReleaseDevices();
            return opened;
        }
        // From here the client refers to the engine while the engine's entry holds the client. The
        // contained count records this cycle, and receiverOfClient remembers that ReleaseDevices
        // has to take it back.
        client->SetCallbackReceiver (this);
        AdjustContainedRefCount (+1);
        entry.receiverOfClient = true;
        mMaxBufferSize = std::max (mMaxBufferSize, kBlockSize);
        entry.type = 0;
        entry.client = client;
        mEntries.push_back (std::move (entry));
    }

    gDebugTracer.LogLine (-1, "MaxBufferSize=%d, NumPeriods=%d", mMaxBufferSize, kNumPeriods);
    KZRESULT result = KZ_OK;
    // Rings and blocks are sized by mMaxBufferSize, which is final only after every device has
    // been opened.
    for (auto& entry : mEntries)
    {
        result = PrepareBuffers (entry);
        if (result < 0)
            break;
    }
    // The second device in the list drives the routing. ValidateBindings refuses the set-up if
    // that entry is missing or is the generator.
    if (mEntries.size() > 1)
        mEntries[1].isClockMaster = true;

    mInputs = inputs;
    mOutputs = outputs;
    if (result >= 0)
        result = ValidateBindings();
    // Rows are inputs and columns are outputs; SetRoutingMatrix later insists on these dimensions.
    if (result >= 0 && ! mRoutingMatrix.Initialize (inputs.size(), outputs.size()))
        result = KZ_E_NOROOM;
    if (result < 0)
    {
        ReleaseDevices();
        return result;
    }
    mCellSnapshot.Resize (inputs.size() * outputs.size());
    // This is the audio thread's own copy of the cells. It gets its size here so that ProcessBlock
    // can load into it without allocating.
    mBlockCells.assign (inputs.size() * outputs.size(), 0);
    mPrepared = true;
    return KZ_OK;
}

// The generator needs just one block, its single input channel. A real device gets a ring for each
// direction and one block per channel to read into. The read pointers are set once here, whereas
// the write pointers are filled in again for each block.
KZRESULT LMultiDeviceAudioRoutingEngine::PrepareBuffers (AudioDeviceClientEntry& entry)
{
    // With no real device opened, mMaxBufferSize is 0; one sample is then the smallest block.
    const int block = std::max (mMaxBufferSize, 1);
    if (entry.type == 1)
    {
        gDebugTracer.LogLine (-1, "Preparing buffers: %s", MultiDeviceAudioRoutingTestConfiguration::kGeneratorDeviceName);
        return AddBlocks (entry.captureBuffers, 1, block);
    }

    gDebugTracer.LogLine (-1, "Preparing buffers: %s", entry.client->GetName().GetCString());
    RCPtr<LAudioDevice> device = entry.client->GetDevice();
    const int capture = device->GetNumInputChannels();
    const int render = device->GetNumOutputChannels();
    gDebugTracer.LogLine (-1, "Device: %s, capture=%d, render=%d", entry.client->GetName().GetCString(), capture, render);
    const unsigned ringFrames = static_cast<unsigned> (kNumPeriods * mMaxBufferSize);
    entry.captureRing = new LRing();
    KZRESULT result = entry.captureRing->Allocate (capture, ringFrames);
    if (result < 0)
        return result;
    entry.renderRing = new LRing();
    result = entry.renderRing->Allocate (render, ringFrames);
    if (result < 0)
        return result;
    entry.captureWritePointers.assign (static_cast<size_t> (capture), nullptr);
    entry.captureReadPointers.assign (static_cast<size_t> (capture), nullptr);
    entry.renderWritePointers.assign (static_cast<size_t> (render), nullptr);
    entry.renderReadPointers.assign (static_cast<size_t> (render), nullptr);
    if ((result = AddBlocks (entry.renderBuffers, render, block)) < 0
        || (result = AddBlocks (entry.captureBuffers, capture, block)) < 0)
        return result;
    entry.silenceBuffer = CreateBlock (block);
    if (entry.silenceBuffer == nullptr)
        return KZ_E_NOROOM;
    // Each output starts on the one shared silence buffer. routedOutputs is redirected for every
    // block, while silenceBlock keeps pointing at silence for OnDeviceStarted.
    entry.routedOutputs.RemoveAll();
    entry.silenceBlock.RemoveAll();
    for (int c = 0; c < render; ++c)
    {
        entry.routedOutputs.Add (entry.silenceBuffer);
        entry.silenceBlock.Add (entry.silenceBuffer);
    }
    // The pointers go straight into the blocks' memory, so they must be taken after AddBlocks and
    // again whenever the blocks are replaced.
    for (int c = 0; c < capture; ++c)
        entry.captureReadPointers[static_cast<size_t> (c)] = Samples (entry.captureBuffers.GetAt (static_cast<std::uint32_t> (c)));
    for (int c = 0; c < render; ++c)
        entry.renderReadPointers[static_cast<size_t> (c)] = Samples (entry.renderBuffers.GetAt (static_cast<std::uint32_t> (c)));
    return KZ_OK;
}

// Every binding names a device of the list and a channel it has; the clock
// device must exist. Checked once here so that the callbacks need not.
KZRESULT LMultiDeviceAudioRoutingEngine::ValidateBindings() const
{
    if (mEntries.size() < 2 || mEntries[1].type != 0)
    {
        gDebugTracer.LogLine (-1, "%s", "No clock device: at least two devices, the second a real one");
        return KZ_E_INVALIDARG;
    }
    auto check = [this] (const ChannelBinding& binding, bool input) {
        if (binding.deviceIndex < 0 || static_cast<size_t> (binding.deviceIndex) >= mEntries.size())
            return false;
        const AudioDeviceClientEntry& entry = mEntries[static_cast<size_t> (binding.deviceIndex)];
        // The generator counts as one input channel and no outputs, so an input binding to its
        // channel 0 passes and an output binding to it is refused.
        const std::uint32_t channels = input ? entry.captureBuffers.GetCount()
                                             : (entry.type == 0 ? entry.routedOutputs.GetCount() : 0u);
        return binding.channel >= 0 && static_cast<std::uint32_t> (binding.channel) < channels;
    };
    for (const auto& binding : mInputs)
        if (! check (binding, true))
        {
            gDebugTracer.LogLine (-1, "Invalid input binding: device %d, channel %d", binding.deviceIndex, binding.channel);
            return KZ_E_INVALIDARG;
        }
    for (const auto& binding : mOutputs)
        if (! check (binding, false))
        {
            gDebugTracer.LogLine (-1, "Invalid output binding: device %d, channel %d", binding.deviceIndex, binding.channel);
            return KZ_E_INVALIDARG;
        }
    return KZ_OK;
}

// The first device that fails ends the loop and its error is returned. Devices started before it
// keep running until StopStreaming or ReleaseDevices.
KZRESULT LMultiDeviceAudioRoutingEngine::StartStreaming()
{
    if (! mPrepared)
        return KZ_E_FAIL;
    KZRESULT result = KZ_OK;
    for (auto& entry : mEntries)
    {
        if (entry.client == nullptr)
            continue;
        result = entry.client->Start();
        if (result < 0)
        {
            gDebugTracer.LogLine (-1, "Failed to start streaming: %s", entry.client->GetName().GetCString());
            break;
        }
    }
    return result;
}

void LMultiDeviceAudioRoutingEngine::StopStreaming()
{
    for (auto& entry : mEntries)
        if (entry.client != nullptr)
            entry.client->Stop();
}

// May be called again on devices already released, as the destructor, Prepare and
// RemoveContainedReferences all come here. The flag in each entry makes sure the contained count
// is given back only once. The entries themselves stay until the next Prepare.
void LMultiDeviceAudioRoutingEngine::ReleaseDevices()
{
    // Stop every device before any is closed: the clock device's thread
    // writes into the other devices' rings.
    for (auto& entry : mEntries)
        if (entry.client != nullptr)
            entry.client->Stop();
    for (auto& entry : mEntries)
    {
        if (entry.client == nullptr)
            continue;
        if (entry.receiverOfClient)
        {
            // Given back before the client drops its reference.
            entry.receiverOfClient = false;
            AdjustContainedRefCount (-1);
        }
        entry.client->SetCallbackReceiver (nullptr);
        entry.client->Close();
    }
    mPrepared = false;
}

// The devices go first, so no client still refers to the engine when the base class drops its
// references.
KZRESULT LMultiDeviceAudioRoutingEngine::RemoveContainedReferences()
{
    ReleaseDevices();
    return LAudioDeviceClientCallbackReceiver::RemoveContainedReferences();
}

KZRESULT LMultiDeviceAudioRoutingEngine::SetGeneratorSettings (const GeneratorSettings& settings)
{
    if (! mPrepared)
        return KZ_E_FAIL;
    mGeneratorSettings = settings;
    // ProcessBlock takes its values from this snapshot, not from mGeneratorSettings, so a change
    // is heard from the next block on.
    mGeneratorSnapshot.Set (settings.frequency, settings.levelDb);
    return KZ_OK;
}

KZRESULT LMultiDeviceAudioRoutingEngine::SetRoutingMatrix (const RoutingMatrix& matrix)
{
    if (! mPrepared)
        return KZ_E_FAIL;
    if (matrix.rows != mRoutingMatrix.rows)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (matrix.columns != mRoutingMatrix.columns)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    gDebugTracer.LogLine (-1, "%s", "Routing matrix:");
    std::vector<std::uint64_t> cells (matrix.rows * matrix.columns);
    for (unsigned long r = 0; r < matrix.rows; ++r)
    {
        StringT line;
        for (unsigned long c = 0; c < matrix.columns; ++c)
        {
            const int cell = matrix.Get (r, c);
            mRoutingMatrix.Set (r, c, static_cast<std::uint8_t> (cell));
            // Row-major order, the same index ProcessBlock uses: with 3 outputs, input 1 to output
            // 2 is cell 5.
            cells[r * matrix.columns + c] = static_cast<std::uint64_t> (cell);
            line.Append (StringT::Format ("% 2d", cell));
        }
        gDebugTracer.LogLine (-1, "%s", line.GetCString());
    }
    // The cells are published together once the whole matrix has been copied, so the audio thread
    // does not see a half-changed routing.
    mCellSnapshot.Store (cells.data(), 0, cells.size());
    return KZ_OK;
}

void LMultiDeviceAudioRoutingEngine::OnDeviceStarted (const RCPtr<LAudioDeviceClient>& client)
{
    AudioDeviceClientEntry* entry = FindEntry (client.Get());
    if (entry == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // The device's delivery thread and the clock device's may be running
    // already: they clear their own flags when they see this start.
    entry->starts.value.fetch_add (1);
    RCPtr<LAudioDevice> device = client->GetDevice();
    if (device == nullptr)
        return;
    // Two blocks of silence give the device something to play until routed audio has come through
    // the rings.
    device->WriteRenderData (0, mMaxBufferSize, entry->silenceBlock);
    device->WriteRenderData (0, mMaxBufferSize, entry->silenceBlock);
}

// A stop, like late data or an error, changes no streaming state here. The readers recover by
// waiting for a half-full ring, and the next start resets their flags.
void LMultiDeviceAudioRoutingEngine::OnDeviceStopped (const RCPtr<LAudioDeviceClient>& client)
{
    KZ_ASSERT (FindEntry (client.Get()) != nullptr);
}

void LMultiDeviceAudioRoutingEngine::OnRenderDataLate (const RCPtr<LAudioDeviceClient>& client, int)
{
    KZ_ASSERT (FindEntry (client.Get()) != nullptr);
}

void LMultiDeviceAudioRoutingEngine::OnDeviceError (const RCPtr<LAudioDeviceClient>& client, const StringT&)
{
    KZ_ASSERT (FindEntry (client.Get()) != nullptr);
}

// With buffers of 512 frames, a block of 1200 is handled as 512, 512 and 176. The test for a
// positive buffer size keeps the loop from running forever on a step of 0.
void LMultiDeviceAudioRoutingEngine::RenderSamples (const RCPtr<LAudioDeviceClient>& client, int, int frames,
                                                    const RCPtrArray<LIBuffer>& capture)
{
    AudioDeviceClientEntry* entry = FindEntry (client.Get());
    if (entry == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    if (frames > mMaxBufferSize)
        gDebugTracer.LogLine (-1, "CaptureFramesCount=%d, MaxBufferSize=%d", frames, mMaxBufferSize);
    // Blocks longer than the buffers go through in buffer-sized pieces.
    for (int done = 0; done < frames && mMaxBufferSize > 0; done += mMaxBufferSize)
        RenderChunk (*entry, capture, done, std::min (mMaxBufferSize, frames - done));
}

// The order matters for the clock device: its capture is stored before ProcessBlock reads it, and
// its render ring is filled before it is read below. For other devices the two rings are the
// meeting point with the clock device's thread.
void LMultiDeviceAudioRoutingEngine::RenderChunk (AudioDeviceClientEntry& entry, const RCPtrArray<LIBuffer>& capture,
                                                  int offset, int frames)
{
    AudioRingBuffer<float>& captureRing = *entry.captureRing;
    // The offset selects the current piece of a longer block. Channels the callback did not
    // deliver get a null pointer, so the ring still receives one pointer per channel.
    for (size_t c = 0; c < entry.captureWritePointers.size(); ++c)
        entry.captureWritePointers[c] = c < capture.GetCount()
                                            ? static_cast<const float*> (capture.GetAtConst (static_cast<std::uint32_t> (c))->GetData()) + offset
                                            : nullptr;
    captureRing.Write (entry.captureWritePointers, static_cast<unsigned> (frames)); // a full ring drops the block

    if (entry.isClockMaster)
        ProcessBlock (frames);

    // After a restart the ring may hold old samples or too few, so reading waits for half full
    // again. renderStarted is changed only on this device's thread.
    const unsigned starts = entry.starts.value.load();
    if (starts != entry.renderStartsSeen)
    {
        entry.renderStartsSeen = starts;
        entry.renderStarted = false;
    }
    ReadHalfFilled (*entry.renderRing, entry.renderStarted, entry.renderReadPointers, frames);

    // A card that stops or falls behind takes only what its ring still
    // holds: the rest of the block is dropped, as a late capture block is.
    RCPtr<LAudioDevice> device = entry.client->GetDevice();
    if (device != nullptr)
        device->WriteRenderData (0, frames, entry.renderBuffers);
}

// Runs on the clock device's thread in three steps: gather one block from each input, point each
// output at its source, then write the outputs to the render rings. Frames must not exceed
// mMaxBufferSize, the length of the blocks; RenderSamples sees to that.
void LMultiDeviceAudioRoutingEngine::ProcessBlock (int frames)
{
    // One consistent set of cells and generator settings for the block.
    if (! mBlockCells.empty())
        mCellSnapshot.Load (mBlockCells.data());

    for (auto& entry : mEntries)
    {
        if (entry.type == 1)
        {
            mGeneratorSnapshot.ApplyTo (entry.generator);
            // Without a frequency the generator has nothing to say (and
            // would report so every block): its input is silent.
            if (entry.generator.GetFrequency() > 0.0)
                entry.generator.Generate (entry.captureBuffers, 0, frames);
            else
                std::memset (Samples (entry.captureBuffers.GetAt (0)), 0, sizeof (float) * static_cast<size_t> (frames));
            continue;
        }
        // The same check as in RenderChunk, for the capture side: this flag and its last seen
        // count belong to the clock device's thread.
        const unsigned starts = entry.starts.value.load();
        if (starts != entry.captureStartsSeen)
        {
            entry.captureStartsSeen = starts;
            entry.captureStarted = false;
        }
        ReadHalfFilled (*entry.captureRing, entry.captureStarted, entry.captureReadPointers, frames);
    }

    // Returning to silence first matters because an output keeps its last source otherwise; a
    // connection just removed would go on sounding.
    for (auto& entry : mEntries)
        for (std::uint32_t c = 0; c < entry.routedOutputs.GetCount(); ++c)
            entry.routedOutputs.GetAt (c) = entry.silenceBuffer;

    // Routing passes on buffer references and copies no samples, so one input can feed several
    // outputs cheaply. Inputs are not mixed: if inputs 0 and 2 are both routed to the same output,
    // input 2 replaces input 0 because it comes later.
    const size_t columns = mOutputs.size();
    for (size_t i = 0; i < mInputs.size(); ++i)
    {
        const ChannelBinding& in = mInputs[i];
        const RCPtr<LIBuffer>& source = mEntries[static_cast<size_t> (in.deviceIndex)].captureBuffers.GetAt (
            static_cast<std::uint32_t> (in.channel));
        for (size_t o = 0; o < columns; ++o)
        {
            if (mBlockCells[i * columns + o] == 0)
                continue;
            const ChannelBinding& out = mOutputs[o];
            mEntries[static_cast<size_t> (out.deviceIndex)].routedOutputs.GetAt (static_cast<std::uint32_t> (out.channel)) = source;
        }
    }

    // Writing waits until the whole matrix has been applied, since a later input can still replace
    // an output's source. Outputs without a connection send the silence buffer, which keeps their
    // rings filling at the clock's pace.
    for (auto& entry : mEntries)
    {
        if (entry.type != 0)
            continue;
        for (size_t c = 0; c < entry.renderWritePointers.size(); ++c)
            entry.renderWritePointers[c] = Samples (entry.routedOutputs.GetAt (static_cast<std::uint32_t> (c)));
        entry.renderRing->Write (entry.renderWritePointers, static_cast<unsigned> (frames)); // a full ring drops the block
    }
}

} // namespace KZ
