#pragma once

namespace KZ
{

// Writes "JUCE Assertion failure in <file name>:<line>" to standard error.
// Assertions never stop the program: the caller goes on, usually returning
// a failure code.
void ReportAssertionFailure (const char* file, int line) noexcept;

inline void AssertionReport (bool condition, const char* file, int line) noexcept
{
    if (! condition)
        ReportAssertionFailure (file, line);
}

} // namespace KZ

// The condition is always evaluated, in every build.
#define KZ_ASSERT(condition) ::KZ::AssertionReport (static_cast<bool> (condition), __FILE__, __LINE__)
