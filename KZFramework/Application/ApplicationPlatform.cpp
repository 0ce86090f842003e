/*
 * Fills a table of functions with JUCE implementations for clocks, message boxes, the pointer,
 * keys, fonts, the clipboard and folders, so that the rest of the framework can reach them without
 * including JUCE. GetApplicationPlatform builds the table on first use and hands out the same one
 * from then on. Both kinds of message box share RunMessageBox, which turns JUCE's button numbers
 * into list indexes. The entries that touch the desktop or show boxes belong on JUCE's message
 * thread.
 */
#include "Application/ApplicationPlatform.h"

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "System/KeyUtils.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>

namespace KZ
{

namespace
{
// JUCE's key code of a virtual key, or 0 for none.
int JuceKeyOf (int virtualKey)
{
    using K = juce::KeyPress;
    // Keys without a regular relation between the two numberings are listed one by one; function
    // keys, letters and digits are computed below.
    static const std::pair<int, int> named[] = {
        { VKEY_LEFT, K::leftKey },     { VKEY_UP, K::upKey },           { VKEY_RIGHT, K::rightKey },
        { VKEY_DOWN, K::downKey },     { VKEY_HOME, K::homeKey },       { VKEY_END, K::endKey },
        { VKEY_PAGEUP, K::pageUpKey }, { VKEY_PAGEDN, K::pageDownKey }, { VKEY_INSERT, K::insertKey },
        { VKEY_DELETE, K::deleteKey }, { VKEY_RETURN, K::returnKey },   { VKEY_ESCAPE, K::escapeKey },
        { VKEY_BACK, K::backspaceKey }, { VKEY_TAB, K::tabKey },        { VKEY_SPACE, K::spaceKey },
    };
    for (const auto& [virtualKey2, juceKey] : named)
        if (virtualKey == virtualKey2)
            return juceKey;
    // Both numberings run without gaps here, so the distance from F1 carries over: VKEY_F3 gives
    // F1Key + 2.
    if (virtualKey >= VKEY_F1 && virtualKey <= VKEY_F16)
        return K::F1Key + (virtualKey - VKEY_F1);
    // Letters become lower-case character codes: the third letter is 'a' + 2, which is 'c'. Digits
    // need no change, as they are returned with the code they came with.
    if (virtualKey >= VKEY_A && virtualKey <= VKEY_Z)
        return 'a' + (virtualKey - VKEY_A);
    if (virtualKey >= VKEY_0 && virtualKey <= VKEY_9)
        return virtualKey;
    return 0;
}

// Adds the buttons and runs the box: the index of the chosen button, -1 when
// it was dismissed without one.
int RunMessageBox (juce::AlertWindow& box, const std::vector<std::string>& buttons)
{
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        // Return picks the first button, Escape the last of several.
        juce::KeyPress shortcut;
        // A single button gets Return and no Escape shortcut, because the first test wins. With
        // three buttons the middle one keeps the empty key press, which means no shortcut.
        if (i == 0)
            shortcut = juce::KeyPress (juce::KeyPress::returnKey);
        else if (i + 1 == buttons.size())
            shortcut = juce::KeyPress (juce::KeyPress::escapeKey);
        // Buttons are numbered from 1 because JUCE keeps 0 for a box closed without one. With OK
        // and Cancel the loop gives 1 or 2, returned as 0 or 1, and a dismissed box gives -1.
        box.addButton (juce::String::fromUTF8 (buttons[i].c_str()), static_cast<int> (i) + 1, shortcut);
    }
    // A board message that comes while the box shows counts on no page.
    const InputArrival::BoxShows shows;
    // runModalLoop gives 0 when the box was dismissed without a button.
    return box.runModalLoop() - 1;
}

int ShowMessageBox (ApplicationPlatform::BoxIcon icon, const std::string& title, const std::string& message,
                    const std::vector<std::string>& buttons)
{
    // The box can live on the stack because the modal loop inside RunMessageBox does not return
    // until it has been closed.
    juce::AlertWindow box (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (message.c_str()),
                           icon == ApplicationPlatform::BoxIcon::question ? juce::MessageBoxIconType::QuestionIcon
                                                                          : juce::MessageBoxIconType::InfoIcon);
    return RunMessageBox (box, buttons);
}

// A box that the exit key and the power key close (the power key reaches the
// top-level window under the pointer).
class ExitKeysBox : public juce::AlertWindow, public juce::SystemKeyHandler
{
public:
    // Texts are UTF-8 in the framework's strings and are converted explicitly, since JUCE's plain
    // constructor from char pointers expects ASCII.
    ExitKeysBox (const std::string& title, const std::string& message)
        : juce::AlertWindow (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (message.c_str()),
                             juce::MessageBoxIconType::QuestionIcon)
    {
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // F4 counts only without a modifier; a combination such as Alt+F4 goes on to the normal
        // handling, as do the button shortcuts. Returning true marks the key as used.
        if (key.isKeyCode (juce::KeyPress::F4Key) && ! key.getModifiers().isAnyModifierKeyDown())
        {
            exitModalState (0);
            return true;
        }
        return juce::AlertWindow::keyPressed (key);
    }

    // Ends the box with 0, the same value as the exit key, so it counts as dismissed without a
    // button.
    void systemPowerKeyPressed() override { exitModalState (0); }
};

void ShowStartupErrorBox (const std::string& title, const std::string& message)
{
    // The answer is dropped: there is a single button, and every way of closing the box means the
    // same to the caller.
    ExitKeysBox box (title, message);
    RunMessageBox (box, { "OK" });
}

// Whether a face's style name (as its file gives it) has the weight and the
// slant of LFont's style bits; plain wants one of the upright regular names
// JUCE itself orders first.
bool StyleNameIs (const juce::String& styleName, int style)
{
    const bool bold = styleName.containsIgnoreCase ("Bold");
    const bool slanted = styleName.containsIgnoreCase ("Italic") || styleName.containsIgnoreCase ("Oblique");
    // Both properties must match exactly, so "Bold Italic" fits style 3 but neither 1 nor 2. The
    // underline bit is not looked at.
    if (bold != ((style & 1) != 0) || slanted != ((style & 2) != 0))
        return false;
    // Any name containing "Bold" passes as bold, "SemiBold" included; the weight is examined
    // further just for the faces that are not bold.
    if (bold)
        return true;
    // The slant has been checked already, so its word is removed and the rest must be a regular
    // weight. "Italic" leaves nothing and passes, "Book Oblique" leaves "Book" and passes, "Light
    // Italic" leaves "Light" and fails.
    const juce::String weight
        = styleName.replace ("Italic", "", true).replace ("Oblique", "", true).trim();
    return weight.isEmpty() || weight.equalsIgnoreCase ("Regular") || weight.equalsIgnoreCase ("Roman")
           || weight.equalsIgnoreCase ("Book") || weight.equalsIgnoreCase ("Normal");
}

// Tells whether asking for this face and style really yields it and not a substitute. JUCE quietly
// falls back to another face, so the check loads the font and compares what came out with what was
// asked for.
bool FaceLoadsAsItself (const std::string& face, int style)
{
    const juce::String name = juce::String::fromUTF8 (face.c_str());
    // JUCE's own pick: a default face's name becomes a family, and a style
    // the family lacks becomes the first of the styles it has.
    const juce::Font font (name, 20.0f, style & (juce::Font::bold | juce::Font::italic));
    const juce::Typeface::Ptr typeface = juce::Font::getDefaultTypefaceForFont (font);
    if (typeface == nullptr || typeface->getName().isEmpty())
        return false;
    // The default names are placeholders that resolve to a real family, so the loaded name is
    // bound to differ and the comparison below must be skipped for them.
    const bool placeholder = name == juce::Font::getDefaultSansSerifFontName()
                             || name == juce::Font::getDefaultSerifFontName()
                             || name == juce::Font::getDefaultMonospacedFontName();
    // JUCE compares family names exactly.
    if (! placeholder && typeface->getName() != name)
        return false;
    // Only faces whose files FreeType parsed are listed.
    if (! juce::Font::findAllTypefaceStyles (typeface->getName()).contains (typeface->getStyle()))
        return false;
    // Catches a style the family lacks: asking for bold from a family with nothing but "Regular"
    // loads "Regular", which does not fit style 1.
    return StyleNameIs (typeface->getStyle(), style);
}

std::string FolderOf (ApplicationPlatform::Folder folder)
{
    // Home is the starting value, so it serves userHome as well as a folder value not tested
    // below.
    juce::File::SpecialLocationType type = juce::File::userHomeDirectory;
    if (folder == ApplicationPlatform::Folder::commonApplicationData)
        type = juce::File::commonApplicationDataDirectory;
    else if (folder == ApplicationPlatform::Folder::userApplicationData)
        type = juce::File::userApplicationDataDirectory;
    return juce::File::getSpecialLocation (type).getFullPathName().toStdString();
}
} // namespace

// Builds the table without calling JUCE's desktop: the lambdas capture nothing and reach for it
// when they are called, so the table may be made before any window exists.
ApplicationPlatform MakeJuceApplicationPlatform() noexcept
{
    ApplicationPlatform p;
    p.getMillisecondCounter = [] { return static_cast<std::uint32_t> (juce::Time::getMillisecondCounter()); };
    p.getHighResolutionTicks = [] { return static_cast<std::int64_t> (juce::Time::getHighResolutionTicks()); };
    p.getHighResolutionTicksPerSecond = [] {
        return static_cast<std::int64_t> (juce::Time::getHighResolutionTicksPerSecond());
    };
    p.currentTimeMillis = [] { return static_cast<std::int64_t> (juce::Time::currentTimeMillis()); };
    p.showMessageBox = &ShowMessageBox;
    p.showStartupErrorBox = &ShowStartupErrorBox;
    p.hideMouseCursor = [] (bool hide) {
        // The source is a light copy that refers to the same pointer device, so hiding through it
        // affects the real cursor.
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        if (hide)
            source.hideCursor();
        else
            source.revealCursor();
    };
    p.setMousePosition = [] (int x, int y) {
        juce::Desktop::setMousePosition (juce::Point<int> (x, y));
    };
    p.getMousePosition = [] (float& x, float& y) {
        const auto position = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        x = position.x;
        y = position.y;
    };
    p.getMainDisplayArea = [] (ApplicationPlatform::Area& area) {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        // Returns false and leaves the area as it was when JUCE knows no primary display;
        // GetWorkArea passes this on as a failure.
        if (display == nullptr)
            return false;
        // The user area leaves out the parts of the screen reserved by the system, such as a task
        // bar, so it can be smaller than the display.
        area = { display->userArea.getX(), display->userArea.getY(), display->userArea.getWidth(),
                 display->userArea.getHeight() };
        return true;
    };
    p.isKeyDown = [] (int virtualKey) {
        // Mouse buttons and modifier keys are answered from JUCE's modifier state, because
        // JuceKeyOf's table has no entry for them.
        const auto mods = juce::ModifierKeys::currentModifiers;
        switch (virtualKey)
        {
            case 1: return mods.isLeftButtonDown();
            case 2: return mods.isRightButtonDown();
            case 4: return mods.isMiddleButtonDown();
            case VKEY_SHIFT: return mods.isShiftDown();
            case VKEY_CONTROL: return mods.isCtrlDown();
            case VKEY_MENU: return mods.isAltDown();
            default: break;
        }
        const int juceKey = JuceKeyOf (virtualKey);
        // A key without a JUCE equivalent maps to 0 and counts as not pressed, without asking
        // JUCE.
        return juceKey != 0 && juce::KeyPress::isKeyCurrentlyDown (juceKey);
    };
    p.hasFontFace = &FaceLoadsAsItself;
    p.copyTextToClipboard = [] (const std::string& text) {
        juce::SystemClipboard::copyTextToClipboard (juce::String::fromUTF8 (text.c_str()));
    };
    p.getTextFromClipboard = [] { return juce::SystemClipboard::getTextFromClipboard().toStdString(); };
    p.getFolder = &FolderOf;
    return p;
}

ApplicationPlatform& GetApplicationPlatform() noexcept
{
    // Created at the first call, which C++ makes safe against several threads arriving together.
    // The reference is not const, so an entry replaced through it changes for every caller, and
    // the table itself has no lock.
    static ApplicationPlatform platform = MakeJuceApplicationPlatform();
    return platform;
}

} // namespace KZ
