/*
 * Implements the framework application on top of JUCE: it opens the main window and further
 * windows, runs message boxes, hands out cursors and works out folders. Most device access goes
 * through the function table from GetApplicationPlatform, while windows, the dispatch loop and
 * modal loops use JUCE directly. CreateMainWindow makes the window that OnExit deletes, and
 * RunModalWindow and CreateWindowForControl both go through OpenWindow. At exit, EndModalLoops
 * ends open dialogs and boxes, and an exit request keeps new ones from opening.
 */
#include "Application/ApplicationBaseJuce.h"

#include "Application/OSWindowJuce.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace KZ
{

namespace
{
// Translates the framework's cursor names to JUCE's standard types. The map is built on the first
// call and shared afterwards; a name that is absent is left to LoadCursor to deal with.
const std::map<StringT, juce::MouseCursor::StandardCursorType>& CursorTypes()
{
    using C = juce::MouseCursor;
    static const std::map<StringT, C::StandardCursorType> types = {
        { UI_CURSOR_ARROW, C::NormalCursor },
        { UI_CURSOR_IBEAM, C::IBeamCursor },
        { UI_CURSOR_WAIT, C::WaitCursor },
        { UI_CURSOR_CROSS, C::CrosshairCursor },
        { UI_CURSOR_UP_ARROW, C::TopEdgeResizeCursor },
        { UI_CURSOR_SIZE_ALL, C::UpDownLeftRightResizeCursor },
        { UI_CURSOR_SIZE_NWSE, C::TopLeftCornerResizeCursor },
        { UI_CURSOR_SIZE_NESW, C::TopRightCornerResizeCursor },
        { UI_CURSOR_SIZE_WE, C::LeftRightResizeCursor },
        { UI_CURSOR_SIZE_NS, C::UpDownResizeCursor },
        { UI_CURSOR_NO_DROP, C::DraggingHandCursor },
        { UI_CURSOR_HAND, C::PointingHandCursor },
    };
    return types;
}

// A folder name with the characters file systems or shells mind replaced.
std::string SafeFolderName (const std::string& name)
{
    // Each listed character becomes one underscore, so the length stays the same: "My:App" gives
    // "My_App". An empty name stays empty, which GetPath takes as "no level to add".
    std::string out = name;
    for (char& c : out)
        if (std::string ("\\/:*?\"<>|&;,^()").find (c) != std::string::npos)
            c = '_';
    return out;
}

// Creates the folder and any missing parent with the mode; true when it is
// a folder afterwards.
bool MakeFolder (const std::string& path, mode_t mode)
{
    struct stat info {};
    // Something already at the path decides the answer at once: a folder gives true, a plain file
    // false. The mode of an existing folder is left as it is.
    if (::stat (path.c_str(), &info) == 0)
        return S_ISDIR (info.st_mode);
    // Starting at 1 skips the leading slash, which would otherwise ask for an empty path. For
    // "/a/b/c" the loop makes "/a" and "/a/b", and the call after it makes "/a/b/c".
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            ::mkdir (path.substr (0, i).c_str(), mode);
    ::mkdir (path.c_str(), mode);
    // The mkdir results are ignored because a parent that already exists makes mkdir fail without
    // harm; this last look at the path is what counts.
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// The folder of the running program without a trailing slash, read from Linux's /proc link:
// "/opt/kz/app" gives "/opt/kz". Empty when the link cannot be read.
std::string ExecutableFolder()
{
    char target[4097];
    const ssize_t length = ::readlink ("/proc/self/exe", target, sizeof (target) - 1);
    if (length <= 0)
        return std::string();
    // readlink writes no terminating zero, so the string is built from the returned length.
    const std::string path (target, static_cast<std::size_t> (length));
    const std::size_t slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundToInt (double value) { return static_cast<int> (std::lround (value)); }
} // namespace

// Keyed by JUCE's cursor type, not by the framework's name, so names that lead to the same type
// share one object. The map holds pointers, so adding an entry never moves a cursor already handed
// out.
struct LApplicationBaseJuce::Cursors
{
    // One object per cursor type for the application's life: a handle once
    // given out stays valid.
    std::map<int, std::unique_ptr<juce::MouseCursor>> byType;
};

LApplicationBaseJuce::LApplicationBaseJuce (const RCPtr<LControlFactory>& factory,
                                            const RCPtr<LStringTable>& frameworkStrings, const StringT& commandLine)
    : LFrameworkApp (factory, frameworkStrings, commandLine), mIniFiles (new LIniFileManager()),
      mCursors (new Cursors())
{
    mIniFiles->Initialize (StringT());
}

LApplicationBaseJuce::~LApplicationBaseJuce()
{
    // The settings files are closed explicitly while the manager is still held; clearing the
    // counted pointer below gives up no more than this object's own reference.
    mIniFiles->CloseAll();
    // Ends the life of every handle LoadCursor gave out, so none may be used after this point.
    mCursors = nullptr;
    mIniFiles = nullptr;
}

// Builds the path for an id and logs it. Ids 2 and 3 also create the folder on disk, so asking for
// them has a side effect; the other ids just compute a string.
StringT LApplicationBaseJuce::GetPath (int pathId)
{
    std::string path;
    switch (pathId)
    {
        case 0: path = ExecutableFolder(); break;
        case 1: path = ExecutableFolder() + "/Resources"; break;
        case 2:
        case 3:
        {
            // Shared data gets mode 0755, which lets other users read and enter the folder, while
            // a user's own data gets 0700, which shuts them out. The mode applies to folders
            // created here and not to those already present.
            const bool shared = pathId == 2;
            path = GetApplicationPlatform().getFolder (shared ? ApplicationPlatform::Folder::commonApplicationData
                                                              : ApplicationPlatform::Folder::userApplicationData);
            // The company and application folders; an empty name (both are
            // here) adds no level, so a file name joined on with "/" gives a
            // clean path.
            const mode_t mode = shared ? 0755 : 0700;
            // Level 0 adds no name but still makes sure the base folder exists; level 1 appends
            // the application's name. A base of "/data" and the name "My:App" end as
            // "/data/My_App".
            for (int level = 0; level < 2; ++level)
            {
                const std::string name = SafeFolderName (level == 0 ? std::string() : GetApplicationName().GetCString());
                if (! name.empty())
                    path += "/" + name;
                if (! MakeFolder (path, mode))
                    KZ_ASSERT (false);
            }
            break;
        }
        case 4:
        case 5:
        case 6: path = GetApplicationPlatform().getFolder (ApplicationPlatform::Folder::userHome); break;
        default: KZ_THROW_OUT_OF_RANGE ("Unknown Path ID.");
    }
    gDebugTracer.LogLine (-1, "PathID %d: %s", pathId, path.c_str());
    return StringT (path.c_str());
}

// Returns a pointer that this object keeps owning, so the caller must not delete it. A repeated
// request for the same cursor type gives the same pointer.
CursorHandle LApplicationBaseJuce::LoadCursor (const StringT& name)
{
    // The arrow is set beforehand, so a name missing from the table reports an assertion and has
    // the arrow as its fallback.
    juce::MouseCursor::StandardCursorType type = juce::MouseCursor::NormalCursor;
    const auto found = CursorTypes().find (name);
    if (found != CursorTypes().end())
        type = found->second;
    else
        KZ_ASSERT (false);
    // The lookup inserts an empty entry for a type not seen before, and the lines below fill it at
    // once, which keeps GetCursorCount equal to the number of objects made.
    auto& cursor = mCursors->byType[static_cast<int> (type)];
    if (cursor == nullptr)
        cursor.reset (new juce::MouseCursor (type));
    return cursor.get();
}

std::size_t LApplicationBaseJuce::GetCursorCount() const { return mCursors->byType.size(); }

KZRESULT LApplicationBaseJuce::GetDefaultFont (StringT& faceName, float& height, std::int32_t& style)
{
    const juce::Font font;
    // This is JUCE's placeholder name for the default sans serif face, not the name of a real
    // family; the platform's hasFontFace check treats such names specially.
    faceName = StringT (juce::Font::getDefaultSansSerifFontName().toRawUTF8());
    height = font.getHeight();
    // The style is a bit set: 1 bold, 2 italic, 4 underlined. A bold underlined font gives 5.
    style = (font.isBold() ? 1 : 0) | (font.isItalic() ? 2 : 0) | (font.isUnderlined() ? 4 : 0);
    return KZ_OK;
}

KZRESULT LApplicationBaseJuce::GetWorkArea (RectT<long>& area)
{
    ApplicationPlatform::Area a;
    // Without a main display the call fails and the caller's area is left untouched.
    if (! GetApplicationPlatform().getMainDisplayArea (a))
        return KZ_E_FAIL;
    area = RectT<long> (a.x, a.y, a.width, a.height);
    return KZ_OK;
}

KZRESULT LApplicationBaseJuce::GetLocalTime (LocalTime& out)
{
    out = ToLocalTime (GetApplicationPlatform().currentTimeMillis());
    return KZ_OK;
}

// Shows a box and waits for the answer: 0 for OK or Yes, 1 for No, -1 for Cancel, for a box
// dismissed without a button and for an application that is already exiting.
int LApplicationBaseJuce::MessageBox (const StringT& text, const StringT& caption, std::uint32_t flags)
{
    // Nobody is left to answer it.
    if (IsExitRequested())
        return -1;
    const auto icon = (flags & 0x30u) != 0 ? ApplicationPlatform::BoxIcon::question : ApplicationPlatform::BoxIcon::info;
    std::vector<std::string> buttons;
    // The bits are tested in order and the first match wins, so flags 0x3 give OK and Cancel, not
    // the three buttons. Flags 0x22 give the question icon with Yes, No and Cancel.
    if ((flags & 0x1u) != 0)
        buttons = { "OK", "Cancel" };
    else if ((flags & 0x2u) != 0)
        buttons = { "Yes", "No", "Cancel" };
    else if ((flags & 0xCu) != 0)
        buttons = { "OK", "Cancel" };
    else
        buttons = { "OK" };
    const int chosen = GetApplicationPlatform().showMessageBox (icon, caption.GetCString(), text.GetCString(), buttons);
    // The answer is judged by the button's label because an index means different things in
    // different sets: 1 is Cancel after OK, but No after Yes. The range tests come first so that a
    // dismissed box, reported as -1, never indexes the list.
    if (chosen < 0 || static_cast<std::size_t> (chosen) >= buttons.size() || buttons[static_cast<std::size_t> (chosen)] == "Cancel")
        return -1;
    return buttons[static_cast<std::size_t> (chosen)] == "No" ? 1 : 0;
}

void LApplicationBaseJuce::RemoveRootWindow (const LRootWindow* rootWindow)
{
    // Forgets the main window without deleting it when its root window is the one being removed,
    // so that OnExit does not delete through an old pointer. The test needs the window itself and
    // therefore comes before the base class call.
    if (mMainWindow != nullptr && mMainWindow->GetRootWindow().Get() == rootWindow)
        mMainWindow = nullptr;
    LFrameworkApp::RemoveRootWindow (rootWindow);
}

int LApplicationBaseJuce::OpenWindow (const RCPtr<LControl>& control, bool descriptorRequired, bool closeButton,
                                      bool minimiseButton, bool maximiseButton, bool byName, const StringT& name)
{
    // Everything that can fail without a window is checked first, so that a
    // refusal leaves no window behind.
    RCPtr<LControlDescriptor> descriptor;
    // A given control supplies its own descriptor; without one the factory looks the name up. If
    // neither yields a descriptor the throw happens here, before a window exists.
    if (byName || descriptorRequired)
    {
        if (control != nullptr)
            descriptor = control->GetDescriptor();
        else if (mFactory != nullptr)
            descriptor = mFactory->FindControlDescriptor (name);
        if (descriptor == nullptr)
            KZ_THROW_NULL_POINTER ("Control descriptor is null");
    }
    // The new root window is expected to be appended, so the count before creation is its index:
    // with 2 windows open the new one gets index 2.
    const std::uint32_t index = GetRootWindowCount();
    RectT<long> bounds;
    RCPtr<LRenderer> renderer;
    if (byName)
    {
        KZ_ASSERT (index == 0);
        if (descriptor->Layout == nullptr)
            KZ_THROW_NULL_POINTER ("Invalid Control Name");
        const LLayoutDescriptor& layout = *descriptor->Layout;
        // The layout's absolute numbers are used as screen bounds with their fractions cut off,
        // unlike the control's rectangle below, which is rounded.
        bounds = RectT<long> (static_cast<long> (layout.XPositionAbs), static_cast<long> (layout.YPositionAbs),
                              static_cast<long> (layout.XSizeAbs), static_cast<long> (layout.YSizeAbs));
    }
    else
    {
        if (control == nullptr)
            return KZ_E_FAIL;
        // A window for an existing control is placed relative to the topmost root window and
        // shares its renderer, so one must be open. Root window 0 is the fallback when no top
        // window is reported.
        RCPtr<LRootWindow> over = GetTopRootWindow();
        if (over == nullptr)
        {
            KZ_ASSERT (false);
            over = GetRootWindow (0);
        }
        if (over == nullptr || over->GetServices() == nullptr)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
        const RectT<double>& rect = control->GetRect();
        // The control's corner is in the client coordinates of that window and has to be
        // converted, while its width and height are carried over after rounding.
        const PointT<long> origin = over->GetServices()->ClientToScreen (PointT<long> (RoundToInt (rect.x), RoundToInt (rect.y)));
        bounds = RectT<long> (origin.x, origin.y, RoundToInt (rect.width), RoundToInt (rect.height));
        renderer = over->GetRenderer();
    }

    OSWindow* window = new OSWindow();
    // These are the bits of JUCE's title bar buttons: 1 minimise, 2 maximise, 4 close. A modal
    // window from RunModalWindow asks for close alone and so passes 4.
    window->setTitleBarButtonsRequired ((minimiseButton ? 1 : 0) | (maximiseButton ? 2 : 0) | (closeButton ? 4 : 0), false);
    window->SetWindowBounds (bounds);
    window->setIcon (GetWindowIcon());
    if (byName)
        window->Initialize (GetRendererKind());
    else
        window->SetRenderer (renderer);
    // Exactly one root window must have been added by the step above. Otherwise the index would
    // name the wrong window or none, so the new window is deleted and the call fails.
    if (GetRootWindowCount() != index + 1)
    {
        delete window;
        return KZ_E_FAIL;
    }
    RCPtr<LRootWindow> root = GetRootWindow (index);
    const KZRESULT content = byName ? root->LoadControl (name) : root->SetRootControl (control);
    if (content < 0)
        KZ_ASSERT (false);
    window->ShowWindow (5);
    window->UpdateWindow();
    return static_cast<int> (index);
}

int LApplicationBaseJuce::RunModalWindow (const RCPtr<LControl>& control, int)
{
    // Closed at once, as the exit request closes a dialog already open.
    if (IsExitRequested())
        return 0;
    // Just a close button and no need for a descriptor, which sets it apart from
    // CreateWindowForControl. A negative index is OpenWindow's failure code.
    const int index = OpenWindow (control, false, true, false, false, false, StringT());
    if (index < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LRootWindow> root = GetRootWindow (static_cast<std::uint32_t> (index));
    if (root == nullptr || root->GetServices() == nullptr)
        return KZ_E_FAIL;
    // The call blocks until the modal run ends, and its result becomes the result of the dialog.
    return root->GetServices()->RunModal();
}

int LApplicationBaseJuce::CreateWindowForControl (const RCPtr<LControl>& control, bool closeButton,
                                                  bool minimiseButton, bool maximiseButton)
{
    // The descriptor is required here, so a control that has none makes OpenWindow throw before
    // any window is made.
    return OpenWindow (control, true, closeButton, minimiseButton, maximiseButton, false, StringT());
}

// Opens the application's first window from the descriptor of its main control, and throws when
// the factory or that descriptor is missing. Without a layout the window is resizable and starts
// with empty bounds.
KZRESULT LApplicationBaseJuce::CreateMainWindow (std::int32_t rendererKind)
{
    RCPtr<LControlDescriptor> descriptor =
        mFactory != nullptr ? mFactory->FindControlDescriptor (GetMainControlName()) : RCPtr<LControlDescriptor>();
    if (descriptor == nullptr)
        KZ_THROW_RUNTIME_ERROR ("Null Pointer : Invalid Control Name");

    bool resizable = true;
    RectT<long> bounds;
    if (const LLayoutDescriptor* layout = descriptor->Layout.Get())
    {
        const bool sameLimits = layout->XMinSizeRel == layout->XMaxSizeRel && layout->XMinSizeAbs == layout->XMaxSizeAbs
                                && layout->YMinSizeRel == layout->YMaxSizeRel && layout->YMinSizeAbs == layout->YMaxSizeAbs
                                && layout->XMinSizeReference == layout->XMaxSizeReference
                                && layout->YMinSizeReference == layout->YMaxSizeReference;
        const bool someMinimum = layout->XMinSizeRel != 0.0f || layout->XMinSizeAbs != 0.0 || layout->YMinSizeRel != 0.0f
                                 || layout->YMinSizeAbs != 0.0;
        // Equal minimum and maximum sizes mean a fixed window, but just when some minimum is set.
        // Limits of 800 x 600 on both sides give a fixed window; limits that are all zero are
        // equal too, yet count as no limit and leave it resizable.
        resizable = ! (sameLimits && someMinimum);
        bounds = RectT<long> (static_cast<long> (layout->XPositionAbs), static_cast<long> (layout->YPositionAbs),
                              static_cast<long> (layout->XSizeAbs), static_cast<long> (layout->YSizeAbs));
    }

    // Held by a plain pointer: OnExit deletes the window, unless RemoveRootWindow has cleared the
    // pointer before.
    mMainWindow = new OSWindow (juce::Colour (10, 10, 200));
    mMainWindow->setResizable (resizable, false);
    mMainWindow->SetWindowBounds (bounds);
    mMainWindow->setUsingNativeTitleBar (true);
    return mMainWindow->Initialize (rendererKind);
}

KZRESULT LApplicationBaseJuce::HideMouseCursor (bool hide)
{
    GetApplicationPlatform().hideMouseCursor (hide);
    return KZ_OK;
}

KZRESULT LApplicationBaseJuce::SetMousePosition (const PointT<long>& point)
{
    GetApplicationPlatform().setMousePosition (static_cast<int> (point.x), static_cast<int> (point.y));
    return KZ_OK;
}

KZRESULT LApplicationBaseJuce::GetMousePosition (PointT<long>& point)
{
    RCPtr<LRootWindow> top = GetTopRootWindow();
    if (top != nullptr && top->GetServices() != nullptr)
    {
        // With a window open, its own idea of the cursor position is preferred and converted from
        // client to screen coordinates, so both branches answer in screen coordinates.
        point = top->GetServices()->ClientToScreen (top->GetServices()->GetCursorPos());
        return KZ_OK;
    }
    float x = 0.0f, y = 0.0f;
    GetApplicationPlatform().getMousePosition (x, y);
    point = PointT<long> (std::lround (x), std::lround (y));
    return KZ_OK;
}

// Blocks on the message thread until JUCE is told to quit.
void LApplicationBaseJuce::RunDispatchLoop() { juce::MessageManager::getInstance()->runDispatchLoop(); }

void LApplicationBaseJuce::OnExit()
{
    // The main window goes before the base class cleans up. The pointer is then cleared, so a
    // second call deletes nothing.
    delete mMainWindow;
    mMainWindow = nullptr;
    LFrameworkApp::OnExit();
}

// Returns true when something modal was found, either by the base class or in JUCE's own list.
bool LApplicationBaseJuce::EndModalLoops()
{
    bool modal = LFrameworkApp::EndModalLoops();
    // Message boxes run JUCE's modal loop outside any root window; a dialog
    // window that refused to close is ended the same way.
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    // The instance is fetched without creating it, so null simply means that nothing modal was
    // ever shown. A cancelled message box ends with 0, which the platform's box code turns into -1
    // and MessageBox reports as a cancel.
    if (manager != nullptr && manager->getNumModalComponents() > 0)
    {
        modal = true;
        manager->cancelAllModalComponents();
    }
    return modal;
}

void LApplicationBaseJuce::RequestQuit()
{
    // With a JUCE application object the request goes through its quit handler, which may first
    // tidy up or ask; without one the dispatch loop is told to stop directly.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}

juce::Image LApplicationBaseJuce::GetWindowIcon()
{
    juce::Image icon (juce::Image::RGB, 32, 32, true);
    juce::Graphics g (icon);
    g.fillAll (juce::Colours::lightblue);
    g.setColour (juce::Colours::black);
    g.setFont (32.0f);
    // The last argument turns off JUCE's ellipsis, so letters too wide for the 32 pixels are cut
    // and not replaced by dots.
    g.drawText ("KZ", icon.getBounds(), juce::Justification::centred, false);
    return icon;
}

} // namespace KZ
