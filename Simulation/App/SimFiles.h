// Files the simulated application writes where a script asks for them.
#pragma once

#include <cstddef>
#include <string>

namespace KZ
{
namespace Sim
{

// Writes the bytes as the file at path, whole: into a new temporary file
// beside it, renamed to path only when nothing or a regular file has that
// name. False when the name holds anything else (a FIFO, a device, a link,
// a folder) or a step fails; then path is as it was and the temporary is
// gone.
bool WriteFileWhole (const std::string& path, const void* data, std::size_t size);

// Whether path names what the run in runDir owns, which no report may
// replace: its control FIFO, its log ("app.log", written by scripts/run),
// its board tree ("board") and everything in it, the settings among them.
// The folders on the way are taken as they resolve (links followed).
bool IsOwnedByRun (const std::string& runDir, const std::string& path);

} // namespace Sim
} // namespace KZ
