/*
 * Runs the application shell: it holds the list of root windows, offers application-wide services
 * to controls, and carries the program from start through its dispatch loop to exit.
 * IApplicationServices gives modest answers that work without an application; constructing an
 * LFrameworkApp installs it in their place, and its destructor puts the former services back.
 * OnInitialize registers the control classes, selects a skin and subscribes to the exit request,
 * and Run then paints the main window and dispatches. ProcessIdle is the shared pump that delivers
 * queued notifications and window work, and WaitCursor uses it too. An exit request first ends
 * modal loops, then closes the windows from newest to oldest. The window list is shared by the
 * free functions and the application object, and index 0 counts as the main window.
 */
#include "Application/FrameworkApp.h"
#include "Application/FrameworkApplication.h"

#include "Application/ApplicationPlatform.h"
#include "Application/Clipboard.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ComboSlider.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/NumericUpDown.h"
#include "Controls/Panel.h"
#include "Controls/ProgressBar.h"
#include "Controls/ScrollBar.h"
#include "Controls/ScrollView.h"
#include "Controls/Slider.h"
#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "Controls/TabControl.h"
#include "Controls/TextBox.h"
#include "Controls/ToolTip.h"
#include "Controls/MainMenu.h"
#include "Controls/TreeView.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Graphics/Font.h"
#include "ControlBase/HotKeyManager.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"
#include "Settings/IniFileManager.h"
#include "Utilities/Graphics/Font.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace KZ
{

// Set by the constructor and cleared by the destructor, so code that may run outside the
// application's lifetime tests it for null.
LFrameworkApp* gFrameworkApp = nullptr;

namespace
{
std::vector<RCPtr<LRootWindow>>& RootWindows()
{
    // Windows stand in the order they were added: the first is treated as the main window, the
    // last is the newest. Removing one shifts the indices of those after it.
    static std::vector<RCPtr<LRootWindow>> list;
    return list;
}
} // namespace

namespace
{
// Compares addresses only, so the pointer is not followed. Erasing drops the list's reference,
// which may be the last one to the window.
void EraseRootWindow (const LRootWindow* rootWindow)
{
    auto& list = RootWindows();
    list.erase (std::remove_if (list.begin(), list.end(), [rootWindow] (const RCPtr<LRootWindow>& w) { return w.Get() == rootWindow; }),
                list.end());
}
} // namespace

namespace FrameworkApp
{
void AddRootWindow (const RCPtr<LRootWindow>& rootWindow)
{
    // An empty pointer or a window already listed changes nothing, so a window has at most one
    // entry.
    if (rootWindow != nullptr && std::find (RootWindows().begin(), RootWindows().end(), rootWindow) == RootWindows().end())
        RootWindows().push_back (rootWindow);
}

// The application learns of every window that goes (its main window may be
// the one).
void RemoveRootWindow (const LRootWindow* rootWindow)
{
    // The application's method calls EraseRootWindow rather than this function, so the two do not
    // call each other in a circle.
    if (gFrameworkApp != nullptr)
        gFrameworkApp->RemoveRootWindow (rootWindow);
    else
        EraseRootWindow (rootWindow);
}

std::uint32_t GetRootWindowCount() { return static_cast<std::uint32_t> (RootWindows().size()); }

RCPtr<LRootWindow> GetRootWindow (std::uint32_t index)
{
    auto& list = RootWindows();
    // An index past the end gives an empty pointer. Loops that close windows rely on this, because
    // the list may shrink under them.
    return index < list.size() ? list[index] : RCPtr<LRootWindow>();
}

// The main window's renderer serves for measuring. Without a window the result is null;
// GetMeasurementRenderer asserts on that, so callers that can do without one use this function.
RCPtr<LMeasurementRenderer> FindMeasurementRenderer()
{
    auto& list = RootWindows();
    if (list.empty())
        return nullptr;
    return RCPtr<LMeasurementRenderer> (list.front()->GetRenderer());
}

RCPtr<LMeasurementRenderer> GetMeasurementRenderer()
{
    RCPtr<LMeasurementRenderer> renderer = FindMeasurementRenderer();
    KZ_ASSERT (renderer != nullptr);
    return renderer;
}

namespace
{
std::function<int()>& PowerButtonHandler()
{
    static std::function<int()> handler;
    return handler;
}
} // namespace

int OnPowerButtonPressed()
{
    gDebugTracer.LogLine (-1, "LApplication::OnPowerButtonPressed");
    // An empty std::function would throw when called, so without a handler the answer is 0.
    return PowerButtonHandler() ? PowerButtonHandler()() : 0;
}

void SetPowerButtonHandler (std::function<int()> handler) { PowerButtonHandler() = std::move (handler); }
} // namespace FrameworkApp

//==============================================================================
RCPtr<LControlFactory> IApplicationServices::GetControlFactory() { return nullptr; }

RCPtr<LNotificationCenter> IApplicationServices::GetApplicationNotificationCenter()
{
    return KZ::GetApplicationNotificationCenter();
}

RCPtr<LGlobalHotKeyManager> IApplicationServices::GetGlobalHotKeyManager() { return nullptr; }

RCPtr<LClipboard> IApplicationServices::GetApplicationClipboard() { return nullptr; }

std::uint32_t IApplicationServices::GetRootWindowCount() { return FrameworkApp::GetRootWindowCount(); }

RCPtr<LRootWindow> IApplicationServices::GetRootWindow (std::uint32_t index)
{
    return FrameworkApp::GetRootWindow (index);
}

RCPtr<LRootWindow> IApplicationServices::GetTopRootWindow()
{
    // The test compares before it decrements: with three windows i takes 2, 1, 0, and with none
    // the body never runs. The newest active window therefore wins.
    for (std::uint32_t i = GetRootWindowCount(); i-- > 0;)
    {
        RCPtr<LRootWindow> window = GetRootWindow (i);
        if (window != nullptr && window->GetServices() != nullptr && window->GetServices()->IsActiveWindow())
            return window;
    }
    return nullptr;
}

RectT<double> IApplicationServices::GetDesktopArea()
{
    // Without an application the main window's bounds stand in for the desktop; with no window the
    // rectangle is a default one.
    RCPtr<LRootWindow> window = GetRootWindow (0);
    if (window == nullptr)
        return RectT<double>();
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    window->GetBounds (x, y, width, height);
    return RectT<double> (x, y, width, height);
}

RCPtr<LMeasurementRenderer> IApplicationServices::GetMeasurementRenderer()
{
    return FrameworkApp::GetMeasurementRenderer();
}

std::int32_t IApplicationServices::GetMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The count is cut to 32 bits and starts at the steady clock's own epoch, so only differences
    // between two readings mean anything.
    return static_cast<std::int32_t> (std::chrono::duration_cast<std::chrono::milliseconds> (now).count());
}

double IApplicationServices::GetSeconds()
{
    const std::int32_t now = GetMilliseconds();
    // The first call only takes a starting tick and adds nothing. Later calls add the time since
    // the previous one: ticks 1000 and then 1250 add 0.25.
    if (mSecondsStarted)
        mSeconds += static_cast<double> (static_cast<std::uint32_t> (now - mLastSecondsTick)) / 1000.0;
    mSecondsStarted = true;
    mLastSecondsTick = now;
    return mSeconds;
}

KZRESULT IApplicationServices::IsKeyDown (int, bool& down)
{
    // Reports every key as up and still succeeds; the application's override asks the platform.
    down = false;
    return KZ_OK;
}

int IApplicationServices::RunModal (const RCPtr<LControl>&, int)
{
    // Only an application can open windows.
    KZ_ASSERT (false);
    return KZ_E_FAIL;
}

CursorHandle IApplicationServices::LoadCursor (const StringT&) { return nullptr; }

PointT<long> IApplicationServices::GetScreenMousePosition()
{
    // The active window knows where its pointer is; the others follow it.
    RCPtr<LRootWindow> top = GetTopRootWindow();
    if (top != nullptr && top->GetServices() != nullptr)
        return top->GetServices()->ClientToScreen (top->GetServices()->GetCursorPos());
    return PointT<long>();
}

std::uint32_t IApplicationServices::GetMouseButtons()
{
    RCPtr<LRootWindow> top = GetTopRootWindow();
    if (top != nullptr && top->GetServices() != nullptr)
        return top->GetServices()->GetMouseButtons();
    return 0;
}

int IApplicationServices::OnPowerButtonPressed() { return FrameworkApp::OnPowerButtonPressed(); }

namespace
{
IApplicationServices*& InstalledServices()
{
    static IApplicationServices* installed = nullptr;
    return installed;
}
} // namespace

IApplicationServices& IApplicationServices::Get()
{
    // Used whenever nothing is installed, so callers of Get need no null test.
    static IApplicationServices fallback;
    IApplicationServices* installed = InstalledServices();
    return installed != nullptr ? *installed : fallback;
}

// Hands back the former services so that the caller can reinstall them later. Installing null
// brings the fallback back into use.
IApplicationServices* IApplicationServices::Install (IApplicationServices* services)
{
    IApplicationServices* previous = InstalledServices();
    InstalledServices() = services;
    return previous;
}

RCPtr<LFont> IApplicationServices::GetDefaultFont()
{
    StringT face ("DejaVu Sans");
    float size = 15.0f;
    std::int32_t style = LFont::kPlain;
    // The values above stand when there is no factory; otherwise the skin may overwrite them.
    if (RCPtr<LControlFactory> factory = GetControlFactory())
        factory->GetSkinFont (face, size, style);
    return LFont::FindOrCreate (face, style, size);
}

//==============================================================================

RCPtr<LFont> LFrameworkApp::GetDefaultFont()
{
    // mDefaultFont is set by SetSkin. Before the first skin, and after ReleaseMembers, the base
    // class works the font out on each call.
    return mDefaultFont != nullptr ? mDefaultFont : IApplicationServices::GetDefaultFont();
}

LFrameworkApp::LFrameworkApp (const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& frameworkStrings,
                              const StringT& commandLine)
    : mFactory (factory), mCommandLine (commandLine), mFrameworkStrings (frameworkStrings)
{
    gFrameworkApp = this;
    // The former services are kept for the destructor, which makes application objects nest: the
    // last one installed must be the first one to go.
    mPreviousServices = IApplicationServices::Install (this);
    RCPtr<LNotificationCenter> center = KZ::GetApplicationNotificationCenter();
    mHotKeys = new LGlobalHotKeyManager (center != nullptr ? center->GetPostingReceiver() : nullptr);
    // Only created here; it takes no requests until Initialize has subscribed it.
    mClipboard = LClipboard::Create();
    // Fetched once and held separately, so the strings outlast the factory reference that OnExit
    // drops.
    if (mFactory != nullptr)
        mApplicationStrings = mFactory->GetApplicationStringTable();
    // The starting point for GetSeconds, so time before construction is not counted.
    mLastMilliseconds = GetApplicationPlatform().getMillisecondCounter();
}

LFrameworkApp::~LFrameworkApp()
{
    UnregisterFromAllDistributors();
    // The members go while this object is still the installed services, so anything that calls
    // IApplicationServices::Get during their release still reaches it.
    ReleaseMembers();
    // Install returns what was in place. Anything but this object means that application objects
    // were not destroyed in the reverse order of their creation.
    if (IApplicationServices::Install (mPreviousServices) != this)
        KZ_ASSERT (false);
    // Another application object may have taken the pointer over since; it is then left alone.
    if (gFrameworkApp == this)
        gFrameworkApp = nullptr;
}

void LFrameworkApp::ReleaseMembers()
{
    // The clipboard leaves its distributors before the reference goes. It is null here if OnExit
    // has already run, so both may be called in turn.
    if (mClipboard != nullptr)
        mClipboard->UnregisterFromAllDistributors();
    mClipboard = nullptr;
    mHotKeys = nullptr;
    mDefaultFont = nullptr;
    mApplicationStrings = nullptr;
    mFrameworkStrings = nullptr;
    mFactory = nullptr;
}

RCPtr<LClipboard> LFrameworkApp::GetApplicationClipboard()
{
    return mClipboard;
}

KZRESULT LFrameworkApp::RemoveContainedReferences()
{
    return LNotificationClient::RemoveContainedReferences();
}

// Pairs each class name a skin or a caller may ask for with its creator. Several names can share
// one class: LListBox, for example, stands under both kClassName and kNoScrollClassName. The table
// is built on the first call and shared afterwards.
const std::vector<ControlClassEntry>& GetFrameworkClassTable()
{
    // In this order; "Framework.ScrollView" is ours, after the standard names.
    static const std::vector<ControlClassEntry> classes = {
        { LButton::kClassName, KZ_CONTROL_CLASS (LButton) },
        { LListBoxItem::kOverlayClassName, KZ_CONTROL_CLASS (LListBoxItem) },
        { LListBox::kClassName, KZ_CONTROL_CLASS (LListBox) },
        { LListBox::kNoScrollClassName, KZ_CONTROL_CLASS (LListBox) },
        { LListBoxItem::kClassName, KZ_CONTROL_CLASS (LListBoxItem) },
        { LCheckedListBox::kClassName, KZ_CONTROL_CLASS (LCheckedListBox) },
        { LCheckedListBoxItem::kClassName, KZ_CONTROL_CLASS (LCheckedListBoxItem) },
        { LCheckedListBox::kIconsClassName, KZ_CONTROL_CLASS (LCheckedListBox) },
        { LMultiColumnListBox::kClassName, KZ_CONTROL_CLASS (LMultiColumnListBox) },
        { LScrollbar::kClassName, KZ_CONTROL_CLASS (LScrollbar) },
        { "Framework.ScrollChannel", KZ_CONTROL_CLASS (LPanel) },
        { LComboBox::kClassName, KZ_CONTROL_CLASS (LComboBox) },
        { LComboBox::kTextClassName, KZ_CONTROL_CLASS (LComboBox) },
        { LCheckedComboBox::kClassName, KZ_CONTROL_CLASS (LCheckedComboBox) },
        { LCheckedComboBox::kIconsClassName, KZ_CONTROL_CLASS (LCheckedComboBox) },
        { LComboSlider::kClassName, KZ_CONTROL_CLASS (LComboSlider) },
        { "Framework.ComboSlider.DropDownPanel", KZ_CONTROL_CLASS (LPanel) },
        { LSlider::kClassName, KZ_CONTROL_CLASS (LSlider) },
        { LKnob::kClassName, KZ_CONTROL_CLASS (LKnob) },
        { LTabControl::kClassName, KZ_CONTROL_CLASS (LTabControl) },
        { LLabel::kClassName, KZ_CONTROL_CLASS (LLabel) },
        { LTextBox::kClassName, KZ_CONTROL_CLASS (LTextBox) },
        { LNumericUpDown::kClassName, KZ_CONTROL_CLASS (LNumericUpDown) },
        { "Framework.Panel", KZ_CONTROL_CLASS (LPanel) },
        { LToolTip::kClassName, KZ_CONTROL_CLASS (LToolTip) },
        { LPopupMenu::kClassName, KZ_CONTROL_CLASS (LPopupMenu) },
        { LMenuListBoxItem::kClassName, KZ_CONTROL_CLASS (LMenuListBoxItem) },
        { LComboMenu::kClassName, KZ_CONTROL_CLASS (LComboMenu) },
        { LMainMenu::kClassName, KZ_CONTROL_CLASS (LMainMenu) },
        { LFileDropper::kClassName, KZ_CONTROL_CLASS (LFileDropper) },
        { LStatusBar::kClassName, KZ_CONTROL_CLASS (LStatusBar) },
        { LSplitterH::kClassName, KZ_CONTROL_CLASS (LSplitterH) },
        { LSplitterV::kClassName, KZ_CONTROL_CLASS (LSplitterV) },
        { LLevelMeter::kClassName, KZ_CONTROL_CLASS (LLevelMeter) },
        { LProgressBar::kClassName, KZ_CONTROL_CLASS (LProgressBar) },
        { LTreeView::kClassName, KZ_CONTROL_CLASS (LTreeView) },
        { LTreeViewItem::kClassName, KZ_CONTROL_CLASS (LTreeViewItem) },
        { "Framework.ScrollView", KZ_CONTROL_CLASS (LScrollView) },
    };
    return classes;
}

KZRESULT LFrameworkApp::RegisterFrameworkClasses()
{
    // Initialize does not look at this result. Without a factory the start fails a little later,
    // when SetSkin finds no skins and throws.
    if (mFactory == nullptr)
        return KZ_E_FAIL;
    for (const ControlClassEntry& entry : GetFrameworkClassTable())
    {
        const KZRESULT result = mFactory->RegisterClass (entry.name, entry.creator, entry.typeName);
        // A class that cannot be registered throws, which Initialize turns into a failed start.
        if (result < 0)
            KZ_THROW_FAILED_RESULT (result);
    }
    return KZ_OK;
}

// The steps depend on their order: the classes are registered before SetSkin applies a skin to any
// control tree. Standard exceptions from these steps are caught here and become KZ_E_FAIL, so
// OnInitialize needs to test only the result.
KZRESULT LFrameworkApp::Initialize()
{
    try
    {
        LNotification::EnablePooling (true);
        RegisterFrameworkClasses();
        if (mApplicationStrings != nullptr)
            mHotKeys->LoadHotKeys (mApplicationStrings, "GHK");
        mClipboard->Initialize();
        const std::int32_t count = mFactory != nullptr ? mFactory->GetSkinCount() : 0;
        // Holds a saved index to the last skin: with 3 skins a saved 7 becomes 2. With no skins
        // this passes -1, and SetSkin throws.
        SetSkin (std::min (count - 1, GetSkinIndex()));
        return KZ_OK;
    }
    catch (const std::exception& e)
    {
        // The start-up box follows the failure: the operator sees its text,
        // the log keeps the cause.
        gDebugTracer.LogLine (1, "Framework initialisation failed: %s", e.what());
        return KZ_E_FAIL;
    }
}

KZRESULT LFrameworkApp::OnInitialize()
{
    // The exit request is subscribed only after a successful start, so a failed one leaves no
    // subscription from this method.
    const KZRESULT result = Initialize();
    if (result < 0)
        return result;
    // A handler's modal loop must not hold the exit request back.
    LNotificationQueue::MarkUrgent ("NID_APP_EXIT_REQ");
    RegisterForNotificationAtCenter (LNotificationCenterManager::GetApplicationCenterName(), "NID_APP_EXIT_REQ", 0);
    return KZ_OK;
}

std::int32_t LFrameworkApp::GetSkinIndex()
{
    void* file = GetSettingsFile (1);
    IIniFileManager* manager = GetIniFileManager();
    // Without a settings file or a manager the first skin is chosen. The same 0 is handed to
    // GetInt as its default.
    if (file == nullptr || manager == nullptr)
        return 0;
    std::int32_t index = 0;
    if (manager->GetInt (file, "CurrentSkinIndex", 0, index) < 0)
        KZ_ASSERT (false);
    return index;
}

// Selects a skin, makes its font the default one, applies it to each open window that has a root
// control, and saves the choice under the key that GetSkinIndex reads. Having no skins or no
// default font throws; a window that cannot be skinned, or a setting that cannot be saved, only
// asserts.
KZRESULT LFrameworkApp::SetSkin (std::int32_t index)
{
    // A skin index outside the loaded skins (a negative saved index, a file
    // without skins) would leave every lookup empty: the nearest skin is
    // used, and without any skin the start fails.
    const std::int32_t count = mFactory != nullptr ? mFactory->GetSkinCount() : 0;
    if (count <= 0)
        KZ_THROW_RUNTIME_ERROR ("No skin loaded");
    // With 3 skins, 7 becomes 2 and -4 becomes 0. The corrected index is also the one saved below.
    index = std::max (0, std::min (index, count - 1));

    StringT face;
    float height = 0.0f;
    std::int32_t style = 0;
    const KZRESULT fontResult = GetDefaultFont (face, height, style);
    // Tested before the factory's index changes, so a failure here leaves the current skin
    // selected.
    if (fontResult < 0)
        KZ_THROW_FAILED_RESULT (fontResult);
    mFactory->SetCurrentSkinIndex (index);
    // The face, height and style from above go in as starting values, which the skin may replace.
    mFactory->GetSkinFont (face, height, style);
    mDefaultFont = LFont::FindOrCreate (face, style, height);

    // The count is read again on each pass because WaitCursor's constructor runs ProcessIdle, and
    // the work done there can add or remove windows.
    for (std::uint32_t i = 0; i < GetRootWindowCount(); ++i)
    {
        RCPtr<LRootWindow> window = GetRootWindow (i);
        if (window == nullptr || window->GetRootControl() == nullptr)
            continue;
        // Lives for one pass of the loop, so each window gets its former cursor back before the
        // next one is skinned.
        WaitCursor wait ("Loading Skin...");
        if (mFactory->ApplySkin (window->GetRootControl()) < 0)
            KZ_ASSERT (false);
        window->InvalidateAll();
    }

    void* file = GetSettingsFile (1);
    IIniFileManager* manager = GetIniFileManager();
    if (file != nullptr && manager != nullptr && manager->SetInt (file, "CurrentSkinIndex", index) < 0)
        KZ_ASSERT (false);
    return KZ_OK;
}

// Asks each window with a running modal loop to close, newest first, and reports whether there was
// one. The answer is true even if the window refused, since its loop has not yet returned to its
// caller either way.
bool LFrameworkApp::EndModalLoops()
{
    bool modal = false;
    for (std::uint32_t i = GetRootWindowCount(); i-- > 0;)
    {
        RCPtr<LRootWindow> window = GetRootWindow (i);
        if (window != nullptr && window->GetServices() != nullptr && window->GetServices()->IsModalRunning())
        {
            modal = true;
            // A negative result means the request was not accepted. Otherwise the pending work is
            // run at once rather than left for the next idle pass.
            if (window->RequestClose (nullptr) >= 0)
                window->ProcessPendingWork (true);
        }
    }
    return modal;
}

// Handles the exit request, possibly in two rounds. With a dialog open, the first round asks it to
// close and posts the request again; the next round finds no modal loop, closes the windows and
// quits. Should a modal loop still be running, the request is simply posted once more.
NotificationHandlerResultCode LFrameworkApp::ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                                  const ConstRCPtr<LNotification>& notification)
{
    // The exit request is the one notification OnInitialize subscribes to, so any other name
    // points to a subscription this handler does not know.
    if (notification == nullptr || notification->GetName() != "NID_APP_EXIT_REQ")
    {
        KZ_ASSERT (false);
        return 0;
    }
    // A refusal comes before any flag is set, so the application carries on unchanged.
    if (! MayExit())
        return 0;
    // From now on no modal loop starts and no page moves on.
    mExitRequested = true;
    // A modal loop runs under a handler that still uses its window: closing
    // the windows now would pull them from under it. The loops end first;
    // the request comes back once they have returned.
    if (EndModalLoops())
    {
        PostNewToNamedCenter ("NID_APP_EXIT_REQ", nullptr, LNotificationCenterManager::GetApplicationCenterName());
        return 1;
    }
    // Unlike mExitRequested, this is set only when no modal loop is left and the windows are about
    // to close.
    mExiting = true;
    OnExiting();
    // The other windows first, the newest first, then the main window, each
    // closed at once so that none outlives the loop.
    for (std::uint32_t i = GetRootWindowCount(); i-- > 0;)
    {
        RCPtr<LRootWindow> window = GetRootWindow (i);
        if (window == nullptr)
            continue;
        // Closing may take the window out of the list. Counting down keeps the lower indices
        // right, and the local reference keeps the window alive through its own closing.
        if (window->RequestClose (nullptr) >= 0)
            window->ProcessPendingWork (true);
    }
    RequestQuit();
    return 1;
}

// Brings the main window up, runs the dispatch loop until it ends, and returns whether the last
// idle pass left work over. An exception that leaves the loop is shown to the user and then
// becomes an ordinary exit request, so the windows close by the same path as on a normal exit.
bool LFrameworkApp::Run()
{
    // The main window is drawn before OnMainControlLoaded, so that it is on screen during whatever
    // work that does.
    if (RCPtr<LRootWindow> main = GetRootWindow (0))
    {
        main->InvalidateAll();
        if (main->GetServices() != nullptr)
            main->GetServices()->UpdateWindow();
    }
    OnMainControlLoaded();
    ProcessIdle (true);
    bool failed = false;
    try
    {
        RunDispatchLoop();
    }
    catch (const std::exception& e)
    {
        failed = true;
        MessageBox (StringT (e.what()), StringT ("Exception"), 16);
    }
    catch (...)
    {
        failed = true;
        MessageBox (StringT ("Unknown Exception"), StringT ("Exception"), 16);
    }
    // Posted only after the message box has returned.
    if (failed)
        LNotificationClient::PostNewToNamedCenter ("NID_APP_EXIT_REQ", nullptr,
                                                   LNotificationCenterManager::GetApplicationCenterName());
    // The dispatch loop has ended by now, so this pass is what processes an exit request posted
    // just above.
    return ProcessIdle (true);
}

// One round of the pump: MIDI input, then the notification centres, then the windows, so that what
// an earlier stage posts can be handled in the same round. Returns true while work remains.
bool LFrameworkApp::ProcessIdle (bool firstTick)
{
    // Before the centres: what the pages' listening takes in posts to them.
    LMidiCommInterface::DeliverInInputOrder();
    bool remaining = LNotificationCenterManager::GetInstance()->ProcessAll (firstTick);
    // Newest first; counting down tolerates a window that leaves the list during its own work.
    for (std::uint32_t i = GetRootWindowCount(); i-- > 0;)
        if (RCPtr<LRootWindow> window = GetRootWindow (i))
            remaining = (window->ProcessPendingWork (firstTick) != 0) || remaining;
    return remaining;
}

void LFrameworkApp::OnExit()
{
    // From here on GetControlFactory returns null, CreateControlByName gives an empty control and
    // SetSkin throws. The strings and the default font stay until ReleaseMembers.
    mFactory = nullptr;
    if (mClipboard != nullptr)
        mClipboard->UnregisterFromAllDistributors();
    mHotKeys = nullptr;
    mClipboard = nullptr;
}

// Returns the window's index. A window already listed gives its existing place; a new one goes to
// the end, so the third window gets 2. The index holds only until an earlier window is removed.
std::int32_t LFrameworkApp::AddRootWindow (const RCPtr<LRootWindow>& rootWindow)
{
    for (std::uint32_t i = 0; i < GetRootWindowCount(); ++i)
        if (GetRootWindow (i) == rootWindow)
            return static_cast<std::int32_t> (i);
    FrameworkApp::AddRootWindow (rootWindow);
    return static_cast<std::int32_t> (GetRootWindowCount()) - 1;
}

void LFrameworkApp::RemoveRootWindow (const LRootWindow* rootWindow) { EraseRootWindow (rootWindow); }

RCPtr<LControlFactory> LFrameworkApp::GetControlFactory() { return mFactory; }

RCPtr<LGlobalHotKeyManager> LFrameworkApp::GetGlobalHotKeyManager() { return mHotKeys; }

std::uint32_t LFrameworkApp::GetRootWindowCount() { return FrameworkApp::GetRootWindowCount(); }

RCPtr<LRootWindow> LFrameworkApp::GetRootWindow (std::uint32_t index) { return FrameworkApp::GetRootWindow (index); }

RCPtr<LRenderer> LFrameworkApp::GetRenderer()
{
    RCPtr<LRootWindow> main = GetRootWindow (0);
    KZ_ASSERT (main != nullptr);
    // The main window's renderer; the assertion marks a call made before there is a window, and
    // the result is then empty.
    return main != nullptr ? main->GetRenderer() : RCPtr<LRenderer>();
}

RCPtr<LControl> LFrameworkApp::CreateControlByName (const StringT& name)
{
    return mFactory != nullptr ? mFactory->CreateControlByName (name, nullptr) : RCPtr<LControl>();
}

std::uint32_t LFrameworkApp::GetMouseButtons()
{
    bool left = false, middle = false, right = false;
    IsKeyDown (1, left);
    IsKeyDown (4, middle);
    IsKeyDown (2, right);
    // The bits do not follow the key numbers: left is key 1 and bit 1, middle is key 4 and bit 2,
    // right is key 2 and bit 4. Left and right held together give 5.
    return (left ? 1u : 0u) | (middle ? 2u : 0u) | (right ? 4u : 0u);
}

std::int32_t LFrameworkApp::GetMilliseconds()
{
    // The counter is unsigned, so large values come out negative here; GetSeconds casts back
    // before it subtracts.
    return static_cast<std::int32_t> (GetApplicationPlatform().getMillisecondCounter());
}

double LFrameworkApp::GetSeconds()
{
    const std::uint32_t now = static_cast<std::uint32_t> (GetMilliseconds());
    // Signed 32-bit difference: the counter's wrap is a small step forward.
    mSeconds += static_cast<double> (static_cast<std::int32_t> (now - mLastMilliseconds)) / 1000.0;
    mLastMilliseconds = now;
    return mSeconds;
}

KZRESULT LFrameworkApp::IsKeyDown (int virtualKey, bool& down)
{
    down = GetApplicationPlatform().isKeyDown (virtualKey);
    return KZ_OK;
}

// There is no status bar at this level, so this fails, as RefreshStatusText does. WaitCursor
// ignores both results and works without one.
KZRESULT LFrameworkApp::SetStatusText (const StringT&, int mode)
{
    KZ_ASSERT (mode == 0 || mode == 1);
    return KZ_E_FAIL;
}

KZRESULT LFrameworkApp::RefreshStatusText (int mode)
{
    KZ_ASSERT (mode == 0 || mode == 1);
    return KZ_E_FAIL;
}

StringT LFrameworkApp::GetApplicationString (const StringT& id) const
{
    StringT text;
    // A missing table and an unknown id are treated alike: an assertion, then an empty text.
    if (mApplicationStrings == nullptr || ! mApplicationStrings->GetString (id, text))
    {
        KZ_ASSERT (false);
        return StringT();
    }
    return text;
}

//==============================================================================
CursorHandle LoadApplicationCursor (const StringT& name)
{
    return gFrameworkApp != nullptr ? gFrameworkApp->LoadCursor (name) : nullptr;
}

// Stops early without an application or a window. mRootWindow then stays empty, which tells the
// destructor that there is nothing to restore.
WaitCursor::WaitCursor (const char* statusText)
{
    if (gFrameworkApp == nullptr)
        return;
    mRootWindow = gFrameworkApp->GetTopRootWindow();
    // With no active window the main window shows the cursor.
    if (mRootWindow == nullptr)
        mRootWindow = gFrameworkApp->GetRootWindow (0);
    if (mRootWindow == nullptr)
        return;
    mCursor = LoadApplicationCursor (UI_CURSOR_WAIT);
    // SetCursor returns the cursor it replaces. When two objects nest on one window, the inner one
    // saves the wait cursor and gives it back, and the outer one restores the original.
    mSavedCursor = mRootWindow->SetCursor (mCursor);
    gFrameworkApp->SetStatusText (StringT (statusText), 1);
    // Comes last, so the cursor and the text are in place when the pass runs. It delivers queued
    // notifications as well, so handlers may run inside this constructor.
    gFrameworkApp->ProcessIdle (true);
}

WaitCursor::~WaitCursor()
{
    if (mRootWindow == nullptr)
        return;
    mRootWindow->SetCursor (mSavedCursor);
    // Tested again because the application may have been destroyed during this object's lifetime.
    if (gFrameworkApp != nullptr)
        gFrameworkApp->RefreshStatusText (0);
    mRootWindow = nullptr;
}

} // namespace KZ
