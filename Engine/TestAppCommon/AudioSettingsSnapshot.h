#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace KZ
{

//==============================================================================
// A set of 64-bit words that control threads change and one audio thread
// reads as a whole once per block, without a lock on the reading side: a
// sequence number is odd while a writer changes the words, and the reader
// retries a copy that overlapped a change. So a block sees either the old or
// the new set, never a mix (a half-changed routing matrix, a frequency
// without its level). The order comes from the atomic operations themselves,
// no standalone fence: a word is stored with release after the odd number,
// so a reader whose acquire load takes a new word then sees that number.
class AudioSettingsSnapshot
{
public:
    explicit AudioSettingsSnapshot (std::size_t count = 0) { Resize (count); }

    AudioSettingsSnapshot (const AudioSettingsSnapshot&) = delete;
    AudioSettingsSnapshot& operator= (const AudioSettingsSnapshot&) = delete;

    // While nobody reads; the words become 0.
    void Resize (std::size_t count)
    {
        mWords.reset (count > 0 ? new std::atomic<std::uint64_t>[count] : nullptr);
        for (std::size_t i = 0; i < count; ++i)
            mWords[i].store (0, std::memory_order_relaxed);
        mCount = count;
    }

    std::size_t GetCount() const noexcept { return mCount; }

    // Writers (any thread but the reader) are serialised among themselves.
    void Store (const std::uint64_t* values, std::size_t first, std::size_t count)
    {
        std::lock_guard<std::mutex> lock (mWriters);
        const std::uint32_t s = mSequence.load (std::memory_order_relaxed);
        mSequence.store (s + 1, std::memory_order_relaxed);
        for (std::size_t i = 0; i < count && first + i < mCount; ++i)
            mWords[first + i].store (values[i], std::memory_order_release);
        mSequence.store (s + 2, std::memory_order_release);
    }

    void StoreWord (std::size_t index, std::uint64_t value) { Store (&value, index, 1); }

    // The reader: a consistent copy of all words. No lock, no allocation.
    void Load (std::uint64_t* out) const noexcept
    {
        for (int attempt = 0;; ++attempt)
        {
            const std::uint32_t before = mSequence.load (std::memory_order_acquire);
            if ((before & 1u) == 0)
            {
                for (std::size_t i = 0; i < mCount; ++i)
                    out[i] = mWords[i].load (std::memory_order_acquire);
                if (mSequence.load (std::memory_order_relaxed) == before)
                    return;
            }
            if (attempt > 64)
                std::this_thread::yield();
        }
    }

    std::uint64_t LoadWord (std::size_t index) const noexcept
    {
        return index < mCount ? mWords[index].load() : 0;
    }

    static std::uint64_t FromDouble (double value) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    static double ToDouble (std::uint64_t bits) noexcept
    {
        double value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> mWords;
    std::size_t mCount = 0;
    std::atomic<std::uint32_t> mSequence { 0 };
    std::mutex mWriters;
};

//==============================================================================
// Frequency and level of a generator as set by the control thread, applied
// by the audio thread to the generator it owns at the start of a block.
// Only values that were set are applied (a new generator stays silent until
// its level is set).
class GeneratorSettingsSnapshot
{
public:
    GeneratorSettingsSnapshot() : mWords (3) {}

    void SetFrequency (double hz) { Set (0, hz, 1u); }
    void SetLevel (double db) { Set (1, db, 2u); }
    void Set (double hz, double db)
    {
        std::lock_guard<std::mutex> lock (mSetters);
        const std::uint64_t values[3] = { AudioSettingsSnapshot::FromDouble (hz), AudioSettingsSnapshot::FromDouble (db),
                                          mWords.LoadWord (2) | 3u };
        mWords.Store (values, 0, 3);
    }

    double GetFrequency() const noexcept { return AudioSettingsSnapshot::ToDouble (mWords.LoadWord (0)); }
    double GetLevel() const noexcept { return AudioSettingsSnapshot::ToDouble (mWords.LoadWord (1)); }

    // Audio thread: brings the generator up to date with one consistent set.
    template <class Generator>
    void ApplyTo (Generator& generator) noexcept
    {
        std::uint64_t words[3];
        mWords.Load (words);
        const double hz = AudioSettingsSnapshot::ToDouble (words[0]);
        const double db = AudioSettingsSnapshot::ToDouble (words[1]);
        if ((words[2] & 1u) != 0 && ((mApplied & 1u) == 0 || hz != mAppliedFrequency))
        {
            generator.SetFrequency (hz);
            mAppliedFrequency = hz;
        }
        if ((words[2] & 2u) != 0 && ((mApplied & 2u) == 0 || db != mAppliedLevel))
        {
            generator.SetLevel (db);
            mAppliedLevel = db;
        }
        mApplied = words[2];
    }

private:
    void Set (std::size_t index, double value, std::uint64_t flag)
    {
        std::lock_guard<std::mutex> lock (mSetters);
        std::uint64_t values[3] = { mWords.LoadWord (0), mWords.LoadWord (1), mWords.LoadWord (2) | flag };
        values[index] = AudioSettingsSnapshot::FromDouble (value);
        mWords.Store (values, 0, 3);
    }

    AudioSettingsSnapshot mWords;
    std::mutex mSetters;
    // Audio thread only.
    std::uint64_t mApplied = 0;
    double mAppliedFrequency = 0.0;
    double mAppliedLevel = 0.0;
};

} // namespace KZ
