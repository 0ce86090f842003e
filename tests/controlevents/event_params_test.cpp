// Control event parameters: their fields, text forms and the pools that
// recycle the storage of the frequent ones.

#include "ControlBase/ControlEventParams.h"

#include "CoreTestHelpers.h"
#include "System/KeyUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace KZ;
using KZTest::CapturedStderrOf;

namespace
{

// The storage address of an object: where its pool put it.
const void* StorageOf (const LRefCountedObject* object)
{
    // A dynamic_cast to a void pointer gives the start of the most derived object, wherever the
    // LRefCountedObject base lies inside it. That is the address the allocation returned, so it
    // can be compared with slots and passed to IndexOf.
    return dynamic_cast<const void*> (object);
}

std::string TextOf (const LRefCountedObject& object)
{
    // The returned std::string copies the characters while the temporary from ToString() is still
    // alive; a bare pointer would dangle after this statement.
    return object.ToString().GetCString();
}

const PointT<std::int32_t> kPoint (3, -4);

} // namespace

//==============================================================================
TEST (ControlParamPool, FirstAllocationIsSlotZeroAndComesBackAfterRelease)
{
    // A local pool starts empty, whatever the shared pools of the parameter classes hold. The case
    // handles raw storage only: no constructor runs, so Free takes the slot back without a
    // destructor call.
    ReuseAllocator<LValueParam, 4> pool (false);
    void* first = pool.Allocate (sizeof (LValueParam));
    EXPECT_EQ (0, pool.IndexOf (first));
    EXPECT_EQ (1u, pool.GetBlockCount());

    pool.Free (first);
    // The one slot is free again, so this request takes it: same address, and the block count
    // stays at 1 rather than going to 2.
    void* again = pool.Allocate (sizeof (LValueParam));
    EXPECT_EQ (first, again);
    EXPECT_EQ (1u, pool.GetBlockCount());
    pool.Free (again);
}

TEST (ControlParamPool, IndexOfAnythingElseIsReportedAsMinusOne)
{
    ReuseAllocator<LValueParam, 4> pool (false);
    void* own = pool.Allocate (sizeof (LValueParam));
    // This object lives on the stack, so its address cannot belong to a slot of the pool.
    LValueParam other (0.0, 0.0);
    // Starts at 0, a valid slot index, so the -1 checked below can only come from the call.
    std::int32_t index = 0;
    // The foreign query also reports an assertion on stderr. Capturing it keeps the test output
    // readable and lets the case check which header it came from.
    const std::string written = CapturedStderrOf ([&] { index = pool.IndexOf (&other); });
    EXPECT_EQ (-1, index);
    EXPECT_TRUE (KZTest::IsAssertionFrom (written, "ReuseAllocator.h")) << written;
    EXPECT_EQ (0, pool.IndexOf (own)) << "a foreign query changes nothing";
    pool.Free (own);
}

TEST (ControlParamPool, ReleasedObjectsAreHandedOutAgainLastFirst)
{
    RCPtr<LValueParam> a (new LValueParam (0.1, 1.0));
    RCPtr<LValueParam> b (new LValueParam (0.2, 2.0));
    // The addresses are noted while both objects live. After the release they are only compared,
    // not dereferenced.
    const void* storageA = StorageOf (a.Get());
    const void* storageB = StorageOf (b.Get());
    ASSERT_NE (storageA, storageB);

    // The order of these two releases decides the result. The storage of b is freed last and so is
    // handed out first, to next; the storage of a follows, to after.
    a = nullptr;
    b = nullptr;
    RCPtr<LValueParam> next (new LValueParam (0.3, 3.0));
    RCPtr<LValueParam> after (new LValueParam (0.4, 4.0));
    EXPECT_EQ (storageB, StorageOf (next.Get()));
    EXPECT_EQ (storageA, StorageOf (after.Get()));
    EXPECT_DOUBLE_EQ (0.3, next->normalizedValue) << "the constructor filled the reused storage";
    EXPECT_DOUBLE_EQ (4.0, after->value);
}

TEST (ControlParamPool, ThirtyThreeLiveButtonParametersMakeThirtyThreeSlots)
{
    LMouseButtonParam::Pool& pool = LMouseButtonParam::GetPool();
    const std::uint32_t slotsBefore = pool.GetBlockCount();
    // The counts below rely on an empty free list. With one free slot left over, 33 objects would
    // add only 32 new ones.
    ASSERT_EQ (0u, pool.GetFreeCount()) << "the case runs in a process of its own";

    std::vector<RCPtr<LMouseButtonParam>> live;
    std::set<std::int32_t> indices;
    for (int i = 0; i < 33; ++i)
    {
        // The vector keeps each object alive, so no slot can be reused during the loop and each
        // pass has to add one.
        live.emplace_back (new LMouseButtonParam (1, PointT<std::int32_t> (i, i), 0, false, 1, 0));
        indices.insert (pool.IndexOf (StorageOf (live.back().Get())));
    }
    EXPECT_EQ (slotsBefore + 33, pool.GetBlockCount()) << "the growth step of 32 does not bound the count";
    // The set drops duplicates, so a size of 33 proves that no two live objects share a slot.
    EXPECT_EQ (33u, indices.size());
    // Slots are numbered from zero in order of creation: with 0 slots before, the last of 33 has
    // index 32.
    EXPECT_EQ (static_cast<std::int32_t> (slotsBefore + 32), *indices.rbegin());

    live.clear();
    EXPECT_EQ (33u, pool.GetFreeCount());
    EXPECT_EQ (slotsBefore + 33, pool.GetBlockCount()) << "no slot goes back to the heap";
}

TEST (ControlParamPool, LargerDerivedObjectComesFromTheHeap)
{
    LConditionsParam::Pool& pool = LConditionsParam::GetPool();
    // The case needs this difference in size. If the row parameter were no larger than its base,
    // it could fit a base slot and the heap path would not be taken.
    static_assert (sizeof (LItemConditionsParam) > sizeof (LConditionsParam), "the row parameter is larger");
    // Kept alive to the end, so that the pool has one slot in use that the last check can still
    // find.
    RCPtr<LConditionsParam> pooled (new LConditionsParam (0, 0x4, PointT<double>()));
    const std::uint32_t slots = pool.GetBlockCount();
    const std::uint32_t free = pool.GetFreeCount();

    // Held as the base type, so the release below also goes through a base pointer although the
    // storage did not come from the base's pool.
    RCPtr<LConditionsParam> item (new LItemConditionsParam (0x4, 0x1004, PointT<double> (1, 2), 7, -1, true));
    EXPECT_EQ (slots, pool.GetBlockCount());
    std::int32_t index = 0;
    // Asking for a foreign address reports an assertion; the captured text is dropped because only
    // the index matters here.
    CapturedStderrOf ([&] { index = pool.IndexOf (StorageOf (item.Get())); });
    EXPECT_EQ (-1, index);
    EXPECT_EQ (7, dynamic_cast<LItemConditionsParam*> (item.Get())->itemIndex);

    item = nullptr; // AddressSanitizer sees it go back to the heap
    // A higher free count would mean that the heap block had been put on the pool's free list, to
    // be handed out later as a slot.
    EXPECT_EQ (free, pool.GetFreeCount());
    EXPECT_EQ (slots, pool.GetBlockCount());
    EXPECT_GE (pool.IndexOf (StorageOf (pooled.Get())), 0);
}

// Each of the six pooled classes takes its storage from its own pool and
// gives it back there.
template <class T, class... Args>
void ExpectPooledInItsOwnPool (Args... args)
{
    typename T::Pool& pool = T::GetPool();
    RCPtr<T> object (new T (args...));
    // Read while the object is alive, so the release adds exactly one, whether the object took a
    // recycled slot or a new one.
    const std::uint32_t free = pool.GetFreeCount();
    EXPECT_GE (pool.IndexOf (StorageOf (object.Get())), 0);
    object = nullptr;
    EXPECT_EQ (free + 1, pool.GetFreeCount());
}

TEST (ControlParamPool, EachPooledClassUsesItsOwnPool)
{
    // The class is named and the argument types are deduced from the values given. The arguments
    // are passed by value, so kPoint can serve several calls.
    ExpectPooledInItsOwnPool<LPointWithModifiersParam> (kPoint, 0u, 0);
    ExpectPooledInItsOwnPool<LMouseButtonParam> (1, kPoint, 0u, false, 1u, 0);
    ExpectPooledInItsOwnPool<LMouseWheelParam> (kPoint, 0u, 1);
    ExpectPooledInItsOwnPool<LConditionsParam> (0u, 1u, PointT<double>());
    ExpectPooledInItsOwnPool<LValueParam> (0.5, 5.0);
    ExpectPooledInItsOwnPool<LMenuActivationParam> (RCPtr<LRefCountedObject>(), 2);
}

//==============================================================================
TEST (ControlParams, TextForms)
{
    // Each row holds its object counted, so the table releases them at the end. The rows pin what
    // the texts leave out: button and pointer index do not appear, a condition change shows just
    // its capture point, and a value parameter prints the normalised 0.5, not the 50.0. Modifiers
    // are padded to eight hex digits, wheel direction 0 reads "down" while 1, 2 and 3 read "up",
    // and a character key shows its decimal code, 97 for 'a'.
    const struct
    {
        RCPtr<LRefCountedObject> param;
        const char* text;
    } cases[] = {
        { new LPointParam (kPoint), "point(3, -4)" },
        { new LPointWithModifiersParam (PointT<std::int32_t> (-1, 0), 0xDEADBEEF, 2), "point(-1, 0)  modifiers: 0xdeadbeef" },
        { new LMouseButtonParam (1, kPoint, 0x10, false, 1, 0), "point(3, -4)  modifiers: 0x00000010" },
        { new LMouseWheelParam (kPoint, 0x1, 0), "point(3, -4)  modifiers: 0x00000001  direction: down" },
        { new LMouseWheelParam (kPoint, 0, 1), "point(3, -4)  modifiers: 0x00000000  direction: up" },
        { new LMouseWheelParam (kPoint, 0, 2), "point(3, -4)  modifiers: 0x00000000  direction: up" },
        { new LMouseWheelParam (kPoint, 0, 3), "point(3, -4)  modifiers: 0x00000000  direction: up" },
        { new LConditionsParam (0, 0, PointT<double> (1.5, -2)), "(1.5, -2)" },
        { new LItemConditionsParam (0, 0, PointT<double> (0.25, 1e7), 0, 0, false), "(0.25, 1e+07)" },
        { new LValueParam (0.5, 50.0), "ValueParam = 0.500000" },
        { new LValueParam (1.0 / 3.0, 0.0), "ValueParam = 0.333333" },
        { new LKeyParam (KeyCode::VirtualKey (VKEY_DOWN, KeyCode::kFlagCtrl), true), "Ctrl+VKEY_DOWN" },
        { new LKeyParam (KeyCode::Character ('a', KeyCode::kFlagAlt | KeyCode::kFlagShift), false), "Alt+Shift+[97]" },
    };
    // TextOf returns a std::string, so the comparison with the literal is by content, not by
    // address.
    for (const auto& c : cases)
        EXPECT_EQ (c.text, TextOf (*c.param));
}

TEST (ControlParams, SiblingKeyAndMenuActivationKeepTheDefaultText)
{
    RCPtr<LRefCountedObject> params[] = { new LSiblingKeyParam (KeyCode::Character ('x'), nullptr),
                                          new LMenuActivationParam (nullptr, 0) };
    // Only the fixed start of the text is compared; the type name that follows it is left open.
    for (const auto& param : params)
        EXPECT_TRUE (KZTest::StartsWith (TextOf (*param), "LRefCountedObject::ToString() not overridden. Returning TypeName: "))
            << TextOf (*param);
}

TEST (ControlParams, ConstructorsFillTheFieldsInTheirOrder)
{
    // Button 4, button state 5 and pointer 3 differ from each other, so a constructor that mixed
    // up two of them would fail here.
    RCPtr<LMouseButtonParam> button (new LMouseButtonParam (4, kPoint, 0x48, true, 5, 3));
    EXPECT_EQ (4, button->button);
    EXPECT_EQ (3, button->x);
    EXPECT_EQ (-4, button->y);
    EXPECT_EQ (0x48u, button->modifiers);
    EXPECT_EQ (1, button->isDoubleClick);
    EXPECT_EQ (5u, button->buttonState);
    EXPECT_EQ (3, button->pointerIndex);

    RCPtr<LMouseWheelParam> wheel (new LMouseWheelParam (kPoint, 0x8, 2));
    EXPECT_EQ (2, wheel->direction);
    EXPECT_EQ (0x8u, wheel->modifiers);
    EXPECT_EQ (0, wheel->pointerIndex) << "wheel steps come from the mouse";

    // The two words differ in one bit, which is enough to show old and new being swapped.
    RCPtr<LConditionsParam> conditions (new LConditionsParam (0x400, 0x401, PointT<double> (2.5, 3)));
    EXPECT_EQ (0x400u, conditions->oldConditions);
    EXPECT_EQ (0x401u, conditions->newConditions);
    EXPECT_EQ (PointT<double> (2.5, 3), conditions->capturePoint);

    RCPtr<LValueParam> value (new LValueParam (0.25, -12.0));
    // Exact comparison is fine because 0.25 and -12.0 have exact binary representations.
    EXPECT_EQ (0.25, value->normalizedValue);
    EXPECT_EQ (-12.0, value->value);
}

TEST (ControlParams, KeyParamCopiesTheWholeKeyAndStartsWithAnEmptyRoute)
{
    KeyCode key = KeyCode::VirtualKey (VKEY_RETURN, KeyCode::kFlagShift | 0x10);
    // Set to a nonzero value so that a copy that forgot this field would show.
    key.extra = 0x0D;
    // With zero sides the comparison below could pass even if the field were not copied.
    ASSERT_NE (0u, key.sides);
    RCPtr<LKeyParam> param (new LKeyParam (key, false));
    EXPECT_EQ (key.code, param->key.code);
    EXPECT_EQ (key.sides, param->key.sides);
    EXPECT_EQ (key.extra, param->key.extra);
    EXPECT_FALSE (param->isFromInput);
    EXPECT_EQ (0u, param->route.GetCount());

    // Focus navigation appends the controls that passed the key on.
    RCPtr<LRefCountedObject> control (new LPointParam (kPoint));
    // The route holds a counted reference: one from the local pointer and one from the route make
    // 2, and destroying the parameter brings it back to 1.
    param->route.Add (control);
    EXPECT_EQ (2, control->GetRefCount());
    param = nullptr;
    EXPECT_EQ (1, control->GetRefCount());
}

TEST (ControlParams, SiblingKeyAndMenuActivationHoldTheirObjectsCounted)
{
    RCPtr<LRefCountedObject> source (new LPointParam (kPoint));
    RCPtr<LSiblingKeyParam> sibling (new LSiblingKeyParam (KeyCode::VirtualKey (VKEY_ESCAPE), source));
    EXPECT_EQ (-1, sibling->unhandled) << "until a sibling consumes it";
    EXPECT_EQ (source.Get(), sibling->source.Get());
    EXPECT_EQ (0x201B0000, sibling->key.code);
    // One reference is the local pointer and one the parameter's; releasing the parameter must
    // give back exactly its own.
    EXPECT_EQ (2, source->GetRefCount());
    sibling = nullptr;
    EXPECT_EQ (1, source->GetRefCount());

    // The menu goes when the pooled parameter dies, before its slot is free.
    LMenuActivationParam::Pool& pool = LMenuActivationParam::GetPool();
    // A point parameter plays the menu, since the constructor accepts a plain counted object.
    RCPtr<LRefCountedObject> menu (new LPointParam (kPoint));
    RCPtr<LMenuActivationParam> activation (new LMenuActivationParam (menu, 4));
    EXPECT_EQ (4, activation->index);
    EXPECT_EQ (2, menu->GetRefCount());
    // Taken while the parameter still occupies its slot, so the release must raise it by one.
    const std::uint32_t free = pool.GetFreeCount();
    activation = nullptr;
    EXPECT_EQ (1, menu->GetRefCount());
    EXPECT_EQ (free + 1, pool.GetFreeCount());
}

TEST (ControlParams, FocusQueriesCompareTheTwoConditionWords)
{
    // Bit 0x1 is the focus and bit 0x2 the contained focus, and a query answers true only when its
    // bit changes in its direction. From 0x2 to 0x3 the focus is gained but the contained focus
    // was there already; from 0x3 to 0x400 both are lost. The other bits in 0x1004 to 0x1006 play
    // no part.
    const struct
    {
        std::uint32_t before, after;
        bool gained, lost, gainedContains, lostContains;
    } cases[] = {
        { 0x0, 0x1, true, false, false, false },      { 0x1, 0x0, false, true, false, false },
        { 0x1, 0x1, false, false, false, false },     { 0x2, 0x3, true, false, false, false },
        { 0x0, 0x2, false, false, true, false },      { 0x3, 0x400, false, true, false, true },
        { 0x1004, 0x1006, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        // Names the failing row by its two words in hex, since the checks are the same lines for
        // each row.
        SCOPED_TRACE (testing::Message() << std::hex << c.before << " -> " << c.after);
        // Built on the stack and never put in a counted pointer, so it neither uses the pool nor
        // is released through it.
        LConditionsParam param (c.before, c.after, PointT<double>());
        EXPECT_EQ (c.gained, param.GainedFocus());
        EXPECT_EQ (c.lost, param.LostFocus());
        EXPECT_EQ (c.gainedContains, param.GainedContainsFocus());
        EXPECT_EQ (c.lostContains, param.LostContainsFocus());
    }
}
