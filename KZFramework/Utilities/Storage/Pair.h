#pragma once

namespace KZ
{

// A plain (first, second) record; pairs order by their first, then their
// second member (string-table entries sort by id, then text).
template <class A, class B>
struct Pair
{
    A first {};
    B second {};

    Pair() = default;
    Pair (const A& a, const B& b) : first (a), second (b) {}

    bool operator== (const Pair& other) const { return first == other.first && second == other.second; }
    bool operator!= (const Pair& other) const { return ! operator== (other); }
    bool operator< (const Pair& other) const
    {
        if (first < other.first)
            return true;
        if (other.first < first)
            return false;
        return second < other.second;
    }
};

} // namespace KZ
