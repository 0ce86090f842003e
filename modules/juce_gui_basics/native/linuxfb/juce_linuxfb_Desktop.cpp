/*
    JUCE's remaining desktop hooks. The board runs one application alone on
    its screens, so most of them are constants; the ones the product never
    uses say so.
*/

namespace juce
{

// Answers JUCE's desktop hooks on a system without a window manager, other programs or native
// dialogs. Most hooks return a fixed value or do nothing; the kiosk hook, the screen saver flag
// and the message boxes do more. Every message box ends in an AlertWindow: calls that take
// MessageBoxOptions go through showDialog, which chooses the window by the number of buttons,
// while calls with separate arguments go to AlertWindow directly. Where a callback is passed, the
// answer goes to it and the return value carries none.
bool juce_areThereAnyAlwaysOnTopWindows()                            { return false; }

// Every process is in front: JUCE then takes the focused window as the active one.
JUCE_API bool JUCE_CALLTYPE Process::isForegroundProcess()          { return true; }
JUCE_API void JUCE_CALLTYPE Process::makeForegroundProcess()        {}
JUCE_API void JUCE_CALLTYPE Process::hide()                         {}

// Enabling stretches the component over the whole display it lies on; with no display found it
// keeps its size. Disabling does nothing here because Desktop::setKioskModeComponent puts the old
// bounds back itself.
void Desktop::setKioskComponent (Component* comp, bool enableOrDisable, bool)
{
    if (enableOrDisable)
        if (auto* display = getDisplays().getDisplayForRect (comp->getScreenBounds()))
            comp->setBounds (display->totalArea);
}

// Windows are composited by our own painting, which never blends two peers.
bool Desktop::canUseSemiTransparentWindows() noexcept               { return false; }

// Gives the same fixed answer as Desktop::isDarkModeActive() and has nothing that could report a
// change.
class Desktop::NativeDarkModeChangeDetectorImpl
{
public:
    bool isDarkModeEnabled() const noexcept   { return false; }
};

std::unique_ptr<Desktop::NativeDarkModeChangeDetectorImpl> Desktop::createNativeDarkModeChangeDetectorImpl()
{
    return std::make_unique<NativeDarkModeChangeDetectorImpl>();
}

bool Desktop::isDarkModeActive() const                              { return false; }

// The board has no screen saver.
static bool screenSaverAllowed = true;
// Only stores the value, process-wide, so that isScreenSaverEnabled() gives back the last one set,
// or true before the first call.
void Desktop::setScreenSaverEnabled (bool isEnabled)                { screenSaverAllowed = isEnabled; }
bool Desktop::isScreenSaverEnabled()                                { return screenSaverAllowed; }

double Desktop::getDefaultMasterScale()                             { return 1.0; }
// Upright even where the blitter rotates the picture: that happens below JUCE, in the page
// flipper, and the screen bounds already have the rotated size.
Desktop::DisplayOrientation Desktop::getCurrentOrientation() const  { return upright; }
void Desktop::allowedOrientationsChanged()                          {}

Image juce_createIconForFile (const File&)                          { return {}; }

// Peers have no native window to take a picture of.
Image createSnapshotOfNativeWindow (void*)                          { return {}; }

// No speaker is reserved for alerts: the audio outputs belong to the product under test.
void LookAndFeel::playAlertSound()                                  {}

//==============================================================================
// Dragging to other programs: there are none on the board.
bool DragAndDropContainer::performExternalDragDropOfFiles (const StringArray&, bool, Component*, std::function<void()>)
{
    // Stops a debug build. False tells the caller that no drag started, and the completion
    // callback is not called.
    jassertfalse;
    return false;
}

bool DragAndDropContainer::performExternalDragDropOfText (const String&, Component*, std::function<void()>)
{
    jassertfalse;
    return false;
}

//==============================================================================
// No platform file dialog: JUCE's own file chooser components are used instead.
bool FileChooser::isPlatformDialogAvailable()                       { return false; }

std::shared_ptr<FileChooser::Pimpl> FileChooser::showPlatformDialog (FileChooser&, int, FilePreviewComponent*)
{
    // JUCE asks isPlatformDialogAvailable() first, which returns false, so this is not expected to
    // be reached.
    jassertfalse;
    return nullptr;
}

//==============================================================================
// Message boxes are JUCE alert windows painted by our own peers.
static int showDialog (const MessageBoxOptions& options, ModalComponentManager::Callback* callback, bool async)
{
    // Stands in for a missing callback in async calls. Where modal loops are permitted,
    // AlertWindow takes a null callback as a request to block until the user answers.
    const auto dummyCallback = [] (int) {};

    switch (options.getNumButtons())
    {
        case 2:
            if (async && callback == nullptr)
                callback = ModalCallbackFunction::create (dummyCallback);

            // A blocking call returns 1 for the first button and 0 for the second; with a callback
            // the result is 0 at once.
            return AlertWindow::showOkCancelBox (options.getIconType(), options.getTitle(), options.getMessage(),
                                                 options.getButtonText (0), options.getButtonText (1),
                                                 options.getAssociatedComponent(), callback) ? 1 : 0;

        case 3:
            if (async && callback == nullptr)
                callback = ModalCallbackFunction::create (dummyCallback);

            // A blocking call returns 1 for the first button, 2 for the second and 0 for the
            // third.
            return AlertWindow::showYesNoCancelBox (options.getIconType(), options.getTitle(), options.getMessage(),
                                                    options.getButtonText (0), options.getButtonText (1),
                                                    options.getButtonText (2), options.getAssociatedComponent(), callback);

        // Any count other than two or three lands here, so with four buttons just the text of
        // button 0 would be shown.
        default:
            break;
    }

   #if JUCE_MODAL_LOOPS_PERMITTED
    if (! async)
    {
        AlertWindow::showMessageBox (options.getIconType(), options.getTitle(), options.getMessage(),
                                     options.getButtonText (0), options.getAssociatedComponent());
        return 0;
    }
   #endif

    // Returns without waiting even when the callback is null, so no dummy is needed.
    AlertWindow::showMessageBoxAsync (options.getIconType(), options.getTitle(), options.getMessage(),
                                      options.getButtonText (0), options.getAssociatedComponent(), callback);
    return 0;
}

#if JUCE_MODAL_LOOPS_PERMITTED
void JUCE_CALLTYPE NativeMessageBox::showMessageBox (MessageBoxIconType iconType, const String& title,
                                                     const String& message, Component*)
{
    // The associated component is not passed on.
    AlertWindow::showMessageBox (iconType, title, message);
}

int JUCE_CALLTYPE NativeMessageBox::show (const MessageBoxOptions& options)
{
    return showDialog (options, nullptr, false);
}
#endif

void JUCE_CALLTYPE NativeMessageBox::showMessageBoxAsync (MessageBoxIconType iconType, const String& title,
                                                          const String& message, Component* associatedComponent,
                                                          ModalComponentManager::Callback* callback)
{
    AlertWindow::showMessageBoxAsync (iconType, title, message, {}, associatedComponent, callback);
}

bool JUCE_CALLTYPE NativeMessageBox::showOkCancelBox (MessageBoxIconType iconType, const String& title,
                                                      const String& message, Component* associatedComponent,
                                                      ModalComponentManager::Callback* callback)
{
    // The empty texts leave the button labels to AlertWindow's defaults.
    return AlertWindow::showOkCancelBox (iconType, title, message, {}, {}, associatedComponent, callback);
}

int JUCE_CALLTYPE NativeMessageBox::showYesNoCancelBox (MessageBoxIconType iconType, const String& title,
                                                        const String& message, Component* associatedComponent,
                                                        ModalComponentManager::Callback* callback)
{
    return AlertWindow::showYesNoCancelBox (iconType, title, message, {}, {}, {}, associatedComponent, callback);
}

int JUCE_CALLTYPE NativeMessageBox::showYesNoBox (MessageBoxIconType iconType, const String& title,
                                                  const String& message, Component* associatedComponent,
                                                  ModalComponentManager::Callback* callback)
{
    // Yes and No take the places of OK and Cancel. The bool becomes an int: a blocking call gives
    // 1 for Yes and 0 for No.
    return AlertWindow::showOkCancelBox (iconType, title, message, TRANS ("Yes"), TRANS ("No"),
                                         associatedComponent, callback);
}

void JUCE_CALLTYPE NativeMessageBox::showAsync (const MessageBoxOptions& options, ModalComponentManager::Callback* callback)
{
    showDialog (options, callback, true);
}

void JUCE_CALLTYPE NativeMessageBox::showAsync (const MessageBoxOptions& options, std::function<void (int)> callback)
{
    // The function is wrapped in a heap-allocated callback object, which the modal component
    // manager deletes after use.
    showAsync (options, ModalCallbackFunction::create (callback));
}

} // namespace juce
