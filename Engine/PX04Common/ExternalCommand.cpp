/*
 * Runs external commands to the end of their output under a deadline, keeping and logging a
 * bounded part of what they print. Execute opens the command through the board platform,
 * ReadAndClose polls its two streams, and each chunk goes through TakeChunk to OnOutputLine and
 * from there to a sink, which may cut it into tokens. Cancel, called directly or by an
 * LCommandStop, sets a flag and an event that the reading loop looks at between chunks and waits.
 * Deadline, stop and sink have to be set before Execute, which blocks its caller until the run is
 * over.
 */
#include "PX04Common/ExternalCommand.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace KZ
{

namespace
{
// One per kind, in the order of CommandKind.
std::atomic<unsigned> gCommandDeadlinesMs[] = { { kCommandDeadlineMs }, { kModuleLoadDeadlineMs },
                                                { kMountDeadlineMs }, { kGadgetScriptDeadlineMs },
                                                { kGadgetRemovalDeadlineMs }, { kPowerOffDeadlineMs } };

// The kind is used as a plain index without a range check, so a new CommandKind needs its entry at
// the same position in the table.
std::atomic<unsigned>& DeadlineOf (CommandKind kind)
{
    return gCommandDeadlinesMs[static_cast<std::size_t> (kind)];
}
} // namespace

unsigned GetCommandDeadlineMs() noexcept
{
    return GetCommandDeadlineMs (CommandKind::Query);
}

unsigned SetCommandDeadlineMs (unsigned ms) noexcept
{
    return SetCommandDeadlineMs (CommandKind::Query, ms);
}

unsigned GetCommandDeadlineMs (CommandKind kind) noexcept
{
    return DeadlineOf (kind).load();
}

// The exchange is one atomic step, so the value returned is exactly the one this call replaced,
// even when two threads set the same kind.
unsigned SetCommandDeadlineMs (CommandKind kind, unsigned ms) noexcept
{
    return DeadlineOf (kind).exchange (ms);
}

// With 128 bytes of buffer, fgets gives at most 127 characters and a terminator: a line of 300
// characters and its newline arrives as chunks of 127, 127 and 47.
int ReadOutputChunks (FILE* stream, const std::function<bool (const char* chunk)>& onChunk,
                      const std::function<bool()>& waitForData)
{
    char buffer[128];
    for (;;)
    {
        if (feof (stream))
            return 1;
        // A null from fgets may be an end, an error or just no data yet. Clearing errno first
        // keeps an old EAGAIN from passing for the last of these.
        errno = 0;
        if (fgets (buffer, sizeof (buffer), stream) != nullptr)
        {
            if (! onChunk (buffer))
                return -1;
            continue;
        }
        if (feof (stream))
            return 1;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        // The read that found nothing leaves the stream's error indicator set; it is cleared so
        // that the next round starts from a clean stream.
        clearerr (stream);
        if (! waitForData())
            return -1;
    }
}

// "ls" and "ls\n" both come out as "ls", while "a\nb\n" becomes "a [a script of 2 lines, 4
// bytes]".
StringT CommandLogText (const StringT& command)
{
    const std::string text = command.GetCString();
    const std::size_t end = text.find ('\n');
    if (end == std::string::npos)
        return command;
    if (end + 1 == text.size())
        return StringT (text.substr (0, end).c_str());
    // A first line that goes on and on is cut, as a long line of output is.
    constexpr std::size_t kFirstLineChars = 160;
    const std::string first = end > kFirstLineChars ? text.substr (0, kFirstLineChars) + "..." : text.substr (0, end);
    // A last line without a newline counts too: "a\nb" has one newline and gives 2 lines, as
    // "a\nb\n" does.
    const std::size_t lines = static_cast<std::size_t> (std::count (text.begin(), text.end(), '\n'))
                              + (text.back() == '\n' ? 0 : 1);
    return StringT::Format ("%s [a script of %zu lines, %zu bytes]", first.c_str(), lines, text.size());
}

// The flags are read first and written back with O_NONBLOCK added, as F_SETFL replaces the whole
// set.
bool SetNonBlocking (FILE* stream)
{
    const int fd = fileno (stream);
    const int flags = fd >= 0 ? ::fcntl (fd, F_GETFL) : -1;
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

//==============================================================================
void LCommandStop::Stop()
{
    // Held throughout, so the pointers in mRunning stay valid while they are used. A wake must not
    // call Watch or Unwatch, since mMutex is not recursive.
    std::lock_guard<std::mutex> lock (mMutex);
    if (mStopped.exchange (true))
        return;
    // Under the lock: a command detaches, and a watcher unwatches, before it goes.
    for (ExternalCommand* command : mRunning)
        command->Cancel();
    for (const auto& watcher : mWatchers)
        watcher.second();
}

std::uint64_t LCommandStop::Watch (Wake wake)
{
    std::lock_guard<std::mutex> lock (mMutex);
    const std::uint64_t token = ++mNextToken;
    // Decided under the lock that Stop takes, so a wake is either run here or found in the list by
    // Stop, not both. One run here is not listed, and Unwatch with its token removes nothing.
    if (mStopped.load())
        wake();
    else
        mWatchers.emplace_back (token, std::move (wake));
    return token;
}

void LCommandStop::Unwatch (std::uint64_t token)
{
    // Waits for a Stop that is running its wakes, which is why no wake can follow the return. A
    // caller must not hold a lock that its wake takes, or the two threads block each other.
    std::lock_guard<std::mutex> lock (mMutex);
    mWatchers.erase (std::remove_if (mWatchers.begin(), mWatchers.end(),
                                     [token] (const std::pair<std::uint64_t, Wake>& watcher) { return watcher.first == token; }),
                     mWatchers.end());
}

bool LCommandStop::Attach (ExternalCommand& command)
{
    // Shares the lock with Stop: a command is either in the list when Stop cancels, or refused
    // here.
    std::lock_guard<std::mutex> lock (mMutex);
    if (mStopped)
        return false;
    mRunning.push_back (&command);
    return true;
}

void LCommandStop::Detach (ExternalCommand& command)
{
    std::lock_guard<std::mutex> lock (mMutex);
    mRunning.erase (std::remove (mRunning.begin(), mRunning.end(), &command), mRunning.end());
}

//==============================================================================
ExternalCommand::ExternalCommand (const StringT& commandLine)
    : mCommand (commandLine), mUsesArgv (false), mCancelEvent (1), mFinishedEvent (1),
      mDeadlineMs (GetCommandDeadlineMs())
{
    mLogText = CommandLogText (mCommand);
}

// The joined text is for reading only: "cp", "a b", "c" shows as cp a b c, with no quotes. Open
// passes on mArgv itself, where the arguments stay apart. The deadline is the query one in force
// now; a later change of the setting does not reach this object.
ExternalCommand::ExternalCommand (const StringArrayT& argv)
    : mArgv (argv), mUsesArgv (true), mCancelEvent (1), mFinishedEvent (1), mDeadlineMs (GetCommandDeadlineMs())
{
    // The command text names the program and its arguments for the log.
    StringT text;
    for (std::uint32_t i = 0; i < argv.GetCount(); ++i)
    {
        if (i > 0)
            text += StringT (" ");
        text += argv.GetAtConst (i);
    }
    const_cast<StringT&> (mCommand) = text;
    mLogText = CommandLogText (mCommand);
}

ExternalCommand::~ExternalCommand()
{
    // In a destructor this call reaches the Cancel of this class, not an override, and it does not
    // wait for a run.
    Cancel();
}

FILE* ExternalCommand::Open()
{
    PX04::BoardPlatform& platform = PX04::GetBoardPlatform();
    if (! mUsesArgv)
        return platform.openCommand (mCommand.GetCString());
    std::vector<const char*> argv;
    for (std::uint32_t i = 0; i < mArgv.GetCount(); ++i)
        argv.push_back (mArgv.GetAtConst (i).GetCString());
    // The argument vector ends with a null pointer, as the exec family expects. A size below 2
    // therefore means that no program was named, and errno is set for the message Execute logs.
    argv.push_back (nullptr);
    if (argv.size() < 2)
    {
        errno = EINVAL;
        return nullptr;
    }
    return platform.openProgram (argv.data());
}

int ExternalCommand::Execute()
{
    if (mRunning)
    {
        gDebugTracer.LogLine (-1, "Command execution is still in progress: %s", mLogText.GetCString());
        return 0;
    }

    mFinishedEvent.Reset();
    mCancelEvent.Reset();
    // Cleared before mRunning turns true. Cancel does nothing until then, so a cancel that arrives
    // once the run has begun is not wiped out here.
    mCancelled = false;
    mRunning = true;
    mExitStatus = -1;
    mPrinted = mLogged = mKept = 0;
    mLogLineOpen = false;
    mErrors.clear();
    mErrorsPrinted = 0;
    OnStarted();
    gDebugTracer.LogLine (-1, "Starting command: %s", mLogText.GetCString());

    int result = 0;
    // A copy of the reference keeps the stop alive for the run and makes sure that Detach goes to
    // the same object as Attach, even if SetStop is called meanwhile.
    const RCPtr<LCommandStop> stop = mStop;
    // Attached only after mRunning is true, as Cancel ignores an idle command. A refused command
    // still gets its OnStarted and OnFinished, with result 0 and status -1.
    if (stop != nullptr && ! stop->Attach (*this))
    {
        gDebugTracer.LogLine (1, "Command not started, its owner is stopping: %s", mLogText.GetCString());
    }
    else
    {
        const unsigned deadlineMs = mDeadlineMs;
        FILE* stream = Open();
        if (stream == nullptr)
            gDebugTracer.LogLine (1, "popen() failed, errno=%d", errno);
        else if (! SetNonBlocking (stream))
        {
            gDebugTracer.LogLine (1, "fcntl() failed, errno=%d", errno);
            // Ended at once: the status stays unknown.
            PX04::GetBoardPlatform().closeCommand (stream, 0, nullptr);
        }
        else
            result = ReadAndClose (stream, deadlineMs);
        LogDropped();
        LogErrors();
        // Detached before mRunning goes false and before the object can go away; this waits for a
        // Stop that is still using the pointer.
        if (stop != nullptr)
            stop->Detach (*this);
    }

    mRunning = false;
    OnFinished();
    mFinishedEvent.Set();
    return result;
}

// Polls both streams from one thread. The output is read first, and whenever it has nothing ready
// the standard error gets its turn. The time left is worked out anew from one start, so reading,
// waiting and closing share a single deadline.
int ExternalCommand::ReadAndClose (FILE* stream, unsigned deadlineMs)
{
    const auto started = std::chrono::steady_clock::now();
    // With a deadline of 5000 ms, 4990 elapsed leaves 10 and 5200 leaves 0; the comparison keeps
    // the unsigned subtraction from wrapping.
    auto remainingMs = [started, deadlineMs]() -> unsigned {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        return elapsed >= deadlineMs ? 0u : deadlineMs - static_cast<unsigned> (elapsed);
    };
    PX04::BoardPlatform& platform = PX04::GetBoardPlatform();
    FILE* errors = platform.takeErrorStream != nullptr ? platform.takeErrorStream (stream) : nullptr;
    if (errors != nullptr && ! SetNonBlocking (errors))
    {
        // Unread, it could hold the command up: it goes, and what the
        // command writes there fails.
        gDebugTracer.LogLine (1, "fcntl() failed, errno=%d", errno);
        ::fclose (errors);
        errors = nullptr;
    }
    bool errorsEnded = errors == nullptr;
    // Looked at after every chunk: output that is always ready never
    // reaches a wait.
    auto goOn = [this, &remainingMs] { return ! mCancelled && remainingMs() > 0; };
    auto takeError = [this, &goOn] (const char* chunk) {
        TakeErrorChunk (chunk);
        return goOn();
    };
    // What the standard error has ready: whether anything came.
    auto readErrors = [&]() -> bool {
        if (errorsEnded)
            return false;
        const std::size_t before = mErrorsPrinted;
        // The wait gives up at once, so -1 usually means nothing more for now. Both 1 (end) and 0
        // (read error) mean that this stream is done.
        if (ReadOutputChunks (errors, takeError, [] { return false; }) >= 0)
            errorsEnded = true;
        // The count of printed bytes is compared, not the size of mErrors, which stops growing at
        // its bound while data still comes.
        return mErrorsPrinted != before;
    };
    auto wait = [this, &remainingMs] {
        const unsigned remaining = remainingMs();
        if (mCancelled || remaining == 0)
            return false;
        // Arriving output does not set this event, so the pause is at most 20 ms before the
        // streams are tried again, or 7 ms when only 7 are left. A cancel sets the event.
        mCancelEvent.Wait (std::min (20u, remaining));
        return ! mCancelled;
    };
    int result = ReadOutputChunks (
        stream,
        [this, &goOn] (const char* chunk) {
            TakeChunk (chunk);
            return goOn();
        },
        [&] { return readErrors() ? goOn() : wait(); });
    // Its output has ended: its standard error is read to its end too.
    if (result >= 0 && ! errorsEnded && ReadOutputChunks (errors, takeError, wait) < 0)
        result = -1;
    if (errors != nullptr)
        ::fclose (errors);
    if (result < 0)
    {
        // Killed: whatever it printed stays, its status is unknown.
        platform.closeCommand (stream, 0, nullptr);
        LogNotCompleted (deadlineMs, false);
        return 0;
    }
    if (result == 0)
        gDebugTracer.LogLine (1, "fgets() failed, errno=%d", errno);
    // Its output has ended; the command itself gets what is left of its time.
    mExitStatus = platform.closeCommand (stream, remainingMs(), &mCancelled);
    if (mExitStatus < 0)
    {
        LogNotCompleted (deadlineMs, true);
        return 0;
    }
    gDebugTracer.LogLine (-1, "Exit status: %d", mExitStatus);
    return result;
}

void ExternalCommand::LogNotCompleted (unsigned deadlineMs, bool outputEnded)
{
    if (mCancelled)
        gDebugTracer.LogLine (1, "Command cancelled: %s", mLogText.GetCString());
    else if (outputEnded)
        gDebugTracer.LogLine (1, "Command did not end within its deadline of %u ms: %s", deadlineMs,
                              mLogText.GetCString());
    else
        gDebugTracer.LogLine (1, "Command ended after its deadline of %u ms: %s", deadlineMs, mLogText.GetCString());
}

// Logging and keeping have separate bounds, and a chunk is taken whole or not at all in each. At
// 4050 bytes logged, a chunk of 127 would pass 4096, so it is left out and mLogged becomes 4097.
// That value marks the bound as passed: even a shorter chunk no longer fits, and the notice is not
// repeated. mKept works the same way with 65537.
void ExternalCommand::TakeChunk (const char* chunk)
{
    const std::size_t size = std::strlen (chunk);
    mPrinted += size;
    if (mLogged + size <= kLoggedOutputBytes)
    {
        mLogged += size;
        mLogLineOpen = size > 0 && chunk[size - 1] != '\n';
        gDebugTracer.Log (-1, "%s", chunk);
    }
    else if (mLogged <= kLoggedOutputBytes)
    {
        // Once: past the bound the log would only repeat a chatty tool.
        mLogged = kLoggedOutputBytes + 1;
        gDebugTracer.LogLine (1, "%sCommand output beyond %zu bytes is not logged: %s", mLogLineOpen ? "\n" : "",
                              kLoggedOutputBytes, mLogText.GetCString());
    }
    if (mKept + size > kKeptOutputBytes)
    {
        mKept = kKeptOutputBytes + 1;
        return;
    }
    mKept += size;
    OnOutputLine (StringT (chunk));
}

void ExternalCommand::LogDropped()
{
    // Only the mark set by TakeChunk is above the bound; output of exactly 65536 bytes is kept in
    // full and nothing is reported.
    if (mKept > kKeptOutputBytes)
        gDebugTracer.LogLine (1, "Command output beyond %zu bytes dropped (%zu bytes printed): %s", kKeptOutputBytes,
                              mPrinted, mLogText.GetCString());
}

void ExternalCommand::TakeErrorChunk (const char* chunk)
{
    const std::size_t size = std::strlen (chunk);
    mErrorsPrinted += size;
    // Unlike the output, a chunk is cut to fit: with 4050 bytes kept, 46 of the next 100 are
    // added. The size check keeps the subtraction from wrapping.
    if (mErrors.size() < kKeptErrorBytes)
        mErrors.append (chunk, std::min (size, kKeptErrorBytes - mErrors.size()));
}

void ExternalCommand::LogErrors()
{
    if (mErrorsPrinted == 0)
        return;
    gDebugTracer.LogLine (-1, "Standard error of %s:", mLogText.GetCString());
    // A line at a time, each within the log's line length.
    constexpr std::size_t kPiece = 127;
    for (std::size_t at = 0; at < mErrors.size();)
    {
        std::size_t end = mErrors.find ('\n', at);
        // A line of 300 characters is logged as 127, 127 and 46. The newline is skipped only when
        // a piece ends right at it, so a line of exactly 127 leaves no empty piece behind, and an
        // empty line still moves on by one.
        end = std::min (end == std::string::npos ? mErrors.size() : end, at + kPiece);
        gDebugTracer.LogLine (-1, "  %s", mErrors.substr (at, end - at).c_str());
        at = end < mErrors.size() && mErrors[end] == '\n' ? end + 1 : end;
    }
    if (mErrorsPrinted > mErrors.size())
        gDebugTracer.LogLine (1, "Standard error beyond %zu bytes dropped (%zu bytes printed): %s", kKeptErrorBytes,
                              mErrorsPrinted, mLogText.GetCString());
}

void ExternalCommand::Cancel()
{
    if (! mRunning)
        return;
    // The flag is set before the event, so a reader woken by the event already finds it.
    mCancelled = true;
    mCancelEvent.Set();
}

StringT ExternalCommand::GetOutput()
{
    return StringT (mOutput.c_str());
}

int ExternalCommand::GetExitStatus()
{
    return mExitStatus;
}

void ExternalCommand::OnStarted()
{
    mOutput.clear();
    if (mSink != nullptr)
        mSink->OnStarted();
}

void ExternalCommand::OnFinished()
{
    if (mSink != nullptr)
        mSink->OnFinished();
}

void ExternalCommand::OnOutputLine (const StringT& chunk)
{
    // Added before the sink is called, so a sink that asks for GetOutput finds this chunk in it.
    mOutput += chunk.GetCString();
    if (mSink != nullptr)
        mSink->OnOutput (chunk);
}

// Both settings stay on the command after the run, and leaving out the stop removes one set
// earlier. A read error gives -1 as well, even when the command itself ended with a status.
int RunForStatus (ExternalCommand& command, CommandKind kind, const RCPtr<LCommandStop>& stop)
{
    command.SetDeadlineMs (GetCommandDeadlineMs (kind));
    command.SetStop (stop);
    return command.Execute() == 1 ? command.GetExitStatus() : -1;
}

//==============================================================================
StreamTokenizer::StreamTokenizer (const StringT& delimiters) : mDelimiters (delimiters)
{
}

// Drops only the unfinished text; tokens already split off stay until TakeTokens.
void StreamTokenizer::Reset()
{
    mBuffer.clear();
}

// With space and newline as delimiters, "ab  cd" gives "ab", drops the empty piece between the two
// spaces and keeps "cd" in the buffer, since the next chunk may continue it.
void StreamTokenizer::Split()
{
    const std::string delimiters (mDelimiters.GetCString());
    for (;;)
    {
        const std::size_t at = mBuffer.find_first_of (delimiters);
        // With no delimiters nothing is ever split, and the text gathers until Flush makes it one
        // token.
        if (at == std::string::npos || delimiters.empty())
            return;
        const std::string token = mBuffer.substr (0, at);
        mBuffer.erase (0, at + 1);
        if (! token.empty())
            AddToken (StringT (token.c_str()));
    }
}

void StreamTokenizer::Flush()
{
    Split();
    if (! mBuffer.empty())
    {
        const std::string rest = mBuffer;
        // Emptied before AddToken, which is virtual: an override that appends text starts from an
        // empty buffer.
        mBuffer.clear();
        AddToken (StringT (rest.c_str()));
    }
}

void StreamTokenizer::Append (const StringT& text)
{
    mBuffer += text.GetCString();
    Split();
}

StringArrayT StreamTokenizer::TakeTokens()
{
    StringArrayT tokens (mTokens);
    mTokens.RemoveAll();
    return tokens;
}

void StreamTokenizer::AddToken (const StringT& token)
{
    mTokens.Add (token);
}

//==============================================================================
void ExternalCommandOutputTokenizer::ForwardTokens()
{
    // Taken even without a sink, so that tokens do not pile up and reach a sink set later.
    const StringArrayT tokens = mTokenizer.TakeTokens();
    if (mSink == nullptr)
        return;
    for (std::uint32_t i = 0; i < tokens.GetCount(); ++i)
        mSink->OnToken (tokens.GetAtConst (i));
}

void ExternalCommandOutputTokenizer::OnStarted()
{
    mTokenizer.Reset();
    if (mSink != nullptr)
        mSink->OnTokenStreamStarted();
}

void ExternalCommandOutputTokenizer::OnOutput (const StringT& chunk)
{
    mTokenizer.Append (chunk);
    ForwardTokens();
}

void ExternalCommandOutputTokenizer::OnFinished()
{
    // The end of the stream completes a last token that no delimiter follows; it is forwarded
    // before the sink hears of the finish.
    mTokenizer.Flush();
    ForwardTokens();
    if (mSink != nullptr)
        mSink->OnTokenStreamFinished();
}

//==============================================================================
namespace PX04
{

LGenericExternalCommand::LGenericExternalCommand (const StringT& commandLine, const StringT& delimiters)
    : ExternalCommand (commandLine), mTokenizer (delimiters)
{
    // The object is its own sink twice over: kept chunks return through OnOutput, which feeds the
    // tokenizer, and the tokens return through OnToken. A client therefore uses SetClientSink, as
    // SetOutputSink would cut this path.
    SetOutputSink (static_cast<IExternalCommandOutputSink*> (this));
    mTokenizer.SetSink (static_cast<IExternalCommandOutputTokenizerSink*> (this));
}

RCPtr<LGenericExternalCommand> LGenericExternalCommand::Create (const StringT& commandLine, const StringT& delimiters)
{
    return RCPtr<LGenericExternalCommand> (new LGenericExternalCommand (commandLine, delimiters));
}

// Overrides the command's own hook and the sink's method at once, so Execute calls it directly and
// not by way of the sink.
void LGenericExternalCommand::OnStarted()
{
    if (mClientSink != nullptr)
        mClientSink->OnStarted();
    mTokenizer.OnStarted();
}

void LGenericExternalCommand::OnOutput (const StringT& chunk)
{
    if (mClientSink != nullptr)
        mClientSink->OnOutput (chunk);
    mTokenizer.OnOutput (chunk);
}

void LGenericExternalCommand::OnFinished()
{
    // The tokenizer finishes first, so its last tokens are out before the client is told of the
    // end; at the start the client comes first.
    mTokenizer.OnFinished();
    if (mClientSink != nullptr)
        mClientSink->OnFinished();
}

} // namespace PX04
} // namespace KZ
