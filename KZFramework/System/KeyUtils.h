#pragma once

#include "System/KeyCode.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

// Virtual-key ids (bits 16-23 of a key code).
enum VirtualKeyId : int
{
    VKEY_BACK = 0x08, VKEY_TAB = 0x09, VKEY_CLEAR = 0x0C, VKEY_RETURN = 0x0D,
    VKEY_SHIFT = 0x10, VKEY_CONTROL = 0x11, VKEY_MENU = 0x12, VKEY_PAUSE = 0x13, VKEY_CAPITAL = 0x14,
    VKEY_KANA = 0x15, VKEY_HANGEUL = 0x15, VKEY_HANGUL = 0x15, VKEY_JUNJA = 0x17, VKEY_FINAL = 0x18,
    VKEY_HANJA = 0x19, VKEY_KANJI = 0x19, VKEY_ESCAPE = 0x1B, VKEY_CONVERT = 0x1C, VKEY_NONCONVERT = 0x1D,
    VKEY_ACCEPT = 0x1E, VKEY_MODECHANGE = 0x1F, VKEY_SPACE = 0x20, VKEY_PAGEUP = 0x21, VKEY_PAGEDN = 0x22,
    VKEY_END = 0x23, VKEY_HOME = 0x24, VKEY_LEFT = 0x25, VKEY_UP = 0x26, VKEY_RIGHT = 0x27, VKEY_DOWN = 0x28,
    VKEY_SELECT = 0x29, VKEY_PRINT = 0x2A, VKEY_EXECUTE = 0x2B, VKEY_SNAPSHOT = 0x2C, VKEY_INSERT = 0x2D,
    VKEY_DELETE = 0x2E, VKEY_HELP = 0x2F,
    VKEY_0 = 0x30, VKEY_1, VKEY_2, VKEY_3, VKEY_4, VKEY_5, VKEY_6, VKEY_7, VKEY_8, VKEY_9,
    VKEY_A = 0x41, VKEY_B, VKEY_C, VKEY_D, VKEY_E, VKEY_F, VKEY_G, VKEY_H, VKEY_I, VKEY_J, VKEY_K, VKEY_L, VKEY_M,
    VKEY_N, VKEY_O, VKEY_P, VKEY_Q, VKEY_R, VKEY_S, VKEY_T, VKEY_U, VKEY_V, VKEY_W, VKEY_X, VKEY_Y, VKEY_Z,
    VKEY_LWIN = 0x5B, VKEY_RWIN = 0x5C, VKEY_APPS = 0x5D, VKEY_SLEEP = 0x5F,
    VKEY_NUMPAD0 = 0x60, VKEY_NUMPAD1, VKEY_NUMPAD2, VKEY_NUMPAD3, VKEY_NUMPAD4, VKEY_NUMPAD5, VKEY_NUMPAD6,
    VKEY_NUMPAD7, VKEY_NUMPAD8, VKEY_NUMPAD9,
    VKEY_MULTIPLY = 0x6A, VKEY_ADD, VKEY_SEPARATOR, VKEY_SUBTRACT, VKEY_DECIMAL, VKEY_DIVIDE,
    VKEY_F1 = 0x70, VKEY_F2, VKEY_F3, VKEY_F4, VKEY_F5, VKEY_F6, VKEY_F7, VKEY_F8, VKEY_F9, VKEY_F10, VKEY_F11,
    VKEY_F12, VKEY_F13, VKEY_F14, VKEY_F15, VKEY_F16, VKEY_F17, VKEY_F18, VKEY_F19, VKEY_F20, VKEY_F21, VKEY_F22,
    VKEY_F23, VKEY_F24,
    VKEY_NUMLOCK = 0x90, VKEY_SCROLL = 0x91,
    VKEY_OEM_NEC_EQUAL = 0x92, VKEY_OEM_FJ_JISHO = 0x92, VKEY_OEM_FJ_MASSHOU = 0x93, VKEY_OEM_FJ_TOUROKU = 0x94,
    VKEY_OEM_FJ_LOYA = 0x95, VKEY_OEM_FJ_ROYA = 0x96,
    VKEY_LSHIFT = 0xA0, VKEY_RSHIFT, VKEY_LCONTROL, VKEY_RCONTROL, VKEY_LMENU, VKEY_RMENU,
    VKEY_BROWSER_BACK, VKEY_BROWSER_FORWARD, VKEY_BROWSER_REFRESH, VKEY_BROWSER_STOP, VKEY_BROWSER_SEARCH,
    VKEY_BROWSER_FAVORITES, VKEY_BROWSER_HOME, VKEY_VOLUME_MUTE, VKEY_VOLUME_DOWN, VKEY_VOLUME_UP,
    VKEY_MEDIA_NEXT_TRACK, VKEY_MEDIA_PREV_TRACK, VKEY_MEDIA_STOP, VKEY_MEDIA_PLAY_PAUSE, VKEY_LAUNCH_MAIL,
    VKEY_LAUNCH_MEDIA_SELECT, VKEY_LAUNCH_APP1, VKEY_LAUNCH_APP2
};

// Text forms of a key. The name form ("Ctrl+Shift+VKEY_F1", "Alt+[97]") is
// what hot-key entries hold; the display form ("Shift+Left Arrow") is for
// menus. Modifiers are written in the order Ctrl, Alt, Shift, Cmd.
StringT KeyCodeToString (const KeyCode& key);
StringT KeyCodeToDisplayText (const KeyCode& key);

// Reads the name form, forgivingly: the words CTRL, ALT, SHIFT and COMMAND
// anywhere in the text (any case) are modifiers; "VKEY_" starts a key name,
// "[n]" a character code, and otherwise the last character is the key.
// Ctrl and Shift with a character key are reported and dropped. Never
// fails: what cannot be read gives the virtual key 0.
KeyCode ParseKeyCode (const StringT& text);

// Name table lookups; the tables are built on first use. Names are matched
// exactly (upper case).
int KeyNameToCode (const StringT& name);
// The name that sorts first among those with the id; empty when none.
StringT KeyCodeToName (int virtualKey);
// Empty for ids without a display text.
StringT KeyCodeToDisplayName (int virtualKey);
void BuildKeyNameTables();

} // namespace KZ
