#pragma once

#include <cstddef>

namespace KZTest
{

// Allocations through operator new made so far by the calling thread
// (counted by the replacement operator new of the audio tests).
std::size_t AllocationsOnThisThread() noexcept;

} // namespace KZTest
