// The system tests' inner loops against the Debian tools that do the same
// job, both timed by the wall clock:
// - RAM: one write-and-verify pass of one pattern over 256 MB, against
//   memtester on 256 MB running only its always-on stuck-address test (16
//   passes) and its solid-bits test (64 passes), timed per pass.
// - Storage: the storage test's write, sync, drop, read back and compare of
//   its 64 KiB file, against dd writing the same file with conv=fsync and
//   reading it back.

#include "PX04Common/RAMTest.h"
#include "PX04Common/StorageTest.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Every benchmark here times its own loop body with the steady clock and hands the seconds to
// SetIterationTime, so buffers, directories and source files made before the loop stay out of the
// figures. The KZ_ cases call the test code inside this process, while the Ref_ cases start a
// program through RunQuietly, so their times include starting the child and waiting for it. A
// failed run ends its benchmark through SkipWithError. The storage cases each ask
// TemporaryDirectory for a fresh directory and remove it after the loop.
extern char** environ;

namespace
{

// 268,435,456 bytes, the same amount as the "256M" given to memtester below. The two must change
// together, because both cases compute their throughput from this constant.
constexpr std::uint32_t kRamBytes = 256u << 20;

// Runs argv with its output discarded; true when it exited with 0.
bool RunQuietly (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back (const_cast<char*> (arg.c_str()));
    // posix_spawnp finds the end of the list by a null pointer; the environment list below needs
    // one too.
    args.push_back (nullptr);
    // The extra entries go in front of the inherited ones, so a getenv that scans from the start
    // finds them before an inherited variable of the same name.
    std::vector<std::string> environment (extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e)
        environment.push_back (*e);
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete: a later push_back could move the strings
    // and leave the pointers dangling.
    for (std::string& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The redirections take effect in the child alone, so this process keeps its own output for
    // the benchmark report.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp (&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawnp returns the error number itself. Without a child there is nothing to wait for.
    if (error != 0)
        return false;
    int status = 0;
    waitpid (pid, &status, 0);
    // A child killed by a signal has no exit status, so WIFEXITED is tested first and such a run
    // counts as failed.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

double Seconds (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void KZ_RamWriteVerify (benchmark::State& state)
{
    KZ::PX04::RamTestBuffer block (kRamBytes);
    KZ::PX04::RamTestBuffer pattern (4096);
    if (block.GetData() == nullptr || pattern.GetData() == nullptr)
    {
        state.SkipWithError ("no memory");
        return;
    }
    std::memset (pattern.GetData(), 0xAA, 4096);
    // memtester locks its memory in first: the pages are there before it times.
    std::memset (block.GetData(), 0, block.GetSize());
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const int result = KZ::PX04::LRAMTest::FillAndCompare (block.GetTypedData(), block.GetSize(),
                                                               pattern.GetTypedData(), pattern.GetSize());
        benchmark::DoNotOptimize (result);
        state.SetIterationTime (Seconds (start));
    }
    // Times 2 because each byte is written once and read back once: 512 MiB per iteration.
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations()) * kRamBytes * 2);
}
BENCHMARK (KZ_RamWriteVerify)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (6);

void Ref_RamWriteVerify (benchmark::State& state)
{
    // One memtester run holds 80 passes, so its time is divided by 80: a run of 40 s counts as 0.5
    // s per pass. The divisor fits only the tests selected by the mask below.
    constexpr int kPasses = 16 + 64; // stuck address + solid bits
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (! RunQuietly ({ "memtester", "256M", "1" }, { "MEMTESTER_TEST_MASK=0x100" }))
        {
            state.SkipWithError ("memtester failed or is not installed");
            return;
        }
        state.SetIterationTime (Seconds (start) / kPasses);
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations()) * kRamBytes * 2);
}
BENCHMARK (Ref_RamWriteVerify)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (6);

//==============================================================================
class BenchStorageTest : public KZ::PX04::LStorageTest, public KZ::IThreadedTestCallbacks
{
public:
    explicit BenchStorageTest (const std::string& path)
    {
        mTestFilePath = path.c_str();
        SetCallbacks (this);
        PrepareTestData (mTestData);
    }

    // The base class outlives this part of the object during destruction, so it must not keep a
    // callback pointer to it.
    ~BenchStorageTest() override { SetCallbacks (nullptr); }

    // The file is read back only when the write returned 0. Zero therefore means that both steps
    // succeeded, and a failed write gives -1.
    int WriteAndReadBack() { return WriteTestFile() == 0 ? ReadTestFile() : -1; }

    void OnTestStarted() override {}
    void OnTestCompleted() override {}
    void OnMessage (const KZ::StringT&) override {}

protected:
    // The constructor has already set the file path, so no device is looked up and the output
    // arguments stay as they came.
    int FindStorage (KZ::StringArrayT&, KZ::StringT&, KZ::StringArrayT&) override { return 0; }
};

std::string TemporaryDirectory()
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. On failure the function returns an empty string.
    char pattern[] = "/tmp/kz-bench-XXXXXX";
    return ::mkdtemp (pattern) != nullptr ? pattern : std::string();
}

void KZ_StorageWriteRead (benchmark::State& state)
{
    const std::string directory = TemporaryDirectory();
    KZ::RCPtr<BenchStorageTest> test (new BenchStorageTest (directory + "/test"));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (test->WriteAndReadBack() != 0)
        {
            state.SkipWithError ("write or read-back failed");
            // Leaves the loop instead of the function, so that the clean-up below still runs.
            break;
        }
        state.SetIterationTime (Seconds (start));
    }
    // The file goes first, since rmdir removes only an empty directory.
    std::remove ((directory + "/test").c_str());
    ::rmdir (directory.c_str());
}
BENCHMARK (KZ_StorageWriteRead)->UseManualTime()->Unit (benchmark::kMicrosecond);

void Ref_StorageWriteRead (benchmark::State& state)
{
    const std::string directory = TemporaryDirectory();
    const std::string source = directory + "/source";
    const std::string target = directory + "/test";
    {
        // The enclosing block closes the stream, which flushes the data before dd opens the file.
        std::ofstream out (source, std::ios::binary);
        std::vector<char> data (KZ::PX04::LStorageTest::kTestDataSize, 'x');
        out.write (data.data(), static_cast<std::streamsize> (data.size()));
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // The second dd starts only if the first succeeded. Each iteration thus pays for two
        // process starts as well as the copying.
        if (! RunQuietly ({ "dd", "if=" + source, "of=" + target, "bs=64k", "count=1", "conv=fsync" })
            || ! RunQuietly ({ "dd", "if=" + target, "of=/dev/null", "bs=64k" }))
        {
            state.SkipWithError ("dd failed");
            break;
        }
        state.SetIterationTime (Seconds (start));
    }
    std::remove (source.c_str());
    std::remove (target.c_str());
    ::rmdir (directory.c_str());
}
BENCHMARK (Ref_StorageWriteRead)->UseManualTime()->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
