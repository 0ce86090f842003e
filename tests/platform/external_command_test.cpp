/*
 * Runs external commands against the simulated board, whose tools are functions called with the
 * argument vector: they fill in the output and return the exit code. A test registers its tool and
 * sets its sink before Execute, then compares the sink's record, the command's output and status,
 * and at times the captured log or the board's record of calls. The later tests work without a
 * board: they drive the chunk reader with an endless stream, and feed the tokenizer pieces of text
 * by hand.
 */
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"

#include "BoardFixture.h"
#include "CommandTestSupport.h"

#include <atomic>
#include <cstdio>
#include <memory>

using namespace KZ;
using namespace KZTest;

namespace
{

// Takes both the raw output of a command and the tokens of a tokenizer. The notifications of both
// interfaces go into one list, so a test can compare their order as a whole.
class RecordingSink : public IExternalCommandOutputSink, public IExternalCommandOutputTokenizerSink
{
public:
    void OnStarted() override { events.push_back ("started"); }
    void OnFinished() override { events.push_back ("finished"); }
    void OnOutput (const StringT& chunk) override
    {
        chunks.push_back (chunk.GetCString());
        events.push_back ("output");
    }
    void OnTokenStreamStarted() override { events.push_back ("tokens-started"); }
    void OnTokenStreamFinished() override { events.push_back ("tokens-finished"); }
    // Adds no event: the tokens are compared through their own list, and the event list of a
    // tokenizer shows its start and finish alone.
    void OnToken (const StringT& token) override { tokens.push_back (token.GetCString()); }

    std::vector<std::string> events, chunks, tokens;
};

// Adds the print tool to the plain board fixture. A test that registers "print" again puts its own
// function in that tool's place.
class ExternalCommandTest : public BoardFixture
{
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        AddPrintTool();
    }
};

} // namespace

// The tool prints 300 characters and a line end, 301 in all, which arrive as 127 + 127 + 47. The
// third chunk is thus the line from position 254, 46 characters, with the line end.
TEST_F (ExternalCommandTest, ALongLineArrivesInChunksOf127AndWholeInTheOutput)
{
    const std::string line (300, 'x');
    ExternalCommand command (StringT (("print 0 " + line + "\\n").c_str()));
    Board().AddTool ("print", [&line] (const std::vector<std::string>&, std::string& output) {
        output = line + "\n";
        return 0;
    });
    RecordingSink sink;
    command.SetOutputSink (&sink);
    std::string log;
    int result = 0;
    log = Captured ([&] { result = command.Execute(); });

    EXPECT_EQ (1, result);
    EXPECT_EQ (0, command.GetExitStatus());
    // Fatal on a mismatch, as the checks below index three chunks.
    ASSERT_EQ (3u, sink.chunks.size());
    EXPECT_EQ (127u, sink.chunks[0].size());
    EXPECT_EQ (127u, sink.chunks[1].size());
    EXPECT_EQ (line.substr (254) + "\n", sink.chunks[2]);
    EXPECT_EQ (line + "\n", std::string (command.GetOutput().GetCString()));
    EXPECT_EQ ((std::vector<std::string> { "started", "output", "output", "output", "finished" }), sink.events);
    // The output reaches the log as it came, between the start and the status.
    const std::size_t start = log.find ("Starting command: ");
    const std::size_t text = log.find (line + "\n");
    const std::size_t status = log.find ("Exit status: 0");
    EXPECT_NE (std::string::npos, start);
    EXPECT_NE (std::string::npos, text);
    EXPECT_NE (std::string::npos, status);
    EXPECT_LT (start, text);
    EXPECT_LT (text, status);
}

// The status is in the form wait() gives, with the exit code in the second byte: 1 is 256, 3 is
// 0x300, and 127, the shell's code for a program not found, is 0x7F00.
TEST_F (ExternalCommandTest, ExitStatusesAreThoseTheShellReports)
{
    struct Case
    {
        const char* line;
        int status;
        const char* output;
    };
    const Case cases[] = {
        { "print 0", 0, "" },
        { "print 1", 256, "" },
        { "print 3 partial", 0x300, "partial" },
        { "no-such-program --version", 0x7F00, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.line);
        ExternalCommand command (c.line);
        // -1 stands for no status yet, which keeps a command that hasn't run apart from one that
        // ended with 0.
        EXPECT_EQ (-1, command.GetExitStatus());
        // Execute gives 1 even when the tool fails or doesn't exist: it tells that the run took
        // place, and the exit status tells how it ended.
        EXPECT_EQ (1, command.Execute());
        EXPECT_EQ (c.status, command.GetExitStatus());
        EXPECT_STREQ (c.output, command.GetOutput().GetCString());
    }
}

TEST_F (ExternalCommandTest, OutputWithoutALineEndIsTheLastChunkAndATokenOnlyAtTheEnd)
{
    RCPtr<PX04::LGenericExternalCommand> command = PX04::LGenericExternalCommand::Create ("print 0 a\\nb", "\n");
    // Replaces the fixture's tool, so the words on the command line above have no part in the
    // output.
    Board().AddTool ("print", [] (const std::vector<std::string>&, std::string& output) {
        output = "first\n\nsecond";
        return 0;
    });
    RecordingSink client;
    command->SetClientSink (&client);
    EXPECT_EQ (1, command->Execute());
    EXPECT_TRUE (command->Succeeded());
    // The last piece has no line end, yet it is delivered, as a chunk of its own.
    EXPECT_EQ ("second", client.chunks.back());
    EXPECT_STREQ ("first\n\nsecond", command->GetOutput().GetCString());
    EXPECT_EQ ("started", client.events.front());
    EXPECT_EQ ("finished", client.events.back());
}

// The sink calls Execute from inside OnOutput, when the outer run is certain to be in progress, so
// the test needs no second thread and no timing.
TEST_F (ExternalCommandTest, ASecondExecuteDuringARunIsRefused)
{
    class Reentrant : public IExternalCommandOutputSink
    {
    public:
        explicit Reentrant (ExternalCommand& c) : command (c) {}
        void OnStarted() override {}
        void OnFinished() override {}
        void OnOutput (const StringT&) override { inner = command.Execute(); }
        ExternalCommand& command;
        // Starts at a value that a refusal doesn't give: 0 afterwards shows that the inner call
        // was made and refused.
        int inner = -1;
    };
    ExternalCommand command ("print 0 hello");
    Reentrant sink (command);
    command.SetOutputSink (&sink);
    int outer = 0;
    const std::string log = Captured ([&] { outer = command.Execute(); });
    EXPECT_EQ (1, outer);
    EXPECT_EQ (0, sink.inner);
    EXPECT_TRUE (Contains (log, "Command execution is still in progress: print 0 hello"));
    EXPECT_EQ (0, command.GetExitStatus());
}

// A cancel before the run isn't remembered: the status stays -1, and the next Execute runs to its
// end with its output whole.
TEST_F (ExternalCommandTest, CancelOnAnIdleCommandChangesNothing)
{
    ExternalCommand command ("print 0 x");
    command.Cancel();
    EXPECT_EQ (-1, command.GetExitStatus());
    EXPECT_EQ (1, command.Execute());
    EXPECT_STREQ ("x", command.GetOutput().GetCString());
}

// The words hold a quote, a semicolon, a substitution and backticks, which a shell would act on.
// They arrive as they are because the vector goes to the tool without a shell, as the board's
// record confirms.
TEST_F (ExternalCommandTest, AnArgumentVectorReachesTheToolWordForWord)
{
    std::vector<std::string> seen;
    Board().AddTool ("tool", [&seen] (const std::vector<std::string>& argv, std::string&) {
        seen = argv;
        return 0;
    });
    StringArrayT argv;
    for (const char* word : { "tool", "it's", "a; rm -rf /", "$(reboot)", "`x`" })
        argv.Add (word);
    ExternalCommand command (argv);
    EXPECT_EQ (1, command.Execute());
    EXPECT_EQ ((std::vector<std::string> { "tool", "it's", "a; rm -rf /", "$(reboot)", "`x`" }), seen);
    ASSERT_FALSE (Board().GetCalls().empty());
    EXPECT_FALSE (Board().GetCalls().back().viaShell);
}

TEST_F (ExternalCommandTest, SingleQuotesReachTheCommandUnchanged)
{
    std::vector<std::string> seen;
    Board().AddTool ("sh", [&seen] (const std::vector<std::string>& argv, std::string&) {
        seen = argv;
        return 0;
    });
    const char* script = "echo 'one two' && printf '%s\\n' 'it'\\''s'\n";
    // Returns 0 here, the tool's own result, unlike Execute, which gives 1 for a run that took
    // place.
    EXPECT_EQ (0, PX04::RunShellCommand (script));
    // The tool's name, -c and the script: the whole script is a single word, with its quotes and
    // line end untouched.
    ASSERT_EQ (3u, seen.size());
    EXPECT_EQ ("-c", seen[1]);
    EXPECT_EQ (script, seen[2]);

    // A plain command line with quotes is split as the shell would.
    ExternalCommand command ("print 0 'a b' \"c 'd'\"");
    // The line splits into print, 0, a b and c 'd': the outer quotes go, and the single quotes
    // inside the double ones stay. The tool prints its words with nothing between them, hence "a
    // bc 'd'".
    EXPECT_EQ (1, command.Execute());
    EXPECT_STREQ ("a bc 'd'", command.GetOutput().GetCString());
}

namespace
{
// A stream whose output is always ready and never ends: "y" lines.
ssize_t ReadEndlessLines (void*, char* buffer, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        buffer[i] = i % 2 == 0 ? 'y' : '\n';
    // A full buffer at each call; 0 would mean the end of the stream.
    return static_cast<ssize_t> (size);
}
} // namespace

// Output that never stops coming never leaves the reader waiting for data:
// it gives up as soon as a chunk's handler says so.
TEST (ReadOutputChunksTest, OutputAlwaysReadyIsGivenUpOnAtOnce)
{
    // Shared, so that the counter lives as long as the background reading or the test still uses
    // it, even if the reading outlasts the test's wait.
    auto chunks = std::make_shared<std::atomic<int>> (0);
    std::future<int> result = InBackground<int> ([chunks] {
        cookie_io_functions_t io {};
        io.read = &ReadEndlessLines;
        FILE* stream = ::fopencookie (nullptr, "r", io);
        // The handler agrees to go on for chunks 1 to 999 and refuses at the 1000th, which gives
        // the count checked below. The other callable answers false throughout, so it isn't what
        // ends the reading.
        const int read = ReadOutputChunks (
            stream, [chunks] (const char*) { return ++*chunks < 1000; }, [] { return false; });
        std::fclose (stream);
        return read;
    });
    EXPECT_EQ (-1, ResultWithinBound (result, -2)) << "-2: still reading";
    EXPECT_EQ (1000, chunks->load());
}

//==============================================================================
TEST (StreamTokenizerTest, SplitsAtAnyDelimiterAndDropsEmptyTokens)
{
    // The pieces are appended one by one, so a token may span two of them: "par" and "tial\nrest"
    // give "partial". "rest" has no delimiter after it and comes out only with a flush.
    struct Case
    {
        std::vector<std::string> pieces;
        bool flush;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        { { "a\nb\n" }, false, { "a", "b" } },
        { { "\n\na\n\n" }, false, { "a" } },
        { { "par", "tial\nrest" }, false, { "partial" } },
        { { "par", "tial\nrest" }, true, { "partial", "rest" } },
        { { "x y,z" }, true, { "x", "y", "z" } },
        { { "" }, true, {} },
    };
    for (const Case& c : cases)
    {
        StreamTokenizer tokenizer ("\n ,");
        for (const std::string& piece : c.pieces)
            tokenizer.Append (piece.c_str());
        if (c.flush)
            tokenizer.Flush();
        const StringArrayT tokens = tokenizer.TakeTokens();
        std::vector<std::string> got;
        for (std::uint32_t i = 0; i < tokens.GetCount(); ++i)
            got.push_back (tokens.GetAtConst (i).GetCString());
        EXPECT_EQ (c.tokens, got);
        // Taking the tokens hands them over: a second call finds none.
        EXPECT_EQ (0u, tokenizer.TakeTokens().GetCount());
    }
}

TEST (StreamTokenizerTest, ResetDropsTheBufferButKeepsTokens)
{
    StreamTokenizer tokenizer ("\n");
    tokenizer.Append ("kept\npending");
    tokenizer.Reset();
    // The flush would turn a leftover "pending" into a token, so it is what shows that the reset
    // dropped it. "kept" was complete at its line end, before the reset.
    tokenizer.Flush();
    const StringArrayT tokens = tokenizer.TakeTokens();
    ASSERT_EQ (1u, tokens.GetCount());
    EXPECT_STREQ ("kept", tokens.GetAtConst (0).GetCString());
}

TEST (ExternalCommandOutputTokenizerTest, ForwardsTokensBetweenStartAndFinish)
{
    ExternalCommandOutputTokenizer tokenizer ("\n");
    RecordingSink sink;
    tokenizer.SetSink (&sink);
    tokenizer.OnStarted();
    tokenizer.OnOutput ("one\ntw");
    tokenizer.OnOutput ("o\nthree");
    // "three" has no line end after it, so it is the finish that sends it on as a token; "two" is
    // joined from the two chunks before.
    tokenizer.OnFinished();
    EXPECT_EQ ((std::vector<std::string> { "one", "two", "three" }), sink.tokens);
    EXPECT_EQ ((std::vector<std::string> { "tokens-started", "tokens-finished" }), sink.events);
}
