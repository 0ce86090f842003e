#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KZ
{

// Reads a command's output stream without blocking, in chunks of at most
// 127 characters that never pass a newline, until it ends: 1 at its end, 0
// on a read error (errno kept), -1 when onChunk, after taking a chunk, or
// waitForData, which runs while nothing is ready, returns false (give up):
// a command that never stops printing is given up as one that is silent.
int ReadOutputChunks (FILE* stream, const std::function<bool (const char* chunk)>& onChunk,
                      const std::function<bool()>& waitForData);

// Puts the stream's descriptor into non-blocking mode; false when it cannot.
bool SetNonBlocking (FILE* stream);

class IExternalCommandOutputSink
{
public:
    virtual ~IExternalCommandOutputSink() = default;
    virtual void OnStarted() = 0;
    virtual void OnFinished() = 0;
    virtual void OnOutput (const StringT& chunk) = 0;
};

// How long a board command may take, its output and its end together
// (5000 ms): a board's tools answer in well under a second, so one still
// running then hangs on a device that does not answer.
constexpr unsigned kCommandDeadlineMs = 5000;
// Commands that do more than answer get longer: loading a kernel module
// (with what it depends on), mounting or unmounting a medium (a slow stick
// flushes what was written, a file system may be checked first), binding or
// unbinding the USB audio gadget (three module loads, configfs and two
// pauses of a second) and asking the system to power off.
constexpr unsigned kModuleLoadDeadlineMs = 10000;
constexpr unsigned kMountDeadlineMs = 20000;
constexpr unsigned kGadgetScriptDeadlineMs = 15000;
// The gadget's removal puts the board back for whoever takes the USB
// multiplexer next (a test that waits, the quit): a dozen configfs writes
// and then "sleep 1", about a second on the board. Two and a half leave
// the unbind and a loaded board more than its own second again; a removal
// still running then hangs.
constexpr unsigned kGadgetRemovalDeadlineMs = 2500;
constexpr unsigned kPowerOffDeadlineMs = 10000;

// What a board command does, which sets its deadline.
enum class CommandKind
{
    Query,      // a tool that answers at once (kCommandDeadlineMs)
    ModuleLoad, // modprobe
    Mount,      // mount and umount
    Gadget,     // the USB audio gadget's enable script
    GadgetRemoval, // its removal (kGadgetRemovalDeadlineMs)
    PowerOff
};

// The deadline in force for commands of the kind (a query when not named):
// its constant unless a test shortens it. The setters return the previous one.
unsigned GetCommandDeadlineMs() noexcept;
unsigned SetCommandDeadlineMs (unsigned ms) noexcept;
unsigned GetCommandDeadlineMs (CommandKind kind) noexcept;
unsigned SetCommandDeadlineMs (CommandKind kind, unsigned ms) noexcept;

// What one command may leave: the output kept (GetOutput, and what sinks
// are handed) and the output logged. What it prints beyond is read and
// dropped, and the log says so once.
constexpr std::size_t kKeptOutputBytes = 64 * 1024;
constexpr std::size_t kLoggedOutputBytes = 4 * 1024;
// Of its standard error, read beside its output, the first 4 KiB are kept
// (GetErrorOutput) and logged once the command has ended, apart from its
// output; what it prints beyond is read and dropped, and the log says so.
constexpr std::size_t kKeptErrorBytes = 4 * 1024;

// The command as the log names it, on one line: a script (a text whose
// newlines are not only its last character) by its first line and its size,
// so that a log line never carries script text beyond that line.
StringT CommandLogText (const StringT& command);

class ExternalCommand;

//==============================================================================
// Stops the commands run under it, from any thread: the one under way is
// ended at once (its process killed) and none starts afterwards. An owner
// whose thread runs commands hands the thread one and stops it on its way
// out.
//
// A wait that the stop must end (a turn for a shared part of the board)
// watches it: the wake runs once as the stop comes (at once when it has
// come), under the stop's lock, so it only wakes the waiter. IsStopped
// takes no lock: a waiter may look at it under a lock of its own that a
// wake takes.
class LCommandStop : public virtual LRefCountedObject
{
public:
    typedef std::function<void()> Wake;

    void Stop();
    bool IsStopped() const { return mStopped.load(); }

    // A token for Unwatch; once Unwatch has returned the wake never runs.
    std::uint64_t Watch (Wake wake);
    void Unwatch (std::uint64_t token);

private:
    friend class ExternalCommand;
    // False (nothing attached) once stopped.
    bool Attach (ExternalCommand& command);
    void Detach (ExternalCommand& command);

    mutable std::mutex mMutex;
    std::atomic<bool> mStopped { false };
    std::vector<ExternalCommand*> mRunning;
    std::vector<std::pair<std::uint64_t, Wake>> mWatchers;
    std::uint64_t mNextToken = 0;
};

//==============================================================================
// One command run to the end of its standard output, read without blocking
// in chunks of at most 127 characters (a whole line with its newline, the
// next 127 characters of a longer line, or what had arrived when no more was
// ready). Every chunk reaches the log as a "%s" argument only.
//
// Its standard input is /dev/null; its standard error is read beside the
// output, bounded and logged apart (kKeptErrorBytes), never mixed into the
// output and never passed on to the station's own.
//
// A command has a deadline (GetCommandDeadlineMs from its start unless set):
// one that has not ended by then, or that is cancelled, is killed with
// whatever it started, and its run counts as not completed (Execute gives 0,
// the exit status stays -1), however fast it prints. Of its output the
// first kKeptOutputBytes are kept and the first kLoggedOutputBytes logged.
//
// A command line goes through the system shell. The argument-vector form runs
// the program directly, so operator or outside text in an argument can never
// change what runs.
class ExternalCommand
{
public:
    explicit ExternalCommand (const StringT& commandLine);
    // argv[0] is the program, looked up on the path.
    explicit ExternalCommand (const StringArrayT& argv);
    virtual ~ExternalCommand();

    ExternalCommand (const ExternalCommand&) = delete;
    ExternalCommand& operator= (const ExternalCommand&) = delete;

    // 1 when the output was read to its end and the command ended, else 0.
    virtual int Execute();
    // Ends a running Execute at once, its command killed; nothing when idle.
    // Any thread.
    virtual void Cancel();
    virtual StringT GetOutput();
    // -1 before a command was closed, and for one ended by its deadline or a
    // cancel; else the status pclose gave (exit code x 256, 0x7F00 when the
    // shell did not find the program).
    virtual int GetExitStatus();

    // The first kKeptErrorBytes of what the last run printed on its
    // standard error.
    StringT GetErrorOutput() const { return StringT (mErrors.c_str()); }

    StringT GetCommand() const { return mCommand; }
    void SetOutputSink (IExternalCommandOutputSink* sink) { mSink = sink; }
    void SetDeadlineMs (unsigned ms) { mDeadlineMs = ms; }
    // Runs under the stop: a stop ends the run and refuses the next.
    void SetStop (const RCPtr<LCommandStop>& stop) { mStop = stop; }

protected:
    virtual void OnStarted();
    virtual void OnFinished();
    virtual void OnOutputLine (const StringT& chunk);

private:
    FILE* Open();

    const StringT mCommand;
    StringT mLogText; // CommandLogText of the command
    const StringArrayT mArgv;
    const bool mUsesArgv;
    std::string mOutput; // grows chunk by chunk without copying itself at each
    // Reads the open stream until its end, the deadline or a cancel, and
    // closes it: the result of Execute.
    int ReadAndClose (FILE* stream, unsigned deadlineMs);
    // Why a run did not complete: a cancel, else its deadline (before or
    // after its output ended).
    void LogNotCompleted (unsigned deadlineMs, bool outputEnded);
    // Keeps and logs a chunk within the bounds, counts what is beyond them.
    void TakeChunk (const char* chunk);
    // Says once what the bounds dropped.
    void LogDropped();
    // Keeps a chunk of the standard error within its bound.
    void TakeErrorChunk (const char* chunk);
    // Logs what the standard error kept, and what was dropped.
    void LogErrors();

    IExternalCommandOutputSink* mSink = nullptr;
    Event mCancelEvent;
    Event mFinishedEvent;
    std::atomic<bool> mRunning { false };
    std::atomic<bool> mCancelled { false };
    int mExitStatus = -1;
    unsigned mDeadlineMs;
    std::size_t mPrinted = 0; // bytes the run printed
    std::size_t mLogged = 0;
    std::size_t mKept = 0;
    bool mLogLineOpen = false; // the last chunk logged did not end its line
    std::string mErrors;            // the standard error kept
    std::size_t mErrorsPrinted = 0; // bytes it printed there
    RCPtr<LCommandStop> mStop;
};

// Runs a command whose status alone counts, within its kind's deadline and
// under the stop (when given); its output goes to the log. The status as
// system gives it, or -1 when it could not be started, passed its deadline
// or was stopped (killed with whatever it started).
int RunForStatus (ExternalCommand& command, CommandKind kind, const RCPtr<LCommandStop>& stop = {});

//==============================================================================
// Splits a stream of text at any character of a delimiter set; empty tokens
// are dropped.
class StreamTokenizer
{
public:
    explicit StreamTokenizer (const StringT& delimiters);
    virtual ~StreamTokenizer() = default;

    virtual void Reset();
    virtual void Flush();
    virtual void Append (const StringT& text);
    virtual StringArrayT TakeTokens();
    virtual void AddToken (const StringT& token);

private:
    void Split();

    const StringT mDelimiters;
    std::string mBuffer;
    StringArrayT mTokens;
};

class IExternalCommandOutputTokenizerSink
{
public:
    virtual ~IExternalCommandOutputTokenizerSink() = default;
    virtual void OnTokenStreamStarted() = 0;
    virtual void OnTokenStreamFinished() = 0;
    virtual void OnToken (const StringT& token) = 0;
};

class ExternalCommandOutputTokenizer : public IExternalCommandOutputSink
{
public:
    explicit ExternalCommandOutputTokenizer (const StringT& delimiters) : mTokenizer (delimiters) {}

    void SetSink (IExternalCommandOutputTokenizerSink* sink) { mSink = sink; }

    void OnStarted() override;
    void OnFinished() override;
    void OnOutput (const StringT& chunk) override;

private:
    void ForwardTokens();

    StreamTokenizer mTokenizer;
    IExternalCommandOutputTokenizerSink* mSink = nullptr;
};

namespace PX04
{

// A counted command that hands the raw output to a client sink and the
// tokens to its own (empty) token handlers.
class LGenericExternalCommand : public ExternalCommand,
                                public IExternalCommandOutputSink,
                                public IExternalCommandOutputTokenizerSink,
                                public virtual LRefCountedObject
{
public:
    static RCPtr<LGenericExternalCommand> Create (const StringT& commandLine, const StringT& delimiters);

    void SetClientSink (IExternalCommandOutputSink* sink) { mClientSink = sink; }
    virtual bool Succeeded() { return GetExitStatus() == 0; }
    ~LGenericExternalCommand() override = default;

    void OnOutput (const StringT& chunk) override;
    void OnTokenStreamStarted() override {}
    void OnTokenStreamFinished() override {}
    void OnToken (const StringT&) override {}

protected:
    LGenericExternalCommand (const StringT& commandLine, const StringT& delimiters);

    void OnStarted() override;
    void OnFinished() override;

private:
    IExternalCommandOutputSink* mClientSink = nullptr;
    ExternalCommandOutputTokenizer mTokenizer;
};

} // namespace PX04
} // namespace KZ
