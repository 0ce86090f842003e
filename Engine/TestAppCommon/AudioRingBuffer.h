#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/Assertion.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace KZ
{

//==============================================================================
// Multichannel audio from one producer thread to one consumer thread without
// a lock. One frame of the ring always stays free, so equal positions mean
// empty: a ring of capacity frames holds capacity - 1. Writes and reads are
// all or nothing, which keeps the two sides' blocks aligned.
//
// Each position has one writer (the producer stores writeIndex, the consumer
// readIndex); samples are copied before the position that publishes them is
// stored, and both sides load writeIndex before readIndex.
template <class T>
class AudioRingBuffer
{
public:
    AudioRingBuffer() = default;
    AudioRingBuffer (const AudioRingBuffer&) = delete;
    AudioRingBuffer& operator= (const AudioRingBuffer&) = delete;

    // Call while neither side is active. Positions beyond the new capacity
    // start over at 0 (the ring is emptied then).
    KZRESULT Allocate (int channelCount, unsigned int newCapacity)
    {
        if (channelCount <= 0)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        if (newCapacity == 0)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        channels.resize (static_cast<size_t> (channelCount));
        for (auto& channel : channels)
            channel.reset (new T[newCapacity]);
        capacity = newCapacity;
        if (writeIndex.load() >= capacity || readIndex.load() >= capacity)
        {
            writeIndex.store (0);
            readIndex.store (0);
        }
        return KZ_OK;
    }

    unsigned int GetChannelCount() const noexcept { return static_cast<unsigned int> (channels.size()); }
    unsigned int GetCapacity() const noexcept { return capacity; }

    unsigned int GetUsedSpace() const noexcept
    {
        const unsigned int w = writeIndex.load();
        const unsigned int r = readIndex.load();
        return (capacity + w - r) % capacity;
    }

    unsigned int GetFreeSpace() const noexcept
    {
        const unsigned int w = writeIndex.load();
        const unsigned int r = readIndex.load();
        return (capacity - 1 + r - w) % capacity;
    }

    // Producer. A null source writes zeros for its channel.
    KZRESULT Write (const T* const* sources, unsigned int frameCount) noexcept
    {
        return WriteFrom ([sources] (size_t i) { return sources[i]; }, frameCount);
    }

    // A vector shorter than the channel count counts its missing entries as null.
    KZRESULT Write (const std::vector<const T*>& sources, unsigned int frameCount) noexcept
    {
        return WriteFrom ([&sources] (size_t i) { return i < sources.size() ? sources[i] : nullptr; }, frameCount);
    }

    // Consumer. A null destination skips its channel; the frames are consumed
    // all the same.
    KZRESULT Read (T** destinations, unsigned int frameCount) noexcept
    {
        const unsigned int w = writeIndex.load();
        const unsigned int r = readIndex.load();
        const unsigned int used = (capacity + w - r) % capacity;
        if (used < frameCount)
            return KZ_E_FAIL;
        const unsigned int first = std::min (capacity - r, frameCount);
        const unsigned int rest = frameCount - first;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            if (destinations[i] == nullptr)
                continue;
            Copy (destinations[i], channels[i].get() + r, first);
            if (rest != 0)
                Copy (destinations[i] + first, channels[i].get(), rest);
        }
        readIndex.store ((r + frameCount) % capacity);
        return KZ_OK;
    }

    // Grows a vector shorter than the channel count (new entries are null).
    KZRESULT Read (std::vector<T*>& destinations, unsigned int frameCount)
    {
        if (destinations.size() < channels.size())
            destinations.resize (channels.size(), nullptr);
        return Read (destinations.data(), frameCount);
    }

    // Consumer: each channel's pointer to the frame at the read position and
    // how many of frameCount frames lie there contiguously. Removes nothing
    // and does not check what is ready (see GetUsedSpace, Skip).
    unsigned int GetReadPointers (const T** out, unsigned int frameCount) const noexcept
    {
        writeIndex.load();
        const unsigned int r = readIndex.load();
        for (size_t i = 0; i < channels.size(); ++i)
            out[i] = channels[i].get() + r;
        return std::min (capacity - r, frameCount);
    }

    unsigned int GetReadPointers (std::vector<const T*>& out, unsigned int frameCount) const
    {
        if (out.size() < channels.size())
            out.resize (channels.size(), nullptr);
        return GetReadPointers (out.data(), frameCount);
    }

    // Consumer: removes min (frameCount, used) frames; returns the new read position.
    unsigned int Skip (unsigned int frameCount) noexcept
    {
        const unsigned int w = writeIndex.load();
        const unsigned int r = readIndex.load();
        const unsigned int used = (capacity + w - r) % capacity;
        const unsigned int next = (r + std::min (used, frameCount)) % capacity;
        readIndex.store (next);
        return next;
    }

    unsigned int SkipAll() noexcept { return Skip (GetUsedSpace()); }

private:
    template <class SourceOf>
    KZRESULT WriteFrom (SourceOf sourceOf, unsigned int frameCount) noexcept
    {
        const unsigned int w = writeIndex.load();
        const unsigned int r = readIndex.load();
        const unsigned int free = (capacity - 1 + r - w) % capacity;
        if (free < frameCount)
            return KZ_E_NOROOM;
        const unsigned int first = std::min (capacity - w, frameCount);
        const unsigned int rest = frameCount - first;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            const T* source = sourceOf (i);
            T* channel = channels[i].get();
            if (source != nullptr)
            {
                Copy (channel + w, source, first);
                if (rest != 0)
                    Copy (channel, source + first, rest);
            }
            else
            {
                std::fill (channel + w, channel + w + first, T());
                std::fill (channel, channel + rest, T());
            }
        }
        writeIndex.store ((w + frameCount) % capacity);
        return KZ_OK;
    }

    static void Copy (T* destination, const T* source, unsigned int count) noexcept
    {
        if (count != 0)
            std::memcpy (destination, source, sizeof (T) * count);
    }

    std::vector<std::unique_ptr<T[]>> channels;
    unsigned int capacity = 1;
    std::atomic<unsigned int> writeIndex { 0 };
    std::atomic<unsigned int> readIndex { 0 };

public:
    // For tests: puts both positions at p (the ring is empty then).
    void SetPositionsForTest (unsigned int p) noexcept
    {
        writeIndex.store (p % capacity);
        readIndex.store (p % capacity);
    }
    unsigned int GetWriteIndex() const noexcept { return writeIndex.load(); }
    unsigned int GetReadIndex() const noexcept { return readIndex.load(); }
};

} // namespace KZ
