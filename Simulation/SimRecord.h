// What the simulation records of what happened (the message loop's blocking
// polls, the board's commands, the messages a device port received): tests
// read the newest entries and count all of them, while a station run for
// hours keeps its memory flat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace KZ
{
namespace Sim
{

// The newest kLimit entries, oldest first, and the number of entries ever
// added since the last Clear; entries are numbered from 0 in that count.
template <class T, std::size_t kLimit>
class SimRecord
{
public:
    static constexpr std::size_t kKept = kLimit;

    // The new entry's number.
    std::uint64_t Add (T entry)
    {
        if (mEntries.size() == kLimit)
            mEntries.pop_front();
        mEntries.push_back (std::move (entry));
        return mTotal++;
    }

    // The entry with that number, or null once it has been let go.
    T* Find (std::uint64_t number)
    {
        if (number >= mTotal || number < First())
            return nullptr;
        return &mEntries[static_cast<std::size_t> (number - First())];
    }

    // The entries kept, oldest first.
    std::vector<T> Kept() const { return std::vector<T> (mEntries.begin(), mEntries.end()); }
    // The entries numbered from number on that are kept, oldest first.
    std::vector<T> Since (std::uint64_t number) const
    {
        const std::uint64_t from = number > First() ? number : First();
        if (from >= mTotal)
            return {};
        return std::vector<T> (mEntries.begin() + static_cast<std::ptrdiff_t> (from - First()), mEntries.end());
    }

    std::uint64_t Total() const noexcept { return mTotal; }
    std::size_t KeptCount() const noexcept { return mEntries.size(); }

    void Clear()
    {
        mEntries.clear();
        mEntries.shrink_to_fit();
        mTotal = 0;
    }

private:
    std::uint64_t First() const noexcept { return mTotal - mEntries.size(); }

    std::deque<T> mEntries;
    std::uint64_t mTotal = 0;
};

} // namespace Sim
} // namespace KZ
