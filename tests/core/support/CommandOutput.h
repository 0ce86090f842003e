#pragma once

#include <cstdio>
#include <string>

namespace KZTest
{

// Runs command through the shell and collects its standard output; whether
// it could be run and ended with status 0. For the independent checkers
// (Python's own modules) that tests run on what they made; the command is
// the test's own text.
inline bool OutputOfCommand (const std::string& command, std::string& out)
{
    out.clear();
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char chunk[4096];
    for (std::size_t n; (n = std::fread (chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append (chunk, n);
    return pclose (pipe) == 0;
}

} // namespace KZTest
