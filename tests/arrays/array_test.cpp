/*
 * Exercises a growable array of typed elements, both through the array class itself and through a
 * minimal second implementation of its interface. A typical test builds a small array, applies one
 * operation, then compares the returned KZRESULT (an index or count on success, a negative code on
 * failure) and the whole contents read back by iteration. Calls that should be rejected run with
 * stderr captured, so the assertion text can be matched to the header that raised it, while
 * checked element access is expected to throw instead. The tests share no state, so their order
 * does not matter.
 */
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/TestEntryArray.h"

#include "ArrayTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// The array is returned by value, so the result can also be passed straight on as a temporary
// source, as the append and assign tests do.
Array<int> MakeInts (std::initializer_list<int> values)
{
    Array<int> array;
    FillWith (array, values);
    return array;
}

// A braced list cannot stand directly in a test macro, because the preprocessor splits arguments
// at commas that only braces enclose. The parentheses of this call protect them, and the result
// has the vector type that the comparison needs.
std::vector<int> Ints (std::initializer_list<int> values) { return values; }

// Copies the texts into std::string, so the comparison is by content and no longer depends on the
// array's storage. GetCString must give a real string for a default element too: a std::string
// cannot be built from null, and elements added by growing are expected to read back as "".
std::vector<std::string> Texts (const IIterable<StringT>& items)
{
    std::vector<std::string> texts;
    for (const StringT& text : ForwardContents (items))
        texts.push_back (text.GetCString());
    return texts;
}

// Whether action throws the standard library's out-of-range exception (and
// not a framework exception, which would also be an std::out_of_range).
template <class F>
bool ThrowsStandardOutOfRange (F action)
{
    // Handlers are tried in order, so ExceptionBase has to come first; with the two swapped, a
    // framework exception would be counted as a standard one. Exceptions of other types pass
    // through to the caller, and an action that throws nothing gives false.
    try
    {
        action();
    }
    catch (const ExceptionBase&)
    {
        return false;
    }
    catch (const std::out_of_range&)
    {
        return true;
    }
    return false;
}

// An implementation that keeps only the core operations and counts calls:
// shows the interface's own bodies. Its storage holds at most 8 elements;
// SetCount beyond that stops short, as a failing buffer would.
class FixedArray : public IArray<int>
{
public:
    // Public so that a test can zero it after its setup and then see whether the operation under
    // test resized at all.
    int setCountCalls = 0;

    virtual ~FixedArray() = default;

    std::uint32_t GetCount() const override { return mCount; }

    // Returns the count actually reached, not an error. With six elements, a request for nine
    // stores 8 and returns 8, and the caller can only notice the shortfall by comparing that with
    // what it asked for.
    KZRESULT SetCount (std::uint32_t count) override
    {
        ++setCountCalls;
        // Zeroes just the slots that become elements, because they may hold values from before a
        // shrink. When shrinking, the loop does not run, since mCount is already at or above
        // count.
        for (std::uint32_t i = mCount; i < count && i < mItems.size(); ++i)
            mItems[i] = 0;
        mCount = std::min<std::uint32_t> (count, static_cast<std::uint32_t> (mItems.size()));
        return static_cast<KZRESULT> (mCount);
    }

    // All or nothing, unlike SetCount: a request that would exceed the eight slots is refused and
    // leaves the elements alone. An index equal to mCount is allowed and appends.
    KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) override
    {
        if (index > mCount || mCount + count > mItems.size())
            return KZ_E_INVALIDARG;
        // The tail moves from the back forwards so that no element is overwritten before it has
        // been copied. The test compares before it decrements, which lets the unsigned i stop
        // cleanly at index 0. For { 10, 30 } with index 1 and count 1, i becomes 1, 30 goes to
        // slot 2, and the loop ends.
        for (std::uint32_t i = mCount; i-- > index;)
            mItems[i + count] = mItems[i];
        for (std::uint32_t i = 0; i < count; ++i)
            mItems[index + i] = 0;
        mCount += count;
        return static_cast<KZRESULT> (mCount);
    }

    KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) override
    {
        // The first test guarantees index < mCount, so the subtraction in the second cannot wrap.
        // Comparing count with the remaining length also avoids index + count, which could wrap
        // for a huge count.
        if (index >= mCount || count > mCount - index)
            return KZ_E_INVALIDARG;
        // Here the tail moves down, so copying runs from front to back. The old values stay behind
        // past the new count; SetCount and InsertCount clear or overwrite such slots before they
        // count as elements again.
        for (std::uint32_t i = index + count; i < mCount; ++i)
            mItems[i - count] = mItems[i];
        mCount -= count;
        return static_cast<KZRESULT> (mCount);
    }

    // The pointer leads into the object itself, so it is not null even when the array is empty,
    // and it stays the same whatever the count.
    int* GetData() override { return mItems.data(); }

private:
    // Only the first mCount slots are elements; the rest may hold leftovers.
    std::array<int, 8> mItems {};
    std::uint32_t mCount = 0;
};

} // namespace

//==============================================================================
TEST (Array, EmptyArrayHasNoPositionsAndNoData)
{
    // With nothing stored, first and end are both null, so a loop from one to the other does not
    // run. Advancing from null must give null for any step, or such a loop would wander off.
    // 0x7fffffff is the largest signed 32-bit value, so a count up to it does not turn negative in
    // a signed 32-bit result.
    Array<int> array;
    EXPECT_EQ (0u, array.GetCount());
    EXPECT_TRUE (array.IsEmpty());
    EXPECT_EQ (nullptr, array.GetData());
    EXPECT_EQ (nullptr, array.GetFirstPosition());
    EXPECT_EQ (nullptr, array.GetEndPosition());
    EXPECT_EQ (nullptr, array.GetLastPosition());
    EXPECT_EQ (nullptr, array.GetBeforeFirstPosition());
    for (int step : { -3, -1, 1, 5 })
        EXPECT_EQ (nullptr, array.AdvancePosition (nullptr, step)) << step;
    EXPECT_TRUE (ForwardContents<int> (array).empty());
    EXPECT_TRUE (BackwardContents<int> (array).empty());
    EXPECT_EQ (KZ_OK, array.RemoveAll());
    EXPECT_EQ (0x7fffffffu, array.GetMaxCount());
}

TEST (Array, AddAndInsertReturnTheNewIndex)
{
    Array<int> array;
    // The result is the position of the new element, not the count. After four adds, inserting 5
    // at 0 and 15 at 2 leaves six elements, so index 6 is the first free position.
    EXPECT_EQ (0, array.Add (10));
    EXPECT_EQ (1, array.Add (20));
    EXPECT_EQ (2, array.Add (30));
    EXPECT_EQ (3, array.Add (40));
    EXPECT_EQ (0, array.Insert (0, 5));
    EXPECT_EQ (2, array.Insert (2, 15));
    EXPECT_EQ (6, array.Insert (6, 50)); // at the count: appends
    EXPECT_EQ (Ints ({ 5, 10, 15, 20, 30, 40, 50 }), ForwardContents<int> (array));
    EXPECT_EQ (Ints ({ 50, 40, 30, 20, 15, 10, 5 }), BackwardContents<int> (array));
}

TEST (Array, InsertPastTheCountReportsAndChangesNothing)
{
    Array<int> array = MakeInts ({ 1, 2, 3 });
    KZRESULT result = 0;
    // The capture helper returns the text, so the call's own result has to leave the lambda
    // through the captured variable. Index 4 is the first one refused here, as 3 would append.
    const std::string reported = CapturedStderrOf ([&] { result = array.Insert (4, 9); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_TRUE (IsAssertionFrom (reported, "KZArray.h")) << reported;
    EXPECT_EQ (Ints ({ 1, 2, 3 }), ForwardContents<int> (array));

    // A negative index is a very large one.
    CapturedStderrOf ([&] { result = array.Insert (static_cast<std::uint32_t> (-1), 9); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_EQ (3u, array.GetCount());
}

TEST (Array, InsertingAnOwnElementCopiesItsValueBeforeTheStorageMoves)
{
    // GetAt hands out a reference to the element, so Insert may receive an argument that lives in
    // the very storage it is about to move. Every pairing of source and target is tried, as the
    // source can lie before, at or behind the gap.
    for (std::uint32_t from = 0; from < 3; ++from)
    {
        for (std::uint32_t to = 0; to <= 3; ++to)
        {
            StringArrayT texts;
            texts.Add ("alpha");
            texts.Add ("beta");
            texts.Add ("gamma");
            // Exactly full, so the insertion reallocates.
            ASSERT_EQ (texts.GetCount(), 3u);
            std::vector<std::string> expected = { "alpha", "beta", "gamma" };
            // std::vector supports inserting one of its own elements and so serves as the model.
            // With from 2 and to 0, both sides must read gamma, alpha, beta, gamma.
            expected.insert (expected.begin() + to, expected[from]);

            EXPECT_EQ (static_cast<KZRESULT> (to), texts.Insert (to, texts.GetAt (from)));
            EXPECT_EQ (expected, Texts (texts)) << from << " -> " << to;
        }
    }

    // Add too: the growth must not lose the element being copied.
    StringArrayT texts;
    // Each step appends a copy of the current last element. Running through six adds covers the
    // growth at whichever of them it happens.
    texts.Add ("only");
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ (static_cast<KZRESULT> (i + 1), texts.Add (texts.GetAt (i)));
    EXPECT_EQ (std::vector<std::string> (7, "only"), Texts (texts));
}

TEST (Array, InsertCountAddsValueInitialisedElements)
{
    Array<int> array = MakeInts ({ 1, 2, 3 });
    // InsertCount returns the new count, where Insert returns an index: three elements plus two
    // gives 5. Inserting zero elements at the count is a success that changes nothing.
    EXPECT_EQ (5, array.InsertCount (1, 2));
    EXPECT_EQ (Ints ({ 1, 0, 0, 2, 3 }), ForwardContents<int> (array));
    EXPECT_EQ (5, array.InsertCount (5, 0));
    EXPECT_EQ (7, array.InsertCount (5, 2)); // at the count: appends
    EXPECT_EQ (Ints ({ 1, 0, 0, 2, 3, 0, 0 }), ForwardContents<int> (array));

    StringArrayT texts;
    texts.Add ("x");
    EXPECT_EQ (3, texts.InsertCount (0, 2));
    EXPECT_EQ ((std::vector<std::string> { "", "", "x" }), Texts (texts));

    KZRESULT result = 0;
    // The array has seven elements by now, so 8 is one beyond the appending index.
    const std::string reported = CapturedStderrOf ([&] { result = array.InsertCount (8, 1); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_TRUE (IsAssertionFrom (reported, "KZArray.h")) << reported;
    EXPECT_EQ (7u, array.GetCount());
}

TEST (Array, RemoveRangeNeedsAnExistingIndexAndAWholeRange)
{
    struct Case
    {
        std::uint32_t index, count;
        KZRESULT result;
        std::vector<int> after;
    };
    // On success the result is the number of elements left. In the wrapping case 1 + 0xffffffff
    // comes to 0, so a check made on the sum would let it through.
    const Case cases[] = {
        { 0, 3, 0, {} },
        { 1, 1, 2, { 1, 3 } },
        { 1, 2, 1, { 1 } },
        { 2, 0, 3, { 1, 2, 3 } },
        { 3, 0, KZ_E_INVALIDARG, { 1, 2, 3 } },           // even an empty range needs an index
        { 1, 3, KZ_E_INVALIDARG, { 1, 2, 3 } },
        { 1, 0xffffffffu, KZ_E_INVALIDARG, { 1, 2, 3 } }, // index + count would wrap
        { 0xffffffffu, 1, KZ_E_INVALIDARG, { 1, 2, 3 } },
    };
    for (const Case& c : cases)
    {
        // A fresh array for each case keeps one removal from affecting the next.
        Array<int> array = MakeInts ({ 1, 2, 3 });
        KZRESULT result = 0;
        const std::string reported = CapturedStderrOf ([&] { result = array.RemoveRange (c.index, c.count); });
        EXPECT_EQ (c.result, result) << c.index << "," << c.count;
        EXPECT_EQ (c.after, ForwardContents<int> (array)) << c.index << "," << c.count;
        // Checked in both directions: a failure must raise the assertion, and a success must not.
        EXPECT_EQ (result < 0, IsAssertionFrom (reported, "KZArray.h")) << reported;
    }
}

TEST (Array, SetCountGrowsWithZerosAndShrinksKeepingTheStorage)
{
    Array<int> array = MakeInts ({ 7, 8 });
    EXPECT_EQ (5, array.SetCount (5));
    EXPECT_EQ (Ints ({ 7, 8, 0, 0, 0 }), ForwardContents<int> (array));
    // Remembered to tell reuse from reallocation. The array has held five elements, so shrinking
    // to one and returning to five needs no new storage, but the slots that are taken back into
    // use must read as zero again.
    const int* storage = array.GetData();
    EXPECT_EQ (1, array.SetCount (1));
    EXPECT_EQ (Ints ({ 7 }), ForwardContents<int> (array));
    EXPECT_EQ (storage, array.GetData()); // shrinking keeps the storage
    EXPECT_EQ (5, array.SetCount (5));
    EXPECT_EQ (storage, array.GetData()); // and regrowing into it reuses it
    EXPECT_EQ (Ints ({ 7, 0, 0, 0, 0 }), ForwardContents<int> (array));
    // Zero is the exception to keeping the storage: GetData answers null again, as for a new
    // array, so a pointer taken earlier must not be used after this.
    EXPECT_EQ (0, array.SetCount (0));
    EXPECT_EQ (nullptr, array.GetData());

    StringArrayT texts;
    texts.Add ("kept");
    texts.Add ("dropped");
    // The removed text must not reappear when the array regrows over its slot.
    EXPECT_EQ (1, texts.SetCount (1));
    EXPECT_EQ (3, texts.SetCount (3));
    EXPECT_EQ ((std::vector<std::string> { "kept", "", "" }), Texts (texts));
}

TEST (Array, CheckedAccessThrowsTheStandardOutOfRange)
{
    Array<int> array = MakeInts ({ 1, 2, 3 });
    const Array<int>& constArray = array;
    EXPECT_EQ (3, array.GetAt (2));
    EXPECT_EQ (3, constArray.GetAtConst (2));
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { array.GetAt (3); }));
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { constArray.GetAtConst (3); }));
    // Converted to unsigned, -1 becomes 0xffffffff, so a single upper bound check also catches
    // negative indices.
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { array.GetAt (static_cast<std::uint32_t> (-1)); }));

    // Through the interface the check is the same.
    IArray<int>& items = array;
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { items.GetAt (3); }));

    // 99 is a marker: if it is still there after the throw, nothing was handed out. The contents
    // are compared as well, since the check has to come before any removal.
    int out = 99;
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { array.RemoveAt (3, out); }));
    EXPECT_EQ (99, out);
    EXPECT_EQ (Ints ({ 1, 2, 3 }), ForwardContents<int> (array));

    // An empty array has no last index, and this class answers that with the exception rather than
    // with an error code.
    Array<int> empty;
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { empty.RemoveLast (out); }));
    EXPECT_EQ (99, out);
    EXPECT_EQ (0u, empty.GetCount());
}

TEST (Array, RemoveAtAndRemoveLastHandTheElementOut)
{
    Array<int> array = MakeInts ({ 1, 2, 3 });
    int out = 0;
    // The return value is the new count and the element comes back through out. From { 1, 2, 3 },
    // removing index 1 gives 2 and leaves { 1, 3 }; the two RemoveLast calls then give 3 and 1.
    EXPECT_EQ (2, array.RemoveAt (1, out));
    EXPECT_EQ (2, out);
    EXPECT_EQ (Ints ({ 1, 3 }), ForwardContents<int> (array));
    EXPECT_EQ (1, array.RemoveLast (out));
    EXPECT_EQ (3, out);
    EXPECT_EQ (0, array.RemoveLast (out));
    EXPECT_EQ (1, out);
    EXPECT_TRUE (array.IsEmpty());
}

TEST (Array, SwapExchangesTwoElementsOrReportsAnIndexOutside)
{
    struct Case
    {
        std::uint32_t i, j;
        KZRESULT result;
        std::vector<int> after;
    };
    // The order of the two indices makes no difference, and equal indices count as a success. An
    // outside index is tried in each place, because both need checking.
    const Case cases[] = {
        { 0, 2, KZ_OK, { 3, 2, 1 } },
        { 2, 0, KZ_OK, { 3, 2, 1 } },
        { 1, 1, KZ_OK, { 1, 2, 3 } },
        { 0, 3, KZ_E_INVALIDARG, { 1, 2, 3 } },
        { 3, 0, KZ_E_INVALIDARG, { 1, 2, 3 } },
    };
    for (const Case& c : cases)
    {
        Array<int> array = MakeInts ({ 1, 2, 3 });
        KZRESULT result = 0;
        const std::string reported = CapturedStderrOf ([&] { result = array.Swap (c.i, c.j); });
        EXPECT_EQ (c.result, result);
        EXPECT_EQ (c.after, ForwardContents<int> (array)) << c.i << "," << c.j;
        EXPECT_EQ ("", reported); // no assertion either way
    }

    StringArrayT texts;
    texts.Add ("a");
    texts.Add ("b");
    EXPECT_EQ (KZ_OK, texts.Swap (0, 1));
    EXPECT_EQ ((std::vector<std::string> { "b", "a" }), Texts (texts));
}

TEST (Array, AdvancingPastEitherEndLandsOnTheSentinel)
{
    // The positions are pointers with one sentinel on each side of the elements, which sit at 0 to
    // 3. A step that would overshoot stops at the sentinel instead.
    Array<int> array = MakeInts ({ 10, 20, 30, 40 });
    int* first = array.GetFirstPosition();
    int* last = array.GetLastPosition();
    int* end = array.GetEndPosition();
    int* before = array.GetBeforeFirstPosition();
    EXPECT_EQ (array.GetData(), first);
    EXPECT_EQ (array.GetData() + 3, last);
    EXPECT_EQ (array.GetData() + 4, end);
    EXPECT_EQ (first - 1, before);

    struct Case
    {
        int* from;
        std::int32_t step;
        int* to;
    };
    // From last (index 3) a step of -2 reaches index 1, and -4 reaches exactly the front sentinel;
    // from first, -3 would go further and is held there. Stepping inwards from a sentinel gives
    // the nearest element.
    const Case cases[] = {
        { last, 1, end },     { end, 5, end },         { first, -1, before }, { first, -3, before },
        { first, 2, first + 2 }, { last, -2, first + 1 }, { first, 4, end },    { last, -4, before },
        { before, 1, first }, { end, -1, last },       { first, 0, first },
    };
    for (const Case& c : cases)
        EXPECT_EQ (c.to, array.AdvancePosition (c.from, c.step)) << (c.from - first) << " by " << c.step;
}

TEST (Array, IteratorNextReturnsTheElementItStoodOn)
{
    Array<int> array = MakeInts ({ 10, 20, 30 });
    // Next reads the current element and then moves on, so after the first call the iterator
    // already stands on 20. Three calls bring it to the end iterator.
    IteratorT<int> it = array.GetIterator();
    EXPECT_EQ (10, it.Next());
    EXPECT_EQ (20, *it);
    EXPECT_EQ (20, it.Next());
    EXPECT_EQ (30, it.Next());
    EXPECT_TRUE (it == array.GetEndIterator());

    // The reverse iterator starts on the last element and moves by -1, which makes the position
    // before the first element its end.
    IteratorT<int> back = array.GetReverseIterator();
    EXPECT_EQ (-1, back.GetStep());
    EXPECT_EQ (30, back.Next());
    EXPECT_EQ (20, back.Next());
    EXPECT_EQ (10, back.Next());
    EXPECT_TRUE (back == array.GetReverseEndIterator());
    EXPECT_TRUE (array.GetConstReverseEndIterator() == array.GetReverseEndIterator());

    // Writing through positions.
    for (int* p = array.GetFirstPosition(); p != array.GetEndPosition(); p = array.AdvancePosition (p, 1))
        array.GetAtPosition (p) += 1;
    EXPECT_EQ (Ints ({ 11, 21, 31 }), ForwardContents<int> (array));
}

TEST (Array, AppendingCopiesTheSourceAndAnArrayToItselfDoubles)
{
    for (const bool throughIterators : { true, false })
    {
        SCOPED_TRACE (throughIterators ? "AppendIterable" : "AppendArray");
        // Taking both sides by interface lets the same checks run on Array and on FixedArray, once
        // for each of the two append methods.
        auto append = [&] (IArray<int>& to, const IIterable<int>& from) {
            return throughIterators ? to.AppendIterable (from) : to.AppendArray (from);
        };

        Array<int> array = MakeInts ({ 1, 2 });
        EXPECT_EQ (5, append (array, MakeInts ({ 3, 4, 5 })));
        EXPECT_EQ (Ints ({ 1, 2, 3, 4, 5 }), ForwardContents<int> (array));
        // Source and target are the same object, so the source grows during the call. Exactly the
        // five original elements must be appended, giving 10.
        EXPECT_EQ (10, append (array, array));
        EXPECT_EQ (Ints ({ 1, 2, 3, 4, 5, 1, 2, 3, 4, 5 }), ForwardContents<int> (array));

        // An empty source does not resize.
        FixedArray fixed;
        fixed.Add (1);
        // Reset after the setup, so that the count below belongs to the append alone.
        fixed.setCountCalls = 0;
        EXPECT_EQ (1, append (fixed, Array<int>()));
        EXPECT_EQ (0, fixed.setCountCalls);

        // A resize that falls short is reported and fails.
        FixedArray full;
        for (int i = 0; i < 6; ++i)
            full.Add (i);
        KZRESULT result = 0;
        // Six elements plus three makes nine, but FixedArray stops at eight and returns 8. The
        // append has to compare that with the size it wanted and turn the shortfall into a
        // failure.
        const std::string reported = CapturedStderrOf ([&] { result = append (full, MakeInts ({ 7, 8, 9 })); });
        EXPECT_EQ (KZ_E_FAIL, result);
        EXPECT_TRUE (IsAssertionFrom (reported, "Iterable.h")) << reported;
    }

    StringArrayT texts;
    texts.Add ("a");
    EXPECT_EQ (2, texts.AppendIterable (texts));
    EXPECT_EQ (4, texts.AppendArray (texts));
    EXPECT_EQ ((std::vector<std::string> { "a", "a", "a", "a" }), Texts (texts));
}

TEST (Array, AssigningAnArrayToItselfKeepsIt)
{
    Array<int> array = MakeInts ({ 1, 2, 3 });
    // Clearing the target before reading the source would lose everything here, as both are the
    // same object.
    EXPECT_EQ (3, array.Assign (array));
    EXPECT_EQ (Ints ({ 1, 2, 3 }), ForwardContents<int> (array));

    Array<int>& alias = array;
    array = alias;
    EXPECT_EQ (Ints ({ 1, 2, 3 }), ForwardContents<int> (array));

    StringArrayT texts;
    texts.Add ("one");
    texts.Add ("two");
    StringArrayT& textAlias = texts;
    texts = textAlias;
    EXPECT_EQ (2, texts.Assign (textAlias));
    EXPECT_EQ ((std::vector<std::string> { "one", "two" }), Texts (texts));

    // Another source replaces the elements.
    EXPECT_EQ (2, array.Assign (MakeInts ({ 8, 9 })));
    EXPECT_EQ (Ints ({ 8, 9 }), ForwardContents<int> (array));
    // Assigning an empty array is a success with count 0, and the old elements go.
    EXPECT_EQ (0, array.Assign (Array<int>()));
    EXPECT_TRUE (array.IsEmpty());
}

TEST (Array, CopiesAreIndependentValues)
{
    Array<Array<int>> nested;
    nested.Add (MakeInts ({ 1, 2 }));
    nested.Add (MakeInts ({ 3 }));

    Array<Array<int>> copy (nested);
    // Changes an inner array of the copy. If copying the outer array shared the inner storage, 99
    // would show up in nested as well.
    copy.GetAt (0).Add (99);
    EXPECT_EQ (Ints ({ 1, 2 }), ForwardContents<int> (nested.GetAt (0)));
    EXPECT_EQ (Ints ({ 1, 2, 99 }), ForwardContents<int> (copy.GetAt (0)));

    Array<Array<int>> assigned;
    assigned.Add (MakeInts ({ 5 }));
    assigned = nested;
    // Emptying the source after the assignment shows that the target holds elements of its own;
    // its earlier { 5 } must be gone too.
    nested.RemoveAll();
    // ASSERT stops the test here if the count is wrong, so GetAt (1) below is not reached on a
    // shorter array.
    ASSERT_EQ (2u, assigned.GetCount());
    EXPECT_EQ (Ints ({ 3 }), ForwardContents<int> (assigned.GetAt (1)));

    StringArrayT texts;
    texts.Add ("shared");
    StringArrayT textCopy (texts);
    textCopy.GetAt (0) = "changed";
    EXPECT_EQ ((std::vector<std::string> { "shared" }), Texts (texts));
}

TEST (Array, IndexOfIdenticalFindsTheSameObject)
{
    int a = 1, b = 2, c = 3;
    Array<int*> pointers;
    pointers.Add (&a);
    pointers.Add (&b);
    pointers.Add (&b);
    // The same pointer is stored at 1 and 2, and the lowest index wins.
    EXPECT_EQ (1, pointers.IndexOfIdentical (&b));
    EXPECT_EQ (0, pointers.IndexOfIdentical (&a));
    EXPECT_EQ (-1, pointers.IndexOfIdentical (&c));

    // Plain values: the element itself, not an equal value elsewhere.
    Array<int> values = MakeInts ({ 5, 6, 6 });
    // Equal to two of the elements but a separate object outside the array, so the search must not
    // find it. The element at 2 is found at 2, although an equal value stands at 1.
    const int six = 6;
    EXPECT_EQ (2, values.IndexOfIdentical (values.GetAt (2)));
    EXPECT_EQ (-1, values.IndexOfIdentical (six));
    EXPECT_EQ (-1, Array<int>().IndexOfIdentical (six));
}

TEST (Array, InterfaceBodiesWorkFromTheCoreOperationsAlone)
{
    // FixedArray overrides only the count, resize, insert, remove and data operations, so Add,
    // Insert, GetAt, RemoveAt, RemoveLast, Assign and RemoveAll run the inherited bodies here.
    FixedArray array;
    // The interface's Insert returns InsertCount's result: the new count.
    EXPECT_EQ (1, array.Add (10));
    EXPECT_EQ (2, array.Add (30));
    EXPECT_EQ (3, array.Insert (1, 20));
    EXPECT_EQ (Ints ({ 10, 20, 30 }), ForwardContents<int> (array));
    // Opening the gap at 0 moves 20 into slot 2, so a value read after the shift would be 20.
    // Getting 30 shows that it was taken first.
    EXPECT_EQ (4, array.Insert (0, array.GetAt (2))); // an own element
    EXPECT_EQ (Ints ({ 30, 10, 20, 30 }), ForwardContents<int> (array));

    // Unchecked GetAt: RemoveAt outside leaves out alone.
    int out = 77;
    EXPECT_EQ (KZ_E_INVALIDARG, array.RemoveAt (4, out));
    EXPECT_EQ (77, out);
    // From { 30, 10, 20, 30 } the first 30 goes, and RemoveLast then takes the other one, leaving
    // { 10, 20 }.
    EXPECT_EQ (3, array.RemoveAt (0, out));
    EXPECT_EQ (30, out);
    EXPECT_EQ (2, array.RemoveLast (out));
    EXPECT_EQ (30, out);

    EXPECT_EQ (2, array.Assign (array));
    EXPECT_EQ (KZ_OK, array.RemoveAll());
    // On an empty array the inherited RemoveLast gives an error code where Array throws, and out
    // keeps its last value.
    EXPECT_EQ (KZ_E_INVALIDARG, array.RemoveLast (out));
    EXPECT_EQ (30, out);
}

TEST (Array, NamedArraysBehaveAsArrays)
{
    struct Entry
    {
        int index = 0;
        std::string name;
    };
    TestEntryArrayT<Entry> entries;
    EXPECT_EQ (0, entries.Add (Entry { 4, "four" }));
    EXPECT_EQ (1, entries.Add (Entry { 7, "seven" }));
    // The copy is read only after the original has been emptied, so it must own its entries.
    TestEntryArrayT<Entry> copy (entries);
    entries.RemoveAll();
    ASSERT_EQ (2u, copy.GetCount());
    EXPECT_EQ ("seven", copy.GetAt (1).name);
    EXPECT_TRUE (ThrowsStandardOutOfRange ([&] { copy.GetAt (2); }));

    // The assignment compiles only if the named array converts to the iterable interface of its
    // element type; the count is then read through that base pointer.
    const IIterable<StringT>* asIterable = nullptr;
    StringArrayT texts;
    asIterable = &texts;
    texts.Add ("p");
    EXPECT_EQ (1u, asIterable->GetCount());
}
