#include "Application/MessageBoxLook.h"

#include <cstddef>

namespace KZ
{
namespace MessageBoxFaces
{
// Generated at build time from fonts-dejavu-core's files.
extern const unsigned char kRegular[];
extern const std::size_t kRegular_size;
extern const unsigned char kBold[];
extern const std::size_t kBold_size;
} // namespace MessageBoxFaces

namespace
{
// JUCE's alert box lays its text out right of a column this wide when the
// box has an icon, from this height down.
constexpr int kIconColumn = 80;
constexpr int kTextTop = 30;
constexpr int kIconMargin = 12;

// The icon's place in a box whose inside is boxBounds (its own coordinates).
juce::Rectangle<int> IconArea (const juce::Rectangle<int>& boxBounds)
{
    const int size = kIconColumn - 2 * kIconMargin;
    return { boxBounds.getX() + kIconMargin, boxBounds.getY() + kTextTop - 1, size, size };
}
} // namespace

MessageBoxLook::MessageBoxLook()
    : mRegular (juce::Typeface::createSystemTypefaceFor (MessageBoxFaces::kRegular, MessageBoxFaces::kRegular_size)),
      mBold (juce::Typeface::createSystemTypefaceFor (MessageBoxFaces::kBold, MessageBoxFaces::kBold_size))
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

MessageBoxLook::~MessageBoxLook()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String& MessageBoxLook::GetFaceName()
{
    static const juce::String name ("KZ Message Box Sans");
    return name;
}

juce::Typeface::Ptr MessageBoxLook::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == GetFaceName())
        return font.isBold() ? mBold : mRegular;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

// The sizes of JUCE's own look.
juce::Font MessageBoxLook::getAlertWindowTitleFont() { return { GetFaceName(), 18.0f, juce::Font::bold }; }
juce::Font MessageBoxLook::getAlertWindowMessageFont() { return { GetFaceName(), 16.0f, juce::Font::plain }; }
juce::Font MessageBoxLook::getAlertWindowFont() { return { GetFaceName(), 14.0f, juce::Font::plain }; }

juce::Font MessageBoxLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return { GetFaceName(), juce::jmin (16.0f, (float) buttonHeight * 0.6f), juce::Font::plain };
}

juce::Font MessageBoxLook::getLabelFont (juce::Label& label)
{
    // A box's label (JUCE's transparent one that carries its message for
    // accessibility) is drawn too: in the box's face.
    const juce::Font font = label.getFont();
    if (label.findParentComponentOfClass<juce::AlertWindow>() != nullptr)
        return { GetFaceName(), font.getHeight(), font.getStyleFlags() };
    return juce::LookAndFeel_V4::getLabelFont (label);
}

void MessageBoxLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& box, const juce::Rectangle<int>&,
                                   juce::TextLayout& text)
{
    // As JUCE's own look draws it, but with the icon in the column left of
    // the text, inside the frame: JUCE's lies across the box's top-left
    // corner, half of it cut off by the frame.
    const float cornerSize = 4.0f;
    g.setColour (box.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (box.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const juce::Rectangle<int> bounds = box.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (box.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int iconSpace = 0;
    if (box.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const juce::Rectangle<float> area = IconArea (bounds).toFloat();
        juce::Path icon;
        juce::juce_wchar character = '?';
        juce::Colour colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        if (box.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            if (box.getAlertType() == juce::MessageBoxIconType::InfoIcon)
                character = 'i';
            icon.addEllipse (area);
        }
        juce::GlyphArrangement glyph;
        glyph.addFittedText ({ GetFaceName(), area.getHeight() * 0.9f, juce::Font::bold },
                             juce::String::charToString (character), area.getX(), area.getY(), area.getWidth(),
                             area.getHeight(), juce::Justification::centred, false);
        glyph.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        iconSpace = kIconColumn;
    }

    g.setColour (box.findColour (juce::AlertWindow::textColourId));
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpace, kTextTop, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    text.draw (g, textBounds.toFloat());
}

} // namespace KZ
