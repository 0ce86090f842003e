/*
    Input: keys through xkbcommon into JUCE key presses, absolute pointer
    motion, wheel and touches into mouse events on the peer under the point,
    key and modifier state, and the process-local clipboard. There is no
    keyboard focus at the system level: keys go to the component under the
    cursor position, which follows touch slot 0 and pointer motion.
*/

namespace juce
{

// Turns libinput events into calls on JUCE component peers and keeps the state that other code can
// ask about between events. An event enters at handleLibinputEvent, which may bracket it with a
// pair of ordering hooks, and dispatchLibinputEvent then picks the handler by event type. The
// handlers share currentModifiers, the table of held keysyms and the cursor position kept in the
// DrmDevice, so a key press is routed by where the last pointer or touch event left the cursor.
// createKeyboardMap has to succeed before key events have any effect, and releaseKeyboardMap drops
// the xkb objects and clears the held keys and modifiers. KeyPress codes and keysyms are mapped in
// both directions: handleKeyboardEvent goes from keysym to code, isKeyCurrentlyDown from code back
// to keysym.
const int KeyPress::spaceKey              = 0x20;
const int KeyPress::returnKey             = 0x0d;
const int KeyPress::escapeKey             = 0x1b;
const int KeyPress::backspaceKey          = 0x08;
const int KeyPress::tabKey                = 0x09;
// The codes with 0x10000000 set carry the low byte of an X keysym in the 0xff00 page: leftKey
// 0x10000051 stands for keysym 0xff51, F1Key 0x100000be for 0xffbe. Both handleKeyboardEvent and
// isKeyCurrentlyDown compute with this layout, so a changed value here would no longer match
// either of them.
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
// These literals do not fit a signed int, hence the casts; the resulting codes are negative.
const int KeyPress::playKey               = (int) 0xffeeff00;
const int KeyPress::stopKey               = (int) 0xffeeff01;
const int KeyPress::fastForwardKey        = (int) 0xffeeff02;
const int KeyPress::rewindKey             = (int) 0xffeeff03;

//==============================================================================
namespace linuxfb
{
    /** One bit per keysym below 0x10000, set while the key is held. */
    static std::bitset<0x10000> keysDown;

    /** The keysym each held key (by xkb keycode: evdev code + 8, up to KEY_MAX) set
        in keysDown. Its release clears that one: Shift let go in between
        would otherwise make it clear 'a' and leave 'A' held. */
    static std::array<xkb_keysym_t, 0x300 + 8> symOfHeldKey {};

    static String clipboardText;

    // Marks a KeyPress code that is no character. The bit lies above the highest Unicode code
    // point, 0x10ffff, so a marked code cannot collide with typed text.
    static constexpr int extendedKeyModifier = 0x10000000;
    // The mask that strips the button flags while leaving Shift, Ctrl and Alt as they are; touches
    // use it to build the "no button" state.
    static constexpr int buttonModifiers = ModifierKeys::leftButtonModifier | ModifierKeys::rightButtonModifier
                                            | ModifierKeys::middleButtonModifier;

    /** Modifier and button flags as JUCE numbers them; JUCE's own copy follows it. */
    static int currentModifiers = 0;

    // Flags are changed through this function so that the local value and JUCE's static copy stay
    // equal. Assigning currentModifiers directly would leave code that reads
    // ModifierKeys::currentModifiers with old flags.
    static void setCurrentModifiers (int flags)
    {
        currentModifiers = flags;
        ModifierKeys::currentModifiers = ModifierKeys (flags);
    }

    //==============================================================================
    static xkb_context* keyboardContext = nullptr;
    // keyboardMap and keyboardState are built in that order on top of the context. keyboardState
    // is set last, so a non-null state means that the whole chain exists; dispatchLibinputEvent
    // relies on this.
    static xkb_keymap* keyboardMap = nullptr;
    static xkb_state* keyboardState = nullptr;

    // Gives back the xkb references and forgets held keys and modifiers. The null checks let it
    // run after createKeyboardMap stopped half way, and a second call in a row finds nothing left
    // to release.
    static void releaseKeyboardMap()
    {
        if (keyboardState != nullptr)    xkb_state_unref (keyboardState);
        if (keyboardMap != nullptr)      xkb_keymap_unref (keyboardMap);
        if (keyboardContext != nullptr)  xkb_context_unref (keyboardContext);

        keyboardState = nullptr;
        keyboardMap = nullptr;
        keyboardContext = nullptr;
        // A key held at this moment will not have its release seen through the dropped state, so
        // its bit and its modifier flag would otherwise stay set.
        keysDown.reset();
        symOfHeldKey.fill (XKB_KEY_NoSymbol);
        setCurrentModifiers (0);
    }

    // Builds context, keymap and state, each from the one before. It overwrites the three pointers
    // without releasing them, so they must be null on entry. On failure it returns false and
    // leaves what it had already made in place for releaseKeyboardMap; keyboardState is then still
    // null and key events are ignored.
    static bool createKeyboardMap()
    {
        if ((keyboardContext = xkb_context_new (XKB_CONTEXT_NO_FLAGS)) == nullptr)
            return false;

        // Only the model is named: the library's defaults give the rest.
        xkb_rule_names names {};
        names.model = "pc105";

        if ((keyboardMap = xkb_keymap_new_from_names (keyboardContext, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) == nullptr)
            return false;

        if ((keyboardState = xkb_state_new (keyboardMap)) == nullptr)
            return false;

        // The lambda reads currentModifiers each time it is called, so the peer gets the flags of
        // that moment, not those at set-up.
        LinuxFbComponentPeer::setRealtimeModifiersSource ([] { return ModifierKeys (currentModifiers); });
        return true;
    }

    //==============================================================================
    static DrmDevice* getDeviceWithScreen()
    {
        // Does not create the device: input that arrives while there is none is dropped. Callers
        // may dereference getFirstScreen() without a check of their own once this returns
        // non-null.
        auto* device = DrmDevice::getInstanceWithoutCreating();
        return device != nullptr && device->getFirstScreen() != nullptr ? device : nullptr;
    }

    // Makes the cursor position relative to the peer's top left corner: a cursor at (300, 200)
    // over a peer whose bounds start at (100, 50) gives (200, 150).
    static Point<float> positionInPeer (const DrmDevice& device, const ComponentPeer& peer)
    {
        const auto origin = peer.getBounds().getPosition();
        return { (float) (device.cursorX - origin.x), (float) (device.cursorY - origin.y) };
    }

    // Null when no component lies at the position, or when the one found has no peer; callers have
    // to check for both through the one result.
    static ComponentPeer* findPeerAt (Point<int> position)
    {
        if (auto* component = Desktop::getInstance().findComponentAt (position))
            return component->getPeer();

        return nullptr;
    }

    /** Updates the modifier flags for a modifier key; true when the key is one. */
    static bool isModifierKey (xkb_keysym_t sym, bool down)
    {
        int flag = 0;

        switch (sym)
        {
            case XKB_KEY_Shift_L:    case XKB_KEY_Shift_R:    flag = ModifierKeys::shiftModifier; break;
            case XKB_KEY_Control_L:  case XKB_KEY_Control_R:  flag = ModifierKeys::ctrlModifier; break;
            case XKB_KEY_Alt_L:      case XKB_KEY_Alt_R:      flag = ModifierKeys::altModifier; break;
            // Lock keys count as modifier keys, so they cause no key up or down callback, but they
            // set no JUCE flag. Their effect on later characters comes from the xkb state.
            case XKB_KEY_Caps_Lock:  case XKB_KEY_Num_Lock:   case XKB_KEY_Scroll_Lock:  return true;
            default:                 return false;
        }

        setCurrentModifiers (down ? (currentModifiers | flag) : (currentModifiers & ~flag));
        return true;
    }

    // Brings keypad keysyms onto the codes of their main-block twins, so that the ranges tested in
    // handleKeyboardEvent cover both. KP_Home becomes 0xff50 and ends up as homeKey, KP_Enter
    // becomes 0xff0d and ends up as returnKey. A keysym that is not listed here keeps the code
    // passed in.
    static int translateKeypad (xkb_keysym_t sym, int keyCode)
    {
        switch (sym)
        {
            case XKB_KEY_KP_Divide:    return '/';
            case XKB_KEY_KP_Multiply:  return '*';
            case XKB_KEY_KP_Subtract:  return 0xad;
            case XKB_KEY_KP_Add:       return '+';
            case XKB_KEY_KP_Enter:     return 0xff0d;
            case XKB_KEY_KP_Home:      return 0xff50;
            case XKB_KEY_KP_Left:      return 0xff51;
            case XKB_KEY_KP_Up:        return 0xff52;
            case XKB_KEY_KP_Right:     return 0xff53;
            case XKB_KEY_KP_Down:      return 0xff54;
            case XKB_KEY_KP_Prior:     return 0xff55;
            case XKB_KEY_KP_Next:      return 0xff56;
            case XKB_KEY_KP_End:       return 0xff57;
            case XKB_KEY_KP_Insert:    return 0xff63;
            case XKB_KEY_KP_Delete:    return 0xffff;
            default: break;
        }

        // The digit keysyms are consecutive, so the offset from KP_0 gives the character: KP_7
        // yields '0' + 7, which is '7'.
        if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
            return '0' + (int) (sym - XKB_KEY_KP_0);

        return keyCode;
    }

    // These keysyms lie above 0xffff, but their second-lowest byte is 0xff as well. That is why
    // they get past the (sym & 0xff00) test in handleKeyboardEvent and can be checked inside that
    // branch.
    static bool isPowerKey (xkb_keysym_t sym)
    {
        return sym == 0x1008ff2a      // XF86PowerOff
            || sym == 0x1008ff21      // XF86PowerDown
            || sym == 0x1005ff76      // SunPowerSwitch
            || sym == 0x1005ff7d;     // SunPowerSwitchShift
    }

    // First updates all key state, then works out the JUCE key code, and only then looks for a
    // target. The held keys and modifiers therefore stay right even when there is no component
    // under the cursor. Requires a non-null keyboardState.
    static void handleKeyboardEvent (libinput_event_keyboard* event)
    {
        auto& p = getPlatform();
        // xkb keycodes are evdev codes plus 8: evdev 30 is looked up as 38.
        const auto keycode = (xkb_keycode_t) (p.libinput_event_keyboard_get_key (event) + 8);
        const auto sym = xkb_state_key_get_one_sym (keyboardState, keycode);

        char text[64] = {};
        xkb_state_key_get_utf8 (keyboardState, keycode, text, sizeof (text));
        // Takes only the first character of the text. A key without text leaves the buffer zeroed
        // and gives ch == 0.
        const auto ch = (juce_wchar) CharPointer_UTF8 (text).getAndAdvance();

        const auto down = p.libinput_event_keyboard_get_key_state (event) == LIBINPUT_KEY_STATE_PRESSED;
        const auto oldModifiers = currentModifiers;

        // isModifierKey also updates currentModifiers, so this line must come after oldModifiers
        // is saved. Modifier keys give false here because the peer hears of them through
        // handleModifierKeysChange instead.
        const auto keyDownChange = sym != XKB_KEY_NoSymbol && ! isModifierKey (sym, down);

        // Done after the keysym and text were read, so a key is translated with the state before
        // its own event: a Shift press affects the keys that follow it, not itself.
        xkb_state_update_key (keyboardState, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);

        auto heldSym = sym;

        if (keycode < symOfHeldKey.size())
        {
            if (down)
                symOfHeldKey[keycode] = sym;
            else if (symOfHeldKey[keycode] != XKB_KEY_NoSymbol)
                heldSym = std::exchange (symOfHeldKey[keycode], (xkb_keysym_t) XKB_KEY_NoSymbol);
        }

        // Keysyms beyond the bitmap (the power keys among them) are never held.
        if (heldSym < keysDown.size())
            keysDown[heldSym] = down;

        int keyCode = (int) ch;
        bool keyPressed = false, systemKey = false;

        if (down)
        {
            // Control characters and keys without text are identified by keysym instead. Ctrl+A
            // gives ch 0x01, so keyCode becomes 0x61, the keysym of 'a', while ch itself is still
            // passed on unchanged.
            if (ch < 0x20)
                keyCode = (int) sym;

            // Function, editing and keypad keysyms have 0xff in this byte. The extra test admits
            // 0xfe20, the keysym of Shift+Tab, which lies outside that page and is turned into a
            // plain tab below.
            if ((sym & 0xff00) == 0xff00 || keyCode == 0xfe20)
            {
                keyCode = translateKeypad (sym, keyCode);

                if ((keyCode >= 0xff50 && keyCode <= 0xff57) || keyCode == 0xff63 || keyCode == 0xffff)
                {
                    // For the left arrow ch is 0, so keyCode is 0xff51, and 0x10000000 | 0x51
                    // gives leftKey, 0x10000051.
                    keyCode = extendedKeyModifier | (keyCode & 0xff);
                    keyPressed = true;
                }
                else if (keyCode == 0xff08 || keyCode == 0xff09 || keyCode == 0xff0d || keyCode == 0xff1b)
                {
                    // Backspace, tab, return and escape are the low byte of their keysyms: 0xff0d
                    // becomes 0x0d, which is returnKey.
                    keyCode &= 0xff;
                    keyPressed = true;
                }
                else if (keyCode == 0xfe20)
                {
                    keyCode = 9;
                    keyPressed = true;
                }
                else if (isPowerKey (sym))
                {
                    systemKey = true;
                }
                else if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F16)
                {
                    keyCode = extendedKeyModifier | (int) (sym & 0xff);
                    keyPressed = true;
                }
            }

            // Any key with text counts as a press. The second test catches Latin-1 keysyms whose
            // text comes out empty: Ctrl+Space gives a NUL character, yet its keysym 0x20 still
            // makes it a key press.
            if (text[0] != 0 || ((sym & 0xff00) == 0 && sym > 7))
                keyPressed = true;
        }

        auto* device = DrmDevice::getInstanceWithoutCreating();
        auto* component = device != nullptr ? Desktop::getInstance().findComponentAt ({ device->cursorX, device->cursorY })
                                            : nullptr;

        // A power key goes to the top-level component under the cursor and to nobody else; either
        // way the function ends here, so a power press does not reach the peer as an ordinary key.
        if (systemKey)
        {
            if (component != nullptr)
            {
                if (auto* handler = dynamic_cast<SystemKeyHandler*> (component->getTopLevelComponent()))
                {
                    handler->systemPowerKeyPressed();
                    return;
                }
            }

            std::cerr << "**** Component failed to handle system key\n";
            return;
        }

        if (component == nullptr)
            return;

        if (auto* peer = component->getPeer())
        {
            // Each callback below may delete the component or its peer. The weak reference and
            // isValidPeer are checked again before each further call, because the raw peer pointer
            // could be dangling by then.
            const WeakReference<Component> target (component);

            if (currentModifiers != oldModifiers)
                peer->handleModifierKeysChange();

            if (target == nullptr || ! ComponentPeer::isValidPeer (peer))
                return;

            // Comes before handleKeyPress; a modifier key skips this, and a release ends here
            // because keyPressed is set only on the way down.
            if (keyDownChange)
                peer->handleKeyUpOrDown (down);

            if (target == nullptr || ! ComponentPeer::isValidPeer (peer))
                return;

            if (keyPressed)
                peer->handleKeyPress (keyCode, ch);
        }
    }

    //==============================================================================
    static void handlePointerMotionAbsolute (libinput_event_pointer* event)
    {
        auto* device = getDeviceWithScreen();

        if (device == nullptr)
            return;   // no screen: nowhere to point

        auto& p = getPlatform();
        const auto& first = *device->getFirstScreen();
        // libinput scales the device's own range to the width and height given, so x and y come
        // out in pixels of the first screen.
        const auto x = (int) p.libinput_event_pointer_get_absolute_x_transformed (event, (uint32_t) first.bounds.getWidth());
        const auto y = (int) p.libinput_event_pointer_get_absolute_y_transformed (event, (uint32_t) first.bounds.getHeight());

        device->setCursorPosition (x, y);

        // The position is read back from the device after setCursorPosition, so the hit test and
        // the event use the position the device actually holds.
        if (auto* peer = findPeerAt ({ device->cursorX, device->cursorY }))
            peer->handleMouseEvent (MouseInputSource::InputSourceType::mouse, positionInPeer (*device, *peer),
                                    ModifierKeys (currentModifiers), MouseInputSource::defaultPressure,
                                    MouseInputSource::defaultOrientation, (int64) p.libinput_event_pointer_get_time (event));

        // Runs after the event has been delivered, so that changes made by the handlers are in
        // place, and also when no peer lies under the pointer.
        refreshCursorUnderPointer();
    }

    static void handlePointerAxis (libinput_event_pointer* event)
    {
        auto* device = getDeviceWithScreen();

        if (device == nullptr)
            return;

        auto& p = getPlatform();
        MouseWheelDetails wheel;
        // An axis value may be read only if the event carries that axis, hence the has_axis tests;
        // an absent axis scrolls by 0.
        wheel.deltaX = p.libinput_event_pointer_has_axis (event, LIBINPUT_POINTER_AXIS_SCROLL_HORIZONTAL)
                         ? (float) p.libinput_event_pointer_get_axis_value (event, LIBINPUT_POINTER_AXIS_SCROLL_HORIZONTAL) : 0.0f;
        // libinput counts scrolling down as positive, JUCE counts up as positive, so the sign is
        // flipped: 15 becomes -15.
        wheel.deltaY = p.libinput_event_pointer_has_axis (event, LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL)
                         ? -(float) p.libinput_event_pointer_get_axis_value (event, LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL) : 0.0f;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;

        if (auto* peer = findPeerAt ({ device->cursorX, device->cursorY }))
            peer->handleMouseWheel (MouseInputSource::InputSourceType::mouse, positionInPeer (*device, *peer),
                                    (int64) p.libinput_event_pointer_get_time (event), wheel);
    }

    //==============================================================================
    static HashMap<int, Point<float>> lastTouchPosition;
    // The peer a finger went down on receives its whole gesture, even when the finger slides
    // outside it. The pointers are not owned and may outlive their peers, so they must pass
    // isValidPeer before use.
    static HashMap<int, ComponentPeer*> touchPeers;

    enum class TouchPhase { down, motion, up, cancel };

    // Follows one finger from down to up or cancel. The down phase chooses the peer and later
    // phases look it up by slot; a finger that went down where there was no peer has no entry, so
    // its motion and release are ignored.
    static void handleTouchEvent (libinput_event_touch* event, TouchPhase phase)
    {
        auto* device = getDeviceWithScreen();

        if (device == nullptr)
            return;   // no screen: nothing to touch

        auto& screen = *device->getFirstScreen();

        // Before the first frame the panel shows nothing the finger could mean.
        if (! screen.flipper->isReady())
            return;

        auto& p = getPlatform();
        const auto slot = p.libinput_event_touch_get_slot (event);
        Point<float> position;

        if (phase == TouchPhase::up || phase == TouchPhase::cancel)
        {
            // libinput gives no coordinates with up and cancel events, so the last position stored
            // for the slot is used.
            position = lastTouchPosition.contains (slot) ? lastTouchPosition[slot] : Point<float>();
        }
        else
        {
            position = screen.flipper->getTouchPosition (event, screen);
            lastTouchPosition.set (slot, position);
        }

        const auto x = (int) position.x, y = (int) position.y;

        if (slot == 0)
            device->setCursorPosition (x, y);

        ComponentPeer* peer = nullptr;

        if (phase == TouchPhase::down)
        {
            peer = findPeerAt ({ x, y });

            if (peer == nullptr)
                return;

            touchPeers.set (slot, peer);
        }
        else
        {
            // Testing contains() first keeps an unknown slot apart from a stored peer. An entry
            // whose peer has since been deleted is removed here, so it no longer counts as a
            // finger held down.
            peer = touchPeers.contains (slot) ? touchPeers[slot] : nullptr;

            if (peer == nullptr || ! ComponentPeer::isValidPeer (peer))
            {
                touchPeers.remove (slot);
                return;
            }
        }

        const auto origin = peer->getBounds().getPosition();
        const Point<float> local ((float) (x - origin.x), (float) (y - origin.y));
        const auto time = (int64) p.libinput_event_touch_get_time (event);

        // Passes the slot as JUCE's touch index, so each finger is a separate input source. The
        // flags are a parameter because they can differ from currentModifiers.
        const auto send = [&] (int flags)
        {
            peer->handleMouseEvent (MouseInputSource::InputSourceType::touch, local, ModifierKeys (flags),
                                    MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                                    time, {}, slot);
        };

        switch (phase)
        {
            case TouchPhase::down:
            {
                const auto mods = currentModifiers & ~buttonModifiers;
                // The shared state already shows the left button held while the first event is
                // sent without it. The second event then carries the button, which JUCE sees as a
                // press at a position it already knows.
                setCurrentModifiers (mods | ModifierKeys::leftButtonModifier);
                send (mods);   // move there without buttons first

                // The first event can lead to the peer's deletion, so the pointer is checked
                // before it is used again.
                if (ComponentPeer::isValidPeer (peer))
                    send (currentModifiers);

                break;
            }

            case TouchPhase::up:
            case TouchPhase::cancel:
            {
                // Has to precede the size test below, which would otherwise count the finger being
                // lifted.
                touchPeers.remove (slot);
                const auto mods = currentModifiers & ~buttonModifiers;

                // Another finger still down keeps the button held.
                if (touchPeers.size() == 0)
                    setCurrentModifiers (mods);

                // The lifted finger's own event never carries a button. With slots 0 and 1 down,
                // lifting slot 1 leaves one entry, so currentModifiers keeps the left button, yet
                // slot 1 is sent mods without it and its gesture ends.
                send (mods);
                break;
            }

            case TouchPhase::motion:
                send (currentModifiers);
                break;
        }
    }

    //==============================================================================
    /** The device's time stamp of an event the operator made; 0 for the rest. */
    static uint64 timeOfInputEvent (libinput_event* event)
    {
        auto& p = getPlatform();

        switch (p.libinput_event_get_type (event))
        {
            case LIBINPUT_EVENT_KEYBOARD_KEY:
                return p.libinput_event_keyboard_get_time_usec (p.libinput_event_get_keyboard_event (event));

            case LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE:
            case LIBINPUT_EVENT_POINTER_AXIS:
                return p.libinput_event_pointer_get_time_usec (p.libinput_event_get_pointer_event (event));

            case LIBINPUT_EVENT_TOUCH_DOWN:
            case LIBINPUT_EVENT_TOUCH_UP:
            case LIBINPUT_EVENT_TOUCH_MOTION:
            case LIBINPUT_EVENT_TOUCH_CANCEL:
                return p.libinput_event_touch_get_time_usec (p.libinput_event_get_touch_event (event));

            default:
                return 0;
        }
    }

    static void dispatchLibinputEvent (libinput_event* event);

    static void handleLibinputEvent (libinput_event* event)
    {
        const auto& hooks = getInputOrderHooks();
        // The hooks work only as a pair, so with either one unset the time stays 0 and the event
        // is dispatched without them.
        const auto time = hooks.eventBegins != nullptr && hooks.eventEnds != nullptr ? timeOfInputEvent (event) : 0;

        if (time == 0)
        {
            dispatchLibinputEvent (event);
            return;
        }

        // What the event does (a page shown, a test started) takes its place
        // among the other threads' input by the time it came.
        struct Handling
        {
            // Keeps its own copy of the eventEnds pointer, so the destructor calls the function
            // that was set when the event began, whatever the dispatch does to the hooks. Being a
            // destructor, it also runs if a handler throws.
            explicit Handling (const InputOrderHooks& h, uint64 t) : ends (h.eventEnds)  { h.eventBegins (t); }
            ~Handling()  { ends(); }
            void (*ends)();
        };

        const Handling handling (hooks, time);
        dispatchLibinputEvent (event);
    }

    static void dispatchLibinputEvent (libinput_event* event)
    {
        auto& p = getPlatform();

        switch (p.libinput_event_get_type (event))
        {
            case LIBINPUT_EVENT_KEYBOARD_KEY:
                // handleKeyboardEvent uses keyboardState unchecked, so without a keymap key events
                // must stop here.
                if (keyboardState != nullptr)
                    handleKeyboardEvent (p.libinput_event_get_keyboard_event (event));
                break;

            case LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE:
                handlePointerMotionAbsolute (p.libinput_event_get_pointer_event (event));
                break;

            case LIBINPUT_EVENT_POINTER_AXIS:
                handlePointerAxis (p.libinput_event_get_pointer_event (event));
                break;

            case LIBINPUT_EVENT_TOUCH_DOWN:    handleTouchEvent (p.libinput_event_get_touch_event (event), TouchPhase::down); break;
            case LIBINPUT_EVENT_TOUCH_UP:      handleTouchEvent (p.libinput_event_get_touch_event (event), TouchPhase::up); break;
            case LIBINPUT_EVENT_TOUCH_MOTION:  handleTouchEvent (p.libinput_event_get_touch_event (event), TouchPhase::motion); break;
            case LIBINPUT_EVENT_TOUCH_CANCEL:  handleTouchEvent (p.libinput_event_get_touch_event (event), TouchPhase::cancel); break;

            default:
                break;   // relative motion, buttons, frames, device and switch events
        }
    }
}

// Maps a key code back to the keysym that handleKeyboardEvent records. leftKey 0x10000051 gives
// 0xff51, returnKey 0x0d gives 0xff0d, and 'a' stays 0x61. Held keys are stored by keysym, so
// keypad 5 is found under numberPad5 (0xffb5), although its key press arrives as the character
// '5'.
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

    // The bitset does not check its index. Each branch above yields a value from 0 to 0xffff or
    // has already returned false, so the index is in range.
    return linuxfb::keysDown[(size_t) keysym];
}

// Nothing leaves the process: there is no other program to share text with.
void SystemClipboard::copyTextToClipboard (const String& text)   { linuxfb::clipboardText = text; }
// Returns the text last copied in this process, or an empty string before the first copy.
String SystemClipboard::getTextFromClipboard()                   { return linuxfb::clipboardText; }

} // namespace juce
