// The framework application with JUCE's calls faked: clocks, the idle
// timer's intervals, message boxes, cursors, window opening refusals, the
// exit request and the global hot keys.

#include "FakeOSWindow.h"

#include "Application/ApplicationBaseJuce.h"
#include "Application/JuceFrameworkApp.h"
#include "Application/TimeHelpers.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Exception.h"
#include "System/KeyUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

using namespace KZ;

namespace
{

// Holds what the replaced platform calls return and what the last message box was given. The
// members are static so that lambdas without captures can reach them. They keep their values from
// one test to the next, so a test has to set those it relies on; SetUp resets the milliseconds
// alone.
struct Fake
{
    static std::uint32_t milliseconds;
    static std::int64_t ticks, ticksPerSecond, nowMillis;
    static int chosenButton;
    static std::vector<std::string> lastButtons;
    static ApplicationPlatform::BoxIcon lastIcon;
};
std::uint32_t Fake::milliseconds = 0;
// The tick rate serves as a divisor and therefore must not start at zero.
std::int64_t Fake::ticks = 0, Fake::ticksPerSecond = 1000000, Fake::nowMillis = 0;
int Fake::chosenButton = 0;
std::vector<std::string> Fake::lastButtons;
ApplicationPlatform::BoxIcon Fake::lastIcon = ApplicationPlatform::BoxIcon::info;

// JUCE's calls replaced for the test's lifetime.
class FakePlatform
{
public:
    // Copies the whole table before changing entries in it, so the destructor can put everything
    // back in one assignment, including an entry that a test replaces later, such as getFolder.
    FakePlatform() : mSaved (GetApplicationPlatform())
    {
        auto& p = GetApplicationPlatform();
        p.getMillisecondCounter = [] { return Fake::milliseconds; };
        p.getHighResolutionTicks = [] { return Fake::ticks; };
        p.getHighResolutionTicksPerSecond = [] { return Fake::ticksPerSecond; };
        p.currentTimeMillis = [] { return Fake::nowMillis; };
        // Answers at once with the chosen button's index instead of waiting for a user, and keeps
        // icon and buttons for the checks.
        p.showMessageBox = [] (ApplicationPlatform::BoxIcon icon, const std::string&, const std::string&,
                               const std::vector<std::string>& buttons) {
            Fake::lastIcon = icon;
            Fake::lastButtons = buttons;
            return Fake::chosenButton;
        };
    }
    ~FakePlatform() { GetApplicationPlatform() = mSaved; }

private:
    ApplicationPlatform mSaved;
};

// The JUCE binding with the parts that need a display left out.
class TestApp : public LApplicationBaseJuce
{
public:
    TestApp (const RCPtr<LControlFactory>& factory) : LApplicationBaseJuce (factory, nullptr, StringT()) {}

    void* GetSettingsFile (int) override { return nullptr; }
    void RequestQuit() override { events.push_back ("quit"); }
    // Notes the flag, then either returns the next scripted answer or, with an empty script, runs
    // the real idle pass. A scripted answer does no work, so tests that expect queued
    // notifications to be handled leave the script empty.
    bool ProcessIdle (bool firstTick) override
    {
        firstTicks.push_back (firstTick);
        if (scriptedIdle.empty())
            return LApplicationBaseJuce::ProcessIdle (firstTick);
        const bool busy = scriptedIdle.front();
        scriptedIdle.pop_front();
        return busy;
    }

    std::vector<std::string> events;
    std::deque<bool> scriptedIdle;
    std::vector<bool> firstTicks;
};

// Records closes in the shared event list.
class RecordingServices : public KZTest::FakeOSWindow
{
public:
    RecordingServices (std::vector<std::string>& events, std::string name) : mEvents (events), mName (std::move (name))
    {
        width = 100;
        height = 100;
    }
    KZRESULT CloseWindow (int result) override
    {
        // Noted before the base class closes, so the list shows the order in which the windows
        // were asked.
        mEvents.push_back ("close " + mName);
        return FakeOSWindow::CloseWindow (result);
    }

private:
    std::vector<std::string>& mEvents;
    std::string mName;
};

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before the application is made, as that takes its first reading of the counter
        // from here.
        Fake::milliseconds = 0;
        app = new TestApp (RCPtr<LControlFactory> (new LControlFactory (StringT())));
    }
    void TearDown() override
    {
        // Goes from the last window to the first, because removing one shifts those behind it.
        // With two windows i takes 1 and 0; with none the unsigned counter is tested before it is
        // used and the body does not run.
        for (std::uint32_t i = app->GetRootWindowCount(); i-- > 0;)
            app->RemoveRootWindow (app->GetRootWindow (i).Get());
        app->OnExit();
        app = nullptr;
        // The manager is shared by the whole process; dropping it keeps registrations and queued
        // notifications of one test away from the next.
        LNotificationCenterManager::GetInstance() = nullptr;
    }

    // Declared before app so that it is destroyed after it: the application lives with the
    // replaced calls from beginning to end.
    FakePlatform platform;
    RCPtr<TestApp> app;
};

//==============================================================================
TEST_F (ApplicationTest, SecondsKeepGrowingAcrossTheWrapOfTheMillisecondCounter)
{
    // 256 ms before the 32-bit counter wraps. The later value, 0x100, lies 256 ms behind the wrap,
    // so 512 ms have passed although the number became smaller.
    Fake::milliseconds = 0xFFFFFF00u;
    // A separate application is needed, since the one of the fixture was made with the counter at
    // zero.
    RCPtr<TestApp> wrapped (new TestApp (nullptr));
    const double before = wrapped->GetSeconds();
    Fake::milliseconds = 0x00000100u;
    EXPECT_DOUBLE_EQ (wrapped->GetSeconds() - before, 0.512);
    EXPECT_DOUBLE_EQ (wrapped->GetSeconds() - before, 0.512) << "the same millisecond adds nothing";
    wrapped = nullptr;
}

TEST (MicrosecondCounter, DividesQuotientAndRemainderWithoutOverflow)
{
    struct Case
    {
        std::int64_t ticks, perSecond, micros;
    };
    // In the first case, multiplying by 1000000 before dividing would give 3e23, far beyond 64
    // bits. In the last, 1234567891 / 3000000 is 411 with 1567891 left over; 411000000 plus 522630
    // for the remainder, rounded down, gives 411522630.
    for (const Case& c : { Case { 300000000000000000, 1000000000, 300000000000000 },
                           Case { 9223372036854775807, 1000000, 9223372036854775807 },
                           Case { 1999999, 1000000, 1999999 },
                           Case { 1234567891, 3000000, 411522630 } })
        EXPECT_EQ (TicksToMicroseconds (c.ticks, c.perSecond), c.micros) << c.ticks << " / " << c.perSecond;

    // This test does not use the fixture, so it has to replace the platform calls itself.
    FakePlatform platform;
    Fake::ticksPerSecond = 1000000000;
    Fake::ticks = 300000000000000000;
    Stopwatch watch;
    watch.Start();
    // 2500000000 ticks at 1000000000 a second are 2.5 seconds. The large starting count shows that
    // the stopwatch also survives values whose product with a million would overflow.
    Fake::ticks += 2500000000;
    EXPECT_EQ (watch.GetElapsedMicroseconds(), 2500000);
}

TEST_F (ApplicationTest, LocalTimeCountsJanuaryAsMonthZeroAndSundayAsDayZero)
{
    ::setenv ("TZ", "UTC", 1);
    ::tzset();
    Fake::nowMillis = 1704585600123; // Sunday 7 January 2024, 00:00:00.123 UTC
    LocalTime t;
    ASSERT_EQ (app->GetLocalTime (t), 0);
    EXPECT_EQ (t.year, 2024);
    // Month and weekday count from zero, while the day of the month counts from one.
    EXPECT_EQ (t.month, 0);
    EXPECT_EQ (t.dayOfWeek, 0);
    EXPECT_EQ (t.day, 7);
    EXPECT_EQ (t.millisecond, 123);
}

//==============================================================================
TEST_F (ApplicationTest, MessageBoxButtonsAndResults)
{
    struct Case
    {
        std::uint32_t flags;
        std::vector<std::string> buttons;
        // chosen is the index of the pressed button as the platform reports it, result what the
        // caller gets for it.
        int chosen, result;
        ApplicationPlatform::BoxIcon icon;
    };
    using I = ApplicationPlatform::BoxIcon;
    // By these rows, 0x2 asks for Yes, No and Cancel, while 0x1 and 0x4 both ask for OK and
    // Cancel; 16 and 0x20 turn the icon into a question. The index of Cancel becomes -1, be it 1
    // of two or 2 of three; the other buttons keep theirs.
    const Case cases[] = {
        { 16, { "OK" }, 0, 0, I::question },
        { 0, { "OK" }, -1, -1, I::info },
        { 0x2, { "Yes", "No", "Cancel" }, 0, 0, I::info },
        { 0x2, { "Yes", "No", "Cancel" }, 1, 1, I::info },
        { 0x22, { "Yes", "No", "Cancel" }, 2, -1, I::question },
        { 0x1, { "OK", "Cancel" }, 1, -1, I::info },
        { 0x4, { "OK", "Cancel" }, 0, 0, I::info },
    };
    for (const Case& c : cases)
    {
        Fake::chosenButton = c.chosen;
        EXPECT_EQ (app->MessageBox ("text", "caption", c.flags), c.result) << "flags " << c.flags << " button " << c.chosen;
        EXPECT_EQ (Fake::lastButtons, c.buttons);
        EXPECT_EQ (Fake::lastIcon, c.icon);
    }
}

TEST_F (ApplicationTest, LoadCursorKeepsOneCursorPerTypeForTheApplicationsLife)
{
    CursorHandle arrow = app->LoadCursor (UI_CURSOR_ARROW);
    CursorHandle wait = app->LoadCursor (UI_CURSOR_WAIT);
    ASSERT_NE (arrow, nullptr);
    EXPECT_NE (arrow, wait);
    EXPECT_EQ (app->LoadCursor (UI_CURSOR_ARROW), arrow) << "an earlier handle stays valid";
    EXPECT_EQ (app->LoadCursor ("UI_CURSOR_UNKNOWN"), arrow) << "an unknown name is the normal cursor";
    // Four loads have made two cursors: the repeated name and the unknown one added none.
    EXPECT_EQ (app->GetCursorCount(), 2u);
}

TEST_F (ApplicationTest, WaitCursorShowsTheWaitCursorOnTheTopWindowAndGivesBackTheFormerOne)
{
    KZTest::FakeOSWindow os;
    RCPtr<LRootWindow> window (new LRootWindow (nullptr, &os));
    app->AddRootWindow (window);
    // Neither the arrow nor the wait cursor, so that falling back to a default instead of the
    // former cursor would be noticed.
    const CursorHandle former = app->LoadCursor (UI_CURSOR_SPLIT_V);
    window->SetCursor (former);
    {
        // The block bounds the object's life: its destructor puts the former cursor back, which is
        // checked after the closing brace.
        WaitCursor wait ("Working...");
        EXPECT_EQ (wait.GetRootWindow().Get(), window.Get());
        ASSERT_NE (wait.GetWaitCursor(), nullptr);
        EXPECT_EQ (os.cursor, wait.GetWaitCursor());
        EXPECT_EQ (os.cursor, app->LoadCursor (UI_CURSOR_WAIT));
    }
    EXPECT_EQ (os.cursor, former);
}

TEST_F (ApplicationTest, PathsOutsideTheKnownIdsThrow)
{
    try
    {
        app->GetPath (7);
        // FAIL records the failure and returns; it throws nothing, so the handler below cannot
        // mistake it for the expected exception.
        FAIL() << "no exception";
    }
    catch (const std::exception& e)
    {
        EXPECT_NE (std::string (e.what()).find ("Out of Range : Unknown Path ID."), std::string::npos) << e.what();
    }
}

// The settings folders with their empty company and application names: the
// data folders themselves, so "/AppSettings.ini" joined on is a clean path.
TEST_F (ApplicationTest, TheSettingsFoldersAreTheDataFoldersWithoutEmptyLevels)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char name[] = "/tmp/kz_settings_XXXXXX";
    ASSERT_NE (nullptr, ::mkdtemp (name));
    // Static so that the lambda needs no capture. It is assigned separately because a static's
    // initialiser would run once only, and a repeated run would keep the old folder.
    static std::string folder;
    folder = name;
    GetApplicationPlatform().getFolder = [] (ApplicationPlatform::Folder) { return folder; };
    EXPECT_EQ (std::string (app->GetPath (2).GetCString()), folder);
    EXPECT_EQ (std::string (app->GetPath (3).GetCString()), folder);
    EXPECT_EQ (std::string ((app->GetPath (2) + "/AppSettings.ini").GetCString()), folder + "/AppSettings.ini");
    // rmdir succeeds on an empty folder only, so it tidies up and proves the message at the same
    // time.
    EXPECT_EQ (0, ::rmdir (name)) << "nothing was made inside";
}

TEST_F (ApplicationTest, OpenWindowByAnUnknownNameThrowsAndLeavesNoWindow)
{
    try
    {
        app->OpenWindow (nullptr, false, true, false, false, true, "noSuchControl");
        FAIL() << "no exception";
    }
    catch (const std::exception& e)
    {
        EXPECT_NE (std::string (e.what()).find ("Null Pointer : Control descriptor is null"), std::string::npos) << e.what();
    }
    // The failed opening must take back whatever it had added, or a half-made window would stay in
    // the list.
    EXPECT_EQ (app->GetRootWindowCount(), 0u);
}

//==============================================================================
// Takes the edit commands listed in `supported` and records what it runs.
class LEditableControl : public LControl
{
public:
    LEditableControl (const RCPtr<LControl>& parent, const StringT& name, std::vector<int> supported)
        : LControl (parent, name), mSupported (std::move (supported))
    {
    }
    int SupportsEdit (int command) override
    {
        return std::find (mSupported.begin(), mSupported.end(), command) != mSupported.end() ? 1 : 0;
    }
    // Permission is granted throughout, so which control runs the edit depends on SupportsEdit
    // alone.
    int CanPerformEdit (int) override { return 1; }
    KZRESULT PerformEdit (int command) override
    {
        performed.push_back (command);
        return KZ_OK;
    }
    std::vector<int> performed;

private:
    std::vector<int> mSupported;
};

TEST_F (ApplicationTest, CopyRequestRunsTheEditOnTheFocusedControlOrTheNearestAncestorTakingIt)
{
    // The command numbers that the controls receive in SupportsEdit and PerformEdit.
    constexpr int copy = 2, paste = 3;
    struct Case
    {
        const char* what;
        std::vector<int> top, middle, focused;
        std::vector<int> topRuns, middleRuns, focusedRuns;
    };
    // The first three lists say what the levels support, the last three what they should run. In
    // the third row the request climbs past focused and middle, which take only paste, and runs on
    // top; at most one level runs it.
    const Case cases[] = {
        { "focused control takes copy", { copy }, { copy }, { copy }, {}, {}, { copy } },
        { "its parent takes it", { copy }, { copy }, {}, {}, { copy }, {} },
        { "only paste below the top", { copy }, { paste }, { paste }, { copy }, {}, {} },
        { "nobody takes it", {}, {}, { paste }, {}, {}, {} },
    };
    // The result is not checked, as without a skin the initialisation reports a failure; the exit
    // request test below expects just that.
    app->OnInitialize();
    KZTest::FakeOSWindow os;
    RCPtr<LRootWindow> window (new LRootWindow (nullptr, &os));
    app->AddRootWindow (window);
    for (const auto& c : cases)
    {
        RCPtr<LEditableControl> top (new LEditableControl (nullptr, "top", c.top));
        RCPtr<LEditableControl> middle (new LEditableControl (RCPtr<LControl> (top), "middle", c.middle));
        RCPtr<LEditableControl> focused (new LEditableControl (RCPtr<LControl> (middle), "focused", c.focused));
        ASSERT_EQ (window->SetRootControl (RCPtr<LControl> (top)), KZ_OK);
        window->SetFocusedControl (RCPtr<LControl> (focused));
        // Without this the search would start at another control and the rows would prove nothing.
        ASSERT_EQ (window->GetFocusedControl().Get(), focused.Get());

        LNotificationClient::PostNewToNamedCenter ("NID_EDIT_COPY_REQ", nullptr, "application");
        // Posting only queues the request; the idle pass delivers it, so the checks must come
        // after this line.
        app->ProcessIdle (true);
        EXPECT_EQ (top->performed, c.topRuns) << c.what;
        EXPECT_EQ (middle->performed, c.middleRuns) << c.what;
        EXPECT_EQ (focused->performed, c.focusedRuns) << c.what;
        // Takes the tree out of the window before the next row puts in its own.
        window->SetRootControl (nullptr);
    }
}

//==============================================================================
class TestIdleTimer : public IdleTimerBase
{
public:
    // The pointer does not own the application, which therefore has to outlive the timer.
    explicit TestIdleTimer (LFrameworkApp* app) : mApp (app) {}
    std::vector<int> restarts;

protected:
    LFrameworkApp* GetApplication() const override { return mApp; }
    // Only notes the interval, so no real timer runs and the ticks come from the test's loop
    // alone.
    void Restart (int ms) override { restarts.push_back (ms); }

private:
    LFrameworkApp* mApp;
};

TEST_F (ApplicationTest, IdleTimerRunsAt1MsWhileWorkRemainsAndRestartsOnlyOnAChange)
{
    TestIdleTimer timer (app.Get());
    app->scriptedIdle = { true, true, true, false, false, true };
    std::vector<int> intervals;
    for (int i = 0; i < 6; ++i)
        intervals.push_back (timer.Tick());
    // A busy pass asks for 1 ms and an idle one for 10 ms, so the script of three busy, two idle
    // and one busy gives this row.
    EXPECT_EQ (intervals, (std::vector<int> { 1, 1, 1, 10, 10, 1 }));
    // The fourth pass finds nothing to do but still gets false, because it followed a busy one;
    // the fifth is the first to come after a pause.
    EXPECT_EQ (app->firstTicks, (std::vector<bool> { true, false, false, false, true, true }))
        << "the first tick after a 10 ms pause passes true, burst ticks false";
    // Six ticks lead to three restarts, at the first, fourth and sixth, where the interval
    // changes. Restarting at the others would set the same interval again.
    EXPECT_EQ (timer.restarts, (std::vector<int> { 1, 10, 1 }));
}

TEST_F (ApplicationTest, ExitRequestClosesTheOtherWindowsNewestFirstThenTheMainOneThenQuits)
{
    RecordingServices s0 (app->events, "0"), s1 (app->events, "1"), s2 (app->events, "2");
    RCPtr<LRootWindow> windows[] = { new LRootWindow (nullptr, &s0), new LRootWindow (nullptr, &s1),
                                      new LRootWindow (nullptr, &s2) };
    for (auto& w : windows)
        app->AddRootWindow (w);
    // The start fails but leaves the application able to take notifications, which is all this
    // test needs.
    ASSERT_EQ (app->OnInitialize(), KZ_E_FAIL) << "no skin: the start fails";
    app->RegisterForNotificationAtCenter ("application", "NID_APP_EXIT_REQ");
    LNotificationClient::PostNewToNamedCenter ("NID_APP_EXIT_REQ", nullptr, "application");
    EXPECT_FALSE (app->IsExiting()) << "handled at the next idle pass";
    app->ProcessIdle (true);
    EXPECT_TRUE (app->IsExiting());
    // The window added first counts as the main one and goes last; quitting before the closes
    // would leave windows open.
    EXPECT_EQ (app->events, (std::vector<std::string> { "close 2", "close 1", "close 0", "quit" }));
}

TEST_F (ApplicationTest, F4HotKeyQueuesOneExitRequestForTheNextIdlePass)
{
    ASSERT_NE (app->GetGlobalHotKeyManager(), nullptr);
    // Key and modifiers must equal those of the event sent below, since the hot key is looked up
    // by the combined code.
    ASSERT_EQ (app->GetGlobalHotKeyManager()->AddHotKey (KeyCode (VKEY_F4, 0), "NID_APP_EXIT_REQ"), KZ_OK);
    app->RegisterForNotificationAtCenter ("application", "NID_APP_EXIT_REQ");
    RecordingServices s0 (app->events, "0");
    app->AddRootWindow (new LRootWindow (nullptr, &s0));
    // Sent through the window, the way a real key press arrives, and not handed to the manager
    // directly.
    app->GetRootWindow (0)->DispatchKeyParam (new LKeyParam (KeyCode (VKEY_F4, 0), true));
    EXPECT_TRUE (app->events.empty()) << "queued, not handled at once";
    app->ProcessIdle (true);
    EXPECT_EQ (app->events, (std::vector<std::string> { "close 0", "quit" }));
    // A second pass finds the queue empty; a request left in it would add another close or quit.
    app->ProcessIdle (true);
    EXPECT_EQ (app->events.size(), 2u) << "one request only";
}

// The JUCE application object as far as its instance lock goes: a start
// that gets past the lock would need JUCE's message manager.
class LockOnlyApp : public JuceFrameworkAppBase
{
public:
    using JuceFrameworkAppBase::JuceFrameworkAppBase;

protected:
    // A null application is enough, because the starts tried here end at the lock.
    RCPtr<LFrameworkApp> MakeApplication (const RCPtr<LControlFactory>&, const RCPtr<LStringTable>&,
                                          const StringT&) override
    {
        return nullptr;
    }
    RCPtr<LFrameworkApp> GetApplication() const override { return nullptr; }
    void ClearApplication() override {}
    IdleTimerBase& GetIdleTimer() override { return mTimer; }

private:
    IdleTimer<TestApp> mTimer;
};

// Gives createInstance a value other than null; what it returns plays no part here.
juce::JUCEApplicationBase* NoJuceApp() { return nullptr; }

TEST (InstanceLock, AnotherInstanceEndsTheStartQuietlyAndALockThatCannotBeOpenedFailsIt)
{
    char pattern[] = "/tmp/kz-lock-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const std::string folder = pattern;
    // An ordinary file, used further down in a place where a folder is expected.
    const std::string file = folder + "/file";
    FILE* f = std::fopen (file.c_str(), "w");
    ASSERT_NE (f, nullptr);
    std::fclose (f);
    // JUCE counts the object as a standalone application's only with a factory.
    juce::JUCEApplicationBase::createInstance = &NoJuceApp;
    {
        // The result is the descriptor that carries the lock, so it has to stay open while the
        // second instance tries to start.
        const int held = AcquireInstanceLock (folder);
        ASSERT_GE (held, 0);
        LockOnlyApp second (folder);
        // Begins as true, so that false can only be the answer of initialiseApp.
        bool started = true;
        EXPECT_NO_THROW (started = second.initialiseApp());
        EXPECT_FALSE (started) << "another instance holds the lock";
        ::close (held);
    }
    // One path does not exist and the other is no folder. Neither means that another instance
    // runs, so the start has to throw and not return false.
    for (const std::string& where : { folder + "/missing", file })
    {
        LockOnlyApp app (where);
        try
        {
            app.initialiseApp();
            // Unlike FAIL this does not return, so the second path is still tried and the cleanup
            // below is reached.
            ADD_FAILURE() << where << ": the start went on";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE (std::string (e.what()).find ("Cannot take the instance lock"), std::string::npos) << e.what();
        }
    }
    // The factory is a global of the library; left set, it would change how later tests are
    // treated.
    juce::JUCEApplicationBase::createInstance = nullptr;
    // The folder still holds the file, so a plain rmdir would not do.
    EXPECT_EQ (std::system (("rm -rf '" + folder + "'").c_str()), 0);
}

// A lock call that fails as the case says, recording the descriptor it got.
int gLockError = 0;
int gLockedFd = -1;
// Stands in for the system's lock call and fails in its manner, with -1 and the reason in errno.
// The error is set last, so nothing can overwrite it before the caller reads it.
int FailingLock (int fd, int)
{
    gLockedFd = fd;
    errno = gLockError;
    return -1;
}

// Only a lock that would block is another instance's; a folder that cannot be
// locked at all (NFS without a lock manager, a file system without locks)
// fails the start, saying why.
TEST (InstanceLock, OnlyALockThatWouldBlockMeansAnotherInstance)
{
    char pattern[] = "/tmp/kz-lock-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const std::string folder = pattern;
    struct Case
    {
        int error;
        int result;
        std::string logged;
    };
    // The reasons are taken from strerror at run time, as their wording depends on the C library.
    const Case cases[] = {
        { EWOULDBLOCK, kInstanceLockHeld, "Another instance is running - quitting..." },
        { ENOLCK, kInstanceLockUnavailable, "Cannot take the instance lock " + folder + ": " + std::strerror (ENOLCK) },
        { EINVAL, kInstanceLockUnavailable, "Cannot take the instance lock " + folder + ": " + std::strerror (EINVAL) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::strerror (c.error));
        gLockError = c.error;
        // Back to an impossible descriptor, so that one left from the previous case cannot hide a
        // lock call that was not made.
        gLockedFd = -1;
        ::testing::internal::CaptureStderr();
        // Only the locking is replaced; the folder is really opened, which makes the descriptor
        // check below meaningful.
        const int result = AcquireInstanceLock (folder, &FailingLock);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ (result, c.result);
        EXPECT_NE (log.find (c.logged), std::string::npos) << log;
        // Compares two truth values: the phrase must appear for EWOULDBLOCK and must be absent for
        // the other errors.
        EXPECT_EQ (log.find ("Another instance") != std::string::npos, c.error == EWOULDBLOCK) << log;
        ASSERT_GE (gLockedFd, 0);
        // fcntl gives -1 for a descriptor that is no longer open, so this shows that the failed
        // attempt closed it.
        EXPECT_EQ (::fcntl (gLockedFd, F_GETFD), -1) << "the folder was left open";
    }
    // The folder is still empty, so taking the lock has left no file in it.
    EXPECT_EQ (::rmdir (folder.c_str()), 0);
}

} // namespace
