#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "System/KeyCode.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/ReuseAllocator.h"
#include "Utilities/Storage/StringT.h"

#include <cstddef>
#include <cstdint>

namespace KZ
{

//==============================================================================
// The payloads of the controls' input and state notifications and the
// arguments of their input operations. Fields are public and set by the
// constructors; receivers down-cast the payload and read them.
//
// The classes made for every pointer move, button, wheel step, condition or
// value change and menu activation take their storage from a ReuseAllocator
// of their own, so that after warm-up they never touch the heap. A derived
// class is larger and comes from the heap through the same operators. The
// pools have no lock: these objects are made and dropped on the message
// thread only.
#define KZ_POOLED_CONTROL_PARAM(Class, growStep)                                    \
public:                                                                             \
    typedef ReuseAllocator<Class, growStep> Pool;                                   \
    static Pool& GetPool();                                                         \
    static void* operator new (std::size_t size) { return GetPool().Allocate (size); } \
    static void operator delete (void* p) noexcept { GetPool().Free (p); }

//==============================================================================
// A pointer position, in the coordinates of the control that receives it.
class LPointParam : public virtual LRefCountedObject
{
public:
    explicit LPointParam (const PointT<std::int32_t>& point) noexcept : x (point.x), y (point.y) {}
    ~LPointParam() override;

    // "point(x, y)"
    StringT ToString() const override;

    PointT<std::int32_t> GetPoint() const noexcept { return PointT<std::int32_t> (x, y); }

    std::int32_t x;
    std::int32_t y;
};

// A pointer move. modifiers is the window layer's modifier word, passed on
// uninterpreted; pointerIndex 0 is the mouse (and synthesised events), 1-9
// further touch contacts.
class LPointWithModifiersParam : public LPointParam
{
    KZ_POOLED_CONTROL_PARAM (LPointWithModifiersParam, 32)

public:
    LPointWithModifiersParam (const PointT<std::int32_t>& point, std::uint32_t modifierWord, std::int32_t pointer) noexcept
        : LPointParam (point), modifiers (modifierWord), pointerIndex (pointer)
    {
    }
    ~LPointWithModifiersParam() override;

    // "point(x, y)  modifiers: 0x%08x"
    StringT ToString() const override;

    std::uint32_t modifiers;
    std::int32_t pointerIndex;
};

// A button press or release. button and buttonState use 1 left, 2 middle,
// 4 right; buttonState holds the buttons down when the event was made. A
// release carries the double-click flag of its press.
class LMouseButtonParam : public LPointWithModifiersParam
{
    KZ_POOLED_CONTROL_PARAM (LMouseButtonParam, 32)

public:
    LMouseButtonParam (std::int32_t whichButton, const PointT<std::int32_t>& point, std::uint32_t modifierWord,
                       bool doubleClick, std::uint32_t buttonsDown, std::int32_t pointer) noexcept
        : LPointWithModifiersParam (point, modifierWord, pointer),
          button (whichButton),
          isDoubleClick (doubleClick ? 1 : 0),
          buttonState (buttonsDown)
    {
    }
    ~LMouseButtonParam() override;

    std::int32_t button;
    std::uint8_t isDoubleClick;
    std::uint32_t buttonState;
};

// A wheel step at a point in root-window coordinates. direction: 0 vertical
// down, 1 vertical up, 2 and 3 the two horizontal directions.
class LMouseWheelParam : public LPointWithModifiersParam
{
    KZ_POOLED_CONTROL_PARAM (LMouseWheelParam, 4)

public:
    LMouseWheelParam (const PointT<std::int32_t>& point, std::uint32_t modifierWord, std::int32_t wheelDirection) noexcept
        : LPointWithModifiersParam (point, modifierWord, 0), direction (wheelDirection)
    {
    }
    ~LMouseWheelParam() override;

    // As the move's text, then "  direction: down" for 0, "  direction: up"
    // for any other value.
    StringT ToString() const override;

    std::int32_t direction;
};

//==============================================================================
// A change of a control's condition word: 0x1 has focus, 0x2 contains focus,
// 0x4 pointer over, 0x8 capture, 0x10/0x20/0x40 left/middle/right pressed,
// 0x80/0x100/0x200 left/middle/right drag, 0x400 enabled, 0x800 showing,
// 0x1000 hover. Each control keeps one and fills it again on every change,
// so a receiver copies what it needs to keep.
class LConditionsParam : public virtual LRefCountedObject
{
    KZ_POOLED_CONTROL_PARAM (LConditionsParam, 4)

public:
    static constexpr std::uint32_t kHasFocus = 0x1;
    static constexpr std::uint32_t kContainsFocus = 0x2;
    static constexpr std::uint32_t kPointerOver = 0x4;
    static constexpr std::uint32_t kCapture = 0x8;
    static constexpr std::uint32_t kLeftDrag = 0x80;
    static constexpr std::uint32_t kEnabled = 0x400;
    static constexpr std::uint32_t kShowing = 0x800;
    static constexpr std::uint32_t kHover = 0x1000;

    // capture: where the control last captured the pointer, in its parent's
    // client coordinates.
    LConditionsParam (std::uint32_t before, std::uint32_t after, const PointT<double>& capture) noexcept
        : oldConditions (before), newConditions (after), capturePoint (capture)
    {
    }
    ~LConditionsParam() override;

    // "(x, y)" of capturePoint, each as %g.
    StringT ToString() const override;

    bool GainedFocus() const noexcept { return Gained (kHasFocus); }
    bool LostFocus() const noexcept { return Lost (kHasFocus); }
    bool GainedContainsFocus() const noexcept { return Gained (kContainsFocus); }
    bool LostContainsFocus() const noexcept { return Lost (kContainsFocus); }

    std::uint32_t oldConditions;
    std::uint32_t newConditions;
    PointT<double> capturePoint;

private:
    bool Gained (std::uint32_t bits) const noexcept { return (newConditions & bits) != 0 && (oldConditions & bits) == 0; }
    bool Lost (std::uint32_t bits) const noexcept { return (oldConditions & bits) != 0 && (newConditions & bits) == 0; }
};

// A list row's condition change as the list reports it. Made through the
// conditions pool's operators; being larger, it comes from the heap.
class LItemConditionsParam : public LConditionsParam
{
public:
    LItemConditionsParam (std::uint32_t before, std::uint32_t after, const PointT<double>& capture, std::int32_t item,
                          std::int32_t look, bool pointerOver) noexcept
        : LConditionsParam (before, after, capture), itemIndex (item), lookIndex (look), mouseOver (pointerOver)
    {
    }
    ~LItemConditionsParam() override;

    std::int32_t itemIndex;
    std::int32_t lookIndex; // -1 when the row shows no look
    bool mouseOver;
};

//==============================================================================
// A control's value: normalizedValue on 0..1, value in the control's range.
class LValueParam : public virtual LRefCountedObject
{
    KZ_POOLED_CONTROL_PARAM (LValueParam, 4)

public:
    LValueParam (double normalized, double ranged) noexcept : normalizedValue (normalized), value (ranged) {}
    ~LValueParam() override;

    // "ValueParam = %lf" of normalizedValue.
    StringT ToString() const override;

    double normalizedValue;
    double value;
};

//==============================================================================
// A key a control offers to its siblings. A sibling that consumes it sets
// unhandled to 0; the sender reads it once the notification has returned.
// source is the offering control (held counted; down-cast to LControl).
class LSiblingKeyParam : public virtual LRefCountedObject
{
public:
    LSiblingKeyParam (const KeyCode& keyCode, const RCPtr<LRefCountedObject>& sourceControl)
        : key (keyCode), source (sourceControl), unhandled (-1)
    {
    }
    ~LSiblingKeyParam() override;

    KeyCode key;
    RCPtr<LRefCountedObject> source;
    std::int32_t unhandled;
};

// A key for a root window's queue and focus navigation. isFromInput is false
// only for the Tab keys that focus navigation makes up; route collects the
// controls (down-cast to LControl) that have already passed the key on.
class LKeyParam : public virtual LRefCountedObject
{
public:
    LKeyParam (const KeyCode& keyCode, bool fromInput) : key (keyCode), isFromInput (fromInput) {}
    ~LKeyParam() override;

    // The key's text form, "Ctrl+" etc. followed by its name.
    StringT ToString() const override;

    KeyCode key;
    bool isFromInput;
    RCPtrArray<LRefCountedObject> route;
};

// The item activated in a popup menu: the menu's descriptor (held counted;
// down-cast to LMenuDescriptor) and the item's index.
class LMenuActivationParam : public virtual LRefCountedObject
{
    KZ_POOLED_CONTROL_PARAM (LMenuActivationParam, 4)

public:
    LMenuActivationParam (const RCPtr<LRefCountedObject>& menuDescriptor, std::int32_t itemIndex)
        : menu (menuDescriptor), index (itemIndex)
    {
    }
    ~LMenuActivationParam() override;

    RCPtr<LRefCountedObject> menu;
    std::int32_t index;
};

} // namespace KZ

#undef KZ_POOLED_CONTROL_PARAM
