// KD31TestApp-sim RUNDIR: the application on the simulated board. The board
// tree is seeded into RUNDIR/board, the screen is the board's rotated panel,
// the MIDI bus carries the control board, and a control FIFO at
// RUNDIR/control drives it; then the application's own process entry runs.
// Besides input the FIFO takes the board's faults ("fault led N stuck|ok",
// "fault loopback drop N|ok"), the cabling of the product card ("cables
// NAME": a sound-card scenario, taken at the card's next open) and reports
// ("state FILE", "controls FILE"; shapes in App/SimReports.h; a relative
// FILE lands in RUNDIR).

#include "App/ControlFifo.h"
#include "App/SimReports.h"
#include "App/SimScreen.h"
#include "Alsa/SimAlsa.h"
#include "Display/LDeviceSimulation.h"
#include "Midi/SimControlBoard.h"
#include "Midi/SimMidiBus.h"
#include "SimulatedBoard.h"

#include "Application.h"
#include "Application/ApplicationPlatform.h"
#include "Application/JuceFrameworkApp.h"
#include "Notification/NotificationCenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

std::string gBoardRoot;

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

void PostQuit()
{
    juce::MessageManager::callAsync ([] {
        KZ::LNotificationClient::PostNewToNamedCenter ("NID_APP_EXIT_REQ", nullptr,
                                                       KZ::LNotificationCenterManager::GetApplicationCenterName());
    });
}

class CommandRunner
{
public:
    CommandRunner (KZ::Sim::LDeviceSimulation& display, KZ::Sim::SimMidiBus& bus, KZ::Sim::SimControlBoard& board,
                   KZ::Sim::SimMidiLoopback& loopback, std::string runDir)
        : mDisplay (display), mBus (bus), mBoard (board), mLoopback (loopback), mRunDir (std::move (runDir)),
          mScreenshotDir (mRunDir + "/screenshots")
    {
    }

    void Run (const std::string& line)
    {
        std::istringstream in (line);
        std::string word;
        if (! (in >> word) || word[0] == '#')
            return;
        bool ok = true;
        if (word == "touch" || word == "pointer" || word == "key" || word == "wheel")
            ok = mDisplay.ApplyInputCommand (line);
        else if (word == "hotplug")
        {
            int connector = -1, connected = -1;
            ok = (in >> connector >> connected) && connector >= 0 && (connected == 0 || connected == 1);
            if (ok)
                mDisplay.Hotplug (static_cast<size_t> (connector), connected == 1);
        }
        else if (word == "midi")
            ok = Midi (in);
        else if (word == "screenshot")
        {
            std::string file;
            ok = static_cast<bool> (in >> file);
            if (ok)
                Screenshot (file[0] == '/' ? file : mScreenshotDir + "/" + file);
        }
        else if (word == "wait")
        {
            int ms = -1;
            ok = (in >> ms) && ms >= 0;
            if (ok)
                std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        }
        else if (word == "fault")
            ok = Fault (in);
        else if (word == "cables")
            ok = Cables (in);
        else if (word == "state" || word == "controls")
        {
            std::string file;
            ok = static_cast<bool> (in >> file);
            if (ok)
                Report (word, file[0] == '/' ? file : mRunDir + "/" + file);
        }
        else if (word == "quit")
            PostQuit();
        else
            ok = false;
        if (! ok)
            std::cerr << "control: cannot use the line \"" << line << "\"" << std::endl;
    }

private:
    bool Midi (std::istringstream& in)
    {
        std::string kind;
        int number = -1, value = 0;
        if (! (in >> kind >> number >> value) || number < 0 || number > 127)
            return false;
        if (kind == "switch" && (value == 0 || value == 1))
            return KZ::Sim::SimControlBoard::PressSwitch (mBus, number, value == 1);
        if (kind == "pot" && value >= 0 && value <= 127)
            return KZ::Sim::SimControlBoard::TurnPot (mBus, number, value);
        if (kind == "encoder")
            return KZ::Sim::SimControlBoard::StepEncoder (mBus, number, value);
        return false;
    }

    // fault led N stuck|ok, fault loopback drop N|ok
    bool Fault (std::istringstream& in)
    {
        std::string device, what;
        if (! (in >> device >> what))
            return false;
        if (device == "led")
        {
            std::string state;
            const int led = std::atoi (what.c_str());
            if (what.find_first_not_of ("0123456789") != std::string::npos || ! (in >> state)
                || (state != "stuck" && state != "ok"))
                return false;
            return mBoard.SetLedStuck (led, state == "stuck");
        }
        if (device == "loopback" && what == "ok")
        {
            mLoopback.Reset();
            return true;
        }
        long long index = -1;
        if (device == "loopback" && what == "drop" && (in >> index) && index >= 0)
        {
            mLoopback.DropAt (static_cast<std::size_t> (index));
            return true;
        }
        return false;
    }

    // The card re-reads its configuration on the message thread, where the
    // pages open and close it.
    bool Cables (std::istringstream& in)
    {
        std::string name;
        if (! (in >> name) || name.find ('/') != std::string::npos || name[0] == '.')
            return false;
        // Before the application runs no card is open yet.
        const bool selected = juce::MessageManager::getInstanceWithoutCreating() == nullptr
                                  ? KZ::Sim::SelectAlsaScenario (name)
                                  : OnMessageThread ([name] { return KZ::Sim::SelectAlsaScenario (name); });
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
        const bool written = OnMessageThread ([kind, path, cables, board] {
            return kind == "state" ? KZ::Sim::WriteStateFile (path, *board, cables) : KZ::Sim::WriteControlsFile (path);
        });
        if (! written)
            std::cerr << "control: no " << kind << " written to " << path << std::endl;
    }

    // Runs action on the message thread and waits for its result; false
    // when the application is not running (yet).
    bool OnMessageThread (const std::function<bool()>& action)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return false;
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        // The action may outlive this call (a timeout): it is copied, and
        // what it captures must be copies too.
        juce::MessageManager::callAsync ([done, action] { done->set_value (action()); });
        return result.wait_for (std::chrono::seconds (30)) == std::future_status::ready && result.get();
    }

    // Waits until the message thread has written the file (or failed).
    void Screenshot (const std::string& path)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            std::cerr << "control: the application is not running yet; no screenshot" << std::endl;
            return;
        }
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        KZ::Sim::CaptureUprightScreen (mDisplay, path, [done] (bool written) { done->set_value (written); });
        if (result.wait_for (std::chrono::seconds (30)) != std::future_status::ready || ! result.get())
            std::cerr << "control: no screenshot written to " << path << std::endl;
    }

    KZ::Sim::LDeviceSimulation& mDisplay;
    KZ::Sim::SimMidiBus& mBus;
    KZ::Sim::SimControlBoard& mBoard;
    KZ::Sim::SimMidiLoopback& mLoopback;
    const std::string mRunDir;
    const std::string mScreenshotDir;
    std::mutex mCablesMutex;
    std::string mCables = "default";
};

} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: " << argv[0] << " RUNDIR" << std::endl;
        return 2;
    }
    const std::string runDir = AbsolutePath (argv[1]);
    ::mkdir (runDir.c_str(), 0755);
    // Before anything in the run directory changes: a second instance leaves
    // the running one's board, FIFO and screen alone.
    const int lock = KZ::AcquireInstanceLock (runDir);
    if (lock == -1)
        return 0;
    if (lock < 0)
        return 1;
    const std::string screenshots = runDir + "/screenshots";
    ::mkdir (screenshots.c_str(), 0755);
    gBoardRoot = runDir + "/board";
    if (! KZ::Sim::InstallSimulatedBoard (gBoardRoot))
    {
        std::cerr << "Cannot seed the simulated board in " << gBoardRoot << std::endl;
        return 1;
    }
    // The product on the test stand: a host cable in USB-B (the hub's upstream
    // port sees a USB 3 link).
    KZ::Sim::SimulatedBoard::Get().SetHubPortStates ({ 0x01, 0, 0, 0, 0, 0, 0, 0 });
    KZ::Sim::SimulatedBoard::Get().SetPowerOffHandler ([] {
        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
    });
    KZ::GetApplicationPlatform().getFolder = &BoardFolder;

    KZ::Sim::LDeviceSimulation display (KZ::Sim::UprightScreenConfig());
    KZ::Sim::SimMidiBus bus;
    const auto board = std::make_shared<KZ::Sim::SimControlBoard>();
    const auto loopback = std::make_shared<KZ::Sim::SimMidiLoopback>();
    bus.AddDefaultBoard (board, loopback);
    // Loads the sound-card plugin for good: its drop-out counters then
    // outlive the configuration reloads of "cables".
    KZ::Sim::AlsaCounter (KZ::Sim::kReportedCards[0], "misses");

    CommandRunner runner (display, bus, *board, *loopback, runDir);
    KZ::Sim::ControlFifo fifo (runDir + "/control", [&runner] (const std::string& line) { runner.Run (line); });
    if (! fifo.IsOpen())
        return 1;

    KZ::ProcessOptions options;
    const int status = KZ::RunApplication<KZ::LApplication> (options);
    KZ::Sim::SimulatedBoard::Get().SetPowerOffHandler (nullptr);
    ::close (lock);
    return status;
}
