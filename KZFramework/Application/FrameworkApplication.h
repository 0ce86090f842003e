#pragma once

#include "Application/Cursors.h"
#include "Application/FrameworkApp.h"
#include "Application/TimeHelpers.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/HotKeyManager.h"
#include "ControlBase/StringTable.h"
#include "Notification/NotificationClient.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Graphics/Font.h"

#include <vector>

namespace KZ
{

class IIniFileManager;
class LClipboard;
class LControl;

// The framework's skin classes in registration order (LFrameworkApp's
// RegisterFrameworkClasses registers them).
const std::vector<ControlClassEntry>& GetFrameworkClassTable();

//==============================================================================
// The application object as the framework sees it: the control factory, the
// string tables, the root windows, the default font, the global hot keys and
// the clipboard; skin selection, idle processing, the dispatch loop and the
// exit request. It installs itself as the process's IApplicationServices
// while it lives. What needs the platform is left to the class built on it.
// Message thread only.
class LFrameworkApp : public LNotificationClient, public IApplicationServices
{
public:
    LFrameworkApp (const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& frameworkStrings,
                   const StringT& commandLine);
    ~LFrameworkApp() override;

    // Exit requests ("NID_APP_EXIT_REQ"); anything else is reported.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;

    virtual KZRESULT OnBeforeInitialize (const StringT&) { return KZ_OK; }
    virtual KZRESULT OnAfterInitialize (const StringT&) { return KZ_OK; }
    virtual KZRESULT OnBeforeCreateMainWindow (const StringT&) { return KZ_OK; }
    // Runs the dispatch loop; an exception leaving it is shown in a box
    // captioned "Exception" and becomes an exit request. The last idle
    // pass's answer.
    virtual bool Run();
    virtual bool IsExiting() const { return mExiting; }
    bool IsExitRequested() const override { return mExitRequested; }
    virtual StringT GetApplicationName() const { return StringT(); }
    virtual StringT GetSettingsVersion() const { return StringT ("1_0_0"); }
    virtual StringT GetMainControlName() const { return StringT ("mainControl"); }
    CursorHandle LoadCursor (const StringT& name) override = 0;
    virtual std::int32_t GetLocaleId() const { return 9; }
    // style bits: 1 bold, 2 italic, 4 underlined.
    virtual KZRESULT GetDefaultFont (StringT& faceName, float& height, std::int32_t& style) = 0;
    virtual KZRESULT GetWorkArea (RectT<long>& area) = 0;
    virtual StringT GetPath (int pathId) = 0;
    virtual RCPtr<LRenderer> GetRenderer();
    // The saved "CurrentSkinIndex" of the user settings, 0 without one.
    virtual std::int32_t GetSkinIndex();
    virtual KZRESULT SetSkin (std::int32_t index);
    virtual KZRESULT GetLocalTime (LocalTime& out) = 0;
    // Flags: 0x10/0x20 question icon; 0x1 OK-Cancel, 0x2 Yes-No-Cancel,
    // 0x4/0x8 OK-Cancel, else OK. -1 cancelled, 1 "No", else 0.
    virtual int MessageBox (const StringT& text, const StringT& caption, std::uint32_t flags) = 0;
    // The index of the window in the list.
    virtual std::int32_t AddRootWindow (const RCPtr<LRootWindow>& rootWindow);
    virtual void RemoveRootWindow (const LRootWindow* rootWindow);
    virtual IIniFileManager* GetIniFileManager() = 0;
    IIniFileManager* GetSettingsManager() { return GetIniFileManager(); }
    // 0 application settings, 1 user settings; null when not open.
    virtual void* GetSettingsFile (int kind) = 0;
    virtual RCPtr<LControl> CreateControlByName (const StringT& name);
    virtual int RunModalWindow (const RCPtr<LControl>& control, int argument) = 0;
    virtual int CreateWindowForControl (const RCPtr<LControl>& control, bool closeButton, bool minimiseButton,
                                        bool maximiseButton) = 0;
    virtual KZRESULT HideMouseCursor (bool hide) = 0;
    virtual KZRESULT SetMousePosition (const PointT<long>& point) = 0;
    virtual KZRESULT GetMousePosition (PointT<long>& point) = 0;
    std::uint32_t GetMouseButtons() override;
    // Every centre's queue, then every root window's pending work, last
    // first; true when work remains.
    virtual bool ProcessIdle (bool firstTick);
    virtual std::int32_t GetRendererKind() const { return 3; }
    virtual KZRESULT CreateMainWindow (std::int32_t rendererKind) = 0;
    // Framework initialisation and the exit-request subscription.
    virtual KZRESULT OnInitialize();
    virtual void OnMainControlLoaded() {}
    virtual void RunDispatchLoop() = 0;
    virtual void OnExit();
    virtual bool MayExit() { return true; }
    // The exit is decided, before any window closes: work of the
    // application's own that nobody will see end is told to end now, so no
    // window's teardown waits behind it.
    virtual void OnExiting() {}
    // Ends the dispatch loop.
    virtual void RequestQuit() = 0;
    // Ends every modal loop under way (dialog windows, message boxes); true
    // when one was running.
    virtual bool EndModalLoops();

    // No status bar: KZ_E_FAIL, and an empty text.
    KZRESULT SetStatusText (const StringT& text, int mode);
    KZRESULT RefreshStatusText (int mode);
    StringT GetStatusText() const { return StringT(); }

    StringT GetApplicationString (const StringT& id) const;
    const StringT& GetCommandLine() const noexcept { return mCommandLine; }
    const RCPtr<LStringTable>& GetFrameworkStringTable() const noexcept { return mFrameworkStrings; }
    const RCPtr<LStringTable>& GetApplicationStringTable() const noexcept { return mApplicationStrings; }
    const RCPtr<LClipboard>& GetClipboard() const noexcept { return mClipboard; }
    const RCPtr<LFont>& GetDefaultFontObject() const noexcept { return mDefaultFont; }

    // IApplicationServices
    using IApplicationServices::GetDefaultFont;
    // The font of the selected skin once one is set.
    RCPtr<LFont> GetDefaultFont() override;
    // Dialogs run modally in a window of their own.
    int RunModal (const RCPtr<LControl>& control, int flags) override { return RunModalWindow (control, flags); }
    RCPtr<LControlFactory> GetControlFactory() override;
    RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager() override;
    RCPtr<LClipboard> GetApplicationClipboard() override;
    std::uint32_t GetRootWindowCount() override;
    RCPtr<LRootWindow> GetRootWindow (std::uint32_t index) override;
    std::int32_t GetMilliseconds() override;
    double GetSeconds() override;
    KZRESULT IsKeyDown (int virtualKey, bool& down) override;

    KZRESULT RemoveContainedReferences() override;

protected:
    // Registers the framework's control classes; Initialize runs it.
    virtual KZRESULT RegisterFrameworkClasses();
    // Registration, hot keys, clipboard and skin; a std::exception is logged
    // ("Framework initialisation failed: ...") and gives KZ_E_FAIL, after
    // which the start-up box shows.
    KZRESULT Initialize();

    RCPtr<LControlFactory> mFactory;

private:
    void ReleaseMembers();

    StringT mCommandLine;
    RCPtr<LStringTable> mFrameworkStrings;
    RCPtr<LStringTable> mApplicationStrings;
    bool mExiting = false;
    bool mExitRequested = false;
    RCPtr<LFont> mDefaultFont;
    RCPtr<LGlobalHotKeyManager> mHotKeys;
    RCPtr<LClipboard> mClipboard;
    IApplicationServices* mPreviousServices = nullptr;
    std::uint32_t mLastMilliseconds = 0;
    double mSeconds = 0.0;
};

// The running framework application, or null.
extern LFrameworkApp* gFrameworkApp;

} // namespace KZ
