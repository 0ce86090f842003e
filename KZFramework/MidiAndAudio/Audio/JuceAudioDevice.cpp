/*
 * Bridges the framework's audio device interface to JUCE in both directions. Constructing the
 * device type fills a list of JUCE device types through a replaceable function; listing and
 * creating then look up one entry of that list by its type name and rescan it. A created device
 * wraps one JUCE device: framework calls go down to it with strings, arrays and channel masks
 * converted, and JUCE's callbacks come back up through an atomic pointer. Start must have stored a
 * callback before anything is passed up.
 */
#include "MidiAndAudio/Audio/JuceAudioDevice.h"
#include "MidiAndAudio/Audio/JuceAudioDeviceSeam.h"

#include "ObjectBase/Exception.h"

#include <atomic>
#include <climits>

namespace KZ
{

namespace
{

void CreateJuceTypes (juce::AudioDeviceManager& manager, juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    manager.createAudioDeviceTypes (types);
}

// Read once by each JuceAudioIODeviceType constructor, so replacing it affects only objects built
// afterwards. It never holds null.
std::atomic<JuceDeviceTypeListFunction> gTypeListFunction { &CreateJuceTypes };

StringT ToStringT (const juce::String& text)
{
    // The length is in UTF-8 bytes, not characters, so a name with accents is not cut short.
    // Clamping comes before the cast, so a huge size cannot wrap to a small 32-bit length.
    return StringT (text.toRawUTF8(), static_cast<std::uint32_t> (std::min<size_t> (text.getNumBytesAsUTF8(), 0x7FFFFFFE)));
}

StringArrayT ToStringArray (const juce::StringArray& names)
{
    StringArrayT out;
    for (const auto& name : names)
        out.Add (ToStringT (name));
    return out;
}

// Bit n of the mask stands for channel n: 0x5 sets bits 0 and 2.
juce::BigInteger ToBigInteger (std::uint64_t mask)
{
    juce::BigInteger bits;
    for (int bit = 0; bit < 64; ++bit)
        if ((mask >> bit) & 1u)
            bits.setBit (bit);
    return bits;
}

// The inverse of ToBigInteger. Channels from 64 up do not fit in the mask and are dropped.
std::uint64_t ToMask (const juce::BigInteger& bits)
{
    std::uint64_t mask = 0;
    for (int bit = 0; bit < 64; ++bit)
        if (bits[bit])
            mask |= std::uint64_t { 1 } << bit;
    return mask;
}

//==============================================================================
// One JUCE device seen as the framework's device; JUCE's callbacks on it go
// to the framework callback given to Start.
class JuceAudioIODevice : public AudioIODevice, public juce::AudioIODeviceCallback
{
public:
    // Takes ownership of juceDevice, which must not be null: the forwarding methods use it
    // unchecked, and CreateDevice wraps only a device it really got.
    JuceAudioIODevice (const LAudioDevice::AudioDeviceID& id, const StringT& type, juce::AudioIODevice* juceDevice)
        : device (juceDevice)
    {
        (void) id;
        (void) type;
    }

    ~JuceAudioIODevice() override { delete device; }

    StringArrayT GetOutputChannelNames() override { return ToStringArray (device->getOutputChannelNames()); }
    StringArrayT GetInputChannelNames() override { return ToStringArray (device->getInputChannelNames()); }

    Array<double> GetAvailableSampleRates() override
    {
        Array<double> out;
        for (double rate : device->getAvailableSampleRates())
            out.Add (rate);
        return out;
    }

    Array<int> GetAvailableBufferSizes() override
    {
        Array<int> out;
        for (int size : device->getAvailableBufferSizes())
            out.Add (size);
        return out;
    }

    int GetDefaultBufferSize() override { return device->getDefaultBufferSize(); }

    // An empty result means success; otherwise it is JUCE's error text.
    StringT Open (const std::uint64_t& inputChannels, const std::uint64_t& outputChannels, double sampleRate,
                  int bufferSize) override
    {
        return ToStringT (device->open (ToBigInteger (inputChannels), ToBigInteger (outputChannels), sampleRate, bufferSize));
    }

    void Close() override { device->close(); }
    bool IsOpen() override { return device->isOpen(); }

    void Start (KZ::AudioIODeviceCallback* cb) override
    {
        // Stored before the device starts, because JUCE may call back before start returns; the
        // other way round, the first notifications would find null and be lost.
        callback.store (cb);
        device->start (this);
    }

    // The callback pointer stays stored, so the stopped notification still reaches it. The
    // callback object must therefore outlive whatever calls JUCE can still make.
    void Stop() override { device->stop(); }
    bool IsPlaying() override { return device->isPlaying(); }
    StringT GetLastError() override { return ToStringT (device->getLastError()); }
    int GetCurrentBufferSizeSamples() override { return device->getCurrentBufferSizeSamples(); }
    double GetCurrentSampleRate() override { return device->getCurrentSampleRate(); }
    int GetCurrentBitDepth() override { return device->getCurrentBitDepth(); }
    std::uint64_t GetActiveOutputChannels() override { return ToMask (device->getActiveOutputChannels()); }
    std::uint64_t GetActiveInputChannels() override { return ToMask (device->getActiveInputChannels()); }
    int GetOutputLatencyInSamples() override { return device->getOutputLatencyInSamples(); }
    int GetInputLatencyInSamples() override { return device->getInputLatencyInSamples(); }
    int GetXRunCount() override { return device->getXRunCount(); }

    // JUCE 7 calls only the form with a context; the framework's call has
    // no context and takes the pointer arrays as they are.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int inputCount, float* const* outputs,
                                           int outputCount, int sampleCount,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // Loaded once into a local, so the pointer tested is the pointer called even if Start
        // stores another meanwhile.
        if (auto* cb = callback.load())
            cb->AudioDeviceIOCallback (const_cast<const float**> (inputs), inputCount, const_cast<float**> (outputs),
                                       outputCount, sampleCount);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* juceDevice) override
    {
        if (auto* cb = callback.load())
            cb->AudioDeviceAboutToStart (juceDevice);
    }

    void audioDeviceStopped() override
    {
        if (auto* cb = callback.load())
            cb->AudioDeviceStopped();
    }

    void audioDeviceError (const juce::String& message) override
    {
        if (auto* cb = callback.load())
            cb->AudioDeviceError (ToStringT (message));
    }

    // Owned, and the same device for the wrapper's whole life.
    juce::AudioIODevice* const device;
    // Set by Start on the caller's thread, read by JUCE's audio thread.
    std::atomic<KZ::AudioIODeviceCallback*> callback { nullptr };
};

} // namespace

JuceDeviceTypeListFunction SetJuceDeviceTypeListFunction (JuceDeviceTypeListFunction function) noexcept
{
    // Null is swapped for the default before the exchange, so the constructor can call the stored
    // function without a check.
    return gTypeListFunction.exchange (function != nullptr ? function : &CreateJuceTypes);
}

//==============================================================================
struct JuceAudioIODeviceType::Record
{
    // Owned here, not by the manager, which only helps to fill the list.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    std::unique_ptr<juce::AudioDeviceManager> manager;
};

JuceAudioIODeviceType::JuceAudioIODeviceType() : AudioIODeviceType (StringT ("JuceAudio")), mRecord (new Record())
{
    mRecord->manager.reset (new juce::AudioDeviceManager());
    mRecord->types.clear();
    // The list is filled only here; later scans refresh the devices within each type, not the set
    // of types.
    gTypeListFunction.load() (*mRecord->manager, mRecord->types);
}

JuceAudioIODeviceType::~JuceAudioIODeviceType()
{
    mRecord->manager.reset();
    mRecord->types.clear();
}

void JuceAudioIODeviceType::ScanForDevices()
{
    // Rescans every type. ListDevices and CreateDevice by ID rescan the one they need, so they do
    // not depend on this call.
    for (auto* type : mRecord->types)
        type->scanForDevices();
}

// This and the next four methods give fixed answers and ignore their arguments; devices are
// reached through ListDevices and CreateDevice by ID.
StringArrayT JuceAudioIODeviceType::GetDeviceNames (bool) { return StringArrayT(); }
int JuceAudioIODeviceType::GetDefaultDeviceIndex (bool) { return 0; }
int JuceAudioIODeviceType::GetIndexOfDevice (AudioIODevice*, bool) { return 0; }
bool JuceAudioIODeviceType::HasSeparateInputsAndOutputs() { return true; }
AudioIODevice* JuceAudioIODeviceType::CreateDevice (const StringT&, const StringT&) { return nullptr; }

// Gives the index of the first exact, case-sensitive match, or -1, which callers must check before
// indexing the list.
int JuceAudioIODeviceType::FindJuceType (LAudioDevice::AudioType type) const
{
    const juce::String name (GetAudioTypeName (type));
    for (int i = 0; i < mRecord->types.size(); ++i)
        if (mRecord->types[i]->getTypeName() == name)
            return i;
    return -1;
}

void JuceAudioIODeviceType::ListDevices (LAudioDevice::AudioType type, IArray<LAudioDevice::AudioDeviceID>& out,
                                         int capability)
{
    // Cleared first, so an unknown type yields an empty list, not stale entries. That return also
    // comes before capability is checked.
    out.RemoveAll();
    const int index = FindJuceType (type);
    if (index < 0)
        return;
    juce::AudioIODeviceType& juceType = *mRecord->types[index];
    // JUCE requires a scan before names are read or a device is created.
    juceType.scanForDevices();

    const juce::StringArray outputs = juceType.getDeviceNames (false);
    const juce::StringArray inputs = juceType.getDeviceNames (true);
    juce::StringArray names;
    switch (capability)
    {
        case kIOCapabilityOutput:
            names = outputs;
            break;
        case kIOCapabilityInput:
            names = inputs;
            break;
        case kIOCapabilityBoth:
            // With inputs A, B and outputs B, C this leaves only B.
            for (const auto& name : inputs)
                if (outputs.contains (name))
                    names.add (name);
            break;
        case kIOCapabilityEither:
            names = inputs;
            // Inputs come first, then outputs not yet present: inputs A, B and outputs B, C give
            // A, B, C.
            for (const auto& name : outputs)
                names.addIfNotAlreadyThere (name);
            break;
        default:
            KZ_THROW_LOGIC_ERROR ("Unhandled IOCapability specified");
    }

    for (const auto& name : names)
    {
        LAudioDevice::AudioDeviceID id;
        id.name = ToStringT (name);
        // CreateDevice finds the JUCE type again from this field, so the name alone would not be
        // enough.
        id.type = type;
        out.Add (id);
    }
}

AudioIODevice* JuceAudioIODeviceType::CreateDevice (const LAudioDevice::AudioDeviceID& id)
{
    const int index = FindJuceType (id.type);
    if (index < 0)
        return nullptr;
    juce::AudioIODeviceType& juceType = *mRecord->types[index];
    juceType.scanForDevices();
    const juce::String name = juce::String::fromUTF8 (id.name.GetCString());
    // The one name serves as both output and input name.
    juce::AudioIODevice* juceDevice = juceType.createDevice (name, name);
    if (juceDevice == nullptr)
        return nullptr;
    // The wrapper now owns juceDevice, and the caller receives the wrapper as a raw pointer.
    return new JuceAudioIODevice (id, StringT ("JUCE"), juceDevice);
}

} // namespace KZ
