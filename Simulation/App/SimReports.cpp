/*
 * Builds two JSON reports from the live application and the simulated hardware, and writes each as
 * a complete file through WriteFileWhole. The state report walks the control tree below
 * "viewDevice" for test results and monitor contents, then adds the board, card counters, cables
 * and generator settings. The controls report first lists the windows and decides which take
 * input, then walks each one, testing for every showing control whether a tap at its middle would
 * arrive. Both are read fresh on each call, with no lock on JUCE components or controls, so the
 * calls belong on the message thread.
 */
#include "App/SimReports.h"

#include "Alsa/SimAlsa.h"
#include "App/SimFiles.h"
#include "SimulatedBoard.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlDescriptor.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"
#include "TestAppCommon/SerialTestView.h"
#include "TestAppCommon/TestModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace KZ
{
namespace Sim
{

namespace
{

juce::String Text (const StringT& text)
{
    return juce::String::fromUTF8 (text.GetCString());
}

// The table is indexed by the numeric test result, so its order must follow those values: 2 gives
// "Passed", while -1 or 5 gives "Unknown" instead of reading outside the array.
const char* ResultName (int code)
{
    static const char* const names[] = { "Untested", "Failed", "Passed", "Testing", "Inconclusive" };
    return code >= 0 && code < 5 ? names[code] : "Unknown";
}

// The returned var holds the reference that keeps the new object alive, so no caller deletes it. A
// name given twice keeps only its last value.
juce::var Object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& member : members)
        object->setProperty (member.first, member.second);
    return juce::var (object);
}

bool WriteWhole (const std::string& path, const juce::var& json)
{
    // The text must stay in a local variable, because the pointer passed on the next line points
    // into it. The byte count leaves out the terminating zero, so the file ends with the newline.
    const juce::String text = juce::JSON::toString (json) + "\n";
    return WriteFileWhole (path, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Empty when there is no root window yet, when the first one is null, or when it has no root
// control; callers must test for that before use.
RCPtr<LControl> MainControl()
{
    if (FrameworkApp::GetRootWindowCount() == 0)
        return {};
    const RCPtr<LRootWindow> window = FrameworkApp::GetRootWindow (0);
    return window != nullptr ? window->GetRootControl() : RCPtr<LControl>();
}

// "listed" is the panel's own count and "rows" is what the list box holds now, so the two are
// reported separately and need not agree.
juce::var Monitor (const LMidiMonitorPanel& monitor, const juce::String& path)
{
    juce::Array<juce::var> rows;
    const RCPtr<LListBox>& list = monitor.GetListBox();
    // The null test is part of the loop condition, so a panel without a list box still reports an
    // empty "rows" array. Null items are skipped, so a row's position can be lower than its index
    // in the list.
    for (std::int32_t i = 0; list != nullptr && i < list->GetItemCount(); ++i)
    {
        const RCPtr<LTaggableObject> item = list->GetItem (i);
        if (item != nullptr)
            rows.add (Text (item->ToString()));
    }
    return Object ({ { "path", path },
                     { "listening", monitor.IsListening() },
                     { "listed", static_cast<juce::int64> (monitor.GetListedCount()) },
                     { "rows", rows } });
}

// Collects what the state report needs in one depth-first pass, a parent before its children. The
// two raw pointers are borrowed from the control tree and may be used only while those controls
// exist.
struct ModuleWalk
{
    juce::Array<juce::var> modules;
    juce::Array<juce::var> monitors;
    LSerialTestView* serial = nullptr;
    LMultiDeviceAudioRoutingTestView* routing = nullptr;

    void Visit (LControl& control, const juce::String& path)
    {
        // The checks are independent and not an else chain, since one control may be a test module
        // as well as one of the panels looked for below.
        if (auto* module = dynamic_cast<ITestModule*> (&control))
        {
            const int code = static_cast<int> (module->GetTestResult());
            modules.add (Object ({ { "path", path }, { "result", ResultName (code) }, { "code", code } }));
        }
        if (auto* monitor = dynamic_cast<LMidiMonitorPanel*> (&control))
            monitors.add (Monitor (*monitor, path));
        // The first match in walking order is kept; a later view of the same type is ignored.
        if (serial == nullptr)
            serial = dynamic_cast<LSerialTestView*> (&control);
        if (routing == nullptr)
            routing = dynamic_cast<LMultiDeviceAudioRoutingTestView*> (&control);
        auto& children = control.GetChildren();
        for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        {
            const RCPtr<LControl> child = children.GetAt (i);
            // Paths are control names joined by slashes, so a child "list" of "viewDevice" becomes
            // "viewDevice/list". Siblings with equal names get equal paths.
            if (child != nullptr)
                Visit (*child, path + "/" + Text (child->GetName()));
        }
    }
};

juce::var Board (const SimControlBoard& board)
{
    juce::Array<juce::var> leds;
    const auto colours = board.GetLeds();
    const auto stuck = board.GetStuckLeds();
    // One index serves both sequences, so there must be a stuck flag for every colour.
    for (std::size_t i = 0; i < colours.size(); ++i)
        leds.add (Object ({ { "led", (int) i },
                            { "red", (int) colours[i].red },
                            { "green", (int) colours[i].green },
                            { "blue", (int) colours[i].blue },
                            { "stuck", stuck[i] } }));
    const MidiBytes data = board.GetManufacturingData();
    juce::String hex, serial;
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        // Each byte becomes exactly two digits, so 10 is written "0A" and byte n starts at
        // character 2n.
        hex << juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase();
        // Only the first 15 bytes are also shown as text. Values from 0x20 to 0x7E stay as
        // characters and others become "?", so 0x41 gives "A" and 0x00 gives "?". Shorter data
        // gives a shorter text.
        if (i < 15)
            serial << (data[i] >= 0x20 && data[i] < 0x7F ? juce::String::charToString ((juce::juce_wchar) data[i]) : "?");
    }
    // The board's real-time clock as the kernel reads it.
    const rtc_time clock = SimulatedBoard::Get().GetRtcTime();
    // rtc_time counts years from 1900 and months from 0, hence the additions: tm_year 124 with
    // tm_mon 0 prints as 2024-01.
    const juce::String rtc = juce::String::formatted ("%04d-%02d-%02d %02d:%02d:%02d", clock.tm_year + 1900,
                                                      clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min,
                                                      clock.tm_sec);
    juce::Array<juce::var> hanging, chatty;
    for (const std::string& tool : SimulatedBoard::Get().GetHangingTools())
        hanging.add (juce::String (tool));
    for (const std::string& tool : SimulatedBoard::Get().GetChattyTools())
        chatty.add (juce::String (tool));
    return Object ({ { "leds", leds },
                     { "manufacturingData", hex },
                     { "serial", serial },
                     { "rtc", rtc },
                     { "hangingTools", hanging },
                     { "chattyTools", chatty },
                     { "hungCalls", SimulatedBoard::Get().GetHungCalls() },
                     { "gadget", SimulatedBoard::Get().HasAudioGadget() } });
}

juce::var Cards()
{
    auto* cards = new juce::DynamicObject();
    for (const char* card : kReportedCards)
    {
        // Each counter is read once and kept, so "dropouts" is always the sum of the two values
        // beside it, even if the counters move on meanwhile: 3 misses and 2 late give 5.
        const long long misses = AlsaCounter (card, "misses");
        const long long late = AlsaCounter (card, "late");
        cards->setProperty (card, Object ({ { "misses", (juce::int64) misses },
                                            { "late", (juce::int64) late },
                                            { "dropouts", (juce::int64) (misses + late) } }));
    }
    return juce::var (cards);
}

// What the routing page's generator was given: a choice that never reaches
// it shows here.
juce::var Routing (const LMultiDeviceAudioRoutingTestView* view)
{
    auto* routing = new juce::DynamicObject();
    routing->setProperty ("found", view != nullptr);
    const LMultiDeviceAudioRoutingEngine* engine = view != nullptr ? view->GetEngine().Get() : nullptr;
    const bool prepared = engine != nullptr && engine->IsPrepared();
    routing->setProperty ("prepared", prepared);
    // "frequency" and "level" are present only for a prepared engine, so a reader must look at
    // "prepared" first. Without a view or an engine that flag is false.
    if (prepared)
    {
        routing->setProperty ("frequency", engine->GetGeneratorSettings().frequency);
        routing->setProperty ("level", engine->GetGeneratorSettings().levelDb);
    }
    return juce::var (routing);
}

// One window on the screen: a root window of the application, or another
// top-level JUCE window (a message box, the start-up error box).
struct ShownWindow
{
    // Root windows keep the framework's index; other windows are numbered after them.
    int index = 0;
    // Null when a root window's services object is not a JUCE component; such a window is still
    // listed but takes no input.
    juce::Component* component = nullptr;
    RCPtr<LRootWindow> root; // empty for a JUCE window of its own
    bool takesInput = false;
};

// The component a tap at a screen point lands on, as the input layer finds it.
juce::Component* TappedAt (juce::Point<int> point)
{
    return juce::Desktop::getInstance().findComponentAt (point);
}

// The middle of a rectangle on the screen, where a stand taps a control.
juce::Point<int> Middle (const juce::Rectangle<int>& box)
{
    // Halves are rounded down: a box at x 10 with width 5 has its middle at 12.
    return box.getCentre();
}

// The order is left, top, width, height.
juce::var Box (const juce::Rectangle<int>& box)
{
    return juce::Array<juce::var> { box.getX(), box.getY(), box.getWidth(), box.getHeight() };
}

// Whether a tap in the middle of the control reaches it or one of its
// children: its window takes the tap there, and no other control of the
// window (an overlay over the page, a sibling drawn over it) lies on top.
bool TapReaches (const ShownWindow& window, int left, int top, LControl& control, const juce::Rectangle<int>& box)
{
    const juce::Point<int> middle = Middle (box);
    juce::Component* tapped = TappedAt (middle);
    // The front-most component at that point must belong to this window; otherwise another window
    // covers the control there, or nothing is on screen at that point.
    if (tapped == nullptr || tapped->getTopLevelComponent() != window.component)
        return false;
    // The control search works in window coordinates, so the window's corner is subtracted: with
    // left 100, a screen x of 150 becomes 50. The root is used unchecked, so this may be called
    // only for root windows.
    const RCPtr<LControl> found = window.root->FindControlAt (PointT<std::int32_t> (middle.x - left, middle.y - top), false);
    // A hit on the control, on something inside it or on one that contains it counts as reached. A
    // sibling or an overlay is none of these and makes the result false.
    return found != nullptr
           && (found.Get() == &control || found->IsDescendantOf (&control) || control.IsDescendantOf (found.Get()));
}

void AddShowing (juce::Array<juce::var>& out, const ShownWindow& window, int left, int top, LControl& control,
                 const juce::String& path)
{
    // A hidden control ends the walk here, so nothing below it is reported either.
    if (! control.IsShowing (true))
        return;
    const PointT<double> at = control.GetScreenRect();
    const RectT<double>& rect = control.GetRect();
    // The window's corner is added before rounding, giving whole screen pixels: left 100 and x
    // 20.6 give 121. TapReaches subtracts the same corner again.
    const juce::Rectangle<int> box (juce::roundToInt (left + at.x), juce::roundToInt (top + at.y),
                                    juce::roundToInt (rect.width), juce::roundToInt (rect.height));
    const RCPtr<LControlDescriptor>& descriptor = control.GetDescriptor();
    // "enabled" means that a tap would work now, not just that the control is switched on. The
    // tests run from left to right, so the hit test is skipped for a window that takes no input or
    // a disabled control.
    out.add (Object ({ { "window", window.index },
                       { "path", path },
                       { "class", descriptor != nullptr ? Text (descriptor->Class) : juce::String() },
                       { "rect", Box (box) },
                       { "look", (int) control.GetActiveLookIndex() },
                       { "enabled", window.takesInput && control.IsEnabled (true) && TapReaches (window, left, top, control, box) },
                       { "focus", control.HasOrContainsFocus() },
                       { "text", Text (control.GetText()) } }));
    auto& children = control.GetChildren();
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
    {
        const RCPtr<LControl> child = children.GetAt (i);
        if (child != nullptr)
            AddShowing (out, window, left, top, *child, path + "/" + Text (child->GetName()));
    }
}

// A JUCE component's kind and text as the report gives them.
std::pair<juce::String, juce::String> KindAndText (juce::Component& component)
{
    // A box keeps its message only as "title. message", for accessibility.
    if (dynamic_cast<juce::AlertWindow*> (&component) != nullptr)
        return { "juce.AlertWindow", component.getDescription().fromFirstOccurrenceOf (component.getName() + ". ", false, false) };
    // The casts also match derived classes, so a toggle or text button is reported as
    // "juce.Button".
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        return { "juce.Button", button->getButtonText() };
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        return { "juce.Label", label->getText() };
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        return { "juce.TextEditor", editor->getText() };
    // Anything else has no text, but its kind is still needed: it stands in for a missing name in
    // paths.
    return { "juce.Component", {} };
}

// A window of JUCE's own and its children; the same fields as the
// application's controls, with look -1.
void AddJuceShowing (juce::Array<juce::var>& out, const ShownWindow& window, juce::Component& component,
                     const juce::String& path)
{
    if (! component.isShowing())
        return;
    const juce::Rectangle<int> box = component.getScreenBounds();
    juce::Component* tapped = TappedAt (Middle (box));
    // As in TapReaches, a hit on a child or a parent counts. Either relation implies the same
    // top-level window, so no separate window check is needed.
    const bool reached = tapped != nullptr && (tapped == &component || component.isParentOf (tapped)
                                               || tapped->isParentOf (&component));
    const auto [kind, text] = KindAndText (component);
    out.add (Object ({ { "window", window.index },
                       { "path", path },
                       { "class", kind },
                       { "rect", Box (box) },
                       { "look", -1 },
                       { "enabled", window.takesInput && component.isEnabled() && reached },
                       { "focus", component.hasKeyboardFocus (true) },
                       { "text", text } }));
    for (int i = 0; i < component.getNumChildComponents(); ++i)
        if (juce::Component* child = component.getChildComponent (i))
        {
            // An unnamed child appears in the path under its kind, so two unnamed buttons of one
            // parent share a path.
            const juce::String name = child->getName().isNotEmpty() ? child->getName() : KindAndText (*child).first;
            AddJuceShowing (out, window, *child, path + "/" + name);
        }
}

// Every window that shows: the root windows in their order, then the other
// top-level windows. A window behind a modal one (a box running its loop)
// takes no input.
std::vector<ShownWindow> ShownWindows()
{
    std::vector<ShownWindow> windows;
    // A window running a modal loop (a box) keeps the input from every
    // window opened before it.
    std::uint32_t firstTakingInput = 0;
    // The last root window running a modal loop decides: with loops in windows 1 and 3, windows 0
    // to 2 are shut out. With none the value stays 0 and shuts out nobody.
    for (std::uint32_t i = 0; i < FrameworkApp::GetRootWindowCount(); ++i)
    {
        const RCPtr<LRootWindow> window = FrameworkApp::GetRootWindow (i);
        if (window != nullptr && window->GetServices() != nullptr && window->GetServices()->IsModalRunning())
            firstTakingInput = i;
    }
    std::vector<juce::Component*> roots;
    for (std::uint32_t i = 0; i < FrameworkApp::GetRootWindowCount(); ++i)
    {
        const RCPtr<LRootWindow> window = FrameworkApp::GetRootWindow (i);
        // A skipped window leaves a gap in the numbering; the others keep their index.
        if (window == nullptr || window->GetRootControl() == nullptr)
            continue;
        auto* component = dynamic_cast<juce::Component*> (window->GetServices());
        // Remembered so that the pass over the desktop below does not list the same window again.
        roots.push_back (component);
        ShownWindow shown;
        shown.index = (int) i;
        shown.component = component;
        shown.root = window;
        // Two kinds of modality are checked: the framework's own loop by window order, and JUCE's
        // modal components by asking the component itself.
        shown.takesInput = i >= firstTakingInput && component != nullptr
                           && ! component->isCurrentlyBlockedByAnotherModalComponent();
        windows.push_back (shown);
    }
    auto& desktop = juce::Desktop::getInstance();
    // Starting from the full count, skipped windows included, keeps the numbers distinct: with two
    // root windows the first JUCE window is 2.
    int next = (int) FrameworkApp::GetRootWindowCount();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        juce::Component* component = desktop.getComponent (i);
        if (component == nullptr || ! component->isShowing()
            || std::find (roots.begin(), roots.end(), component) != roots.end())
            continue;
        ShownWindow shown;
        shown.index = next++;
        shown.component = component;
        shown.takesInput = ! component->isCurrentlyBlockedByAnotherModalComponent();
        windows.push_back (shown);
    }
    return windows;
}

} // namespace

// False means that the file could not be written. Missing parts of the interface do not make it
// fail; they appear as empty arrays or as "found" set to false.
bool WriteStateFile (const std::string& path, const SimControlBoard& board, const std::string& cables)
{
    ModuleWalk walk;
    const RCPtr<LControl> main = MainControl();
    // Only the part of the tree below this control is searched, so test modules elsewhere are not
    // reported.
    const RCPtr<LControl> device = main != nullptr ? main->FindChild ("viewDevice") : RCPtr<LControl>();
    if (device != nullptr)
        walk.Visit (*device, Text (device->GetName()));
    juce::var serial = Object ({ { "found", walk.serial != nullptr },
                                 { "ready", walk.serial != nullptr && walk.serial->IsReadyForScan() } });
    // "result" is added only when the view exists. The var shares its object, so setting the
    // property here changes what goes into the report.
    if (walk.serial != nullptr)
        serial.getDynamicObject()->setProperty ("result", ResultName ((int) walk.serial->GetTestResult()));
    const juce::var state = Object ({ { "modules", walk.modules },
                                      { "monitors", walk.monitors },
                                      { "serial", serial },
                                      { "board", Board (board) },
                                      { "cards", Cards() },
                                      { "cables", juce::String (cables) },
                                      { "routing", Routing (walk.routing) } });
    return WriteWhole (path, state);
}

// Windows and controls go into two flat lists joined by the "window" number. The input counts are
// passed on as the caller gives them.
bool WriteControlsFile (const std::string& path, const InputProgress& input)
{
    juce::Array<juce::var> controls, windows;
    int width = 0, height = 0;
    // The display size is only the fallback for "screen"; it stays 0 by 0 when there is no primary
    // display.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        width = display->totalArea.getWidth();
        height = display->totalArea.getHeight();
    }
    for (const ShownWindow& window : ShownWindows())
    {
        juce::Rectangle<int> bounds = window.component != nullptr ? window.component->getScreenBounds()
                                                                  : juce::Rectangle<int>();
        juce::String title;
        if (window.root != nullptr)
        {
            std::int32_t x = 0, y = 0, w = 0, h = 0;
            window.root->GetBounds (x, y, w, h);
            bounds = juce::Rectangle<int> (x, y, w, h);
            // The first root window's size replaces the display's, so "screen" then describes the
            // application's main window.
            if (window.index == 0)
            {
                width = w;
                height = h;
            }
            // Safe to dereference because ShownWindows leaves out root windows without a root
            // control.
            LControl& root = *window.root->GetRootControl();
            title = Text (root.GetName());
            AddShowing (controls, window, x, y, root, title);
        }
        else
        {
            // Without a root the component is never null, since ShownWindows adds such entries
            // only for an existing component.
            title = window.component->getName();
            AddJuceShowing (controls, window, *window.component,
                            title.isNotEmpty() ? title : KindAndText (*window.component).first);
        }
        // The false argument counts every modal component, not just the foremost, so a box beneath
        // another box still reports "modal" while its "takesInput" is false.
        const bool modal = window.component != nullptr && window.component->isCurrentlyModal (false);
        windows.add (Object ({ { "window", window.index },
                               { "title", title },
                               { "rect", Box (bounds) },
                               { "modal", modal },
                               { "takesInput", window.takesInput } }));
    }
    const juce::var report = Object ({ { "screen", juce::Array<juce::var> { width, height } },
                                       { "input", Object ({ { "queued", input.queued }, { "taken", input.taken } }) },
                                       { "windows", windows },
                                       { "controls", controls } });
    return WriteWhole (path, report);
}

} // namespace Sim
} // namespace KZ
