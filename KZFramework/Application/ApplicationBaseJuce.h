#pragma once

#include "Application/ApplicationPlatform.h"
#include "Application/FrameworkApplication.h"
#include "Settings/IniFileManager.h"

#include <map>
#include <memory>

namespace juce { class Image; }

namespace KZ
{

class OSWindow;

//==============================================================================
// The framework application on JUCE: the main window, the clocks, the
// settings-file manager, message boxes, cursors, folders and window
// creation. JUCE is reached through the ApplicationPlatform table.
class LApplicationBaseJuce : public LFrameworkApp
{
public:
    LApplicationBaseJuce (const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& frameworkStrings,
                          const StringT& commandLine);
    ~LApplicationBaseJuce() override;

    // Path ids: 0 the executable's folder, 1 its "Resources", 2 shared
    // application data, 3 user application data, 4 home (5 and 6 too).
    // Another id throws "Out of Range : Unknown Path ID.".
    StringT GetPath (int pathId) override;

    CursorHandle LoadCursor (const StringT& name) override;
    KZRESULT GetDefaultFont (StringT& faceName, float& height, std::int32_t& style) override;
    KZRESULT GetWorkArea (RectT<long>& area) override;
    KZRESULT GetLocalTime (LocalTime& out) override;
    int MessageBox (const StringT& text, const StringT& caption, std::uint32_t flags) override;
    void RemoveRootWindow (const LRootWindow* rootWindow) override;
    IIniFileManager* GetIniFileManager() override { return mIniFiles.Get(); }
    int RunModalWindow (const RCPtr<LControl>& control, int argument) override;
    int CreateWindowForControl (const RCPtr<LControl>& control, bool closeButton, bool minimiseButton,
                                bool maximiseButton) override;
    KZRESULT HideMouseCursor (bool hide) override;
    KZRESULT SetMousePosition (const PointT<long>& point) override;
    KZRESULT GetMousePosition (PointT<long>& point) override;
    KZRESULT CreateMainWindow (std::int32_t rendererKind) override;
    void RunDispatchLoop() override;
    void OnExit() override;
    void RequestQuit() override;
    bool EndModalLoops() override;

    // A new window for the control, or for the skin's top-level control
    // named name (byName): the index of its root window, or KZ_E_FAIL. The
    // descriptor is checked before any window exists: a missing one throws
    // "Null Pointer : Control descriptor is null".
    int OpenWindow (const RCPtr<LControl>& control, bool descriptorRequired, bool closeButton, bool minimiseButton,
                    bool maximiseButton, bool byName, const StringT& name);

    // 32 x 32 light blue with "KZ".
    static juce::Image GetWindowIcon();

    OSWindow* GetMainWindow() const noexcept { return mMainWindow; }
    // The number of distinct cursor objects made so far.
    std::size_t GetCursorCount() const;

private:
    struct Cursors;

    OSWindow* mMainWindow = nullptr;
    RCPtr<LIniFileManager> mIniFiles;
    std::unique_ptr<Cursors> mCursors;
};

// The JUCE binding for the concrete application class T.
template <class T>
class LApplicationBase : public LApplicationBaseJuce
{
public:
    using LApplicationBaseJuce::LApplicationBaseJuce;
};

} // namespace KZ
