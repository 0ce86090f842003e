#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KZ
{

// Every JUCE call the application shell makes (clocks, alert box, pointer,
// cursor visibility, display area, key state, system clipboard, standard
// folders) goes through this one table, so tests replace what they need.
// Message thread only, except the clocks.
struct ApplicationPlatform
{
    enum class Folder
    {
        commonApplicationData, // "/var" on Linux
        userApplicationData,
        userHome
    };
    enum class BoxIcon
    {
        info,
        question
    };
    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    std::uint32_t (*getMillisecondCounter)();
    std::int64_t (*getHighResolutionTicks)();
    std::int64_t (*getHighResolutionTicksPerSecond)();
    // Milliseconds since 1970 (UTC).
    std::int64_t (*currentTimeMillis)();

    // A modal alert box: the index of the chosen button, -1 when dismissed.
    int (*showMessageBox) (BoxIcon icon, const std::string& title, const std::string& message,
                           const std::vector<std::string>& buttons);
    // The box that ends a failed start: JUCE's question icon and one "OK".
    // The exit key (F4) and the power key close it as the button does: the
    // application that would bind them is what failed. JUCE's quit closes it
    // too, as it ends any modal loop.
    void (*showStartupErrorBox) (const std::string& title, const std::string& message);

    void (*hideMouseCursor) (bool hide);
    void (*setMousePosition) (int x, int y);
    void (*getMousePosition) (float& x, float& y);
    // The user area of the main display; false without a display.
    bool (*getMainDisplayArea) (Area& area);
    // Virtual-key numbering (VKEY_); 1, 2 and 4 are the left, right and middle buttons.
    bool (*isKeyDown) (int virtualKey);

    // Whether text in the font face of that name and style (LFont's bits)
    // is drawn in that very face: the installed face JUCE picks for it (a
    // file FreeType parsed) is of that family, or of the family JUCE gives
    // a default face's name, and of that weight and slant. A family that
    // lacks the style draws in another of its faces, which does not count.
    bool (*hasFontFace) (const std::string& face, int style);

    void (*copyTextToClipboard) (const std::string& utf8);
    std::string (*getTextFromClipboard)();

    std::string (*getFolder) (Folder folder);
};

// The table in use; its entries may be replaced while nothing calls them.
ApplicationPlatform& GetApplicationPlatform() noexcept;
// JUCE's own calls.
ApplicationPlatform MakeJuceApplicationPlatform() noexcept;

} // namespace KZ
