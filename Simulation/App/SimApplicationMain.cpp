// KD31TestApp-sim RUNDIR: the application on the simulated board. The board
// tree is seeded into RUNDIR/board, the screen is the board's rotated panel,
// the MIDI bus carries the control board, and a control FIFO at
// RUNDIR/control drives it; then the application's own process entry runs.
// Besides input the FIFO takes the board's faults ("fault led N stuck|ok",
// "fault loopback drop N|ok", "fault board silent|ok", "fault tool NAME
// hang|chatty|ok": a board tool that answers nothing, or prints without end,
// until "ok"), the board's time ("board time SCALE": its tools take the
// board's own time, a script's sleep 1 one second, unless a test sets
// another scale; the application itself reads no environment), the cabling of
// the product card ("cables NAME": a sound-card scenario, taken at the
// card's next open) and reports
// ("state FILE", "controls FILE"; shapes in App/SimReports.h; a relative
// FILE lands in RUNDIR, a screenshot's in RUNDIR/screenshots; an absolute
// FILE is the script's choice), and "busy MS", which holds the message thread
// as a slow page build or a loaded host does (until "busy end"). Lines and their bounds:
// App/ControlLines.h.

#include "App/ControlFifo.h"
#include "App/ControlLines.h"
#include "App/MessageThreadRequests.h"
#include "App/SimFiles.h"
#include "App/SimReports.h"
#include "App/SimScreen.h"
#include "Alsa/SimAlsa.h"
#include "Alsa/SimCardList.h"
#include "Display/LDeviceSimulation.h"
#include "Midi/SimControlBoard.h"
#include "Midi/SimMidiBus.h"
#include "SimulatedBoard.h"

#include "Application.h"
#include "DeviceView.h"
#include "Application/ApplicationPlatform.h"
#include "Application/JuceFrameworkApp.h"
#include "AudioQuality/AudioQualityRecorder.h"
#include "MidiAndAudio/Audio/AudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linuxfb_Messaging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string gBoardRoot;
// The USB audio gadget's simulated sound card.
constexpr const char* kGadgetCard = "UAC2Gadget";

std::string AbsolutePath (const std::string& path)
{
    if (! path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return std::string (::getcwd (cwd, sizeof (cwd)) != nullptr ? cwd : ".") + "/" + path;
}

// The standard folders of the application live on the simulated board, so
// a run never writes to the host's home, /var or XDG folders.
std::string BoardFolder (KZ::ApplicationPlatform::Folder folder)
{
    switch (folder)
    {
        case KZ::ApplicationPlatform::Folder::commonApplicationData: return gBoardRoot + "/var";
        case KZ::ApplicationPlatform::Folder::userApplicationData: return gBoardRoot + "/root/.config";
        case KZ::ApplicationPlatform::Folder::userHome: break;
    }
    return gBoardRoot + "/root";
}

class CommandRunner
{
public:
    using Requests = KZ::Sim::MessageThreadRequests;

    CommandRunner (KZ::Sim::LDeviceSimulation& display, KZ::Sim::SimMidiBus& bus, KZ::Sim::SimControlBoard& board,
                   KZ::Sim::SimMidiLoopback& loopback, std::string runDir)
        : mDisplay (display), mBus (bus), mBoard (board), mLoopback (loopback), mRunDir (std::move (runDir)),
          mScreenshotDir (mRunDir + "/screenshots"),
          mRequests ([] (std::function<void()> f) { return juce::MessageManager::callAsync (std::move (f)); }),
          mCaptures (display)
    {
    }

    void Run (const std::string& line, KZ::Sim::ControlFifo::Source source)
    {
        const auto command = KZ::Sim::ParseControlLine (line);
        mWhyNot = command ? std::string() : KZ::Sim::WhyNotControlLine (line);
        // A board's message written before the session listened counts as
        // one sent after the start: on the page the start-up shows.
        const bool early = command && source == KZ::Sim::ControlFifo::Source::carried
                        && KZ::Sim::IsBoardMessage (*command);
        if (! command || (early && ! StartedUp()) || ! Carry (*command))
            KZ::Sim::WriteControlReport ("control: cannot use the line \"" + line + "\""
                                         + (mWhyNot.empty() ? std::string() : ": " + mWhyNot));
    }

    // The application's message loop runs (or is about to).
    void Start() { mRequests.Start(); }

    // On the message thread once its loop has stopped: what waits for it
    // fails now, and nothing more is handed to it.
    void Stop()
    {
        mStopped.store (true);
        mRequests.Stop();
        mCaptures.CancelAll();
    }

    // Once the lines written before the session listened are carried:
    // which board commands came before the last of them (the start-up's
    // board work that did not wait for them).
    void SayBoardWorkBefore (std::uint64_t callsAtStart) const
    {
        const KZ::Sim::SimulatedBoard& board = KZ::Sim::SimulatedBoard::Get();
        const std::uint64_t count = board.GetCallCount() - callsAtStart;
        const std::vector<KZ::Sim::SimCommandCall> calls = board.GetCalls();
        std::string names;
        std::size_t named = 0;
        for (std::size_t i = calls.size() - std::min<std::size_t> (calls.size(), count); i < calls.size() && named < 8;
             ++i, ++named)
        {
            const std::string& text = calls[i].text;
            const std::size_t end = text.find ('\n');
            names += (named == 0 ? "" : ", ") + text.substr (0, end) + (end == std::string::npos ? "" : " [a script]");
        }
        if (count > named)
            names += ", ...";
        const std::string came = count == 0 ? std::string ("no board command came before them")
                                            : std::to_string (count) + " board command(s) came before the last of them: "
                                                  + names;
        KZ::Sim::WriteControlReport ("control: carried the lines written to " + mRunDir
                                     + "/control before the session listened; " + came);
    }

private:
    // Until the start-up keys have taken the operator into the page that
    // listens; false (with why) when they do not come in time.
    bool StartedUp()
    {
        if (mStartedUp.load())
            return true;
        const bool started = mRequests.Ask (
            [] (Requests::Answer answer) { KZ::LDeviceView::WhenStartupKeysSent ([answer] { answer (true); }); },
            std::chrono::milliseconds (kStartUpMs));
        mStartedUp.store (started);
        if (! started && ! mStopped.load())
            mWhyNot = "written before the session listened, the board's message waits for the end of the start-up, "
                      "which did not come in " + std::to_string (kStartUpMs / 1000) + " s: not sent, no page counts it";
        return started;
    }

    bool Carry (const KZ::Sim::ControlCommand& c)
    {
        using Verb = KZ::Sim::ControlCommand::Verb;
        using Board = KZ::Sim::SimControlBoard;
        switch (c.verb)
        {
            case Verb::blank: return true;
            case Verb::input: mDisplay.ApplyInputCommand (c.input); return true;
            case Verb::hotplug: return mDisplay.Hotplug (static_cast<size_t> (c.number), c.value == 1);
            case Verb::midiSwitch: return Taken (Board::PressSwitch (mBus, (int) c.number, c.value == 1));
            case Verb::midiPot: return Taken (Board::TurnPot (mBus, (int) c.number, (int) c.value));
            case Verb::midiEncoder: return Taken (Board::StepEncoder (mBus, (int) c.number, (int) c.value));
            case Verb::screenshot:
            {
                const std::string path = KZ::Sim::ReportPath (mScreenshotDir, c.name);
                if (KZ::Sim::IsOwnedByRun (mRunDir, path))
                    return false;
                Screenshot (path);
                return true;
            }
            // The application's stop ends a wait.
            case Verb::wait: mRequests.Wait (std::chrono::milliseconds (c.value)); return true;
            // The message thread is held from the moment it takes the line, as
            // by a slow page build or a loaded host, until the time is up or a
            // "busy end" written after it is carried; the next line goes on
            // meanwhile.
            case Verb::busy:
            {
                const std::uint64_t ends = mHolds->Ends();
                return mRequests.Ask ([holds = mHolds, ends, ms = c.value] (Requests::Answer answer) {
                    answer (true);
                    holds->Hold (ends, std::chrono::milliseconds (ms));
                });
            }
            case Verb::busyEnd: mHolds->End(); return true;
            case Verb::faultLed: return mBoard.SetLedStuck ((int) c.number, c.value == 1);
            case Verb::faultLoopbackDrop: mLoopback.DropAt (static_cast<std::size_t> (c.value)); return true;
            case Verb::faultLoopbackOk: mLoopback.Reset(); return true;
            case Verb::faultBoard: mBoard.SetSilent (c.value == 1); return true;
            case Verb::faultTool: return FaultTool (c.name, c.value);
            case Verb::boardTime: BoardTime (c); return true;
            case Verb::cables: return Cables (c.name);
            case Verb::state:
            case Verb::controls:
            {
                // A report never replaces what the run owns.
                const std::string path = KZ::Sim::ReportPath (mRunDir, c.name);
                if (KZ::Sim::IsOwnedByRun (mRunDir, path))
                    return false;
                Report (c.verb == Verb::state ? "state" : "controls", path);
                return true;
            }
            // A quit after the stop has nothing left to do.
            case Verb::quit: return mRequests.Send (&KZ::RequestApplicationExit) || mRequests.GetPhase() == Requests::Phase::stopped;
        }
        return false;
    }

    // The next line is carried once the application's MIDI input has taken
    // what the board sent, as a board's message reaches it before a touch
    // that follows: a press and a tap in one write arrive in that order.
    bool Taken (bool sent)
    {
        if (sent && ! mBus.WaitUntilTaken (kMidiTakenMs, [this] { return mStopped.load(); }) && ! mStopped.load())
            KZ::Sim::WriteControlReport ("control: the application has not read the board's MIDI message in "
                                         + std::to_string (kMidiTakenMs / 1000) + " s");
        return sent;
    }

    // Only a command the application runs, on its own or inside its
    // scripts (otherwise the line says why): 1 hangs, 2 chatters, 0
    // answers again (a call held by a hang goes on, a chattering one ends).
    bool FaultTool (const std::string& name, int fault)
    {
        mWhyNot = KZ::Sim::WhyNoApplicationCommand (name);
        if (! mWhyNot.empty())
            return false;
        KZ::Sim::SimulatedBoard& board = KZ::Sim::SimulatedBoard::Get();
        board.SetToolHangs (name, fault == 1);
        board.SetToolChatters (name, fault == 2);
        return true;
    }

    // The board's tools take SCALE times the board's time from their next
    // call on; the log says so, for whoever reads a run's log later.
    static void BoardTime (const KZ::Sim::ControlCommand& c)
    {
        KZ::Sim::SimulatedBoard::Get().SetTimeScale (static_cast<double> (c.value) / 1000.0);
        const std::string scale = KZ::Sim::FormatControlCommand (c).substr (std::string ("board time ").size());
        KZ::Sim::WriteControlReport ("control: the simulated board takes " + scale
                                     + " times the board's time (its sleep 1 sleeps " + scale + " s)");
    }

    // The card re-reads its configuration on the message thread, where the
    // pages open and close it; before the application runs no card is open.
    bool Cables (const std::string& name)
    {
        bool selected = false;
        if (! mRequests.BeforeLoop ([&] { selected = KZ::Sim::SelectAlsaScenario (name); }))
            selected = mRequests.Ask ([name] (Requests::Answer answer) { answer (KZ::Sim::SelectAlsaScenario (name)); });
        if (! selected)
            return false;
        std::lock_guard<std::mutex> lock (mCablesMutex);
        mCables = name;
        return true;
    }

    void Report (const std::string& kind, const std::string& path)
    {
        std::string cables;
        {
            std::lock_guard<std::mutex> lock (mCablesMutex);
            cables = mCables;
        }
        KZ::Sim::SimControlBoard* board = &mBoard;
        const KZ::Sim::LDeviceSimulation* display = &mDisplay;
        // The action may outlive this call (a late answer): what it captures
        // is copies, or outlives the message loop.
        const bool written = mRequests.Ask ([kind, path, cables, board, display] (Requests::Answer answer) {
            // The input counts read on the message thread, where input is handled.
            answer (kind == "state" ? KZ::Sim::WriteStateFile (path, *board, cables)
                                    : KZ::Sim::WriteControlsFile (path, { display->InputEventsQueued(),
                                                                          display->InputEventsDestroyed() }));
        });
        if (! written)
            KZ::Sim::WriteControlReport ("control: no " + kind + " written to " + path);
    }

    void Screenshot (const std::string& path)
    {
        KZ::Sim::ScreenCaptures* captures = &mCaptures;
        if (! mRequests.Ask ([captures, path] (Requests::Answer answer) { captures->Capture (path, answer); }))
            KZ::Sim::WriteControlReport ("control: no screenshot written to " + path);
    }

    KZ::Sim::LDeviceSimulation& mDisplay;
    KZ::Sim::SimMidiBus& mBus;
    KZ::Sim::SimControlBoard& mBoard;
    KZ::Sim::SimMidiLoopback& mLoopback;
    const std::string mRunDir;
    const std::string mScreenshotDir;
    Requests mRequests;
    KZ::Sim::ScreenCaptures mCaptures;
    std::mutex mCablesMutex;
    std::string mCables = "default";
    std::atomic<bool> mStopped { false };
    // The message thread's holds: each lasts its time, or until a "busy end"
    // carried after its own line, even one carried before the hold began.
    struct Holds
    {
        std::uint64_t Ends()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return ends;
        }
        void End()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++ends;
            }
            ended.notify_all();
        }
        void Hold (std::uint64_t endsBefore, std::chrono::milliseconds time)
        {
            std::unique_lock<std::mutex> lock (mutex);
            ended.wait_for (lock, time, [&] { return ends != endsBefore; });
        }

        std::mutex mutex;
        std::condition_variable ended;
        std::uint64_t ends = 0;
    };
    // Shared with a hold handed to the message thread, which may outlive the
    // runner's wait for it.
    const std::shared_ptr<Holds> mHolds = std::make_shared<Holds>();
    std::atomic<bool> mStartedUp { false };
    std::string mWhyNot; // why the line being carried is refused (the FIFO's thread)
    // Catches a hang only.
    static constexpr int kMidiTakenMs = 30000;
    // A start-up under the sanitizers on a loaded machine takes long.
    static constexpr int kStartUpMs = 120000;
};

// The control FIFO lives from before the application until its message loop
// has stopped: then its reader is stopped and joined, before the message
// manager goes.
struct Control
{
    CommandRunner* runner = nullptr;
    std::unique_ptr<KZ::Sim::ControlFifo> fifo;

    void Stop()
    {
        if (runner != nullptr)
            runner->Stop();
        fifo.reset();
    }
};

Control gControl;

// The application, told when its message loop starts and stops.
class SimApplication : public KZ::JuceFrameworkApp<KZ::LApplication>
{
public:
    using JuceFrameworkApp::JuceFrameworkApp;

    static KZ::JuceFrameworkAppBase* Create (const KZ::ProcessOptions& options)
    {
        // Made with the message manager, before its loop runs.
        gControl.runner->Start();
        return new SimApplication (options.lockDirectory);
    }

    // After the loop, or after a start that failed.
    void shutdown() override
    {
        gControl.Stop();
        JuceFrameworkApp::shutdown();
    }
};

} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: " << argv[0] << " RUNDIR" << std::endl;
        return KZ::kExitUsage;
    }
    const std::string runDir = AbsolutePath (argv[1]);
    ::mkdir (runDir.c_str(), 0755);
    // Before anything in the run directory changes: a second instance leaves
    // the running one's board, FIFO and screen alone.
    const int lock = KZ::AcquireInstanceLock (runDir);
    if (lock == KZ::kInstanceLockHeld)
        return 0;
    if (lock < 0)
        return KZ::kExitStartFailed;
    // From here on the folder is this session's: scripts/run starts its log
    // only at this line, so a refused start never touches a running one's.
    std::cerr << "Session folder: " << runDir << std::endl;
    const std::string screenshots = runDir + "/screenshots";
    ::mkdir (screenshots.c_str(), 0755);
    gBoardRoot = runDir + "/board";
    std::string seedError;
    if (! KZ::Sim::InstallSimulatedBoard (gBoardRoot, &seedError))
    {
        std::cerr << "Cannot seed the simulated board in " << gBoardRoot << ": " << seedError << std::endl;
        return KZ::kExitStartFailed;
    }
    // The product on the test stand: a host cable in USB-B (the hub's upstream
    // port sees a USB 3 link).
    KZ::Sim::SimulatedBoard::Get().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    // The board's clock runs from where it was last set, and its cores keep
    // counting their time as the kernel does.
    KZ::Sim::SimulatedBoard::Get().SetRtcCounter ([] {
        return static_cast<std::int64_t> (std::chrono::duration_cast<std::chrono::milliseconds> (
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    });
    // A set clock outlives the run, as the board's battery keeps it.
    KZ::Sim::SimulatedBoard::Get().KeepRtcAcrossStarts ([] { return static_cast<std::int64_t> (std::time (nullptr)); });
    const KZ::Sim::SimCpuCounterTicker cpuCounters;
    // The board boots with its USB sticks mounted by the automounter; the
    // application unmounts them before its media tests mount them again.
    KZ::Sim::SimulatedBoard::Get().MountAttachedMedia();
    // The run ends as the stand's quit ends it: a modal box that shows is
    // ended and every window closed first (a bare quit of the dispatch loop
    // would leave the box's window behind its returned loop).
    KZ::Sim::SimulatedBoard::Get().SetPowerOffHandler ([] {
        juce::MessageManager::callAsync ([] { KZ::RequestApplicationExit(); });
    });
    KZ::GetApplicationPlatform().getFolder = &BoardFolder;

    KZ::Sim::LDeviceSimulation display (KZ::Sim::UprightScreenConfig());
    KZ::Sim::SimMidiBus bus;
    const auto board = std::make_shared<KZ::Sim::SimControlBoard>();
    const auto loopback = std::make_shared<KZ::Sim::SimMidiLoopback>();
    bus.AddDefaultBoard (board, loopback);
    // The simulated cards wait for the audio thread; it waits for the
    // delivery in turn, so a busy host costs time, never samples.
    KZ::LAudioDevice::SetWaitForDelivery (true);
    // A recording then takes as long as the host makes it: the engine's wait
    // for a block, made for a card that runs in real time, would fail it.
    KZ::AQT2::LDataRecorder::SetRecordTimeout (30000);
    // Loads the sound-card plugin for good: its drop-out counters then
    // outlive the configuration reloads of "cables".
    KZ::Sim::AlsaCounter (KZ::Sim::kReportedCards[0], "misses");
    // The USB audio gadget's sound card is there only while the simulated
    // gadget is: not listed, nor opened, before its enable script has made
    // it or once its removal has begun.
    KZ::Sim::SetAlsaFault (kGadgetCard, "unplug", 1);
    KZ::Sim::SimulatedBoard::Get().SetAudioGadgetHandler (
        [] (bool made) { KZ::Sim::SetAlsaFault (kGadgetCard, "unplug", made ? 0 : 1); });
    KZ::Sim::ListOnlyPluggedCards();

    CommandRunner runner (display, bus, *board, *loopback, runDir);
    gControl.runner = &runner;
    // The lines a stand wrote before the start that act on the board alone
    // take effect before the application starts, so before the start-up's
    // board work; the log says what came first when one had to wait for the
    // application.
    const std::uint64_t callsAtStart = KZ::Sim::SimulatedBoard::Get().GetCallCount();
    gControl.fifo = std::make_unique<KZ::Sim::ControlFifo> (
        runDir + "/control",
        [&runner] (const std::string& line, KZ::Sim::ControlFifo::Source source) { runner.Run (line, source); },
        &KZ::Sim::ActsBeforeStart, [&runner, callsAtStart] { runner.SayBoardWorkBefore (callsAtStart); });
    if (! gControl.fifo->IsOpen())
    {
        gControl.Stop();
        return KZ::kExitStartFailed;
    }
    // A keyboard break ends the process without unwinding: the FIFO would
    // stay behind with nobody reading it, and a writer's open would block.
    static std::string fifoPath;
    fifoPath = runDir + "/control";
    juce::linuxfb::setKeyboardBreakHook ([] { ::unlink (fifoPath.c_str()); });

    KZ::ProcessOptions options;
    const int status = KZ::RunApplicationProcess (&SimApplication::Create, options);
    // Without a display the application never started.
    gControl.Stop();
    gControl.runner = nullptr;
    KZ::Sim::SimulatedBoard::Get().SetPowerOffHandler (nullptr);
    KZ::Sim::SimulatedBoard::Get().SetAudioGadgetHandler (nullptr);
    ::close (lock);
    return status;
}
