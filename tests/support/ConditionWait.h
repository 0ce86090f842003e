#pragma once

#include <chrono>
#include <thread>

namespace KZTest
{

// Whether the condition comes true, asked every millisecond; the bound
// (60 s) only catches a hang.
template <class Condition>
bool ComesTrue (Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

} // namespace KZTest
