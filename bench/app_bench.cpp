// The application as a process on the simulated board: start-up to its first
// frame, and the CPU it takes while idle, against the smallest JUCE
// application on the same simulated display (bench/reference), both driven
// through the same control FIFO and screenshot path.
//
// StartupToFirstFrame (manual time): from the start of the process until the
// first screenshot is written, less what one screenshot of a shown frame
// takes (measured right after and reported as capture_ms). Goal: 0.5 s.
// IdleCpu10s (manual time): CPU seconds of the process over 10 s of idle,
// from 5 s after its first frame; core_percent is the same as a share of one
// core.
// Goal: at most 1 %.
// TickFloor10s: the same share for a thread that only wakes from poll every
// 10 ms, the period of the application's idle tick while it is quiet. It is
// the floor of any loop that ticks at that rate on this host, whatever the
// tick does.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

bool CompletePng (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::string data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    return data.size() > 20 && data.compare (data.size() - 8, 4, "IEND") == 0;
}

// One run of an application on a fresh run directory; ended in the destructor.
class AppProcess
{
public:
    explicit AppProcess (const char* exe)
    {
        char dir[] = "/tmp/kz_app_bench_XXXXXX";
        if (::mkdtemp (dir) == nullptr)
            throw std::runtime_error ("no run directory");
        mRunDir = dir;
        const std::string home = mRunDir + "/home";
        ::mkdir (home.c_str(), 0700);
        ::mkdir ((mRunDir + "/screenshots").c_str(), 0755);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string (*e).rfind ("HOME=", 0) != 0 && std::string (*e).rfind ("XDG_CONFIG_HOME=", 0) != 0)
                env.emplace_back (*e);
        env.push_back ("HOME=" + home);
        env.push_back (std::string ("XDG_CONFIG_HOME=") + KZ_SIM_ALSA_DEFAULT);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string exeArg (exe), runArg (mRunDir);
        char* argv[] = { exeArg.data(), runArg.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const std::string log = mRunDir + "/output.log";
        posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        mStart = Clock::now();
        const int failed = ::posix_spawn (&mPid, exe, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy (&actions);
        if (failed != 0)
            throw std::runtime_error (std::string ("cannot start ") + exe);
    }

    ~AppProcess()
    {
        if (mPid > 0)
        {
            Send ("quit\n");
            const auto deadline = Clock::now() + std::chrono::seconds (10);
            int status = 0;
            while (::waitpid (mPid, &status, WNOHANG) == 0)
            {
                if (Clock::now() > deadline)
                {
                    ::kill (mPid, SIGKILL);
                    ::waitpid (mPid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all (mRunDir, ignored);
    }

    Clock::time_point Started() const { return mStart; }

    // Asks for a screenshot until one is written: the first requests may
    // come before the application's message loop exists.
    void Screenshot (const std::string& name)
    {
        const std::string path = mRunDir + "/screenshots/" + name;
        const auto deadline = Clock::now() + std::chrono::seconds (60);
        while (! CompletePng (path))
        {
            if (Clock::now() > deadline || ! Running())
                throw std::runtime_error ("no screenshot from the application");
            Send ("screenshot " + path + "\n");
            for (int i = 0; i < 100 && ! CompletePng (path); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    // User plus system CPU seconds of the process so far.
    double CpuSeconds() const
    {
        std::ifstream in ("/proc/" + std::to_string (mPid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::istringstream fields (text.substr (text.rfind (')') + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i)
            fields >> skip;
        long user = 0, system = 0;
        fields >> user >> system;
        return static_cast<double> (user + system) / static_cast<double> (::sysconf (_SC_CLK_TCK));
    }

private:
    bool Running() const { return ::waitpid (mPid, nullptr, WNOHANG) == 0; }

    void Send (const std::string& text)
    {
        const std::string fifo = mRunDir + "/control";
        struct stat info;
        while (::stat (fifo.c_str(), &info) != 0 || ! S_ISFIFO (info.st_mode))
        {
            if (! Running())
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // Non-blocking: a process that has just ended has no reader.
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 5000 && Running(); ++tries)
        {
            fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (fd < 0)
            return;
        (void) ! ::write (fd, text.data(), text.size());
        ::close (fd);
    }

    std::string mRunDir;
    pid_t mPid = -1;
    Clock::time_point mStart;
};

void StartupToFirstFrame (benchmark::State& state, const char* exe)
{
    double captureSeconds = 0.0;
    for (auto _ : state)
    {
        AppProcess app (exe);
        app.Screenshot ("first.png");
        const double first = SecondsSince (app.Started());
        const auto again = Clock::now();
        app.Screenshot ("second.png");
        const double capture = SecondsSince (again);
        captureSeconds += capture;
        state.SetIterationTime (first > capture ? first - capture : first);
    }
    state.counters["capture_ms"] = benchmark::Counter (captureSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

void IdleCpu10s (benchmark::State& state, const char* exe)
{
    constexpr double idleSeconds = 10.0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        AppProcess app (exe);
        app.Screenshot ("first.png");
        // The start-up's own work (the device page's first keys, the board's
        // inquiry) is over by then: what is measured is the page idling.
        std::this_thread::sleep_for (std::chrono::seconds (5));
        const double before = app.CpuSeconds();
        std::this_thread::sleep_for (std::chrono::duration<double> (idleSeconds));
        const double used = app.CpuSeconds() - before;
        cpu += used;
        state.SetIterationTime (used);
    }
    state.counters["core_percent"] = benchmark::Counter (cpu / idleSeconds * 100.0, benchmark::Counter::kAvgIterations);
}

void Ref_TickFloor10s (benchmark::State& state)
{
    constexpr double seconds = 10.0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            throw std::runtime_error ("no pipe");
        double used = 0.0;
        std::thread ticker ([&] {
            pollfd watched[5];
            for (pollfd& p : watched)
                p = { fds[0], POLLIN, 0 };
            timespec start {}, end {};
            ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
            const auto until = Clock::now() + std::chrono::duration<double> (seconds);
            while (Clock::now() < until)
                (void) ::poll (watched, 5, 10);
            ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
            used = static_cast<double> (end.tv_sec - start.tv_sec) + static_cast<double> (end.tv_nsec - start.tv_nsec) * 1e-9;
        });
        ticker.join();
        ::close (fds[0]);
        ::close (fds[1]);
        cpu += used;
        state.SetIterationTime (used);
    }
    state.counters["core_percent"] = benchmark::Counter (cpu / seconds * 100.0, benchmark::Counter::kAvgIterations);
}

void KZ_StartupToFirstFrame (benchmark::State& state) { StartupToFirstFrame (state, KZ_APP_EXE); }
void Ref_StartupToFirstFrame (benchmark::State& state) { StartupToFirstFrame (state, KZ_REFERENCE_EXE); }
void KZ_IdleCpu10s (benchmark::State& state) { IdleCpu10s (state, KZ_APP_EXE); }
void Ref_IdleCpu10s (benchmark::State& state) { IdleCpu10s (state, KZ_REFERENCE_EXE); }

} // namespace

BENCHMARK (KZ_StartupToFirstFrame)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_StartupToFirstFrame)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (KZ_IdleCpu10s)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_IdleCpu10s)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_TickFloor10s)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
