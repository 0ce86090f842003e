/*
    ALSA backend of the framebuffer platform, in place of JUCE's own.

    Differences from JUCE's backend: the I/O thread waits in poll() on
    non-blocking PCMs of both directions plus an eventfd that close() uses to
    wake it, so close() never has to pull a PCM from under it; one block is
    read, handed to the callback and written per captured period; playback is
    kept within a few periods of the hardware; buffers default to 128 frames;
    and the product's two cards get their own sample handling:
      - "hw:CARD=QB17,DEV=0" runs at twice the requested rate, delivers four
        tagged capture channels over two hardware channels and is fed playback
        upsampled by two through a 49-tap FIR filter;
      - "hw:CARD=TN61,DEV=0" packs four capture channels into two words.
*/

#include "juce_linux_ALSA.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace juce
{
namespace alsa
{

const char* const qb17DeviceId = "hw:CARD=QB17,DEV=0";
const char* const tn61DeviceId = "hw:CARD=TN61,DEV=0";

// The whole string has to match, so the same hardware opened under another ALSA name, such as
// "hw:QB17,0", is handled as an ordinary card with no unpacking, rate doubling or pairing of
// channels.
static bool isProductCard (const String& id)
{
    return id == qb17DeviceId || id == tn61DeviceId;
}

// Maps the 0..10 scale onto the SCHED_RR range that the system reports. With Linux's usual 1..99,
// a setting of 5 gives 1 + 98 * 5 / 10 = 50. sched_get_priority_min() and max() return -1 on
// failure; the two jmax() calls then leave the range at 0..1, so the mapping still has valid ends.
int ioThreadSchedPriority()
{
    const auto min = jmax (0, sched_get_priority_min (SCHED_RR));
    const auto max = jmax (1, sched_get_priority_max (SCHED_RR));
    return jmap (ioThreadPriority, 0, 10, min, max);
}

//==============================================================================
void unpackTn61 (const uint32_t* w0, const uint32_t* w1, int stride, int numFrames,
                 int32_t* const* dest, int requestedChannels)
{
    // The two words of a frame carry two 20-bit samples and one 24-bit sample, each moved here to
    // the top of a 32-bit integer. With a = 0x123456AB and b = 0xCDE12345, c0 takes the low byte
    // of a and the top 12 bits of b (0xABCDE000), c1 the low 20 bits of b (0x12345000) and c2 the
    // top 24 bits of a (0x12345600). The first two destinations are written whatever
    // requestedChannels says, so dest needs at least two channels.
    for (int i = 0; i < numFrames; ++i)
    {
        // Both words are read before anything is written: dest may alias them.
        const uint32_t a = w0[i * stride], b = w1[i * stride];
        const uint32_t c0 = (a << 24) | ((b >> 8) & 0x00FFF000u);
        const uint32_t c1 = b << 12;
        const uint32_t c2 = a & 0xFFFFFF00u;

        dest[0][i] = (int32_t) c0;
        dest[1][i] = (int32_t) c1;

        if (requestedChannels > 2)
            dest[2][i] = (int32_t) c2;

        // The two words hold three distinct samples, so a fourth requested channel repeats the
        // third.
        if (requestedChannels > 3)
            dest[3][i] = (int32_t) c2;
    }
}

// The low two bits of each word name its channel, and a block may begin at any point of the
// four-word cycle. The first four words fix where each channel starts, and from there every fourth
// word belongs to it. With tags 2, 3, 0, 1 the offsets become 2, 3, 0, 1, so channel 0 reads words
// 2, 6, 10 and so on. The order is found afresh for each block, so a shift caused by lost words
// lasts no longer than the block it happens in.
void unpackQb17 (const uint32_t* words, int numWords, int32_t* const* dest, int requestedChannels)
{
    // -1 marks a tag that has not been seen. If a tag turns up twice in the first four words, the
    // earlier position is kept.
    int start[4] = { -1, -1, -1, -1 };

    for (int k = 0; k < jmin (4, numWords); ++k)
        if (start[words[k] & 3u] < 0)
            start[words[k] & 3u] = k;

    // Four words make one sample per channel: 512 words give 128 samples. A start offset is at
    // most 3, so the highest index read is 3 + 4 * 127 = 511, still inside the block.
    const int numSamples = numWords / 4;

    for (int t = 0; t < jmin (4, requestedChannels); ++t)
    {
        // A channel whose tag is missing from the first four words is given silence, because the
        // buffer would otherwise keep the samples of an earlier block.
        if (start[t] < 0)
        {
            std::fill (dest[t], dest[t] + numSamples, 0);
            continue;
        }

        // The mask clears the low byte, tag included, and leaves a 24-bit sample at the top of the
        // integer, which is the scale that convertProductCapture() expects.
        for (int i = 0; i < numSamples; ++i)
            dest[t][i] = (int32_t) (words[start[t] + 4 * i] & 0xFFFFFF00u);
    }
}

//==============================================================================
static const double upsamplerTaps[qb17UpsamplerNumTaps] =
{
    2.3980543718e-05,  0.000284703111126, -1.6088834216e-05, -0.0001523765929,   -1.085429435e-06,
   -0.00033115925066,  4.7602123946e-05,   0.001694776630286, -0.000144129598124, -0.0046949403357,
    0.00030562070889,  0.010334511284699, -0.000535615227968, -0.019945637923094,  0.000822797042688,
    0.03548844434398, -0.001140938268242, -0.06053211119535,   0.001452532686628,  0.10381796169832,
   -0.001715471590338, -0.197335837736431, 0.001891299162792,  0.631529258244644,  0.998046875,
    0.631529258244643,  0.001891299162791, -0.197335837736431, -0.001715471590338,  0.103817961698319,
    0.001452532686628, -0.06053211119535,  -0.001140938268242,  0.03548844434398,   0.000822797042688,
   -0.019945637923094, -0.000535615227968,  0.010334511284699,  0.00030562070889,  -0.0046949403357,
   -0.000144129598124,  0.001694776630286,  4.7602123946e-05,  -0.00033115925066,  -1.085429435e-06,
   -0.0001523765929,   -1.6088834216e-05,   0.000284703111126,  2.3980543718e-05
};

const double* qb17UpsamplerTaps()
{
    return upsamplerTaps;
}

// 49 taps reach back 48 samples at the doubled rate. That many samples are carried from one block
// to the next so that the filter runs across the join without a seam.
static constexpr int historyLength = qb17UpsamplerNumTaps - 1;

FirState::FirState()
{
    for (int j = 0; j < qb17UpsamplerNumTaps; ++j)
        taps[j] = upsamplerTaps[qb17UpsamplerNumTaps - 1 - j];

    // Room for 1024 floats covers the 48 samples of history plus blocks of up to (1024 - 48) / 2 =
    // 488 input samples, so process() has no need to allocate on the I/O thread below that size.
    history.assign (4096 / sizeof (float), 0.0f);
}

void FirState::reset()
{
    std::fill (history.begin(), history.end(), 0.0f);
}

// Doubles the sample rate: numSamples go in and 2 * numSamples come out, so out must have room for
// both halves. The filter is symmetric around tap 24, which delays the signal by 24 output
// samples, or 12 input samples. Each channel needs its own FirState and must pass its blocks in
// order, because the end of one block is the start of the next one's history.
void FirState::process (const float* in, int numSamples, float* out)
{
    const int n = 2 * numSamples;

    // The buffer grows when a larger block arrives and does not shrink. resize() keeps the
    // existing contents, so the 48 history samples at the front survive the move.
    if ((int) history.size() < historyLength + n)
        history.resize ((size_t) (historyLength + n), 0.0f);

    float* z = history.data();   // z[historyLength + k] is zero-stuffed sample k of this block

    for (int i = 0; i < numSamples; ++i)
    {
        // A zero follows each input sample: a, b, c becomes a, 0, b, 0, c, 0. The filter then
        // replaces the zeros with interpolated values.
        z[historyLength + 2 * i] = in[i];
        z[historyLength + 2 * i + 1] = 0.0f;
    }

    // y[k] = sum of h[j] z[k - j]; only j of k's parity meet a non-zero
    // sample. taps[] is h reversed, so h[j] = taps[48 - j].
    for (int k = 0; k < n; ++k)
    {
        float acc = 0.0f;

        // For even k the loop runs over taps 48, 46, ... 0 and for odd k over 47, 45, ... 1, which
        // skips the products with stuffed zeros and halves the work. The taps of each of these two
        // sets add up to about 1, so the level needs no correction for the zeros. The sum is
        // rounded to float at each step, so changing the order of the loop can change the last
        // bits of the output.
        for (int j = historyLength - (k & 1); j >= 0; j -= 2)
            acc = (float) ((double) acc + upsamplerTaps[j] * (double) z[historyLength + k - j]);

        out[k] = acc;
    }

    // The last 48 samples become the history of the next block. A block of 16 input samples moves
    // the data by only 32 places, so source and destination overlap and memcpy() would not do.
    std::memmove (z, z + n, sizeof (float) * (size_t) historyLength);
}

// avail is the free room in the playback queue, so a large value means that little is left to
// play. Above three and a half periods the write position is to jump ahead until one period is
// free, which the next write then fills. With a period of 128 the limit is 448: 512 free frames
// give a skip of 384, while 448 give none. A negative avail, an ALSA error, also gives 0.
snd_pcm_sframes_t playbackSkipAhead (snd_pcm_sframes_t avail, snd_pcm_uframes_t periodSize)
{
    if (avail > (snd_pcm_sframes_t) ((double) periodSize * 3.5))
        return avail - (snd_pcm_sframes_t) periodSize;

    return 0;
}

//==============================================================================
static void silentErrorHandler (const char*, int, const char*, int, const char*, ...) {}

static void getDeviceSampleRates (snd_pcm_t* handle, const String& deviceID, Array<double>& rates)
{
    snd_pcm_hw_params_t* hwParams;
    snd_pcm_hw_params_alloca (&hwParams);
    const bool halfRate = deviceID == qb17DeviceId;

    // snd_pcm_hw_params_any() refills the configuration space before each test. For the QB17 card
    // the hardware rate is halved before it is listed, so support for 96000 Hz shows up as 48000
    // Hz; setParameters() doubles it again when the card is opened.
    for (const auto rate : { 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 })
        if (snd_pcm_hw_params_any (handle, hwParams) >= 0
             && snd_pcm_hw_params_test_rate (handle, hwParams, (unsigned int) rate, 0) == 0)
            rates.addIfNotAlreadyThere (halfRate ? rate / 2.0 : (double) rate);
}

// Both results stay as the caller set them when the device offers no configuration, so callers
// start them at 0. The maximum is cut to 32 because software PCMs can claim thousands of channels,
// and the minimum follows it so that the range stays valid.
static void getDeviceNumChannels (snd_pcm_t* handle, unsigned int& minChans, unsigned int& maxChans)
{
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca (&params);

    if (snd_pcm_hw_params_any (handle, params) >= 0)
    {
        snd_pcm_hw_params_get_channels_min (params, &minChans);
        snd_pcm_hw_params_get_channels_max (params, &maxChans);
        maxChans = jmin (maxChans, 32u);
        minChans = jmin (minChans, maxChans);
    }
}

/** Why snd_pcm_open() failed with err, in the words an open's error gives. */
static String openFailure (const String& deviceID, bool forInput, int err)
{
    if (err == -EBUSY)
        return "The device \"" + deviceID + "\" is busy (another application is using it).";

    if (err == -ENOENT)
        return "The device \"" + deviceID + "\" is not available.";

    return "Could not open " + String (forInput ? "input" : "output") + " device \"" + deviceID
             + "\": " + snd_strerror (err) + " (" + String (err) + ")";
}

/** The channels and rates of a device; a direction whose PCM does not open
    has none, and the first such failure goes to failure when given. */
static void getDeviceProperties (const String& deviceID,
                                 unsigned int& minChansOut, unsigned int& maxChansOut,
                                 unsigned int& minChansIn, unsigned int& maxChansIn,
                                 Array<double>& rates, bool testOutput, bool testInput,
                                 String* failure = nullptr)
{
    // Clearing all four first makes a direction that is not tested, or does not open, read as
    // having no channels. Callers may pass one variable for several results they don't want, as
    // initialiseRatesAndChannels() does with its dummy.
    minChansOut = maxChansOut = minChansIn = maxChansIn = 0;

    if (deviceID.isEmpty())
        return;

    snd_pcm_t* pcm = nullptr;

    // On true the open handle is in pcm and the caller has to close it. SND_PCM_NONBLOCK makes a
    // device in use fail at once with -EBUSY instead of waiting for its owner. A message already
    // in failure is left alone, so the first cause is the one reported.
    const auto opened = [&] (bool forInput)
    {
        const int err = snd_pcm_open (&pcm, deviceID.toRawUTF8(),
                                      forInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);

        if (err < 0 && failure != nullptr && failure->isEmpty())
            *failure = openFailure (deviceID, forInput, err);

        return err >= 0;
    };

    if (testOutput && opened (false))
    {
        getDeviceNumChannels (pcm, minChansOut, maxChansOut);
        getDeviceSampleRates (pcm, deviceID, rates);
        snd_pcm_close (pcm);
    }

    if (testInput && opened (true))
    {
        getDeviceNumChannels (pcm, minChansIn, maxChansIn);

        // The hardware reports fewer channels than the driver delivers, since the extra ones are
        // packed into the words of a hardware pair. Callers see the four unpacked channels, and
        // setParameters() brings the count back to two for ALSA.
        if (isProductCard (deviceID))
            maxChansIn = 4;

        // rates may already hold the playback rates, from above or from an earlier call with the
        // same array. The capture rates are looked up just when there are none, so a device with
        // both directions lists what its playback side supports.
        if (rates.isEmpty())
            getDeviceSampleRates (pcm, deviceID, rates);

        snd_pcm_close (pcm);
    }
}

// Clears the bits from numChans upwards. With numChans = 2 and channels 0 and 3 set, the highest
// bit is 3, so two bits from position 2 are cleared and channel 0 remains. An empty set has a
// highest bit of -1, and jmax() then makes the range empty.
static void dropAbsentChannels (BigInteger& chans, unsigned int numChans)
{
    chans.setRange ((int) numChans, jmax (0, chans.getHighestBit() + 1 - (int) numChans), false);
}

// Adds the lowest free channels until the count is reached: channel 3 alone with a minimum of 2
// becomes 0 and 3. Bits that are already set do not raise the count, so the loop just passes over
// them.
static void ensureMinimumNumBitsSet (BigInteger& chans, int minNumChans)
{
    for (int i = 0; chans.countNumberOfSetBits() < minNumChans; ++i)
        chans.setBit (i);
}

//==============================================================================
ALSADevice::ALSADevice (const String& devID, bool forInput)
    : deviceID (devID),
      isInput (forInput),
      isTn61Card (devID == tn61DeviceId),
      isQb17Card (devID == qb17DeviceId)
{
    // Non-blocking: the I/O thread waits in poll() only, where close() can wake it.
    const int err = snd_pcm_open (&handle, deviceID.toRawUTF8(),
                                  forInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                  SND_PCM_NONBLOCK);

    // A constructor cannot return the failure, so it is left in error with a null handle. open()
    // looks at error before it goes on, and setParameters() refuses a null handle.
    if (err < 0)
    {
        handle = nullptr;
        error = openFailure (deviceID, forInput, err);
    }
}

ALSADevice::~ALSADevice()
{
    closeNow();
}

// Clearing the handle makes a second call harmless, so this may run before the destructor does.
// The I/O thread must have been joined by then, since it uses the handle without a lock.
void ALSADevice::closeNow()
{
    if (handle != nullptr)
    {
        snd_pcm_close (handle);
        handle = nullptr;
    }
}

bool ALSADevice::failed (int errorNum)
{
    if (errorNum >= 0)
        return false;

    error = snd_strerror (errorNum);
    return true;
}

// snd_pcm_recover() handles an interrupted call, an xrun and a suspend, and hands other errors
// back, which makes this return false with the text in error. After an xrun the PCM is prepared
// but not running: playback starts again through its start threshold, and waitForBlock() restarts
// capture itself.
bool ALSADevice::recoverFrom (int errorNum)
{
    if (failed (snd_pcm_recover (handle, errorNum, 1)))
        return false;

    // An xrun or a suspend lost samples; anything else (an interrupted
    // call) lost none.
    if (errorNum == -EPIPE || errorNum == -ESTRPIPE)
        ++dropOuts;

    return true;
}

namespace
{
    template <class SampleType>
    struct ConverterHelper
    {
        // Turns the run-time choice of layout into a template argument, as each JUCE converter
        // type is fixed at compile time. The sample type and its byte order apply to the hardware
        // side; the other side is native, non-interleaved float.
        static AudioData::Converter* create (bool forInput, bool isLittleEndian, int numInterleavedChannels, bool interleaved)
        {
            if (interleaved)
                return create<AudioData::Interleaved> (forInput, isLittleEndian, numInterleavedChannels);

            return create<AudioData::NonInterleaved> (forInput, isLittleEndian, numInterleavedChannels);
        }

        template <class InterleavedType>
        static AudioData::Converter* create (bool forInput, bool isLittleEndian, int numInterleavedChannels)
        {
            using Float = AudioData::Pointer<AudioData::Float32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::NonConst>;
            using ConstFloat = AudioData::Pointer<AudioData::Float32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::Const>;

            // The channel count is the step between samples on the hardware side, so it is the
            // source's argument for capture and the destination's for playback. The caller owns
            // the returned object.
            if (forInput)
            {
                if (isLittleEndian)
                    return new AudioData::ConverterInstance<AudioData::Pointer<SampleType, AudioData::LittleEndian, InterleavedType, AudioData::Const>, Float> (numInterleavedChannels, 1);

                return new AudioData::ConverterInstance<AudioData::Pointer<SampleType, AudioData::BigEndian, InterleavedType, AudioData::Const>, Float> (numInterleavedChannels, 1);
            }

            if (isLittleEndian)
                return new AudioData::ConverterInstance<ConstFloat, AudioData::Pointer<SampleType, AudioData::LittleEndian, InterleavedType, AudioData::NonConst>> (1, numInterleavedChannels);

            return new AudioData::ConverterInstance<ConstFloat, AudioData::Pointer<SampleType, AudioData::BigEndian, InterleavedType, AudioData::NonConst>> (1, numInterleavedChannels);
        }
    };

    // The order of the tests matters. Float formats also have a depth of 32, so they must be
    // picked out first. A depth of 24 means three packed bytes, while 24 bits held in the low part
    // of a 32-bit word come in with a depth of 32 and the separate flag.
    AudioData::Converter* createConverter (bool forInput, int bitDepth, bool isFloat, bool isLittleEndian,
                                           bool useOnlyLower24Bits, int numInterleavedChannels, bool interleaved)
    {
        if (isFloat)         return ConverterHelper<AudioData::Float32>::create (forInput, isLittleEndian, numInterleavedChannels, interleaved);
        if (bitDepth == 16)  return ConverterHelper<AudioData::Int16>::create (forInput, isLittleEndian, numInterleavedChannels, interleaved);
        if (bitDepth == 24)  return ConverterHelper<AudioData::Int24>::create (forInput, isLittleEndian, numInterleavedChannels, interleaved);

        if (useOnlyLower24Bits)
            return ConverterHelper<AudioData::Int24in32>::create (forInput, isLittleEndian, numInterleavedChannels, interleaved);

        return ConverterHelper<AudioData::Int32>::create (forInput, isLittleEndian, numInterleavedChannels, interleaved);
    }
}

// Configures the PCM in three steps, each building on the one before: the hardware format, rate
// and periods, then the software thresholds, then the poll descriptors and work buffers. rate and
// bufferSize are in the caller's terms; the doubling for the QB17 card happens in here. On false
// the device must not be used, and open() throws it away.
bool ALSADevice::setParameters (unsigned int rate, int numChannels, int bufferSize)
{
    if (handle == nullptr)
        return false;

    sampleRate = (float) rate;
    int hwChannels = numChannels;

    // Capture from the product cards opens at most two hardware channels, while requestedChannels
    // remembers how many the unpacking has to produce. Their playback side uses the requested
    // count as it stands.
    if (isInput && (isTn61Card || isQb17Card))
    {
        hwChannels = jmin (numChannels, 2);
        requestedChannels = numChannels;
    }

    snd_pcm_hw_params_t* hwParams;
    snd_pcm_hw_params_alloca (&hwParams);

    if (snd_pcm_hw_params_any (handle, hwParams) < 0)
    {
        error = "Broken configuration for this PCM: no configurations available";
        return false;
    }

    // Interleaved access is preferred. The choice is kept in isInterleaved because the read and
    // write methods move their data in quite different ways for the two layouts.
    if (snd_pcm_hw_params_set_access (handle, hwParams, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0)
        isInterleaved = true;
    else if (snd_pcm_hw_params_set_access (handle, hwParams, SND_PCM_ACCESS_RW_NONINTERLEAVED) >= 0)
        isInterleaved = false;
    else
    {
        jassertfalse;
        return false;
    }

    // Each row pairs an ALSA format with a description of it: the low eight bits hold the
    // container size and the flags sit above them. S24_LE is therefore entered as 32 with the
    // lower-24-bits flag, and bitDepth reports 32 for it.
    enum { isFloatBit = 1 << 16, isLittleEndianBit = 1 << 17, onlyUseLower24Bits = 1 << 18 };

    const int formatsToTry[] = { SND_PCM_FORMAT_FLOAT_LE,   32 | isFloatBit | isLittleEndianBit,
                                 SND_PCM_FORMAT_FLOAT_BE,   32 | isFloatBit,
                                 SND_PCM_FORMAT_S32_LE,     32 | isLittleEndianBit,
                                 SND_PCM_FORMAT_S32_BE,     32,
                                 SND_PCM_FORMAT_S24_3LE,    24 | isLittleEndianBit,
                                 SND_PCM_FORMAT_S24_3BE,    24,
                                 SND_PCM_FORMAT_S24_LE,     32 | isLittleEndianBit | onlyUseLower24Bits,
                                 SND_PCM_FORMAT_S16_LE,     16 | isLittleEndianBit,
                                 SND_PCM_FORMAT_S16_BE,     16 };
    bitDepth = 0;

    // The first format that the device accepts wins, so the order of the table is the order of
    // preference: float, then 32-bit integers, then 24-bit, with 16-bit last.
    for (int i = 0; i < numElementsInArray (formatsToTry); i += 2)
    {
        if (snd_pcm_hw_params_set_format (handle, hwParams, (snd_pcm_format_t) formatsToTry[i]) >= 0)
        {
            const int type = formatsToTry[i + 1];
            bitDepth = type & 255;
            wordsLittleEndian = (type & isLittleEndianBit) != 0;

            // The product cards' capture samples are assembled per channel
            // first; their converter then works on one channel at a time.
            const bool assembled = isInput && (isTn61Card || isQb17Card);
            converter.reset (createConverter (isInput, bitDepth, (type & isFloatBit) != 0, wordsLittleEndian,
                                              (type & onlyUseLower24Bits) != 0,
                                              assembled ? 1 : hwChannels, isInterleaved));
            break;
        }
    }

    if (bitDepth == 0)
    {
        error = "device doesn't support a compatible PCM format";
        return false;
    }

    periodSize = (snd_pcm_uframes_t) bufferSize;
    unsigned int hwRate = rate;

    if (isQb17Card)
    {
        // Twice the frames at twice the rate last just as long: 128 frames at 48000 Hz become 256
        // at 96000 Hz, both about 2.7 ms, so one hardware period still matches one callback block.
        periodSize *= 2;
        hwRate *= 2;
    }

    int dir = 0;
    // Four periods leave room for the 3.5-period limit in playbackSkipAhead(). The "near" calls
    // below write back what the card grants, so hwRate, periods and periodSize may differ
    // afterwards from what was asked for.
    unsigned int periods = 4;

    if (failed (snd_pcm_hw_params_set_rate_near (handle, hwParams, &hwRate, nullptr))
         || failed (snd_pcm_hw_params_set_channels (handle, hwParams, (unsigned int) hwChannels))
         || failed (snd_pcm_hw_params_set_periods_near (handle, hwParams, &periods, &dir))
         || failed (snd_pcm_hw_params_set_period_size_near (handle, hwParams, &periodSize, &dir))
         || failed (snd_pcm_hw_params (handle, hwParams)))
        return false;

    // A card that cannot run at the rate asked for would play and record
    // everything off pitch while the device reports the rate it was given.
    if (hwRate != (isQb17Card ? rate * 2 : rate))
    {
        error = "The device runs at " + String (hwRate) + " Hz, not at the " + String (isQb17Card ? rate * 2 : rate)
                + " Hz asked for";
        return false;
    }

    snd_pcm_uframes_t frames = 0;

    // A size of 0 stands for unknown and switches off the check for overwritten capture in
    // skipOverwrittenCapture().
    if (snd_pcm_hw_params_get_buffer_size (hwParams, &bufferFrames) < 0)
        bufferFrames = 0;

    // One period is being filled or emptied while the others wait, hence periods - 1. Four periods
    // of 128 give 384 frames. On the QB17 card the period of 256 is halved first, so its latency
    // is also 384, counted at the rate the caller knows.
    if (snd_pcm_hw_params_get_period_size (hwParams, &frames, &dir) < 0
         || snd_pcm_hw_params_get_periods (hwParams, &periods, &dir) < 0)
        latency = 0;
    else
        latency = ((int) periods - 1) * (isQb17Card ? (int) frames / 2 : (int) frames);

    snd_pcm_sw_params_t* swParams;
    snd_pcm_sw_params_alloca (&swParams);
    snd_pcm_uframes_t boundary = 0;

    // The calls run from left to right, and boundary has to be read before it is used. As the stop
    // threshold it keeps the PCM running through an xrun; as the silence size, with a threshold of
    // 0, it makes an underrun play silence instead of old audio. avail_min is set to about the
    // whole buffer and period events are switched on, so the thread is woken once per period.
    // Playback starts as soon as one period has been written.
    if (failed (snd_pcm_sw_params_current (handle, swParams))
         || failed (snd_pcm_sw_params_get_boundary (swParams, &boundary))
         || failed (snd_pcm_sw_params_set_avail_min (handle, swParams, periodSize * periods))
         || failed (snd_pcm_sw_params_set_period_event (handle, swParams, 1))
         || failed (snd_pcm_sw_params_set_silence_threshold (handle, swParams, 0))
         || failed (snd_pcm_sw_params_set_silence_size (handle, swParams, boundary))
         || failed (snd_pcm_sw_params_set_start_threshold (handle, swParams, periodSize))
         || failed (snd_pcm_sw_params_set_stop_threshold (handle, swParams, boundary))
         || failed (snd_pcm_sw_params (handle, swParams)))
        return false;

    const int count = snd_pcm_poll_descriptors_count (handle);
    pollFds.clear();

    if (count >= 0)
    {
        // The slot at the end is kept for the thread's wake-up descriptor: waitForRoom() fills it
        // in its own copy and buildPollSet() skips it. A negative descriptor is ignored by poll().
        pollFds.resize ((size_t) count + 1, pollfd { -1, 0, 0 });

        if (snd_pcm_poll_descriptors (handle, pollFds.data(), (unsigned int) count) < 0)
            pollFds.clear();
    }

    numChannelsRunning = hwChannels;

    if (isQb17Card)
    {
        // Allocated and cleared here, before the I/O thread runs. A write upsamples 2 * bufferSize
        // frames whatever period the card granted, so the buffer takes the larger of the two. New
        // FirState objects start with a silent history, so nothing of an earlier session is heard.
        upsampleBuffer.setSize (hwChannels, jmax ((int) periodSize, 2 * bufferSize));
        upsampleBuffer.clear();
        upsampleFilters.assign ((size_t) numChannelsRunning, FirState());
    }

    return true;
}

// Second half of a product card's capture: the unpacking functions leave 32-bit integers in the
// float buffer's own memory, and this turns them into floats. Both types take four bytes, so each
// sample can be replaced where it stands. It must run once per block, after the unpacking.
void ALSADevice::convertProductCapture (AudioBuffer<float>& buffer, int numSamples)
{
    // The unpacked samples are native integers: convert them in place.
    using Source = AudioData::Pointer<AudioData::Int32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::Const>;
    using Dest = AudioData::Pointer<AudioData::Float32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::NonConst>;
    // A local, not a static: the I/O thread must not use anything that the
    // process's exit may destroy before the thread is joined.
    const AudioData::ConverterInstance<Source, Dest> toFloat;

    for (int c = 0; c < jmin (requestedChannels, buffer.getNumChannels()); ++c)
        toFloat.convertSamples (buffer.getWritePointer (c), buffer.getReadPointer (c), numSamples);
}

// Reads one block and leaves it as floats in inputChannelBuffer. numSamples is in the caller's
// terms and frames in the card's. False means that the block is to be dropped, either because the
// buffer has too few channels or because the PCM could not be recovered.
bool ALSADevice::readFromInputDevice (AudioBuffer<float>& inputChannelBuffer, int numSamples)
{
    jassert (numChannelsRunning <= inputChannelBuffer.getNumChannels());
    const bool productCard = isTn61Card || isQb17Card;
    jassert (! productCard || inputChannelBuffer.getNumChannels() >= requestedChannels);

    if (inputChannelBuffer.getNumChannels() < jmax (numChannelsRunning, productCard ? requestedChannels : 0))
        return false;

    float* const* data = inputChannelBuffer.getArrayOfWritePointers();
    const int frames = hardwareFrames (numSamples);

    // The unpacking masks bits of whole words, so the words must be in native byte order first.
    // Other cards skip this, as their converter already knows the byte order.
    auto readWord = [this] (uint32_t w)
    {
        return wordsLittleEndian ? ByteOrder::swapIfBigEndian (w) : ByteOrder::swapIfLittleEndian (w);
    };

    if (isInterleaved)
    {
        // Four bytes per sample is the most that the supported formats need; 16-bit and packed
        // 24-bit data use just part of it. The memory is cleared for each block, so the frames
        // missing after a short read, or after an error that was recovered from, come out as
        // silence.
        scratch.setSize ((size_t) numChannelsRunning * (size_t) frames * sizeof (uint32_t), false);
        scratch.fillWith (0);

        auto num = snd_pcm_readi (handle, scratch.getData(), (snd_pcm_uframes_t) frames);

        if (num < 0 && ! recoverFrom ((int) num))
            return false;

        auto* words = static_cast<uint32_t*> (scratch.getData());

        if (productCard)
            for (size_t i = 0; i < scratch.getSize() / sizeof (uint32_t); ++i)
                words[i] = readWord (words[i]);

        if (isTn61Card)
        {
            jassert (inputChannelBuffer.getNumChannels() >= 2 && numChannelsRunning >= 2);
            // In interleaved data the two words of a frame are neighbours, and the next frame lies
            // numChannelsRunning words further on. With two channels the first words are 0, 2, 4
            // and the second ones 1, 3, 5.
            unpackTn61 (words, words + 1, numChannelsRunning, frames,
                        reinterpret_cast<int32_t* const*> (data), requestedChannels);
            convertProductCapture (inputChannelBuffer, numSamples);
        }
        else if (isQb17Card)
        {
            jassert (frames >= 4 && frames % 2 == 0);
            // A block of 128 samples is 256 frames of two words, or 512 words, from which
            // unpackQb17() takes 128 samples for each channel.
            unpackQb17 (words, frames * numChannelsRunning, reinterpret_cast<int32_t* const*> (data), requestedChannels);
            convertProductCapture (inputChannelBuffer, numSamples);
        }
        else
        {
            for (int i = 0; i < numChannelsRunning; ++i)
                converter->convertSamples (data[i], 0, scratch.getData(), i, numSamples);
        }
    }
    else
    {
        // The raw samples go straight into the float channels, which works because a hardware
        // sample takes no more than four bytes. The conversion below then runs in place, so no
        // scratch memory is needed.
        auto num = snd_pcm_readn (handle, (void**) data, (snd_pcm_uframes_t) numSamples);

        if (num < 0 && ! recoverFrom ((int) num))
            return false;

        if (isTn61Card)
        {
            // Source and destination are the same memory for the first two channels. unpackTn61()
            // allows this with a stride of 1, because it reads both words of a frame before it
            // writes that frame.
            auto* w0 = reinterpret_cast<uint32_t*> (data[0]);
            auto* w1 = reinterpret_cast<uint32_t*> (data[1]);

            for (int i = 0; i < numSamples; ++i)
            {
                w0[i] = readWord (w0[i]);
                w1[i] = readWord (w1[i]);
            }

            unpackTn61 (w0, w1, 1, numSamples, reinterpret_cast<int32_t* const*> (data), requestedChannels);
            convertProductCapture (inputChannelBuffer, numSamples);
        }
        else if (isQb17Card)
        {
            jassertfalse;   // the QB17 card is interleaved only
            inputChannelBuffer.clear();
        }
        else
        {
            for (int i = 0; i < numChannelsRunning; ++i)
                converter->convertSamples (data[i], data[i], numSamples);
        }
    }

    inputChannelBuffer.setNotClear();
    return true;
}

// Writes one block, after moving the write position forward if the queue has run low. The
// non-interleaved path converts in place and so destroys the floats in outputChannelBuffer; the
// buffer has to be filled again for each block.
bool ALSADevice::writeToOutputDevice (AudioBuffer<float>& outputChannelBuffer, int numSamples)
{
    const auto avail = snd_pcm_avail (handle);

    if (avail < 0)
    {
        // The result is not looked at here, because a PCM that is still broken makes the write
        // below fail, and that failure is the one returned.
        recoverFrom ((int) avail);
    }
    else if (const auto skip = playbackSkipAhead (avail, periodSize); skip > 0)
    {
        const auto forwardable = snd_pcm_forwardable (handle);

        // Before the start this only fills the queue; while running, the
        // hardware has played what was never written.
        if (forwardable > 0 && snd_pcm_forward (handle, (snd_pcm_uframes_t) jmin (skip, forwardable)) > 0
             && snd_pcm_state (handle) == SND_PCM_STATE_RUNNING)
            ++dropOuts;
    }

    jassert (numChannelsRunning <= outputChannelBuffer.getNumChannels());

    if (numChannelsRunning > outputChannelBuffer.getNumChannels())
        return false;

    float* const* data = outputChannelBuffer.getArrayOfWritePointers();
    snd_pcm_sframes_t numDone = 0;

    if (isInterleaved && isQb17Card)
    {
        jassert (numSamples == outputChannelBuffer.getNumSamples());
        jassert (upsampleBuffer.getNumChannels() >= numChannelsRunning && upsampleBuffer.getNumSamples() >= 2 * numSamples);

        if (upsampleBuffer.getNumChannels() < numChannelsRunning || upsampleBuffer.getNumSamples() < 2 * numSamples)
            return false;

        scratch.setSize ((size_t) numChannelsRunning * 2 * (size_t) numSamples * sizeof (uint32_t), false);

        for (int c = 0; c < numChannelsRunning; ++c)
        {
            // Each channel is upsampled with its own filter state and then placed in its slot of
            // the interleaved frames. The filter also runs for a block that the full queue later
            // drops, which keeps its history in step with the signal.
            float* up = upsampleBuffer.getWritePointer (c);

            upsampleFilters[(size_t) c].process (data[c], numSamples, up);

            converter->convertSamples (scratch.getData(), c, up, 0, 2 * numSamples);
        }

        numDone = snd_pcm_writei (handle, scratch.getData(), (snd_pcm_uframes_t) (2 * numSamples));
    }
    else if (isInterleaved)
    {
        scratch.setSize ((size_t) numChannelsRunning * (size_t) numSamples * sizeof (uint32_t), false);

        for (int c = 0; c < numChannelsRunning; ++c)
            converter->convertSamples (scratch.getData(), c, data[c], 0, numSamples);

        numDone = snd_pcm_writei (handle, scratch.getData(), (snd_pcm_uframes_t) numSamples);
    }
    else
    {
        // In place: a hardware sample is no wider than the float it replaces.
        for (int c = 0; c < numChannelsRunning; ++c)
            converter->convertSamples (data[c], data[c], numSamples);

        numDone = snd_pcm_writen (handle, (void**) data, (snd_pcm_uframes_t) numSamples);
    }

    // A full queue (-EAGAIN) drops the block: the next one is on time again.
    if (numDone < 0 && numDone != -EAGAIN && ! recoverFrom ((int) numDone))
        return false;

    // A write error that was recovered from also ends here. The block is not written a second
    // time; the queue fills again from the next call.
    return true;
}

//==============================================================================
class ALSAThread  : public Thread
{
public:
    // Owns both PCMs, their buffers, the I/O thread and the eventfd that stops it. The devices are
    // probed here, so channel names and sample rates can be read before open(). The eventfd is
    // non-blocking so that close() can empty it without the risk of getting stuck.
    ALSAThread (const String& inputDeviceID, const String& outputDeviceID)
        : Thread ("Juce ALSA"),
          inputId (inputDeviceID),
          outputId (outputDeviceID),
          wakeFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (wakeFd < 0)
            std::fprintf (stderr, "ALSA: eventfd: %s\n", std::strerror (errno));

        initialiseRatesAndChannels();
    }

    ~ALSAThread() override
    {
        // The thread polls wakeFd, so it has to be joined before the descriptor is closed.
        close();

        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    // Opens and configures the devices and starts the thread. The channel sets are passed by value
    // because they are edited on the way. Nothing is returned: the caller reads getError(), which
    // is empty on success. An empty device id, or a direction left with no channels, is skipped.
    void open (BigInteger inputChannels, BigInteger outputChannels, double newSampleRate, int newBufferSize)
    {
        close();
        setError ({});
        sampleRate = newSampleRate;
        bufferSize = newBufferSize;

        setUpChannels (inputChannels, isProductCard (inputId), minChansIn, maxChansIn, inputChannelBuffer,
                       inputChannelDataForCallback, currentInputChans);

        // Absent channels must go before the minimum is made up, as they would otherwise count
        // towards it. On a two-channel device with a minimum of 2, a request for channel 5 becomes
        // empty and then 0 and 1. An empty request is filled up in the same way, so such an output
        // is opened even if no channel was asked for.
        dropAbsentChannels (outputChannels, maxChansOut);
        ensureMinimumNumBitsSet (outputChannels, (int) minChansOut);
        setUpChannels (outputChannels, isProductCard (outputId), minChansOut, maxChansOut, outputChannelBuffer,
                       outputChannelDataForCallback, currentOutputChans);

        if (outputChannelDataForCallback.size() > 0 && outputId.isNotEmpty())
        {
            outputDevice.reset (new ALSADevice (outputId, false));

            // ALSA opens a contiguous run of channels, so the count is the highest wanted channel
            // plus one, held within the device's limits. Channels 0 and 3 need four hardware
            // channels.
            if (outputDevice->error.isNotEmpty()
                 || ! outputDevice->setParameters ((unsigned int) sampleRate,
                                                   jlimit ((int) minChansOut, (int) maxChansOut, currentOutputChans.getHighestBit() + 1),
                                                   bufferSize))
            {
                setError (outputDevice->error);
                outputDevice.reset();
                return;
            }

            outputLatency = outputDevice->latency;
        }

        if (inputChannelDataForCallback.size() > 0 && inputId.isNotEmpty())
        {
            inputDevice.reset (new ALSADevice (inputId, true));

            if (inputDevice->error.isNotEmpty())
            {
                setError (inputDevice->error);
                inputDevice.reset();
                return;
            }

            ensureMinimumNumBitsSet (currentInputChans, (int) minChansIn);

            if (! inputDevice->setParameters ((unsigned int) sampleRate,
                                              jlimit ((int) minChansIn, (int) maxChansIn, currentInputChans.getHighestBit() + 1),
                                              bufferSize))
            {
                setError (inputDevice->error);
                inputDevice.reset();
                return;
            }

            inputLatency = inputDevice->latency;
        }

        if (outputDevice == nullptr && inputDevice == nullptr)
        {
            // A device busy or gone when it was looked at showed no channels.
            setError (probeFailure.isNotEmpty() ? probeFailure : String ("no channels"));
            return;
        }

        // Simulated and some plug-in PCMs cannot be linked (-ENOSYS): capture
        // is then started by the thread and playback by its start threshold.
        if (outputDevice != nullptr && inputDevice != nullptr)
            snd_pcm_link (outputDevice->handle, inputDevice->handle);

        for (auto* d : { inputDevice.get(), outputDevice.get() })
        {
            if (d != nullptr)
            {
                const int err = snd_pcm_prepare (d->handle);

                if (err < 0)
                {
                    setError (snd_strerror (err));
                    return;
                }
            }
        }

        // Comes last because the thread uses the devices, buffers, poll descriptors and channel
        // pointers without a lock. They are complete at this point and stay as they are until
        // close() has joined the thread.
        startThread (Priority::high);
    }

    // The buffer and the callback's pointers for the requested channels; the
    // product cards deliver and take channels in pairs. Channels the device
    // does not have are never active: callers compare the active set with
    // what they asked for.
    template <typename SampleType>
    void setUpChannels (BigInteger& requested, bool inPairs, unsigned int minChans, unsigned int maxChans,
                        AudioBuffer<float>& buffer, Array<SampleType*>& pointers, BigInteger& current)
    {
        dropAbsentChannels (requested, maxChans);

        // The highest channel of a pair has an odd index, so an even highest index means that its
        // partner is missing: a request for channel 2 becomes 2 and 3.
        if (inPairs && requested.getHighestBit() >= 0 && requested.getHighestBit() % 2 == 0)
            requested.setBit (requested.getHighestBit() + 1);

        // Needed again because the partner just added lies beyond the end on a device with an odd
        // number of channels.
        dropAbsentChannels (requested, maxChans);

        const int highest = requested.getHighestBit();
        // The buffer spans the channels from 0 up to the highest one, since the hardware moves
        // them all, while the callback gets pointers to the requested ones alone. A request for
        // channel 1 gives a buffer of at least two channels and one pointer, to channel 1. With
        // nothing requested the pointer list stays empty, which tells open() to leave that
        // direction closed.
        const int last = jmax ((int) minChans, highest);
        buffer.setSize (jmax (1, last + 1), bufferSize);
        buffer.clear();
        pointers.clear();
        current.clear();

        if (highest < 0)
            return;

        for (int i = 0; i <= last; ++i)
        {
            if (requested[i])
            {
                pointers.add (buffer.getWritePointer (i));
                current.setBit (i);
            }
        }
    }

    // Stops the thread first and then releases the PCMs and buffers that it was using. It also
    // works when nothing is open, so open() and the destructor call it without checking.
    void close()
    {
        if (isThreadRunning())
        {
            // The thread only ever waits in poll() on non-blocking PCMs and the
            // wake-up descriptor, so it always comes back: join it before the
            // PCMs go away, never close them under it.
            signalThreadShouldExit();
            wake();

            if (! waitForThreadToExit (3000))
            {
                // The message is a hint for diagnosis and nothing more: the wait that follows has
                // no time limit, because going on would close the PCMs while the thread still uses
                // them.
                std::fprintf (stderr, "ALSA: the I/O thread is slow to stop%s; waiting\n",
                              inPcmCall.load() ? " (inside an ALSA call)" : "");
                waitForThreadToExit (-1);
            }

            // The wake-up stays readable until it is read. If it were left there, the thread of
            // the next open() would see it in its first poll() and stop at once.
            uint64_t value = 0;
            [[maybe_unused]] const auto n = ::read (wakeFd, &value, sizeof value);
        }

        inputDevice.reset();
        outputDevice.reset();

        inputChannelBuffer.setSize (1, 1);
        outputChannelBuffer.setSize (1, 1);

        // The callback count starts again with each session. xRuns is left alone and goes on
        // counting for as long as this object lives.
        numCallbacks = 0;
    }

    // run() holds the same lock during the callback, so this waits for a running block to finish.
    // When it returns, the I/O thread no longer uses the previous callback, and startLocked()
    // relies on that.
    void setCallback (AudioIODeviceCallback* newCallback) noexcept
    {
        const ScopedLock sl (callbackLock);
        callback = newCallback;
    }

    AudioIODeviceCallback* getCallback() const noexcept
    {
        const ScopedLock sl (callbackLock);
        return callback;
    }

    String getError() const
    {
        const ScopedLock sl (errorLock);
        return error;
    }

    void setError (const String& text)
    {
        const ScopedLock sl (errorLock);
        error = text;
    }

    int getBitDepth() const noexcept
    {
        // Capture decides when both directions are open. 16 is the answer while no device is open.
        if (inputDevice != nullptr)  return inputDevice->bitDepth;
        if (outputDevice != nullptr) return outputDevice->bitDepth;
        return 16;
    }

    int getNumCallbacks() const noexcept   { return numCallbacks.load(); }
    int getXRunCount() const noexcept      { return xRuns.load(); }

    //==============================================================================
    void run() override
    {
        // Each pass waits for a block, reads it, hands it to the callback and writes the result.
        // The thread ends on a wake-up, on an exit request or when backOff() gives up; the devices
        // stay open until close().
        raisePriority();

        const bool inputOK = inputDevice != nullptr && inputDevice->handle != nullptr;
        const bool outputOK = outputDevice != nullptr && outputDevice->handle != nullptr;

        // Capture is started by hand because nothing is read until a block is ready, and without a
        // running PCM none would ever be.
        if (inputOK)
            snd_pcm_start (inputDevice->handle);

        if (outputOK)
        {
            // One buffer of silence primes playback (its start threshold).
            outputChannelBuffer.clear();
            inPcmCall = true;
            // On an empty queue of four 128-frame periods, playbackSkipAhead() sees 512 free
            // frames and moves on by 384, and this write adds the last 128. Playback thus begins
            // with a full queue of silence.
            outputDevice->writeToOutputDevice (outputChannelBuffer, bufferSize);
            inPcmCall = false;
        }

        buildPollSet (inputOK, outputOK);
        int errorsInARow = 0;

        while (! threadShouldExit())
        {
            // Capture paces the loop; without it, playback room does.
            ALSADevice& pacer = inputOK ? *inputDevice : *outputDevice;
            // The pacer counts in its own frames, so the block size is converted for it. Either
            // direction may be absent, but open() does not start the thread without at least one.
            const auto wait = waitForBlock (pacer, pacer.hardwareFrames (bufferSize), inputOK, outputOK);

            if (wait == Wait::woken || threadShouldExit())
                break;

            if (wait == Wait::failed)
            {
                // The count goes up over consecutive failures and is set back to 0 once a block
                // has been obtained, so faults that are far apart do not add up.
                if (! backOff (++errorsInARow))
                    break;

                continue;
            }

            if (inputOK)
            {
                inPcmCall = true;
                const bool ok = inputDevice->readFromInputDevice (inputChannelBuffer, bufferSize);
                inPcmCall = false;

                if (! ok)
                {
                    // The block is dropped; its error stays visible to the caller.
                    lastFailure = inputDevice->error;
                    setError (lastFailure);

                    if (! backOff (++errorsInARow))
                        break;

                    continue;
                }
            }

            errorsInARow = 0;

            // The callback of the block after a gap is the first to see it.
            for (auto* d : { inputDevice.get(), outputDevice.get() })
                if (d != nullptr)
                    collectDropOuts (*d);

            if (threadShouldExit())
                break;

            {
                // Held for the whole callback, which is what lets setCallback() promise that the
                // old callback is out of use. A slow callback therefore also holds up a thread
                // that wants to change it.
                const ScopedLock sl (callbackLock);
                ++numCallbacks;

                if (callback != nullptr)
                {
                    callback->audioDeviceIOCallbackWithContext (inputChannelDataForCallback.getRawDataPointer(),
                                                                inputChannelDataForCallback.size(),
                                                                outputChannelDataForCallback.getRawDataPointer(),
                                                                outputChannelDataForCallback.size(),
                                                                bufferSize, {});
                }
                else
                {
                    // With no callback installed the buffer still holds the previous block,
                    // possibly already converted to the hardware's format, and would be played
                    // again.
                    for (auto* out : outputChannelDataForCallback)
                        zeromem (out, (size_t) bufferSize * sizeof (float));
                }
            }

            if (threadShouldExit())
                break;

            if (outputOK)
            {
                // Capture paces the loop; a full playback queue is waited
                // for here rather than cut short by the non-blocking write.
                if (inputOK && ! waitForRoom (outputDevice->hardwareFrames (bufferSize)))
                    break;

                inPcmCall = true;
                // The result is not checked, because a playback failure also shows up in the next
                // waitForBlock(), through the poll set or, when playback sets the pace, through
                // snd_pcm_avail().
                outputDevice->writeToOutputDevice (outputChannelBuffer, bufferSize);
                inPcmCall = false;
            }
        }

        inPcmCall = false;
    }

    //==============================================================================
    String error;
    double sampleRate = 0;
    // Latencies are in frames at the rate the caller asked for, also for the QB17 card.
    int bufferSize = 0, outputLatency = 0, inputLatency = 0;
    BigInteger currentInputChans, currentOutputChans;

    Array<double> sampleRates;
    StringArray channelNamesOut, channelNamesIn;
    unsigned int minChansOut = 0, maxChansOut = 0, minChansIn = 0, maxChansIn = 0;

private:
    // "ready" means that a whole block can be moved now, "woken" that the thread has been told to
    // stop, and "failed" that lastFailure holds the reason and the caller should back off before
    // it tries again.
    enum class Wait { ready, woken, failed };

    // Consecutive failed waits or reads before the thread gives up, and the
    // longest pause between them: a device that keeps reporting errors must
    // not keep a real-time thread spinning.
    static constexpr int maxErrorsInARow = 40;
    static constexpr int maxBackOffMs = 64;

    void raisePriority()
    {
        sched_param param {};
        param.sched_priority = ioThreadSchedPriority();

        // Without the right (EPERM) the thread keeps the normal scheduler.
        const int err = pthread_setschedparam (pthread_self(), SCHED_RR, &param);

        if (err != 0 && err != EPERM)
            std::fprintf (stderr, "ALSA: pthread_setschedparam: %s\n", std::strerror (err));
    }

    void wake()
    {
        // An eventfd takes writes of exactly eight bytes. It stays readable until close() reads
        // it, so the wake-up is not lost if the thread happens to be in the callback when it
        // arrives.
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write (wakeFd, &one, sizeof one);
    }

    // Poll set: capture descriptors, playback descriptors, the wake-up
    // descriptor last. While capture paces, playback readiness is not waited
    // for (events 0) but its errors still wake the thread.
    void buildPollSet (bool inputOK, bool outputOK)
    {
        pollSet.clear();
        // Emptied so that waitForRoom() builds it again from the newly opened device; the
        // descriptors of the previous session are closed by now.
        roomPollSet.clear();
        numInputFds = numOutputFds = 0;

        auto add = [this] (ALSADevice& d, bool waitForReadiness)
        {
            int added = 0;

            // Stops one short of the end, because the last slot is the one reserved for the
            // wake-up descriptor, which is added just once for the whole set.
            for (size_t i = 0; i + 1 < d.pollFds.size(); ++i)
            {
                auto fd = d.pollFds[i];

                if (! waitForReadiness)
                    fd.events = 0;

                pollSet.push_back (fd);
                ++added;
            }

            // The counts tell waitForBlock() where the capture descriptors end and the playback
            // ones begin.
            return added;
        };

        if (inputOK)
            numInputFds = add (*inputDevice, true);

        if (outputOK)
            numOutputFds = add (*outputDevice, ! inputOK);

        // waitForBlock() looks for the wake-up at the back of the set, so nothing may be added
        // after this.
        pollSet.push_back ({ wakeFd, POLLIN, 0 });
    }

    // False when woken to stop.
    bool waitForRoom (int frames)
    {
        // Waits until the playback queue can take the given number of hardware frames. A true
        // result does not promise that there is room: errors also return true, so that the write
        // meets them and recovers.
        auto& d = *outputDevice;
        std::vector<pollfd>& fds = roomPollSet;

        if (fds.empty())
        {
            // Copied on first use and then kept, so later blocks need no allocation. The reserved
            // last slot of the device's list takes the wake-up descriptor.
            fds.assign (d.pollFds.begin(), d.pollFds.end());
            fds.back() = { wakeFd, POLLIN, 0 };
        }

        for (;;)
        {
            if (threadShouldExit())
                return false;

            const auto avail = snd_pcm_avail (d.handle);

            // Errors are left to the write, which recovers.
            if (avail < 0 || avail >= frames)
                return true;

            for (auto& p : fds)
                p.revents = 0;

            if (::poll (fds.data(), (nfds_t) fds.size(), -1) < 0 && errno != EINTR)
                return true;

            if (fds.back().revents != 0)
                return false;

            // The events on the raw descriptors need not mean what they say for plug-in PCMs, so
            // ALSA has to translate them. If there is no error, the loop goes back to
            // snd_pcm_avail(), because a wake-up alone does not prove that there is enough room.
            unsigned short revents = 0;

            if (snd_pcm_poll_descriptors_revents (d.handle, fds.data(), (unsigned int) fds.size() - 1, &revents) < 0
                 || (revents & (POLLERR | POLLNVAL)) != 0)
                return true;
        }
    }

    // mustHaveEvents is true for the direction that the thread is waiting for: its descriptors are
    // translated even when none of them shows an event. The other direction is skipped while it is
    // quiet. A failed translation counts as an error, and a PCM without descriptors as none.
    bool pcmReportsError (ALSADevice& d, pollfd* fds, int count, bool mustHaveEvents)
    {
        if (count <= 0)
            return false;

        bool any = false;

        for (int i = 0; i < count; ++i)
            any = any || fds[i].revents != 0;

        if (! any && ! mustHaveEvents)
            return false;

        unsigned short revents = 0;

        if (snd_pcm_poll_descriptors_revents (d.handle, fds, (unsigned int) count, &revents) < 0)
            return true;

        return (revents & (POLLERR | POLLNVAL)) != 0;
    }

    // Returns once the pacing PCM has the given number of its own frames ready. The state is
    // checked before each poll(), because a block may already be waiting and no further event need
    // come for it.
    Wait waitForBlock (ALSADevice& pacer, int frames, bool inputOK, bool outputOK)
    {
        for (;;)
        {
            if (threadShouldExit())
                return Wait::woken;

            inPcmCall = true;
            auto avail = snd_pcm_avail (pacer.handle);

            if (avail < 0)
            {
                const bool recovered = pacer.recoverFrom ((int) avail);

                // Recovery leaves the PCM prepared, and a stopped capture would not deliver
                // another frame. Playback needs no such call, as the next write starts it.
                if (recovered && pacer.isInput)
                    snd_pcm_start (pacer.handle);

                inPcmCall = false;

                if (! recovered || snd_pcm_state (pacer.handle) == SND_PCM_STATE_DISCONNECTED)
                {
                    // With a successful recovery, pacer.error was not set by it, so the text comes
                    // from the original code. Otherwise recoverFrom() has just stored the reason.
                    lastFailure = recovered ? String (snd_strerror ((int) avail)) : pacer.error;
                    return Wait::failed;
                }

                continue;
            }

            inPcmCall = false;

            if (avail >= frames)
            {
                skipOverwrittenCapture (pacer, avail, frames);
                return Wait::ready;
            }

            int r;

            do
            {
                for (auto& p : pollSet)
                    p.revents = 0;

                r = ::poll (pollSet.data(), (nfds_t) pollSet.size(), -1);
            }
            while (r < 0 && errno == EINTR);

            if (r < 0)
            {
                lastFailure = "poll: " + String (std::strerror (errno));
                return Wait::failed;
            }

            // Tested before the device errors, so a request to stop wins even if a card fails at
            // the same moment.
            if (pollSet.back().revents != 0)
                return Wait::woken;

            pollfd* inFds = pollSet.data();
            pollfd* outFds = pollSet.data() + numInputFds;

            if ((inputOK && pcmReportsError (*inputDevice, inFds, numInputFds, true))
                 || (outputOK && pcmReportsError (*outputDevice, outFds, numOutputFds, ! inputOK)))
            {
                lastFailure = snd_pcm_state (pacer.handle) == SND_PCM_STATE_DISCONNECTED ? String (snd_strerror (-ENODEV))
                                                                                         : String ("poll error");
                return Wait::failed;
            }
        }
    }

    // A capture ring that holds more than its buffer has been overwritten
    // (the stop threshold lets it run on): the oldest frames are gone, and
    // reading on from there would stay that far behind the hardware, with a
    // seam wherever it writes. Count the gap and go on with the newest block,
    // in whole samples of the card.
    void skipOverwrittenCapture (const ALSADevice& pacer, snd_pcm_sframes_t avail, int frames)
    {
        // A ring that is exactly full has lost nothing yet, so the limit itself still passes.
        // Playback is left out because playbackSkipAhead() looks after it.
        if (! pacer.isInput || pacer.bufferFrames == 0 || (snd_pcm_uframes_t) avail <= pacer.bufferFrames)
            return;

        xRuns.fetch_add (1);
        // With 1300 frames reported, a buffer of 512 and a block of 128, the target is to skip
        // 1172 frames and leave the newest 128 to read, as far as ALSA allows the position to
        // move. An error from snd_pcm_forwardable() is negative and leads to no move at all.
        auto skip = jmin (avail - frames, snd_pcm_forwardable (pacer.handle));
        skip -= skip % pacer.hardwareFrames (1);

        if (skip > 0)
            snd_pcm_forward (pacer.handle, (snd_pcm_uframes_t) skip);
    }

    // Gaps a PCM made in what it played or captured since last asked.
    void collectDropOuts (ALSADevice& d)
    {
        // Moves the device's count into the total that other threads read and sets it back to 0,
        // so no gap is counted twice.
        if (d.dropOuts > 0)
            xRuns.fetch_add (std::exchange (d.dropOuts, 0));
    }

    // Waits a little longer after each failure in a row, on the wake-up
    // descriptor so that close() is still prompt. False: give up.
    bool backOff (int errorsInARow)
    {
        // A disconnected card does not come back on the same handle, so there is no point in going
        // through the remaining attempts.
        const bool disconnected = [this]
        {
            for (auto* d : { inputDevice.get(), outputDevice.get() })
                if (d != nullptr && d->handle != nullptr && snd_pcm_state (d->handle) == SND_PCM_STATE_DISCONNECTED)
                    return true;

            return false;
        }();

        if (disconnected || errorsInARow >= maxErrorsInARow)
        {
            const String text = "ALSA I/O stopped: " + (lastFailure.isNotEmpty() ? lastFailure : String ("device error"));
            // The error is stored before the callback hears of it, so getError() already has the
            // text by then. From here on isPlaying() answers false, even though nobody has called
            // stop().
            setError (text);

            const ScopedLock sl (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceError (text);

            return false;
        }

        pollfd wakeOnly { wakeFd, POLLIN, 0 };
        // The pause doubles from 1 ms: 1, 2, 4, ... up to 64 ms at the seventh failure, and stays
        // there. Thirty-nine pauses add up to 63 + 33 * 64 = 2175 ms, so a device that keeps
        // failing is given up after a little over two seconds of waiting. The inner limit of 16
        // keeps the shift within the range of int.
        const int ms = jmin (maxBackOffMs, 1 << jmin (errorsInARow - 1, 16));
        // Zero means that the time ran out undisturbed. A wake-up makes poll() return 1, so the
        // result is false and run() ends.
        return ::poll (&wakeOnly, 1, ms) == 0 && ! threadShouldExit();
    }

    void initialiseRatesAndChannels()
    {
        sampleRates.clear();
        channelNamesOut.clear();
        channelNamesIn.clear();
        unsigned int dummy = 0;

        probeFailure = {};
        // Output goes first, so its sample rates are the ones listed; the input adds rates just
        // when the output has none. probeFailure keeps the first reason for a failed open, which
        // open() reports when no channels are left.
        getDeviceProperties (outputId, minChansOut, maxChansOut, dummy, dummy, sampleRates, true, false, &probeFailure);
        getDeviceProperties (inputId, dummy, dummy, minChansIn, maxChansIn, sampleRates, false, true, &probeFailure);

        for (unsigned int i = 0; i < maxChansOut; ++i)
            channelNamesOut.add ("channel " + String ((int) i + 1));

        for (unsigned int i = 0; i < maxChansIn; ++i)
            channelNamesIn.add ("channel " + String ((int) i + 1));
    }

    const String inputId, outputId;
    // Why a PCM of the device did not open when its channels were looked up.
    String probeFailure;
    std::unique_ptr<ALSADevice> outputDevice, inputDevice;
    std::atomic<int> numCallbacks { 0 }, xRuns { 0 };
    // Read by close() for its message about a slow stop; no decision depends on it.
    std::atomic<bool> inPcmCall { false };
    const int wakeFd;

    AudioIODeviceCallback* callback = nullptr;
    // Two locks, so that getError() does not have to wait for a running callback.
    CriticalSection callbackLock, errorLock;

    AudioBuffer<float> inputChannelBuffer, outputChannelBuffer;
    // Pointers into the two buffers above, for the requested channels alone. Resizing a buffer
    // makes them invalid, which is why setUpChannels() builds both together.
    Array<const float*> inputChannelDataForCallback;
    Array<float*> outputChannelDataForCallback;

    std::vector<pollfd> pollSet, roomPollSet;
    int numInputFds = 0, numOutputFds = 0;
    String lastFailure;   // the I/O thread's own

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ALSAThread)
};

//==============================================================================
class ALSAAudioIODevice  : public AudioIODevice
{
public:
    ALSAAudioIODevice (const String& deviceName, const String& deviceTypeName,
                       const String& inputDeviceID, const String& outputDeviceID)
        : AudioIODevice (deviceName, deviceTypeName),
          inputId (inputDeviceID),
          outputId (outputDeviceID),
          internal (inputDeviceID, outputDeviceID)
    {
    }

    ~ALSAAudioIODevice() override
    {
        close();
    }

    StringArray getOutputChannelNames() override            { return internal.channelNamesOut; }
    StringArray getInputChannelNames() override             { return internal.channelNamesIn; }
    Array<double> getAvailableSampleRates() override        { return internal.sampleRates; }

    Array<int> getAvailableBufferSizes() override
    {
        // The steps widen as the sizes grow: 16, 32, 48, 64, then by 32 up to 512, by 64 up to
        // 1024, by 128 up to 2048 and by 256 after that. The fiftieth and last entry is 6144.
        Array<int> r;
        int n = 16;

        for (int i = 0; i < 50; ++i)
        {
            r.add (n);
            n += n < 64 ? 16
               : n < 512 ? 32
               : n < 1024 ? 64
               : n < 2048 ? 128 : 256;
        }

        return r;
    }

    int getDefaultBufferSize() override                      { return 128; }

    String open (const BigInteger& inputChannels, const BigInteger& outputChannels,
                 double sampleRate, int bufferSizeSamples) override
    {
        const ScopedLock sl (apiLock);
        // Closing first stops the installed callback and joins the old thread, so a device may be
        // reopened with other settings without a close() in between. The callback has to be
        // started again afterwards.
        closeLocked();

        if (bufferSizeSamples < 1)
            bufferSizeSamples = 128;

        // Without a given rate the first listed one of at least 44100 Hz is taken. The hardware
        // rates are probed in rising order, so this is the lowest that qualifies; on the QB17 card
        // it would be 44100 Hz, from 88200 Hz in hardware.
        if (sampleRate <= 0)
        {
            for (auto rate : internal.sampleRates)
            {
                if (rate >= 44100)
                {
                    sampleRate = rate;
                    break;
                }
            }
        }

        internal.open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
        const auto error = internal.getError();
        isOpen_ = error.isEmpty();
        return error;
    }

    void close() override
    {
        const ScopedLock sl (apiLock);
        closeLocked();
    }

    bool isOpen() override                                   { const ScopedLock sl (apiLock); return isOpen_; }
    // The I/O thread sets the error when a read fails or when it gives up, so this can turn false
    // while a callback is still installed.
    bool isPlaying() override                                { const ScopedLock sl (apiLock); return isStarted && internal.getError().isEmpty(); }
    // Takes no API lock, so it can be called while another thread is inside open() or close().
    String getLastError() override                           { return internal.getError(); }

    int getCurrentBufferSizeSamples() override               { const ScopedLock sl (apiLock); return internal.bufferSize; }
    double getCurrentSampleRate() override                   { const ScopedLock sl (apiLock); return internal.sampleRate; }
    int getCurrentBitDepth() override                        { const ScopedLock sl (apiLock); return internal.getBitDepth(); }

    BigInteger getActiveOutputChannels() const override      { const ScopedLock sl (apiLock); return internal.currentOutputChans; }
    BigInteger getActiveInputChannels() const override       { const ScopedLock sl (apiLock); return internal.currentInputChans; }

    int getOutputLatencyInSamples() override                 { const ScopedLock sl (apiLock); return internal.outputLatency; }
    int getInputLatencyInSamples() override                  { const ScopedLock sl (apiLock); return internal.inputLatency; }

    bool hasControlPanel() const override                    { return false; }
    bool showControlPanel() override                         { jassertfalse; return false; }
    bool setAudioPreprocessingEnabled (bool) override        { return false; }

    void start (AudioIODeviceCallback* callback) override
    {
        const ScopedLock sl (apiLock);
        startLocked (callback);
    }

    void stop() override
    {
        const ScopedLock sl (apiLock);
        stopLocked();
    }

    /** Callbacks delivered since the last open; for tests and diagnostics. */
    int getNumCallbacks() const noexcept                     { return internal.getNumCallbacks(); }
    int getXRunCount() const noexcept override               { return internal.getXRunCount(); }

    const String inputId, outputId;

private:
    // The I/O thread may be inside the running callback at any moment, so it
    // is never prepared again while installed: the same callback keeps running
    // as it is, and another one first takes it out (the thread calls it under
    // the callback lock, so once swapped out it is no longer in use), stops
    // it, and only then prepares and installs the new one.
    void startLocked (AudioIODeviceCallback* newCallback)
    {
        // A device that is not open cannot run a callback, so the request is treated as a stop:
        // any old callback is taken out and the new one is neither prepared nor installed.
        if (! isOpen_)
            newCallback = nullptr;

        auto* oldCallback = internal.getCallback();

        if (newCallback == oldCallback)
            return;

        if (oldCallback != nullptr)
        {
            internal.setCallback (nullptr);
            isStarted = false;
            oldCallback->audioDeviceStopped();
        }

        if (newCallback != nullptr)
        {
            // Preparation comes before installation, because the I/O thread may call the callback
            // as soon as it is set.
            newCallback->audioDeviceAboutToStart (this);
            internal.setCallback (newCallback);
            isStarted = true;
        }
    }

    void stopLocked()
    {
        startLocked (nullptr);
    }

    void closeLocked()
    {
        // The callback is taken out and told to stop while the device is still open; after that
        // the thread is joined and the PCMs are released.
        stopLocked();
        internal.close();
        isOpen_ = false;
    }

    // open, close, start and stop may come from several threads.
    CriticalSection apiLock;
    bool isOpen_ = false, isStarted = false;
    ALSAThread internal;
};

//==============================================================================
class ALSAAudioIODeviceType  : public AudioIODeviceType
{
public:
    ALSAAudioIODeviceType (bool onlySoundcards, const String& deviceTypeName)
        : AudioIODeviceType (deviceTypeName),
          listOnlySoundcards (onlySoundcards)
    {
        // ALSA prints to stderr when a PCM fails to open, which is normal while devices are being
        // probed. The handler applies to the whole process, not just to this object.
        snd_lib_error_set_handler (&silentErrorHandler);
    }

    ~ALSAAudioIODeviceType() override
    {
        // A null handler brings back ALSA's own. The second call frees the configuration that ALSA
        // caches for the whole process.
        snd_lib_error_set_handler (nullptr);
        snd_config_update_free_global();
    }

    void scanForDevices() override
    {
        // The lists are filled once and then stay fixed for the life of this object, so an index
        // or name handed out earlier keeps its meaning.
        if (hasScanned)
            return;

        hasScanned = true;
        inputNames.clear();
        inputIds.clear();
        outputNames.clear();
        outputIds.clear();

        if (listOnlySoundcards)
            enumerateAlsaSoundcards();
        else
            enumerateAlsaPCMDevices();

        // createDevice() finds a device by its name, so two equal names would both lead to the
        // first id. The numbers make them distinct without changing the order, which has to match
        // the id lists.
        inputNames.appendNumbersToDuplicates (false, true);
        outputNames.appendNumbersToDuplicates (false, true);
    }

    StringArray getDeviceNames (bool wantInputNames) const override
    {
        jassert (hasScanned);
        return wantInputNames ? inputNames : outputNames;
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        jassert (hasScanned);
        // Falls back to the first entry when no PCM is called "default", which is the usual case
        // for the list of sound cards.
        const auto idx = (forInput ? inputIds : outputIds).indexOf ("default");
        return idx >= 0 ? idx : 0;
    }

    bool hasSeparateInputsAndOutputs() const override    { return true; }

    int getIndexOfDevice (AudioIODevice* device, bool asInput) const override
    {
        jassert (hasScanned);

        if (auto* d = dynamic_cast<ALSAAudioIODevice*> (device))
            return asInput ? inputIds.indexOf (d->inputId) : outputIds.indexOf (d->outputId);

        return -1;
    }

    AudioIODevice* createDevice (const String& outputDeviceName, const String& inputDeviceName) override
    {
        jassert (hasScanned);
        const auto inputIndex = inputNames.indexOf (inputDeviceName);
        const auto outputIndex = outputNames.indexOf (outputDeviceName);

        // One direction may be missing. Its index is then -1, for which StringArray gives an empty
        // string, and an empty id makes the probing and open() skip that direction.
        if (inputIndex < 0 && outputIndex < 0)
            return nullptr;

        return new ALSAAudioIODevice (outputIndex >= 0 ? outputDeviceName : inputDeviceName, getTypeName(),
                                      inputIds[inputIndex], outputIds[outputIndex]);
    }

private:
    // Names and ids run in parallel: an index into one is used on the other, so they must be added
    // to and reordered together. Inputs and outputs are separate lists with their own indices.
    StringArray inputNames, outputNames, inputIds, outputIds;
    bool hasScanned = false;
    const bool listOnlySoundcards;

    void addDevice (const String& id, const String& inputName, const String& outputName, bool isInput, bool isOutput)
    {
        if (isInput)
        {
            inputNames.add (inputName);
            inputIds.add (id);
        }

        if (isOutput)
        {
            outputNames.add (outputName);
            outputIds.add (id);
        }
    }

    // Opens the PCM to see whether it works, unlike the enumeration, which takes ALSA's word for
    // it. An empty name leaves that direction untested. The device is listed for the directions
    // that have channels, and not at all without a usable sample rate.
    bool testDevice (const String& id, const String& outputName, const String& inputName)
    {
        unsigned int minChansOut = 0, maxChansOut = 0, minChansIn = 0, maxChansIn = 0;
        Array<double> rates;

        getDeviceProperties (id, minChansOut, maxChansOut, minChansIn, maxChansIn, rates,
                             outputName.isNotEmpty(), inputName.isNotEmpty());

        const bool isInput = maxChansIn > 0, isOutput = maxChansOut > 0;

        if (! (isInput || isOutput) || rates.isEmpty())
            return false;

        addDevice (id, inputName, outputName, isInput, isOutput);
        return true;
    }

    void enumerateAlsaSoundcards()
    {
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca (&info);
        snd_pcm_info_t* pcmInfo = nullptr;
        snd_pcm_info_alloca (&pcmInfo);

        int cardNum = -1;

        // The limit counts inputs and outputs together and is checked once per card, so the last
        // card may take the total above 64.
        while (outputIds.size() + inputIds.size() <= 64)
        {
            if (snd_card_next (&cardNum) < 0 || cardNum < 0)
                break;

            snd_ctl_t* handle = nullptr;

            if (snd_ctl_open (&handle, ("hw:" + String (cardNum)).toRawUTF8(), SND_CTL_NONBLOCK) < 0)
                continue;

            if (snd_ctl_card_info (handle, info) >= 0)
            {
                String cardId (snd_ctl_card_info_get_id (info));

                // ALSA reads a number after "hw:" as a card index. A card whose id is "2" but
                // whose index is 0 would be opened as the wrong card, so an id with nothing but
                // digits, or an empty one, is replaced by the index.
                if (cardId.removeCharacters ("0123456789").isEmpty())
                    cardId = String (cardNum);

                String cardName = snd_ctl_card_info_get_name (info);

                if (cardName.isEmpty())
                    cardName = cardId;

                int device = -1;

                for (;;)
                {
                    if (snd_ctl_pcm_next_device (handle, &device) < 0 || device < 0)
                        break;

                    snd_pcm_info_set_device (pcmInfo, (unsigned int) device);

                    for (unsigned int subDevice = 0, numSubDevices = 1; subDevice < numSubDevices; ++subDevice)
                    {
                        snd_pcm_info_set_subdevice (pcmInfo, subDevice);
                        snd_pcm_info_set_stream (pcmInfo, SND_PCM_STREAM_CAPTURE);
                        // Asks the control interface instead of opening the PCM, so a device in
                        // use by another program is still listed.
                        const bool isInput = snd_ctl_pcm_info (handle, pcmInfo) >= 0;
                        snd_pcm_info_set_stream (pcmInfo, SND_PCM_STREAM_PLAYBACK);
                        const bool isOutput = snd_ctl_pcm_info (handle, pcmInfo) >= 0;

                        if (! (isInput || isOutput))
                            continue;

                        // The loop starts with a count of 1 and learns the real one from the first
                        // subdevice that answers. With four subdevices it goes on to produce ids
                        // ending in ",0" to ",3"; with a single one the id has no such part.
                        if (numSubDevices == 1)
                            numSubDevices = snd_pcm_info_get_subdevices_count (pcmInfo);

                        String id, name;

                        if (numSubDevices == 1)
                        {
                            id << "hw:" << cardId << "," << device;
                            name << cardName << ", " << snd_pcm_info_get_name (pcmInfo);
                        }
                        else
                        {
                            id << "hw:" << cardId << "," << device << "," << (int) subDevice;
                            name << cardName << ", " << snd_pcm_info_get_name (pcmInfo)
                                 << " {" << snd_pcm_info_get_subdevice_name (pcmInfo) << "}";
                        }

                        addDevice (id, name, name, isInput, isOutput);
                    }
                }
            }

            snd_ctl_close (handle);
        }
    }

    void enumerateAlsaPCMDevices()
    {
        void** hints = nullptr;

        if (snd_device_name_hint (-1, "pcm", &hints) == 0)
        {
            for (char** h = (char**) hints; *h != nullptr; ++h)
            {
                const String id (hintToString (*h, "NAME"));
                const String description (hintToString (*h, "DESC"));
                const String ioid (hintToString (*h, "IOID"));

                // Drops the per-card variants of "default" and "sysdefault" as well as the
                // "plughw" and "null" entries. A plain "default" has no colon and so stays in the
                // list.
                if (id.isEmpty()
                     || id.startsWith ("default:") || id.startsWith ("sysdefault:")
                     || id.startsWith ("plughw:") || id == "null")
                    continue;

                // ALSA's descriptions can have several lines, while a device name has to fit on
                // one.
                String name (description.replace ("\n", "; "));

                if (name.isEmpty())
                    name = id;

                // dmix and dsnoop are advertised both ways but open one way only.
                const bool isOutput = (ioid != "Input") && ! id.startsWith ("dsnoop");
                const bool isInput = (ioid != "Output") && ! id.startsWith ("dmix");

                addDevice (id, name, name, isInput, isOutput);
            }

            snd_device_name_free_hint (hints);
        }

        // The hints may leave out these two, so they are tried by opening them, and they appear
        // only if they work.
        if (! outputIds.contains ("default"))
            testDevice ("default", "Default ALSA Output", "Default ALSA Input");

        if (! outputIds.contains ("pulse"))
            testDevice ("pulse", "Pulseaudio output", "Pulseaudio input");

        // Each id found is moved to the front, so the one handled last ends up first: "default" at
        // 0 and "pulse" behind it. Names move by the same index as their ids to stay paired.
        for (const char* id : { "pulse", "default" })
        {
            auto idx = outputIds.indexOf (id);
            outputIds.move (idx, 0);
            outputNames.move (idx, 0);

            idx = inputIds.indexOf (id);
            inputIds.move (idx, 0);
            inputNames.move (idx, 0);
        }
    }

    static String hintToString (const void* hints, const char* type)
    {
        // ALSA allocates the text and leaves it to the caller to free; the String holds its own
        // copy by then. A missing hint is null and becomes an empty string. For IOID that means
        // both directions, which the tests in enumerateAlsaPCMDevices() rely on.
        char* hint = snd_device_name_get_hint (hints, type);
        auto s = String::fromUTF8 (hint);
        ::free (hint);
        return s;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ALSAAudioIODeviceType)
};

AudioIODeviceType* createSoundcardDeviceType()
{
    return new ALSAAudioIODeviceType (true, "ALSA HW");
}

} // namespace alsa

//==============================================================================
static inline AudioIODeviceType* createAudioIODeviceType_ALSA_Soundcards()
{
    return new alsa::ALSAAudioIODeviceType (true, "ALSA HW");
}

static inline AudioIODeviceType* createAudioIODeviceType_ALSA_PCMDevices()
{
    // false lists the PCMs that ALSA's configuration names, plug-ins included, while true in the
    // function above lists the hardware devices card by card.
    return new alsa::ALSAAudioIODeviceType (false, "ALSA");
}

} // namespace juce
