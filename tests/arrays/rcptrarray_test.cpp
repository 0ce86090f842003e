/*
 * Exercises RCPtrArray by comparing contents, return values and reference counts after its
 * operations. The fixture's three objects start with one reference each, so a higher count shows
 * how many slots or local pointers also hold the object. Destructors report to a log through a
 * global pointer that the fixture sets before a test and clears after it. Several tests repeat an
 * operation through the ConstRCPtrArray base, which works on the same slots. The last test runs
 * random operations against a plain vector of pointers and recomputes the expected counts after
 * each step.
 */
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/RCPtrArray.h"

#include "ArrayTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace rcptrarray_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Records the order in which objects end.
std::vector<int>* gDestroyed = nullptr;

class Item : public virtual LRefCountedObject
{
public:
    explicit Item (int value) : mValue (value) {}
    // LRefCountedObject is a virtual base, so this initialiser for it takes effect only when the
    // complete object is an Item. When a CopyableItem is copied, its own implicit copy constructor
    // initialises the base instead.
    Item (const Item& other) : LRefCountedObject (other), mValue (other.mValue) {}
    ~Item() override
    {
        // The log exists only between SetUp and TearDown, so an object that ends outside that span
        // must not write to it.
        if (gDestroyed != nullptr)
            gDestroyed->push_back (mValue);
    }

    int GetValue() const { return mValue; }

private:
    int mValue;
};

// Can be locked: storing a locked one stores a copy.
class CopyableItem : public Item
{
public:
    using Item::Item;
    // The copy constructor carries mValue over, which is why a stored copy still reports the
    // original's value.
    RCPtr<LRefCountedObject> CreateCopy() const override { return new CopyableItem (*this); }
};

typedef RCPtrArray<Item> Items;

// Objects a test holds one reference to each, plus the destruction log.
class RCPtrArrayTest : public testing::Test
{
protected:
    void SetUp() override { gDestroyed = &destroyed; }
    // Must happen before the members are destroyed. They end in reverse order of declaration, so
    // destroyed goes first and c, b and a after it; their destructors would otherwise push into a
    // vector that no longer exists.
    void TearDown() override { gDestroyed = nullptr; }

    RCPtr<Item> a { new Item (1) };
    RCPtr<Item> b { new Item (2) };
    RCPtr<Item> c { new Item (3) };
    std::vector<int> destroyed;

    // The braced list holds references of its own until the caller's full expression ends, so
    // counts are to be read in a later statement. By then an object listed once has one reference
    // from the fixture and one from its slot.
    Items Make (std::initializer_list<RCPtr<Item>> items)
    {
        Items array;
        for (const RCPtr<Item>& item : items)
            array.Add (item);
        return array;
    }

    // 0 for a null slot.
    static std::vector<int> Values (const IIterable<RCPtr<Item>>& items)
    {
        std::vector<int> values;
        for (const RCPtr<Item>& item : ForwardContents (items))
            values.push_back (item ? item->GetValue() : 0);
        return values;
    }

    // In the order a, b, c. A value of 1 means that just the fixture still holds the object.
    std::vector<int> Counts() const { return { a->GetRefCount(), b->GetRefCount(), c->GetRefCount() }; }
};

// Gives a braced list a type that EXPECT_EQ can compare, and the call's parentheses keep the
// commas in the list from splitting the macro's arguments.
std::vector<int> Ints (std::initializer_list<int> values) { return values; }

// Whether action throws the framework's Out of Range from the named header.
template <class F>
bool ThrowsOutOfRangeFrom (F action, const std::string& header)
{
    try
    {
        action();
    }
    catch (const ExceptionBase& e)
    {
        const std::string text = e.What();
        // The slash before the header name matters: "/RCPtrArray.h" is not found in a path ending
        // in "/ConstRCPtrArray.h", so the two headers are told apart. The cast also requires that
        // the exception can be caught as std::out_of_range.
        return StartsWith (text, "Out of Range :  : ") && text.find ("/" + header + " : Line ") != std::string::npos
            && dynamic_cast<const std::out_of_range*> (&e) != nullptr;
    }
    // Reached when action returns without throwing. An exception not derived from ExceptionBase
    // passes through to the test instead.
    return false;
}

} // namespace

//==============================================================================
TEST_F (RCPtrArrayTest, NewArraysHoldNullSlots)
{
    Items empty;
    EXPECT_EQ (0u, empty.GetCount());
    EXPECT_EQ (nullptr, empty.GetData());
    EXPECT_EQ (nullptr, empty.GetFirstPosition());

    Items three (3, 0);
    EXPECT_EQ (3u, three.GetCount());
    EXPECT_EQ (Ints ({ 0, 0, 0 }), Values (three));

    // A reserve within the slack is kept for later growth.
    RCPtrArray<Item, 16, 64> reserved (1, 40);
    EXPECT_EQ (1u, reserved.GetCount());
    const RCPtr<Item>* storage = reserved.GetData();
    // One null slot plus 39 additions makes 40 elements, exactly the number reserved, so the
    // storage must not move.
    for (int i = 0; i < 39; ++i)
        reserved.Add (a);
    EXPECT_EQ (storage, reserved.GetData());
    // The fixture's reference plus 39 slots; the null slot adds nothing.
    EXPECT_EQ (40, a->GetRefCount());
}

TEST_F (RCPtrArrayTest, EachElementHoldsOneReference)
{
    EXPECT_EQ (1, a->GetRefCount());
    Items items;
    // Add returns the index of the new element, whereas RemoveAt below returns how many elements
    // remain.
    EXPECT_EQ (0, items.Add (a));
    EXPECT_EQ (1, items.Add (b));
    EXPECT_EQ (2, items.Add (a));
    // a sits in slots 0 and 2, so it has 1 + 2 = 3 references; b has 1 + 1 = 2, and c is not
    // stored yet.
    EXPECT_EQ (Ints ({ 3, 2, 1 }), Counts());

    RCPtr<Item> out;
    EXPECT_EQ (2, items.RemoveAt (0, out));
    EXPECT_EQ (a.Get(), out.Get());
    EXPECT_EQ (3, a->GetRefCount()); // the element's reference moved into out
    out.Reset();
    EXPECT_EQ (2, a->GetRefCount());

    // Overwriting an element moves its reference.
    items.GetAt (0) = c;
    // The array was b, a. Writing c into slot 0 drops b from 2 to 1 and raises c from 1 to 2,
    // while a keeps its slot.
    EXPECT_EQ (Ints ({ 2, 1, 2 }), Counts());
    EXPECT_EQ (Ints ({ 3, 1 }), Values (items));
}

TEST_F (RCPtrArrayTest, ShrinkingAndDestroyingReleaseEachElementOnceInOrder)
{
    {
        Items items = Make ({ a, b, c });
        EXPECT_EQ (Ints ({ 2, 2, 2 }), Counts());
        EXPECT_EQ (0, items.SetCount (0));
        EXPECT_EQ (Ints ({ 1, 1, 1 }), Counts());
        // Filling the array again after it was emptied shows that the destructor releases just the
        // current elements and not the slots given up earlier.
        items.Add (a);
        items.Add (b);
    }
    EXPECT_EQ (Ints ({ 1, 1, 1 }), Counts());

    {
        Items items;
        // The temporary pointer is gone after the statement, leaving the slot as the sole owner,
        // so releasing the slot ends the object and logs its value.
        items.Add (new Item (10));
        items.Add (new Item (20));
        items.Add (new Item (30));
        items.Add (new Item (40));
        // Cuts off slots 2 and 3, which are released front to back: 30, then 40. The remaining 10
        // and 20 follow in the same direction when the array goes out of scope.
        EXPECT_EQ (2, items.SetCount (2));
        EXPECT_EQ (Ints ({ 30, 40 }), destroyed);
    }
    EXPECT_EQ (Ints ({ 30, 40, 10, 20 }), destroyed);
}

TEST_F (RCPtrArrayTest, IndicesOutsideAreReportedOrThrown)
{
    Items items = Make ({ a, b });
    KZRESULT result = 0;
    // With two elements, 0 to 2 are valid insert positions, 2 meaning append, so 3 is the first
    // one refused.
    std::string reported = CapturedStderrOf ([&] { result = items.Insert (3, c); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_TRUE (IsAssertionFrom (reported, "ConstRCPtrArray.h")) << reported;
    reported = CapturedStderrOf ([&] { result = items.InsertCount (3, 1); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_EQ (Ints ({ 1, 2 }), Values (items));
    EXPECT_EQ (Ints ({ 2, 2, 1 }), Counts());

    // Preloaded with c to show that a throwing RemoveAt leaves the output pointer as it was,
    // unlike RemoveLast on an empty array, which clears it.
    RCPtr<Item> out = c;
    EXPECT_TRUE (ThrowsOutOfRangeFrom ([&] { items.RemoveAt (2, out); }, "RCPtrArray.h"));
    EXPECT_EQ (c.Get(), out.Get());
    ConstRCPtrArray<Item>& readOnly = items;
    ConstRCPtr<Item> constOut = c;
    EXPECT_TRUE (ThrowsOutOfRangeFrom ([&] { readOnly.RemoveAt (2, constOut); }, "ConstRCPtrArray.h"));
    EXPECT_EQ (c.Get(), constOut.Get());

    // A range running past the end throws before anything is removed.
    EXPECT_TRUE (ThrowsOutOfRangeFrom ([&] { items.RemoveRange (1, 2); }, "ConstRCPtrArray.h"));
    // In 32 bits, 2 + 0xffffffff wraps round to 1, which is below the count of 2. A bounds test on
    // the plain sum would accept this range.
    EXPECT_TRUE (ThrowsOutOfRangeFrom ([&] { items.RemoveRange (2, 0xffffffffu); }, "ConstRCPtrArray.h"));
    EXPECT_EQ (Ints ({ 1, 2 }), Values (items));
    // c is held by the fixture, out and constOut, hence 3. The refused inserts left no reference
    // behind.
    EXPECT_EQ (Ints ({ 2, 2, 3 }), Counts());
    // A length of zero is accepted even with a start past the end, and the unchanged count is
    // returned.
    EXPECT_EQ (2, items.RemoveRange (5, 0)); // nothing to remove

    // Swap reports without an assertion.
    reported = CapturedStderrOf ([&] { result = items.Swap (0, 2); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_EQ ("", reported);
}

TEST_F (RCPtrArrayTest, RemoveLastMovesTheLastElementOut)
{
    Items items = Make ({ a, b });
    RCPtr<Item> out = c;
    EXPECT_EQ (1, items.RemoveLast (out));
    EXPECT_EQ (b.Get(), out.Get());
    EXPECT_EQ (Ints ({ 1 }), Values (items));
    // b lost its slot but gained out, so it stays at 2. c falls back to 1 because out let go of
    // it.
    EXPECT_EQ (Ints ({ 2, 2, 1 }), Counts());

    items.RemoveAll();
    // Puts a non-null pointer in out again, so that the clearing done by the failing call can be
    // seen.
    out = c;
    KZRESULT result = 0;
    const std::string reported = CapturedStderrOf ([&] { result = items.RemoveLast (out); });
    EXPECT_EQ (KZ_E_FAIL, result);
    EXPECT_TRUE (IsAssertionFrom (reported, "RCPtrArray.h")) << reported;
    EXPECT_EQ (nullptr, out.Get()); // emptied first
    EXPECT_EQ (Ints ({ 1, 1, 1 }), Counts());

    ConstRCPtrArray<Item>& readOnly = items;
    ConstRCPtr<Item> constOut = c;
    CapturedStderrOf ([&] { result = readOnly.RemoveLast (constOut); });
    EXPECT_EQ (KZ_E_FAIL, result);
    EXPECT_EQ (nullptr, constOut.Get());
}

TEST_F (RCPtrArrayTest, InsertCountOpensNullSlotsAndNullIsAnElement)
{
    Items items = Make ({ a, b });
    // InsertCount returns the new element count, 2 + 2 = 4, while Insert returns the index it
    // inserted at.
    EXPECT_EQ (4, items.InsertCount (1, 2));
    EXPECT_EQ (Ints ({ 1, 0, 0, 2 }), Values (items));
    EXPECT_EQ (Ints ({ 2, 2, 1 }), Counts());

    // The null takes a slot like any other element: it gets index 4 and the count becomes 5.
    EXPECT_EQ (4, items.Add (nullptr));
    EXPECT_EQ (5u, items.GetCount());
    EXPECT_EQ (KZ_OK, items.Swap (0, 4));
    EXPECT_EQ (Ints ({ 0, 0, 0, 2, 1 }), Values (items));
    RCPtr<Item> out = c;
    EXPECT_EQ (4, items.RemoveAt (0, out));
    EXPECT_EQ (nullptr, out.Get());
    EXPECT_EQ (Ints ({ 2, 2, 1 }), Counts());
}

TEST_F (RCPtrArrayTest, SwapExchangesWithoutTouchingCounts)
{
    Items items = Make ({ a, b, c });
    EXPECT_EQ (KZ_OK, items.Swap (0, 2));
    EXPECT_EQ (KZ_OK, items.Swap (1, 1));
    EXPECT_EQ (Ints ({ 3, 2, 1 }), Values (items));
    ConstRCPtrArray<Item>& readOnly = items;
    EXPECT_EQ (KZ_OK, readOnly.Swap (0, 1));
    EXPECT_EQ (Ints ({ 2, 3, 1 }), Values (items));
    EXPECT_EQ (Ints ({ 2, 2, 2 }), Counts());

    // A locked element is exchanged, not replaced by a copy.
    RCPtr<CopyableItem> locked = new CopyableItem (9);
    Items single;
    // Added while still unlocked, so the array stores this very object. Locking it first would
    // make Add store a copy, and the test would follow the wrong object.
    single.Add (locked);
    single.Add (a);
    locked.Reset();
    single.GetAt (0)->SetLocked (true);
    // A raw pointer adds no reference, so the count of 1 checked below is the array's alone.
    Item* lockedObject = single.GetAt (0).Get();
    EXPECT_EQ (KZ_OK, single.Swap (0, 1));
    EXPECT_EQ (lockedObject, single.GetAt (1).Get());
    EXPECT_EQ (1, lockedObject->GetRefCount());
}

TEST_F (RCPtrArrayTest, InsertingAnOwnElementAddsAReference)
{
    for (std::uint32_t to = 0; to <= 3; ++to)
    {
        Items items = Make ({ a, b, c });
        // The argument refers to a slot of the array being changed, and inserting at 0 or 1 shifts
        // that slot. The value must still be the old element 1: with to = 0 the result is 2, 1, 2,
        // 3.
        EXPECT_EQ (static_cast<KZRESULT> (to), items.Insert (to, items.GetAt (1)));
        std::vector<int> expected = { 1, 2, 3 };
        expected.insert (expected.begin() + to, 2);
        EXPECT_EQ (expected, Values (items));
        EXPECT_EQ (Ints ({ 2, 3, 2 }), Counts());
    }
}

TEST_F (RCPtrArrayTest, CopiesShareTheObjectsAndSelfAssignmentKeepsThem)
{
    Items items = Make ({ a, b });
    {
        Items copy (items);
        EXPECT_EQ (Ints ({ 3, 3, 1 }), Counts());
        copy.Add (c);
        items = copy;
        // The assignment released the two old slots of items and took three new ones, so each
        // object is held by the fixture, items and copy.
        EXPECT_EQ (Ints ({ 3, 3, 3 }), Counts());
    }
    EXPECT_EQ (Ints ({ 2, 2, 2 }), Counts());

    Items& alias = items;
    items = alias;
    EXPECT_EQ (3, items.Assign (alias));
    ConstRCPtrArray<Item>& readOnly = items;
    EXPECT_EQ (3, readOnly.Assign (readOnly));
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (items));
    EXPECT_EQ (Ints ({ 2, 2, 2 }), Counts());

    // Appending an array to itself doubles it, one reference per slot.
    EXPECT_EQ (6, items.AppendIterable (items));
    // The array grows from 3 to 6 to 12 elements. Each object then fills four slots, giving 1 + 4
    // = 5 references.
    EXPECT_EQ (12, items.AppendArray (items));
    EXPECT_EQ (Ints ({ 5, 5, 5 }), Counts());
    EXPECT_EQ (KZ_OK, items.RemoveAll());
    EXPECT_EQ (Ints ({ 1, 1, 1 }), Counts());

    // As elements of an Array.
    Array<Items> rows;
    rows.Add (Make ({ a, b }));
    rows.Add (Make ({ c }));
    Array<Items> rowsCopy (rows);
    // Copying the outer array copies the inner ones, so an object is held by the fixture, one row
    // and that row's copy.
    EXPECT_EQ (Ints ({ 3, 3, 3 }), Counts());
    rows.RemoveAll();
    EXPECT_EQ (Ints ({ 2, 2, 2 }), Counts());
}

TEST_F (RCPtrArrayTest, ALockedObjectIsStoredAsAPrivateCopy)
{
    RCPtr<CopyableItem> original = new CopyableItem (7);
    original->SetLocked (true);
    Items items;
    items.Add (original);
    EXPECT_NE (original.Get(), items.GetAt (0).Get());
    EXPECT_EQ (7, items.GetAt (0)->GetValue());
    // The slot refers to the copy, so the original keeps just the reference held by this test.
    EXPECT_EQ (1, original->GetRefCount());
    EXPECT_EQ (1, items.GetAt (0)->GetRefCount());
}

TEST_F (RCPtrArrayTest, TheReadOnlyFaceSharesTheSlots)
{
    Items items = Make ({ a, b });
    ConstRCPtrArray<Item>& readOnly = items;
    const IIterable<ConstRCPtr<Item>>& view = items;
    EXPECT_EQ (2u, view.GetCount());
    std::vector<int> seen;
    for (const ConstRCPtr<Item>& item : ForwardContents (view))
        seen.push_back (item->GetValue());
    EXPECT_EQ (Ints ({ 1, 2 }), seen);
    // The two faces have different element types, so the addresses are compared as void pointers.
    EXPECT_EQ (static_cast<const void*> (items.GetData()), static_cast<const void*> (readOnly.GetData()));

    EXPECT_EQ (2, readOnly.Add (ConstRCPtr<Item> (c)));
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (items));
    EXPECT_EQ (Ints ({ 2, 2, 2 }), Counts());
    EXPECT_EQ (2, readOnly.IndexOfIdentical (ConstRCPtr<Item> (c)));
    EXPECT_EQ (1, items.IndexOfIdentical (b));
    EXPECT_EQ (-1, Make ({ a }).IndexOfIdentical (b));

    ConstRCPtr<Item> out;
    EXPECT_EQ (2, readOnly.RemoveAt (0, out));
    EXPECT_EQ (a.Get(), out.Get());
    EXPECT_EQ (Ints ({ 2, 3 }), Values (items));
    std::vector<int> backwards;
    for (const ConstRCPtr<Item>& item : BackwardContents (view))
        backwards.push_back (item->GetValue());
    EXPECT_EQ (Ints ({ 3, 2 }), backwards);
}

// Random operations against a model: after each one the array holds the
// model's objects in the model's order, and every object's count is its
// test reference plus one per slot holding it.
TEST_F (RCPtrArrayTest, ReferencesMatchTheSlotsAfterAnyOperations)
{
    std::vector<RCPtr<Item>> pool;
    for (int i = 1; i <= 6; ++i)
        pool.push_back (new Item (i));
    std::mt19937 random (20240611);
    // Returns 0 to n - 1. n must not be zero, which is why callers either add to count or check it
    // first.
    auto pick = [&] (std::uint32_t n) { return static_cast<std::uint32_t> (random() % n); };

    Items items;
    // Raw pointers leave the counts untouched; the pool keeps the objects alive.
    std::vector<Item*> model;
    for (int step = 0; step < 3000; ++step)
    {
        const std::uint32_t count = static_cast<std::uint32_t> (model.size());
        RCPtr<Item> object = pick (8) == 0 ? nullptr : pool[pick (6)];
        RCPtr<Item> out;
        switch (pick (9))
        {
            case 0:
                items.Add (object);
                model.push_back (object.Get());
                break;
            case 1:
            {
                // The + 1 lets the position equal count, so appending through Insert is covered as
                // well.
                const std::uint32_t at = pick (count + 1);
                items.Insert (at, object);
                model.insert (model.begin() + at, object.Get());
                break;
            }
            case 2:
                if (count > 0)
                {
                    const std::uint32_t at = pick (count);
                    items.RemoveAt (at, out);
                    EXPECT_EQ (model[at], out.Get());
                    model.erase (model.begin() + at);
                }
                break;
            case 3:
            {
                // Ranges from 0 to count + 2, so this can empty the array, shrink it, leave it
                // alone or add up to two null slots.
                const std::uint32_t n = pick (count + 3);
                items.SetCount (n);
                model.resize (n, nullptr);
                break;
            }
            case 4:
            {
                const std::uint32_t at = pick (count + 1), n = pick (3);
                items.InsertCount (at, n);
                model.insert (model.begin() + at, n, nullptr);
                break;
            }
            case 5:
                if (count > 0)
                {
                    // Keeps at + n within count: with count 5 and at 3, n is 0, 1 or 2.
                    const std::uint32_t at = pick (count), n = pick (count - at + 1);
                    items.RemoveRange (at, n);
                    model.erase (model.begin() + at, model.begin() + at + n);
                }
                break;
            case 6:
                if (count > 1)
                {
                    const std::uint32_t i = pick (count), j = pick (count);
                    items.Swap (i, j);
                    std::swap (model[i], model[j]);
                }
                break;
            case 7:
                // Doubling is limited to arrays below 40 elements, so this step yields 78 at most.
                if (count > 0 && count < 40)
                {
                    items.AppendArray (items);
                    model.insert (model.end(), model.begin(), model.end());
                }
                break;
            case 8:
            {
                // Removing the last element and assigning the copy back restores the old contents,
                // so the model stays as it is. On an empty array RemoveLast fails and the
                // assignment changes nothing.
                Items copy (items);
                items.RemoveLast (out);
                items = copy;
                break;
            }
        }

        ASSERT_EQ (model.size(), items.GetCount()) << "step " << step;
        for (std::uint32_t i = 0; i < model.size(); ++i)
            ASSERT_EQ (model[i], items.GetAt (i).Get()) << "step " << step << " index " << i;
        // Both locals may still hold a pool object and would raise its count above what the slots
        // explain.
        object.Reset();
        out.Reset();
        for (const RCPtr<Item>& item : pool)
            ASSERT_EQ (1 + std::count (model.begin(), model.end(), item.Get()), item->GetRefCount()) << "step " << step;
    }
}

} // namespace rcptrarray_test
