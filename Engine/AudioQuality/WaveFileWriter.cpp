#include "AudioQuality/WaveFileWriter.h"

#include "Utilities/Storage/KZArray.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace KZ
{

namespace
{
constexpr std::uint32_t kMaxWriteChannels = 255;
}

struct LWaveFileWriter::Members
{
    juce::WavAudioFormat format;
    juce::File file;
    unsigned int channelCount = 0;
    std::unique_ptr<juce::AudioFormatWriter> writer; // owns the stream
};

LWaveFileWriter::LWaveFileWriter() : mMembers (new Members())
{
}

LWaveFileWriter::~LWaveFileWriter()
{
    Close();
    delete mMembers;
}

RCPtr<LWaveFileWriter> LWaveFileWriter::Create()
{
    return RCPtr<LWaveFileWriter> (new LWaveFileWriter());
}

bool LWaveFileWriter::IsOpen() const noexcept
{
    return mMembers->writer != nullptr;
}

KZRESULT LWaveFileWriter::Open (const StringT& path, unsigned int channelCount, int bitsPerSample, double sampleRate)
{
    Close();
    mMembers->file = juce::File (juce::String::fromUTF8 (path.GetCString()));
    if (mMembers->file.exists())
        mMembers->file.deleteFile(); // a failure shows when the stream is made

    std::unique_ptr<juce::FileOutputStream> stream (new juce::FileOutputStream (mMembers->file, 32768));
    if (stream->failedToOpen())
        return KZ_E_FAIL;

    // No metadata chunks. The writer takes the stream only when it is made;
    // otherwise the stream closes here and an empty file stays.
    juce::OutputStream* raw = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        mMembers->format.createWriterFor (raw, sampleRate, channelCount, bitsPerSample, juce::StringPairArray(), 0));
    if (writer != nullptr)
        stream.release();
    mMembers->writer = std::move (writer);
    mMembers->channelCount = channelCount;
    return mMembers->writer != nullptr ? KZ_OK : KZ_E_FAIL;
}

KZRESULT LWaveFileWriter::Write (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount)
{
    // JUCE's writer divides by the buffer's channel count, takes at most 255
    // channels and the file's channels, and reads the range unchecked.
    if (mMembers->writer == nullptr || startIndex < 0 || sampleCount < 0 || buffers.GetCount() == 0
        || buffers.GetCount() > mMembers->channelCount || buffers.GetCount() > kMaxWriteChannels)
        return KZ_E_FAIL;

    const std::uint64_t end = (static_cast<std::uint64_t> (startIndex) + static_cast<std::uint64_t> (sampleCount)) * sizeof (float);
    Array<float*> channels;
    for (std::uint32_t i = 0; i < buffers.GetCount(); ++i)
    {
        const RCPtr<LIBuffer>& buffer = buffers.GetAtConst (i);
        if (buffer == nullptr || buffer->GetData() == nullptr || end > buffer->GetSize())
            return KZ_E_FAIL;
        channels.Add (static_cast<float*> (buffer->GetData()) + startIndex);
    }
    // Refers to the caller's samples; nothing is copied.
    const juce::AudioBuffer<float> block (channels.GetData(), static_cast<int> (channels.GetCount()), sampleCount);
    return mMembers->writer->writeFromAudioSampleBuffer (block, 0, sampleCount) ? KZ_OK : KZ_E_FAIL;
}

KZRESULT LWaveFileWriter::Close()
{
    mMembers->writer.reset(); // completes the header and closes the stream
    mMembers->file = juce::File();
    mMembers->channelCount = 0;
    return KZ_OK;
}

} // namespace KZ
