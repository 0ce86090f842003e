/*
 * Provides the storage pools, destructors and text forms of the notification payloads. Creating a
 * pooled payload runs its class's operator new, which asks GetPool for the pool; deleting it hands
 * the block back to the same pool. The pools are built during static initialisation, or earlier if
 * a payload is needed sooner. The text forms build on each other: a derived class calls its base's
 * ToString and appends its own part.
 */
#include "ControlBase/ControlEventParams.h"

#include "System/KeyUtils.h"

namespace KZ
{

namespace
{

// Never destroyed: a parameter still held by a static object or a thread
// when the program ends is released into a pool that is still there. The
// pool stays reachable, so its blocks do not count as leaked.
template <class Pool>
Pool& PoolInstance()
{
    // Local to the function, so the first call builds the pool even if it comes from another
    // file's static object before gControlParamPoolsBuilt is initialised.
    static Pool* const pool = new Pool (false);
    return *pool;
}

} // namespace

// Pool names each class's own typedef, which hides the one inherited from a base, so no two
// classes share a pool.
LPointWithModifiersParam::Pool& LPointWithModifiersParam::GetPool() { return PoolInstance<Pool>(); }
LMouseButtonParam::Pool& LMouseButtonParam::GetPool() { return PoolInstance<Pool>(); }
LMouseWheelParam::Pool& LMouseWheelParam::GetPool() { return PoolInstance<Pool>(); }
LConditionsParam::Pool& LConditionsParam::GetPool() { return PoolInstance<Pool>(); }
LValueParam::Pool& LValueParam::GetPool() { return PoolInstance<Pool>(); }
LMenuActivationParam::Pool& LMenuActivationParam::GetPool() { return PoolInstance<Pool>(); }

namespace
{

// Built before main, before any control can exist.
const bool gControlParamPoolsBuilt = (LMouseButtonParam::GetPool(), LMouseWheelParam::GetPool(),
                                      LConditionsParam::GetPool(), LValueParam::GetPool(),
                                      LPointWithModifiersParam::GetPool(), LMenuActivationParam::GetPool(), true);

} // namespace

//==============================================================================
LPointParam::~LPointParam() = default;

StringT LPointParam::ToString() const
{
    return StringT::Format ("point(%d, %d)", x, y);
}

LPointWithModifiersParam::~LPointWithModifiersParam() = default;

StringT LPointWithModifiersParam::ToString() const
{
    StringT text = LPointParam::ToString();
    text.Append (StringT::Format ("  modifiers: 0x%08x", modifiers));
    return text;
}

// Has no ToString of its own, so a button event prints as a move, without its button.
LMouseButtonParam::~LMouseButtonParam() = default;

LMouseWheelParam::~LMouseWheelParam() = default;

StringT LMouseWheelParam::ToString() const
{
    StringT text = LPointWithModifiersParam::ToString();
    text.Append (StringT::Format ("  direction: %s", direction == 0 ? "down" : "up"));
    return text;
}

//==============================================================================
LConditionsParam::~LConditionsParam() = default;

StringT LConditionsParam::ToString() const
{
    return StringT::Format ("(%g, %g)", capturePoint.x, capturePoint.y);
}

LItemConditionsParam::~LItemConditionsParam() = default;

//==============================================================================
LValueParam::~LValueParam() = default;

StringT LValueParam::ToString() const
{
    // Prints six decimals: 0.5 gives "ValueParam = 0.500000".
    return StringT::Format ("ValueParam = %lf", normalizedValue);
}

//==============================================================================
LSiblingKeyParam::~LSiblingKeyParam() = default;

LKeyParam::~LKeyParam() = default;

StringT LKeyParam::ToString() const
{
    return KeyCodeToString (key);
}

LMenuActivationParam::~LMenuActivationParam() = default;

} // namespace KZ
