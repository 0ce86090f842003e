// The lines KD31TestApp-sim takes on its control FIFO, read into commands.
// A line is a command only when every word is read whole, every number lies
// within its bound and no word is left over; anything else is refused
// before it acts. The bounds keep any one line short to carry out: the
// reader handles lines one after the other, so a line that took long would
// hold up every line behind it ("quit" included).
#pragma once

#include "Display/LDeviceSimulation.h"
#include "Midi/SimControlBoard.h"

#include <optional>
#include <string>

namespace KZ
{
namespace Sim
{

struct ControlCommand
{
    enum class Verb
    {
        blank,            // an empty line or a comment ("# ...")
        input,            // touch, pointer, wheel, key: input
        hotplug,          // hotplug CONNECTOR 0|1: number, value
        midiSwitch,       // midi switch NOTE 0|1: number, value
        midiPot,          // midi pot CONTROLLER VALUE: number, value
        midiEncoder,      // midi encoder CONTROLLER STEPS: number, value
        screenshot,       // screenshot FILE: name
        wait,             // wait MS: value
        busy,             // busy MS: value
        busyEnd,          // busy end
        faultLed,         // fault led N stuck|ok: number, value (1 stuck)
        faultLoopbackDrop,// fault loopback drop N: value
        faultLoopbackOk,  // fault loopback ok
        faultBoard,       // fault board silent|ok: value (1 silent)
        faultTool,        // fault tool NAME hang|chatty|ok: name, value (1 hang, 2 chatty)
        boardTime,        // board time SCALE: value, the scale in thousandths
        cables,           // cables NAME: name
        state,            // state FILE: name
        controls,         // controls FILE: name
        quit,
    };

    // The bounds of the numbers.
    static constexpr long long maxConnector = 15;     // the card has the last word
    static constexpr long long maxMidiData = SimControlBoard::kMaxDataByte;  // note, controller, pot value
    static constexpr long long maxEncoderSteps = SimControlBoard::kMaxEncoderSteps;
    static constexpr long long maxWaitMs = 60000;
    static constexpr long long maxBusyMs = 60000;
    static constexpr long long maxLed = 127;          // the board has the last word
    static constexpr long long maxDropIndex = 1000000;
    static constexpr std::size_t maxToolName = 64;
    // The board's time scale, in thousandths: up to ten times the board's.
    static constexpr long long maxBoardTimeMilli = 10000;

    Verb verb = Verb::blank;
    long long number = 0;
    long long value = 0;
    // FILE as written: an absolute path, or a path relative to where the
    // report goes, without a ".." component.
    std::string name;
    SimInputCommand input;

    bool operator== (const ControlCommand&) const;
};

// The command of one line (without its line end); nothing when the line
// cannot be used.
std::optional<ControlCommand> ParseControlLine (const std::string& line);

// Whether the line acts on the simulated board alone (its faults, its
// time, the cabling, the display's connectors), or is refused at once: one
// written before the session started takes effect before the application
// starts. Input, the board's messages, reports, waits and quit take effect
// once it runs.
bool ActsBeforeStart (const std::string& line);

// A midi line: the control board's message.
bool IsBoardMessage (const ControlCommand& command);

// Why ParseControlLine refuses the line, where more can be said than that
// it is no command (a fault tool line: its name or its fault); empty
// otherwise.
std::string WhyNotControlLine (const std::string& line);

// A line that reads back as the command.
std::string FormatControlCommand (const ControlCommand& command);

// Where a FILE of a report goes: as it is when absolute, else under folder.
std::string ReportPath (const std::string& folder, const std::string& name);

} // namespace Sim
} // namespace KZ
