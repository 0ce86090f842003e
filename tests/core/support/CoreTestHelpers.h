#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace KZTest
{

// A file's bytes; empty when it cannot be read.
inline std::string ReadTextFile (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Replaces a file's bytes, making its folders first.
inline void WriteTextFile (const std::string& path, const std::string& content)
{
    std::filesystem::create_directories (std::filesystem::path (path).parent_path());
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream << content;
}

// What action writes to standard error.
inline std::string CapturedStderrOf (const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// The text of the exception action throws, or "(nothing thrown)".
inline std::string ExceptionTextOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

inline bool StartsWith (const std::string& text, const std::string& start)
{
    return text.compare (0, start.size(), start) == 0;
}

// Whether written begins with an assertion report from the named file.
inline bool IsAssertionFrom (const std::string& written, const std::string& fileName)
{
    return StartsWith (written, "JUCE Assertion failure in " + fileName + ":");
}

// How many assertion reports written holds.
inline int CountAssertions (const std::string& written)
{
    int count = 0;
    for (std::size_t at = 0; (at = written.find ("JUCE Assertion failure", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

} // namespace KZTest
