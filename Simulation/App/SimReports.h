// What a script driving KD31TestApp-sim through its control FIFO reads back:
// the run's state and the controls on the screen, each as one JSON file.
// Both are built on the message thread; the file is written whole (a
// temporary file renamed), so a reader never sees half of it, and only over
// nothing or a regular file (WriteFileWhole).
#pragma once

#include "Midi/SimControlBoard.h"

#include <string>

namespace KZ
{
namespace Sim
{

// "state FILE":
// {
//   "modules": [ { "path": "viewDevice/uiTestPage/ledTest", "result": "Passed", "code": 2 }, ... ],
//        every test module at and under the device view, parents before
//        children; path: control names from below the main control joined
//        by "/"; result: "Untested", "Failed", "Passed", "Testing",
//        "Inconclusive" (code 0..4; any other code gives "Unknown")
//   "monitors": [ { "path": "viewDevice/.../midiMonitor", "listening": true, "listed": 1234,
//                   "rows": [ "09::05::07  : B00301", ... ] }, ... ],
//        every MIDI monitor at and under the device view, shown or not, how
//        many messages it has listed since it was made, and what its list
//        holds (the last ones), oldest first
//   "serial": { "found": true, "ready": false, "result": "Untested" },
//        the serial page: whether it offers the scan
//   "board": {
//     "leds": [ { "led": 0, "red": 0, "green": 0, "blue": 0, "stuck": false }, ... 12 ],
//        the colours the board shows, LEDs as it numbers them (0..11)
//     "manufacturingData": "5349...00",   32 hex digits, as the board keeps it
//     "serial": "SIM000000000000"           its first 15 bytes as text
//     "rtc": "2023-12-31 23:59:58",         its real-time clock
//     "hangingTools": [ "Vestrel" ],        the tools made to hang ("fault tool")
//     "chattyTools": [ "uname" ],           the tools made to chatter
//     "hungCalls": 1,                       the calls they hold now
//     "gadget": false                       whether the USB audio gadget is made
//   },
//   "cards": { "QB17": { "misses": 0, "late": 0, "dropouts": 0 }, ... },
//        per simulated sound card: captured frames without playback behind
//        them, playback frames written late, and their sum
//   "cables": "default",                   the routing scenario in force
//   "routing": { "found": true, "prepared": true, "frequency": 1000.0, "level": -20.0 }
//        the diagnostic routing page: whether its engine has its devices,
//        and the frequency (Hz) and level (dB) its generator was given (both
//        only while it has them)
// }
bool WriteStateFile (const std::string& path, const SimControlBoard& board, const std::string& cables);

// "controls FILE":
// {
//   "screen": [ 1280, 800 ],
//   "input": { "queued": 12, "taken": 10 },
//   "windows": [ { "window": 0, "title": "mainControl", "rect": [ x, y, width, height ],
//                  "modal": false, "takesInput": true }, ... ],
//   "controls": [ { "window": 0, "path": "mainControl/viewDevice/...", "class": "Framework.Label",
//                   "rect": [ x, y, width, height ], "look": 0, "enabled": true, "focus": false,
//                   "text": "..." }, ... ]
// }
// input: the input events injected so far and those the application has
// handled (taken >= queued: every touch and key sent before this report was
// handled, and what the handling posted is queued before any later report).
// windows: every window that shows: the application's root windows by their
// index, then the other top-level windows (a message box, the start-up
// error box, which shows with no root window at all); title: the root
// control's name or the box's caption; modal: it runs a modal loop;
// takesInput: no modal window opened after it keeps the input from it.
// controls: every control that is showing, window by window, parents before
// children; rect in pixels of the upright screen (a touch at x / width,
// y / height of the screen lands at x, y); look: the active look, -1 none
// (and for the controls of a box: class "juce.AlertWindow", "juce.Button",
// "juce.Label", ..., path the caption and the children's names); enabled:
// whether a tap in its middle reaches it: its window takes input, it and
// every control it lies in are enabled, and the tap lands on it or in it,
// not on another control over it (the display test's full-screen images
// cover every tab); focus: whether it has the focus or contains the control
// that has it. screen: root window 0's size, else the display's.
struct InputProgress
{
    int queued = 0;
    int taken = 0;
};
bool WriteControlsFile (const std::string& path, const InputProgress& input);

// The sound cards the state reports.
const char* const kReportedCards[] = { "QB17", "TN61", "LOOP", "UAC2Gadget" };

} // namespace Sim
} // namespace KZ
