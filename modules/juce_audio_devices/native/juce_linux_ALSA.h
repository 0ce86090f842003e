/*
    ALSA backend of the framebuffer platform: the product cards' sample
    handling, shared by the backend (juce_linux_ALSA.cpp) and its tests.
    Include after <juce_audio_devices/juce_audio_devices.h>.
*/
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <vector>

namespace juce
{
namespace alsa
{

/** ALSA ids of the product's two sound cards. */
extern const char* const qb17DeviceId;   // "hw:CARD=QB17,DEV=0"
extern const char* const tn61DeviceId;   // "hw:CARD=TN61,DEV=0"

/** Priority of the I/O thread on JUCE's 0..10 scale, and the SCHED_RR
    priority it asks the system for. */
constexpr int ioThreadPriority = 9;
int ioThreadSchedPriority();

/** TN61: two 32-bit words per frame carry a 24-bit sample (channels 2 and 3)
    and two 20-bit samples (channels 0 and 1). w0 and w1 advance by stride;
    dest[c] may be the memory w0 or w1 point into (unpacked in place). */
void unpackTn61 (const uint32_t* w0, const uint32_t* w1, int stride, int numFrames,
                 int32_t* const* dest, int requestedChannels);

/** QB17: the low two bits of each word tag its channel; the first four words
    give each channel's start, and every fourth word from there is its next
    sample. A channel whose tag is not among the first four words is silent. */
void unpackQb17 (const uint32_t* words, int numWords, int32_t* const* dest, int requestedChannels);

/** The 49 taps of the QB17 playback upsampler. */
const double* qb17UpsamplerTaps();
constexpr int qb17UpsamplerNumTaps = 49;

/** One channel of the QB17 playback upsampler: zero-stuffs by two and runs
    the FIR filter, carrying its history from one block to the next. */
class FirState
{
public:
    FirState();

    void reset();

    /** in: numSamples samples; out: 2 × numSamples samples. */
    void process (const float* in, int numSamples, float* out);

private:
    double taps[qb17UpsamplerNumTaps];   // reversed
    std::vector<float> history;          // the last 48 zero-stuffed inputs, then the block
};

/** Playback stalled behind the hardware: how far to move forward so that one
    period stays free (0 when the queue is fine). */
snd_pcm_sframes_t playbackSkipAhead (snd_pcm_sframes_t avail, snd_pcm_uframes_t periodSize);

/** The "ALSA HW" device type (sound cards); the "ALSA" one comes from
    AudioIODeviceType::createAudioIODeviceType_ALSA(). */
AudioIODeviceType* createSoundcardDeviceType();

/** One open PCM of a device, with the product cards' sample handling. */
class ALSADevice
{
public:
    ALSADevice (const String& deviceID, bool forInput);
    ~ALSADevice();

    void closeNow();

    bool setParameters (unsigned int sampleRate, int numChannels, int bufferSize);

    /** Reads one block of bufferSize frames (the QB17 card: twice as many
        hardware frames); false when a failed read could not be recovered. */
    bool readFromInputDevice (AudioBuffer<float>& inputChannelBuffer, int numSamples);

    /** Writes one block; false when a failed write could not be recovered. */
    bool writeToOutputDevice (AudioBuffer<float>& outputChannelBuffer, int numSamples);

    /** snd_pcm_recover(), counting a gap; false (with the error) when it failed. */
    bool recoverFrom (int errorNum);

    /** Hardware frames per block of numSamples. */
    int hardwareFrames (int numSamples) const noexcept   { return isQb17Card ? numSamples * 2 : numSamples; }

    snd_pcm_t* handle = nullptr;
    String error;
    int bitDepth = 16, numChannelsRunning = 0, latency = 0;
    const String deviceID;
    const bool isInput;
    bool isInterleaved = true;
    const bool isTn61Card, isQb17Card;
    int requestedChannels = 0;
    float sampleRate = 0;
    snd_pcm_uframes_t periodSize = 0, bufferFrames = 0;
    /** Gaps this PCM made in what it played or captured (a recovered xrun,
        playback skipped ahead while running); the I/O thread's own. */
    int dropOuts = 0;
    std::vector<pollfd> pollFds;    // the PCM's descriptors plus one spare last entry

private:
    bool failed (int errorNum);
    void convertProductCapture (AudioBuffer<float>& buffer, int numSamples);

    MemoryBlock scratch;
    std::unique_ptr<AudioData::Converter> converter;
    bool wordsLittleEndian = true;
    std::vector<FirState> upsampleFilters;
    AudioBuffer<float> upsampleBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ALSADevice)
};

} // namespace alsa
} // namespace juce
