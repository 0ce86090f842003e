/*
    Keyboard constants, key state and the process-local clipboard. Events
    from libinput arrive in handleLibinputEvent.
*/

namespace juce
{

const int KeyPress::spaceKey              = 0x20;
const int KeyPress::returnKey             = 0x0d;
const int KeyPress::escapeKey             = 0x1b;
const int KeyPress::backspaceKey          = 0x08;
const int KeyPress::tabKey                = 0x09;
const int KeyPress::leftKey               = 0x10000051;
const int KeyPress::rightKey              = 0x10000053;
const int KeyPress::upKey                 = 0x10000052;
const int KeyPress::downKey               = 0x10000054;
const int KeyPress::pageUpKey             = 0x10000055;
const int KeyPress::pageDownKey           = 0x10000056;
const int KeyPress::endKey                = 0x10000057;
const int KeyPress::homeKey               = 0x10000050;
const int KeyPress::insertKey             = 0x10000063;
const int KeyPress::deleteKey             = 0x100000ff;
const int KeyPress::F1Key                 = 0x100000be;
const int KeyPress::F2Key                 = 0x100000bf;
const int KeyPress::F3Key                 = 0x100000c0;
const int KeyPress::F4Key                 = 0x100000c1;
const int KeyPress::F5Key                 = 0x100000c2;
const int KeyPress::F6Key                 = 0x100000c3;
const int KeyPress::F7Key                 = 0x100000c4;
const int KeyPress::F8Key                 = 0x100000c5;
const int KeyPress::F9Key                 = 0x100000c6;
const int KeyPress::F10Key                = 0x100000c7;
const int KeyPress::F11Key                = 0x100000c8;
const int KeyPress::F12Key                = 0x100000c9;
const int KeyPress::F13Key                = 0x100000ca;
const int KeyPress::F14Key                = 0x100000cb;
const int KeyPress::F15Key                = 0x100000cc;
const int KeyPress::F16Key                = 0x100000cd;
const int KeyPress::F17Key                = 0x100000ce;
const int KeyPress::F18Key                = 0x100000cf;
const int KeyPress::F19Key                = 0x100000d0;
const int KeyPress::F20Key                = 0x100000d1;
const int KeyPress::F21Key                = 0x100000d2;
const int KeyPress::F22Key                = 0x100000d3;
const int KeyPress::F23Key                = 0x100000d4;
const int KeyPress::F24Key                = 0x100000d5;
const int KeyPress::F25Key                = 0x100000d6;
const int KeyPress::F26Key                = 0x100000d7;
const int KeyPress::F27Key                = 0x100000d8;
const int KeyPress::F28Key                = 0x100000d9;
const int KeyPress::F29Key                = 0x100000da;
const int KeyPress::F30Key                = 0x100000db;
const int KeyPress::F31Key                = 0x100000dc;
const int KeyPress::F32Key                = 0x100000dd;
const int KeyPress::F33Key                = 0x100000de;
const int KeyPress::F34Key                = 0x100000df;
const int KeyPress::F35Key                = 0x100000e0;
const int KeyPress::numberPad0            = 0x100000b0;
const int KeyPress::numberPad1            = 0x100000b1;
const int KeyPress::numberPad2            = 0x100000b2;
const int KeyPress::numberPad3            = 0x100000b3;
const int KeyPress::numberPad4            = 0x100000b4;
const int KeyPress::numberPad5            = 0x100000b5;
const int KeyPress::numberPad6            = 0x100000b6;
const int KeyPress::numberPad7            = 0x100000b7;
const int KeyPress::numberPad8            = 0x100000b8;
const int KeyPress::numberPad9            = 0x100000b9;
const int KeyPress::numberPadAdd          = 0x100000ab;
const int KeyPress::numberPadSubtract     = 0x100000ad;
const int KeyPress::numberPadMultiply     = 0x100000aa;
const int KeyPress::numberPadDivide       = 0x100000af;
const int KeyPress::numberPadSeparator    = 0x100000ac;
const int KeyPress::numberPadDecimalPoint = 0x100000ae;
const int KeyPress::numberPadEquals       = 0x100000bd;
const int KeyPress::numberPadDelete       = 0x1000009f;
const int KeyPress::playKey               = (int) 0xffeeff00;
const int KeyPress::stopKey               = (int) 0xffeeff01;
const int KeyPress::fastForwardKey        = (int) 0xffeeff02;
const int KeyPress::rewindKey             = (int) 0xffeeff03;

//==============================================================================
namespace linuxfb
{
    /** One bit per keysym below 0x10000, set while the key is held. */
    static std::bitset<0x10000> keysDown;

    static String clipboardText;

    static constexpr int extendedKeyModifier = 0x10000000;

    static void handleLibinputEvent (libinput_event*)
    {
        // Keyboard, pointer and touch translation is added with the input devices.
    }
}

bool KeyPress::isKeyCurrentlyDown (int keyCode)
{
    int keysym;

    if ((keyCode & linuxfb::extendedKeyModifier) != 0)
        keysym = 0xff00 | (keyCode & 0xff);
    else if (keyCode == backspaceKey || keyCode == tabKey || keyCode == returnKey || keyCode == escapeKey)
        keysym = 0xff00 | keyCode;
    else if (keyCode >= 0 && keyCode < 0x10000)
        keysym = keyCode;
    else
        return false;

    return linuxfb::keysDown[(size_t) keysym];
}

// Nothing leaves the process: there is no other program to share text with.
void SystemClipboard::copyTextToClipboard (const String& text)   { linuxfb::clipboardText = text; }
String SystemClipboard::getTextFromClipboard()                   { return linuxfb::clipboardText; }

} // namespace juce
