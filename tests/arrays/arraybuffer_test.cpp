/*
 * Exercises a raw element buffer that grows in configurable steps, and a message variant that
 * holds up to three bytes inside the object and moves to the heap beyond that. The Counted types
 * draw their memory from one shared test allocator, whose counters show when blocks are requested
 * and freed and whose failing switch simulates a lack of memory. Tests that use it reset it first,
 * and several close an inner scope before reading the counters so that destructors are included.
 * Errors are expected as result codes, often with assertion text captured from stderr, and not as
 * exceptions.
 */
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/KZArray.h"

#include "ArrayTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace arraybuffer_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// One object serves all the Counted types, and its counters and failing flag carry over from test
// to test. A test that reads them therefore has to call Reset before it creates its first array.
TestAllocator& gAllocator = TheTestAllocator();

// The byte array and the message with their allocations counted.
typedef ArrayBuffer<signed char, 1, 0, true, 8, &GetTestAllocator> CountedBytes;
// The leading 3 is the number of bytes kept inside the object. The arguments after it match those
// of CountedBytes, so on the heap the block is as large as the count.
typedef ArrayBufferM<signed char, 3, 1, 0, true, 8, &GetTestAllocator> CountedMessage;
// The pooled allocators' kind: grows in fours, keeps up to 1600 spare.
typedef ArrayBuffer<unsigned int, 4, 1600, true, 8, &GetTestAllocator> CountedPoolList;

typedef ArrayBuffer<signed char> Bytes;
typedef ArrayBuffer<unsigned int> Numbers;

// Converting to int makes signed chars compare with plain number lists and print as numbers when a
// test fails. The values must fit an int, so larger unsigned elements have to be checked one by
// one.
template <class A>
std::vector<int> Values (const A& array)
{
    std::vector<int> values;
    for (const auto& value : ForwardContents (static_cast<const IIterable<typename A::ElementType>&> (array)))
        values.push_back (static_cast<int> (value));
    return values;
}

std::vector<int> Ints (std::initializer_list<int> values) { return values; }

// Tells inline storage from heap storage by asking whether the data address falls within the
// object's own bytes. It relies on A being the object's full type, since sizeof (A) sets the upper
// bound.
template <class A>
bool DataIsInside (A& array)
{
    const auto* data = reinterpret_cast<const unsigned char*> (array.GetData());
    const auto* object = reinterpret_cast<const unsigned char*> (&array);
    return data >= object && data < object + sizeof (A);
}

// The bytes are signed, so values from 0x80 up are written as negative numbers: 0x90 is 144, and
// 144 - 256 gives -112.
MidiMessage MakeMessage (std::initializer_list<int> bytes)
{
    MidiMessage message;
    FillWith (message, bytes);
    return message;
}

} // namespace

//==============================================================================
TEST (ArrayBuffer, AddAndInsertReturnTheNewCount)
{
    Bytes bytes;
    // Unlike Array, which returns the index of the new element, Add and Insert return the count
    // after the change, whatever the position. Code moved from one class to the other has to allow
    // for this.
    EXPECT_EQ (1, bytes.Add (10));
    EXPECT_EQ (2, bytes.Add (20));
    EXPECT_EQ (3, bytes.Add (30));
    EXPECT_EQ (4, bytes.Insert (0, 5));
    EXPECT_EQ (5, bytes.Insert (2, 15));
    EXPECT_EQ (Ints ({ 5, 10, 15, 20, 30 }), Values (bytes));

    Numbers numbers;
    numbers.Add (1);
    EXPECT_EQ (2, numbers.Insert (0, 0xdeadbeefu));
    // Read directly because Values would have to squeeze this number into an int. The pair also
    // shows that inserting shifts whole four-byte elements and not single bytes.
    EXPECT_EQ (0xdeadbeefu, numbers.GetAt (0));
    EXPECT_EQ (1u, numbers.GetAt (1));
}

TEST (ArrayBuffer, InsertingAnOwnElementTakesItsValueFirst)
{
    for (std::uint32_t from = 0; from < 3; ++from)
    {
        for (std::uint32_t to = 0; to <= 3; ++to)
        {
            Numbers numbers;
            FillWith (numbers, { 100, 200, 300 });
            std::vector<int> expected = { 100, 200, 300 };
            expected.insert (expected.begin() + to, expected[from]);
            // The argument refers to an element of the same buffer. With from 0 and to 0 the gap
            // opens exactly where that element stood, so its value must be saved before anything
            // moves. The result is 4 for every pairing.
            EXPECT_EQ (4, numbers.Insert (to, numbers.GetAt (from)));
            EXPECT_EQ (expected, Values (numbers)) << from << " -> " << to;
        }
    }
}

TEST (ArrayBuffer, InsertCountAndRemoveRangeReportIndicesOutside)
{
    enum Op { InsertCount, RemoveRange };
    struct Case
    {
        Op op;
        std::uint32_t index, count;
        KZRESULT result;
        std::vector<int> after;
    };
    // The result is the new count or an error. Here a count of zero succeeds at any index, even 5
    // or 7 on two elements, whereas Array rejects an empty removal whose index does not exist. In
    // the wrapping case 1 + 0xffffffff comes to 0, which would look like a valid end.
    const Case cases[] = {
        { InsertCount, 1, 2, 4, { 1, 0, 0, 2 } },
        { InsertCount, 0, 1, 3, { 0, 1, 2 } },
        { InsertCount, 2, 1, 3, { 1, 2, 0 } },
        { InsertCount, 5, 0, 2, { 1, 2 } }, // nothing to insert: the index is not examined
        { InsertCount, 3, 1, KZ_E_INVALIDARG, { 1, 2 } },
        { RemoveRange, 0, 1, 1, { 2 } },
        { RemoveRange, 1, 1, 1, { 1 } },
        { RemoveRange, 0, 2, 0, {} },
        { RemoveRange, 7, 0, 2, { 1, 2 } }, // nothing to remove
        { RemoveRange, 1, 2, KZ_E_INVALIDARG, { 1, 2 } },
        { RemoveRange, 2, 1, KZ_E_INVALIDARG, { 1, 2 } },
        { RemoveRange, 1, 0xffffffffu, KZ_E_INVALIDARG, { 1, 2 } }, // index + count would wrap
    };
    for (const Case& c : cases)
    {
        Bytes bytes;
        FillWith (bytes, { 1, 2 });
        KZRESULT result = 0;
        const std::string reported = CapturedStderrOf ([&] {
            result = c.op == InsertCount ? bytes.InsertCount (c.index, c.count) : bytes.RemoveRange (c.index, c.count);
        });
        const std::string name = std::string (c.op == InsertCount ? "InsertCount" : "RemoveRange") + " ("
                               + std::to_string (c.index) + ", " + std::to_string (c.count) + ")";
        EXPECT_EQ (c.result, result) << name;
        EXPECT_EQ (c.after, Values (bytes)) << name;
        // Ties the assertion to the result in both directions: errors must be reported, and the
        // successful empty operations must stay silent.
        EXPECT_EQ (result < 0, IsAssertionFrom (reported, "ArrayBuffer.h")) << name << ": " << reported;
    }

    Bytes empty;
    EXPECT_EQ (0, empty.RemoveRange (0, 0));
    EXPECT_EQ (nullptr, empty.GetData());
}

TEST (ArrayBuffer, ElementsOutsideAreReportedNotThrown)
{
    Bytes bytes;
    FillWith (bytes, { 1, 2, 3 });
    // 42 marks an untouched output, so a rejected removal can be seen to have handed nothing out.
    signed char out = 42;
    KZRESULT result = 0;
    std::string reported = CapturedStderrOf ([&] { result = bytes.RemoveAt (3, out); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_EQ (42, out);
    EXPECT_TRUE (IsAssertionFrom (reported, "ArrayBuffer.h")) << reported;
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (bytes));

    // From { 1, 2, 3 } this takes 2, the next call takes 3, and one element is left. Index 1 is
    // then outside, which makes the Swap fail.
    EXPECT_EQ (2, bytes.RemoveAt (1, out));
    EXPECT_EQ (2, out);
    EXPECT_EQ (1, bytes.RemoveLast (out));
    EXPECT_EQ (3, out);
    EXPECT_EQ (KZ_E_INVALIDARG, bytes.Swap (0, 1));
    EXPECT_EQ (0, bytes.RemoveLast (out));
    EXPECT_EQ (1, out);

    out = 42;
    // Removing from an empty buffer gives an error code and an assertion, where Array would throw,
    // and out again stays as it was.
    reported = CapturedStderrOf ([&] { result = bytes.RemoveLast (out); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_EQ (42, out);
    EXPECT_TRUE (IsAssertionFrom (reported, "ArrayBuffer.h")) << reported;
}

TEST (ArrayBuffer, AddedElementsAreZeroEvenOverStaleStorage)
{
    // The pooled-list kind keeps its storage on a shrink, so a regrow finds
    // the old values there and must zero them.
    gAllocator.Reset();
    {
        CountedPoolList list;
        FillWith (list, { 1, 2, 3, 4 });
        // Four elements fill the first step exactly. Shrinking to one leaves three spare slots,
        // well under the 1600 allowed, so the address must not change and the old 2, 3 and 4 are
        // still in memory.
        const unsigned int* storage = list.GetData();
        EXPECT_EQ (1, list.SetCount (1));
        EXPECT_EQ (storage, list.GetData());
        EXPECT_EQ (4, list.SetCount (4));
        EXPECT_EQ (Ints ({ 1, 0, 0, 0 }), Values (list));
        EXPECT_EQ (1, list.SetCount (1));
        // The other way to grow: the single 1 moves to index 3, and the three slots in front of
        // it, which held old data, must be cleared.
        EXPECT_EQ (4, list.InsertCount (0, 3));
        EXPECT_EQ (Ints ({ 0, 0, 0, 1 }), Values (list));
    }

    Bytes bytes;
    FillWith (bytes, { 7, 8 });
    EXPECT_EQ (4, bytes.SetCount (4));
    EXPECT_EQ (Ints ({ 7, 8, 0, 0 }), Values (bytes));

    // Added elements must read as the zero of their own type: 0.0f for floats, and null for the
    // pointers below.
    ArrayBuffer<float> floats;
    floats.Add (1.5f);
    EXPECT_EQ (3, floats.SetCount (3));
    EXPECT_EQ (1.5f, floats.GetAt (0));
    EXPECT_EQ (0.0f, floats.GetAt (2));

    int target = 0;
    ArrayBuffer<int*> pointers;
    pointers.Add (&target);
    // The existing pointer moves from index 0 to 2 behind the two new null entries, and the search
    // by identity must find it there.
    EXPECT_EQ (3, pointers.InsertCount (0, 2));
    EXPECT_EQ (nullptr, pointers.GetAt (0));
    EXPECT_EQ (nullptr, pointers.GetAt (1));
    EXPECT_EQ (&target, pointers.GetAt (2));
    EXPECT_EQ (2, pointers.IndexOfIdentical (&target));
}

TEST (ArrayBuffer, CapacityGrowsInWholeSteps)
{
    gAllocator.Reset();
    {
        CountedPoolList list;
        EXPECT_EQ (0, gAllocator.Requests()); // nothing allocated while empty
        for (unsigned int i = 0; i < 4; ++i)
            list.Add (i);
        // The first add reserves room for four elements, so the next three need no request.
        EXPECT_EQ (1, gAllocator.Requests());
        EXPECT_EQ (4 * sizeof (unsigned int), gAllocator.lastSize);
        // The fifth element exceeds the four slots and takes the capacity to the next multiple,
        // eight, which then holds the elements up to the eighth.
        list.Add (4);
        EXPECT_EQ (2, gAllocator.Requests());
        EXPECT_EQ (8 * sizeof (unsigned int), gAllocator.lastSize);
        for (unsigned int i = 5; i < 8; ++i)
            list.Add (i);
        EXPECT_EQ (2, gAllocator.Requests());
    }
    // Read after the scope so that the destructor has run. There were two requests but only one
    // free, so enlarging the block did not go through a separate free of the old one.
    EXPECT_EQ (1, gAllocator.frees);

    // growCount 1, slackCount 0: exactly the count, every change reallocates.
    gAllocator.Reset();
    {
        CountedBytes bytes;
        FillWith (bytes, { 1, 2, 3 });
        // Each of the three bytes caused a request of its own, the last one for 3 bytes in total.
        EXPECT_EQ (3, gAllocator.Requests());
        EXPECT_EQ (3u, gAllocator.lastSize);
        // With no slack allowed, emptying releases the block at once. The count of frees is still
        // 1 after the scope, so the destructor must not free it a second time.
        EXPECT_EQ (0, bytes.SetCount (0));
        EXPECT_EQ (nullptr, bytes.GetData());
        EXPECT_EQ (1, gAllocator.frees);
    }
    EXPECT_EQ (1, gAllocator.frees);
}

TEST (ArrayBuffer, CopiesAppendsAndSelfAssignment)
{
    Bytes bytes;
    FillWith (bytes, { 1, 2, 3 });
    Bytes copy (bytes);
    copy.GetAt (0) = 9;
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (bytes));
    EXPECT_EQ (Ints ({ 9, 2, 3 }), Values (copy));

    // Assigning through a reference to the same object: releasing or clearing the target first
    // would destroy the source.
    Bytes& alias = bytes;
    bytes = alias;
    EXPECT_EQ (3, bytes.Assign (alias));
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (bytes));

    copy = bytes;
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (copy));

    // Any array of the same element type is a source.
    Array<signed char> vector;
    vector.Add (4);
    vector.Add (5);
    // The source is a different array class, read through the shared interface. Three bytes plus
    // two gives 5, appending the buffer to itself gives 10, and adding those ten to the two in
    // vector gives 12.
    EXPECT_EQ (5, bytes.AppendIterable (vector));
    EXPECT_EQ (10, bytes.AppendArray (bytes));
    EXPECT_EQ (Ints ({ 1, 2, 3, 4, 5, 1, 2, 3, 4, 5 }), Values (bytes));
    EXPECT_EQ (12, vector.AppendArray (bytes));
    EXPECT_EQ (Ints ({ 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5 }), Values (vector));
    std::vector<int> backwards;
    for (signed char b : BackwardContents<signed char> (bytes))
        backwards.push_back (b);
    EXPECT_EQ (Ints ({ 5, 4, 3, 2, 1, 5, 4, 3, 2, 1 }), backwards);
}

TEST (ArrayBuffer, AFailedAllocationLeavesTheArrayAsItWas)
{
    gAllocator.Reset();
    CountedBytes bytes;
    FillWith (bytes, { 1, 2 });
    CountedBytes other;
    FillWith (other, { 8, 9 });
    // Set only after both arrays are filled, as the filling itself needs memory. The setting lasts
    // until it is cleared again.
    gAllocator.failing = true;

    struct Case
    {
        const char* name;
        // The actions capture by reference and all work on the same bytes, so damage done by one
        // case would show in that case and in those after it.
        std::function<KZRESULT()> action;
        KZRESULT result;
        const char* reportedBy; // null: no assertion
    };
    // CountedBytes has no spare room, so each of these growths has to ask the allocator and fails.
    // Add and SetCount pass the shortage on silently, InsertCount and Insert also raise an
    // assertion, and the append methods turn it into the general failure code.
    const Case cases[] = {
        { "Add", [&] { return bytes.Add (3); }, KZ_E_NOROOM, nullptr },
        { "SetCount", [&] { return bytes.SetCount (5); }, KZ_E_NOROOM, nullptr },
        { "InsertCount", [&] { return bytes.InsertCount (0, 1); }, KZ_E_NOROOM, "ArrayBuffer.h" },
        { "Insert", [&] { return bytes.Insert (1, 7); }, KZ_E_NOROOM, "ArrayBuffer.h" },
        { "AppendArray", [&] { return bytes.AppendArray (other); }, KZ_E_FAIL, "Iterable.h" },
        { "AppendIterable", [&] { return bytes.AppendIterable (other); }, KZ_E_FAIL, "Iterable.h" },
    };
    for (const Case& c : cases)
    {
        KZRESULT result = 0;
        const std::string reported = CapturedStderrOf ([&] { result = c.action(); });
        EXPECT_EQ (c.result, result) << c.name;
        EXPECT_EQ (Ints ({ 1, 2 }), Values (bytes)) << c.name;
        if (c.reportedBy != nullptr)
            EXPECT_TRUE (IsAssertionFrom (reported, c.reportedBy)) << c.name << ": " << reported;
        else
            EXPECT_EQ ("", reported) << c.name;
    }
    // Cleared so that the last Add can get memory. Its result of 3 shows that the array still
    // works after the failures and that none of them changed the count.
    gAllocator.failing = false;
    EXPECT_EQ (3, bytes.Add (3));
}

//==============================================================================
TEST (MidiMessage, AMessageThatCannotMoveToTheHeapStaysInline)
{
    gAllocator.Reset();
    CountedMessage message;
    // Three bytes fill the inline room completely, so any further byte needs a heap block, which
    // is now refused.
    FillWith (message, { -112, 60, 100 });
    gAllocator.failing = true;
    EXPECT_EQ (KZ_E_NOROOM, message.SetCount (4));
    EXPECT_EQ (KZ_E_NOROOM, message.Add (1));
    KZRESULT result = 0;
    const std::string reported = CapturedStderrOf ([&] { result = message.Insert (0, 1); });
    EXPECT_EQ (KZ_E_NOROOM, result);
    EXPECT_TRUE (IsAssertionFrom (reported, "ArrayBuffer.h")) << reported;
    // The switch to heap mode may take effect only once the block has been obtained. Otherwise the
    // message would lose its inline bytes or point at storage it does not have.
    EXPECT_TRUE (DataIsInside (message));
    EXPECT_EQ (Ints ({ -112, 60, 100 }), Values (message));

    gAllocator.failing = false;
    // The same growth succeeds once memory is available, and the inline bytes must have been
    // carried over into the block.
    EXPECT_EQ (4, message.Add (1));
    EXPECT_FALSE (DataIsInside (message));
    EXPECT_EQ (Ints ({ -112, 60, 100, 1 }), Values (message));
}

//==============================================================================
TEST (MidiMessage, StorageMovesBetweenInlineAndHeapAsTheCountChanges)
{
    gAllocator.Reset();
    {
        CountedMessage message;
        // Three bytes still fit inside the object, so no request is made.
        EXPECT_EQ (3, message.SetCount (3));
        message.GetAt (0) = -112; // 0x90
        message.GetAt (1) = 60;
        message.GetAt (2) = 100;
        EXPECT_TRUE (DataIsInside (message));
        EXPECT_EQ (0, gAllocator.Requests());

        // The fourth byte crosses the limit. The block is exactly 4 bytes, the old bytes are
        // copied over, and the new one reads as zero.
        EXPECT_EQ (4, message.SetCount (4));
        EXPECT_FALSE (DataIsInside (message));
        EXPECT_EQ (1, gAllocator.Requests());
        EXPECT_EQ (4u, gAllocator.lastSize);
        EXPECT_EQ (Ints ({ -112, 60, 100, 0 }), Values (message));

        // Dropping to two bytes brings the data back into the object. They have to be copied out
        // of the block before it is freed.
        EXPECT_EQ (2, message.SetCount (2));
        EXPECT_TRUE (DataIsInside (message));
        EXPECT_EQ (1, gAllocator.frees);
        EXPECT_EQ (Ints ({ -112, 60 }), Values (message));

        // Growing inline zeroes what the room held before.
        EXPECT_EQ (3, message.SetCount (3));
        EXPECT_EQ (Ints ({ -112, 60, 0 }), Values (message));

        // Emptying an inline message does not touch the allocator, and since the block went back
        // earlier, the destructor adds no second free.
        EXPECT_EQ (0, message.SetCount (0));
        EXPECT_EQ (0u, message.GetCount());
        EXPECT_EQ (1, gAllocator.Requests());
    }
    EXPECT_EQ (1, gAllocator.frees);
}

TEST (MidiMessage, AddingAndRemovingBytesCrossesTheInlineLimit)
{
    gAllocator.Reset();
    CountedMessage message;
    EXPECT_EQ (1, message.Add (1));
    EXPECT_EQ (2, message.Add (2));
    EXPECT_EQ (3, message.Add (3));
    EXPECT_EQ (0, gAllocator.Requests());
    EXPECT_EQ (4, message.Add (4));
    EXPECT_FALSE (DataIsInside (message));
    // An insertion at the front while on the heap: the four bytes move up by one and the result is
    // the new count, 5.
    EXPECT_EQ (5, message.Insert (0, 0));
    EXPECT_EQ (Ints ({ 0, 1, 2, 3, 4 }), Values (message));

    signed char out = 0;
    // Four bytes are still too many for the object, so the data stays on the heap; the removal
    // after this one reaches three and moves it inside. The removed 4 must have been read before
    // the block goes.
    EXPECT_EQ (4, message.RemoveAt (0, out));
    EXPECT_EQ (3, message.RemoveLast (out));
    EXPECT_EQ (4, out);
    EXPECT_TRUE (DataIsInside (message));
    EXPECT_EQ (Ints ({ 1, 2, 3 }), Values (message));
    // The message still exists here but is inline again, so every block it obtained must already
    // have been returned.
    EXPECT_EQ (gAllocator.mallocs, gAllocator.frees);

    // InsertCount (1, 2) on two bytes: onto the heap, zeros in the middle.
    CountedMessage pair;
    FillWith (pair, { 5, 6 });
    // Two plus two crosses the limit during an insertion, so the move to the heap and the opening
    // of the gap happen in one call: 6 goes from index 1 to 3.
    EXPECT_EQ (4, pair.InsertCount (1, 2));
    EXPECT_FALSE (DataIsInside (pair));
    EXPECT_EQ (Ints ({ 5, 0, 0, 6 }), Values (pair));
    // RemoveRange (0, 2) on four: back inline.
    FillWith (pair, { 1, 2, 3, 4 });
    // The bytes that survive are the last two of the heap block, and they have to arrive at the
    // start of the inline room.
    EXPECT_EQ (2, pair.RemoveRange (0, 2));
    EXPECT_TRUE (DataIsInside (pair));
    EXPECT_EQ (Ints ({ 3, 4 }), Values (pair));
}

TEST (MidiMessage, EmptyMessageHasInlineDataButNoPositions)
{
    MidiMessage message;
    // Because the room is part of the object, GetData is not null for an empty message, so null
    // cannot serve as a test for emptiness. The positions are null all the same, which keeps loops
    // over an empty message from running.
    EXPECT_NE (nullptr, message.GetData());
    EXPECT_TRUE (DataIsInside (message));
    EXPECT_EQ (nullptr, message.GetFirstPosition());
    EXPECT_EQ (nullptr, message.GetEndPosition());
    EXPECT_EQ (nullptr, message.GetBeforeFirstPosition());
    EXPECT_TRUE (ForwardContents<signed char> (message).empty());
    EXPECT_TRUE (BackwardContents<signed char> (message).empty());

    // Status bytes read back negative.
    EXPECT_EQ (1, message.Add (static_cast<signed char> (0xf8)));
    EXPECT_EQ (-8, message.GetAt (0));
}

TEST (MidiMessage, InlineFillsStayInsideTheBytesInUse)
{
    struct Case
    {
        bool wide;
        std::uint32_t offset;
        std::int32_t length;
        KZRESULT result;
        bool reported;
        std::vector<int> after;
    };
    const int v = 0x55;
    // A length of -1 means up to the end, and an offset equal to the count is a valid empty fill.
    // For Fill16 the offset counts bytes but the length counts two-byte units: offset 1 with
    // length 1 covers bytes 1 and 2, while offset 2 would need a fourth byte.
    const Case cases[] = {
        { false, 1, -1, KZ_OK, false, { 1, v, v } },
        { false, 0, 3, KZ_OK, false, { v, v, v } },
        { false, 3, -1, KZ_OK, false, { 1, 2, 3 } },
        { false, 4, -1, KZ_E_INVALIDARG, true, { 1, 2, 3 } },
        { false, 2, 2, KZ_E_INVALIDARG, true, { 1, 2, 3 } },
        { true, 0, -1, KZ_OK, true, { v, v, 3 } }, // odd byte count to the end: one unit
        { true, 1, 1, KZ_OK, false, { 1, v, v } },
        { true, 2, 1, KZ_E_INVALIDARG, true, { 1, 2, 3 } },
        { true, 4, -1, KZ_E_INVALIDARG, true, { 1, 2, 3 } },
    };
    for (const Case& c : cases)
    {
        MidiMessage message = MakeMessage ({ 1, 2, 3 });
        KZRESULT result = 0;
        const std::string reported = CapturedStderrOf ([&] {
            // Both bytes of 0x5555 are equal, so the expected contents do not depend on byte
            // order.
            result = c.wide ? message.Fill16 (0x5555, c.offset, c.length) : message.Fill (0x55, c.offset, c.length);
        });
        const std::string name = std::string (c.wide ? "Fill16" : "Fill") + " (" + std::to_string (c.offset) + ", "
                               + std::to_string (c.length) + ")";
        EXPECT_EQ (c.result, result) << name;
        EXPECT_EQ (c.after, Values (message)) << name;
        // Compared separately from the result because the two can differ: filling an odd number of
        // bytes to the end raises the assertion, yet succeeds and leaves the last byte as it was.
        EXPECT_EQ (c.reported, IsAssertionFrom (reported, "ArrayBuffer.h")) << name << ": " << reported;
    }

    // On the heap the buffer's own fills run.
    MidiMessage longer = MakeMessage ({ 1, 2, 3, 4, 5 });
    // Bytes 0 to 2 lie before the offset and must keep their values, while the last two are
    // cleared.
    EXPECT_EQ (KZ_OK, longer.Fill (0, 3, -1));
    EXPECT_EQ (Ints ({ 1, 2, 3, 0, 0 }), Values (longer));
    KZRESULT result = 0;
    const std::string reported = CapturedStderrOf ([&] { result = longer.Fill (0, 6, -1); });
    EXPECT_EQ (KZ_E_INVALIDARG, result);
    EXPECT_TRUE (IsAssertionFrom (reported, "Buffer.h")) << reported;
}

TEST (MidiMessage, CopiesKeepTheStorageMode)
{
    gAllocator.Reset();
    {
        CountedMessage shortOne;
        FillWith (shortOne, { -80, 7, 127 });
        CountedMessage shortCopy (shortOne);
        EXPECT_TRUE (DataIsInside (shortCopy));
        EXPECT_EQ (0, gAllocator.Requests());

        CountedMessage longOne;
        FillWith (longOne, { -16, 1, 2, 3, 4, 5, 6, 7, 8, -9 });
        // Filling ten bytes makes requests of its own, so the count is taken just before the copy.
        // The copy itself must need exactly one, for all 10 bytes, rather than growing byte by
        // byte.
        const int requestsBefore = gAllocator.Requests();
        CountedMessage longCopy (longOne);
        EXPECT_EQ (requestsBefore + 1, gAllocator.Requests());
        EXPECT_EQ (10u, gAllocator.lastSize);
        EXPECT_FALSE (DataIsInside (longCopy));
        // The two messages must not share a block, or writing to one would change the other and
        // both would free it.
        EXPECT_NE (longOne.GetData(), longCopy.GetData());
        EXPECT_EQ (Values (longOne), Values (longCopy));

        // Assignment both ways ends in the other's mode.
        longCopy = shortOne;
        // The target held ten bytes on the heap and now holds three inline, so its block has to be
        // released along the way. The balance of mallocs and frees after the scope checks this.
        EXPECT_TRUE (DataIsInside (longCopy));
        EXPECT_EQ (Ints ({ -80, 7, 127 }), Values (longCopy));
        shortCopy = longOne;
        EXPECT_FALSE (DataIsInside (shortCopy));
        EXPECT_EQ (Values (longOne), Values (shortCopy));
    }
    EXPECT_EQ (gAllocator.mallocs, gAllocator.frees);

    MidiMessage message = MakeMessage ({ -112, 60, 100 });
    // The cast selects the constructor that takes any iterable of bytes; without it the copy
    // constructor would be chosen.
    MidiMessage fromIterable (static_cast<const IIterable<signed char>&> (message));
    EXPECT_TRUE (fromIterable.IsEqual (message));
}

TEST (MidiMessage, AssigningAMessageToItselfKeepsIt)
{
    // One message of three bytes and one of six, so self-assignment is tried in both storage
    // modes.
    for (const std::vector<int>& bytes : { std::vector<int> { -112, 60, 100 }, std::vector<int> { -16, 1, 2, 3, 4, -9 } })
    {
        MidiMessage message;
        for (int b : bytes)
            message.Add (static_cast<signed char> (b));
        // Recorded beforehand, because self-assignment must leave the data where it was as well as
        // keep its value.
        const bool inside = DataIsInside (message);
        MidiMessage& alias = message;
        message = alias;
        EXPECT_EQ (bytes, Values (message));
        EXPECT_EQ (inside, DataIsInside (message));
        EXPECT_EQ (static_cast<KZRESULT> (bytes.size()), message.Assign (alias));
        EXPECT_EQ (bytes, Values (message));
    }
}

TEST (MidiMessage, IsEqualComparesCountAndEveryByte)
{
    struct Case
    {
        std::vector<int> a, b;
        bool equal;
    };
    // Covers a difference in count, a difference in one middle byte in both storage modes, and an
    // empty message against a single zero byte, which must not be taken as equal.
    const Case cases[] = {
        { {}, {}, true },
        { { -112, 60, 100 }, { -112, 60, 100 }, true },
        { { -112, 60, 100 }, { -112, 60 }, false },
        { { -112, 60, 100 }, { -112, 61, 100 }, false },
        { { -16, 1, 2, 3, -9 }, { -16, 1, 2, 3, -9 }, true },
        { { -16, 1, 2, 3, -9 }, { -16, 1, 2, 4, -9 }, false },
        { {}, { 0 }, false },
    };
    for (const Case& c : cases)
    {
        MidiMessage a, b;
        for (int x : c.a)
            a.Add (static_cast<signed char> (x));
        for (int x : c.b)
            b.Add (static_cast<signed char> (x));
        // Asked from both sides, so that a comparison that only looks as far as one message's
        // count would show up when the lengths differ.
        EXPECT_EQ (c.equal, a.IsEqual (b));
        EXPECT_EQ (c.equal, b.IsEqual (a));

        // Any byte sequence compares.
        Array<signed char> vector;
        // The same bytes in a different array class must give the same answer, as IsEqual also
        // accepts other sequences of this element type.
        vector.AppendArray (b);
        EXPECT_EQ (c.equal, a.IsEqual (vector));
    }

    Array<MidiMessage> messages;
    messages.Add (MakeMessage ({ -112, 60, 100 }));
    messages.Add (MakeMessage ({ -16, 1, 2, 3, -9 }));
    Array<MidiMessage> copy (messages);
    // The second message has five bytes and lives on the heap. Copying the outer array must copy
    // it in full, giving equal bytes at a different address.
    EXPECT_TRUE (copy.GetAt (1).IsEqual (messages.GetAt (1)));
    EXPECT_NE (copy.GetAt (1).GetData(), messages.GetAt (1).GetData());
}

} // namespace arraybuffer_test
