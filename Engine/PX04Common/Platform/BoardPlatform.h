// The seam between the platform services and the board.
//
// Every absolute board path goes through BoardPath, which prefixes the board
// root ("" on the board, a run or fixture directory in the simulation). Every
// shell command, program run and device-node call (open, ioctl, mmap) goes
// through the one table below; by default it holds the host's functions, and
// the simulated board replaces it before anything uses it.
#pragma once

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/StringT.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KZ
{
namespace PX04
{

struct BoardPlatform
{
    // Device nodes (paths already carry the board root).
    int   (*open)   (const char* path, int flags);
    int   (*close)  (int fd);
    int   (*ioctl)  (int fd, unsigned long request, void* arg);
    void* (*mmap)   (void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
    int   (*munmap) (void* address, std::size_t length);

    // A command line through the system shell ("sh -c"), its standard output
    // readable from the stream as popen gives it; null with errno set on
    // failure. The command runs in a process group of its own, so that it
    // can be ended with whatever it started.
    FILE* (*openCommand) (const char* commandLine);
    // A program with an argument vector (argv[0] the program, null-terminated),
    // no shell involved; its standard output readable from the stream.
    FILE* (*openProgram) (const char* const* argv);
    // Closes a stream of either kind and waits at most waitMs for its command
    // to end, less when the flag (when given) becomes true: the termination
    // status in the form pclose and system give it (exit code x 256). What
    // is left of its process group then is killed, whatever the first
    // process did; a command still running is killed with it, and -1 is
    // returned; one that does not go even then (a process blocked in the
    // kernel on a device that never answers) is left behind rather than
    // waited for. -1 on failure.
    int   (*closeCommand) (FILE* stream, unsigned waitMs, const std::atomic<bool>* cancel);
    // The standard error of the command opened on the stream, handed over
    // once (the caller reads and closes it, before or after closeCommand);
    // null when it has none to read (the simulated board's tools print to
    // their output only). Either kind of command reads its standard input
    // from /dev/null: it never waits on the station's own input.
    FILE* (*takeErrorStream) (FILE* stream);

    // The physical memory in bytes (pages times page size on the host);
    // false when it cannot be told.
    bool  (*physicalMemorySize) (std::uint64_t& bytes);

    // Replaces a board file's content by the bytes (the path already carries
    // the board root); false when it cannot be written. A kernel attribute
    // (a mux's state, a GPIO line) takes them in one write: a reader sees
    // the old value or the new one, never an empty file.
    bool  (*writeFile) (const char* path, const char* data, std::size_t size);
};

// The table every board call goes through. Replace it only while no
// platform service runs.
BoardPlatform& GetBoardPlatform() noexcept;

// A table holding the host's own functions.
BoardPlatform MakeHostBoardPlatform() noexcept;

// Writes all the bytes to the descriptor (again after a signal); false when
// a write fails.
bool WriteAllBytes (int fd, const char* data, std::size_t size);

// The board root: "" (the real file system) by default. A trailing slash is
// dropped.
void SetBoardRoot (const std::string& root);
std::string GetBoardRoot();

// The absolute board path under the board root.
StringT BoardPath (const char* absolutePath);
StringT BoardPath (const StringT& absolutePath);

// The text as one single-quoted shell word that reaches the command
// unchanged: every single quote is closed, escaped and reopened.
StringT QuoteShellWord (const StringT& text);

// The board path as shell text: the board root quoted as one word, the path
// after it as given (a fixed text, which may end in a pattern).
StringT BoardShellPath (const char* absolutePath);

// Runs a program with an argument vector (no shell) for its status, through
// the command runner: within its kind's deadline, ended by the stop (when
// given). The status as system gives it; -1 when the program could not be
// started, passed its deadline or was stopped.
int RunProgram (const std::vector<std::string>& argv, CommandKind kind = CommandKind::Query,
                const RCPtr<LCommandStop>& stop = {});

} // namespace PX04
} // namespace KZ
