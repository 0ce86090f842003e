#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KZ
{

// The look of the station's message boxes (the start-up error box and the
// boxes pages open): their words in the DejaVu Sans faces the executable
// carries, so a box is readable whatever fonts are installed (none at all
// included), and the icon inside the box's frame. While it lives it is
// JUCE's default look, through which JUCE finds every font's face; faces
// other than the boxes' are found as JUCE's own look finds them. Message
// thread, made after JUCE and gone before it.
class MessageBoxLook : public juce::LookAndFeel_V4
{
public:
    MessageBoxLook();
    ~MessageBoxLook() override;

    // The family the boxes' fonts name: the carried faces, never an
    // installed one.
    static const juce::String& GetFaceName();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& box, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& text) override;

private:
    juce::Typeface::Ptr mRegular, mBold;
};

} // namespace KZ
