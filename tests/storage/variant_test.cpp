/*
 * Tests Variant, a value with a type code and a payload, and the packed lists it can hold. Values
 * go in through constructors and setters and are checked through the converting getters, their raw
 * bytes, equality and order. Expected records are put together by hand with Record and Concat, so
 * the serializer is not checked against itself. Later tests feed malformed and deeply nested lists
 * and compare reading in place, by index and through a reader. Where an assertion is expected, the
 * call runs inside a capture of standard error.
 */
#include "Utilities/Storage/ValueBoxes.h"
#include "Utilities/Storage/Variant.h"

#include "StorageTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// Tells a missing text from an empty one, and returns a copy that stays valid when the value
// changes.
std::string Text (const Variant& value)
{
    return value.GetText() != nullptr ? value.GetText() : "(no text)";
}

// Runs the action with standard error captured and checks that the output is an assertion from
// Variant.cpp. Expectations about the result of the call belong inside the action, since the call
// is made there.
bool ReportsAssertion (const std::function<void()>& action)
{
    return IsAssertionFrom (CapturedStderrOf (action), "Variant.cpp");
}

// A value carrying a type code no setter makes.
class UndefinedTypeVariant : public Variant
{
public:
    // 17 is one above 16, the code of a packed list. SetFields stores it directly, past the checks
    // with which SetFromBytes refuses it.
    UndefinedTypeVariant()
    {
        const unsigned char payload[8] = {};
        SetFields (17, 0, payload);
    }
    // Puts the type back to empty first, so that the base class destructor does not meet a code it
    // does not know.
    ~UndefinedTypeVariant() override { SetFields (kVariantEmpty, 0, GetPayload()); }
};

} // namespace

//==============================================================================
// Values and their conversions

TEST (Variant, DefaultIsEmpty)
{
    const Variant empty;
    EXPECT_EQ (kVariantEmpty, empty.GetType());
    EXPECT_EQ (0, empty.GetInt32());
    EXPECT_FALSE (empty.GetBool());
    EXPECT_EQ (0.0, empty.GetDouble());
    // Starts at 99 so that the check below sees GetBytes write the 0.
    std::uint32_t count = 99;
    EXPECT_EQ (nullptr, empty.GetBytes (count));
    EXPECT_EQ (0u, count);
    // An empty value is a bare header: three words of four bytes.
    EXPECT_EQ (12u, empty.GetSerializedSize());
    EXPECT_EQ (nullptr, empty.GetText());
}

TEST (Variant, NumbersSitInTheLowBytesOfAClearedPayload)
{
    struct Case
    {
        Variant value;
        std::uint32_t type;
        ByteVector bytes;
    };
    // Bytes are listed lowest first: -2 as int16 is 0xFFFE and gives FE FF, and 1.0f is 0x3F800000
    // and gives 00 00 80 3F.
    const Case cases[] = {
        { Variant (true), kVariantBool, { 1 } },
        { Variant (std::int8_t (-2)), kVariantInt8, { 0xFE } },
        { Variant (std::uint8_t (200)), kVariantUInt8, { 200 } },
        { Variant (std::int16_t (-2)), kVariantInt16, { 0xFE, 0xFF } },
        { Variant (std::uint16_t (0x1234)), kVariantUInt16, { 0x34, 0x12 } },
        { Variant (std::int32_t (5)), kVariantInt32, { 5, 0, 0, 0 } },
        { Variant (std::uint32_t (0x01020304)), kVariantUInt32, { 4, 3, 2, 1 } },
        { Variant (1.0f), kVariantFloat, { 0, 0, 0x80, 0x3F } },
        { Variant (1.0), kVariantDouble, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F } },
        { Variant (std::int64_t (-1)), kVariantInt64, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } },
        { Variant (std::uint64_t (1)), kVariantUInt64, { 1, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ (c.type, c.value.GetType());
        EXPECT_EQ (c.bytes, BytesOf (c.value)) << c.type;
        // A record is the 12-byte header and the value without padding: 13 bytes for a bool, 20
        // for a double.
        EXPECT_EQ (12u + c.bytes.size(), c.value.GetSerializedSize());
    }
}

TEST (Variant, IntegerGettersWrapAsTheTableSays)
{
    // GetUInt16 takes two bytes of the payload, which is zero above the stored byte, so it sees
    // 0x00FF. The 32-bit and 64-bit getters extend the sign first and give all ones.
    const Variant minusOne8 (std::int8_t (-1));
    EXPECT_EQ (-1, minusOne8.GetInt8());
    EXPECT_EQ (255, minusOne8.GetUInt8());
    EXPECT_EQ (-1, minusOne8.GetInt16());
    EXPECT_EQ (255, minusOne8.GetUInt16()); // the byte, not its sign extension
    EXPECT_EQ (-1, minusOne8.GetInt32());
    EXPECT_EQ (0xFFFFFFFFu, minusOne8.GetUInt32());
    EXPECT_EQ (-1, minusOne8.GetInt64());
    EXPECT_EQ (0xFFFFFFFFFFFFFFFFull, minusOne8.GetUInt64());
    EXPECT_EQ (-1.0f, minusOne8.GetFloat());
    EXPECT_EQ (-1.0, minusOne8.GetDouble());

    // An int16 fills both bytes that GetUInt16 reads, so here it gives 0xFFFF.
    const Variant minusOne16 (std::int16_t (-1));
    EXPECT_EQ (0xFFFF, minusOne16.GetUInt16());
    EXPECT_EQ (0xFFFFFFFFu, minusOne16.GetUInt32());

    // Narrower getters keep the low bytes: 0x12345678 gives 0x78 and 0x5678.
    const Variant word (std::int32_t (0x12345678));
    EXPECT_EQ (0x78, word.GetInt8());
    EXPECT_EQ (0x5678, word.GetInt16());
    EXPECT_EQ (0x12345678, word.GetInt64());

    // As int32 the same 32 bits read as -1, while the wider types can hold 4294967295 as it is.
    const Variant allOnes32 (std::uint32_t (0xFFFFFFFF));
    EXPECT_EQ (-1, allOnes32.GetInt32());
    EXPECT_EQ (4294967295LL, allOnes32.GetInt64());
    EXPECT_EQ (4294967295.0, allOnes32.GetDouble());

    // Neither floating type can hold 2^64 - 1. The getter's conversion and the literal both round
    // to 2^64, which is why an exact comparison works here.
    const Variant largest (std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ (-1, largest.GetInt64());
    EXPECT_EQ (18446744073709551615.0, largest.GetDouble());
    EXPECT_EQ (18446744073709551615.0f, largest.GetFloat());

    // A bool gives 0 or 1 to the 8-bit getters and its byte to the others.
    const Variant yes (true);
    EXPECT_EQ (1, yes.GetInt8());
    EXPECT_EQ (1, yes.GetInt32());
    EXPECT_EQ (1.0, yes.GetDouble());
}

TEST (Variant, FloatingGettersRoundHalfAwayFromZeroAndSaturate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // There is no column for uint8, whose expected result is the int8 one reinterpreted.
    struct Case
    {
        double value;
        std::int8_t int8;
        std::int32_t int32;
        std::uint32_t uint32;
        std::uint16_t uint16;
        std::int64_t int64;
        std::uint64_t uint64;
    };
    // The int8 column is the low byte of the int32 one: 300 is 0x12C and gives 0x2C, which is 44,
    // and a saturated 2147483647 ends in 0xFF and gives -1. In the same way uint16 is the low half
    // of uint32, so -2.5 gives 0 there and not 0xFFFD. NaN gives 0 throughout.
    const Case cases[] = {
        { 2.5, 3, 3, 3, 3, 3, 3 },
        { -2.5, -3, -3, 0, 0, -3, 0 },
        { 2.4999, 2, 2, 2, 2, 2, 2 },
        { 300.0, 44, 300, 300, 300, 300, 300 },
        { 1e10, -1, 2147483647, 0xFFFFFFFFu, 0xFFFF, 10000000000LL, 10000000000ULL },
        { -1e10, 0, std::numeric_limits<std::int32_t>::min(), 0, 0, -10000000000LL, 0 },
        { -1.0, -1, -1, 0, 0, -1, 0 },
        { 70000.4, 0x70, 70000, 70000, 70000 & 0xFFFF, 70000, 70000 },
        { 1e30, -1, 2147483647, 0xFFFFFFFFu, 0xFFFF, std::numeric_limits<std::int64_t>::max(),
          std::numeric_limits<std::uint64_t>::max() },
        { -1e30, 0, std::numeric_limits<std::int32_t>::min(), 0, 0, std::numeric_limits<std::int64_t>::min(), 0 },
        { nan, 0, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases)
    {
        // Adds the input value to the messages of a failing row, which would otherwise all name
        // the same lines.
        SCOPED_TRACE (c.value);
        const Variant v (c.value);
        EXPECT_EQ (c.int8, v.GetInt8());
        EXPECT_EQ (static_cast<std::uint8_t> (c.int8), v.GetUInt8());
        EXPECT_EQ (c.int32, v.GetInt32());
        EXPECT_EQ (c.uint32, v.GetUInt32());
        EXPECT_EQ (c.uint16, v.GetUInt16());
        EXPECT_EQ (c.int64, v.GetInt64());
        EXPECT_EQ (c.uint64, v.GetUInt64());
    }

    // For a float the half is added in single precision: 0.49999997f + 0.5f
    // rounds to 1.0f, while in double precision the sum stays below 1.
    const Variant almostHalf (0.49999997f);
    EXPECT_EQ (1, almostHalf.GetInt64());
    EXPECT_EQ (1u, almostHalf.GetUInt64());
    EXPECT_EQ (0, almostHalf.GetInt32());

    // A number is true when it differs from zero. NaN does, while negative zero compares equal to
    // zero.
    EXPECT_TRUE (Variant (nan).GetBool());
    EXPECT_FALSE (Variant (-0.0).GetBool());
    EXPECT_TRUE (Variant (0.1f).GetBool());
}

TEST (Variant, BytesTextsAndListsConvertByTheirData)
{
    // The integer getters read the leading bytes as a little-endian number of their own width, so
    // 78 56 34 12 gives 0x12345678 and the 64-bit getter takes all eight bytes.
    const Variant blob = BlobValue ({ 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A });
    EXPECT_EQ (0x78, blob.GetInt8());
    EXPECT_EQ (0x5678, blob.GetInt16());
    EXPECT_EQ (0x12345678, blob.GetInt32());
    EXPECT_EQ (static_cast<std::int64_t> (0x9ABCDEF012345678ull), blob.GetInt64());
    // The first four bytes are read as an integer and then converted; their bits are not taken as
    // a float.
    EXPECT_EQ (static_cast<float> (0x12345678), blob.GetFloat());
    EXPECT_TRUE (blob.GetBool());

    // Shorter than the width: the bytes there are, zero-extended.
    const Variant shortBlob = BlobValue ({ 0x34, 0x12 });
    EXPECT_EQ (0x1234, shortBlob.GetInt32());
    EXPECT_FALSE (BlobValue ({}).GetBool());

    const unsigned char borrowedBytes[] = { 7, 0, 0, 0 };
    Variant borrowed;
    borrowed.SetBorrowed (borrowedBytes, 4);
    EXPECT_EQ (7, borrowed.GetInt32());
    EXPECT_TRUE (borrowed.GetBool());

    // A text gives its length.
    const Variant twelve = TextValue ("12");
    // The size counts the closing zero, the numbers do not. The digits are not parsed: the text 12
    // gives 2, its length.
    EXPECT_EQ (3u, twelve.GetSize());
    EXPECT_EQ (2, twelve.GetInt32());
    EXPECT_EQ (2, twelve.GetInt8());
    EXPECT_EQ (2.0, twelve.GetDouble());
    EXPECT_EQ (2.0f, twelve.GetFloat());
    EXPECT_TRUE (twelve.GetBool());
    EXPECT_FALSE (TextValue ("").GetBool());

    // A list is no number.
    const Variant list = ListValue ({ Variant (std::int32_t (1)) });
    EXPECT_TRUE (list.GetBool());
    // The number is checked inside the captured call, so both the assertion and the neutral 0 are
    // required.
    EXPECT_TRUE (ReportsAssertion ([&list] { EXPECT_EQ (0, list.GetInt32()); }));
    EXPECT_TRUE (ReportsAssertion ([&list] { EXPECT_EQ (0.0, list.GetDouble()); }));
}

TEST (Variant, ValueBytesRefuseTheSecondBorrowedKindAndLists)
{
    const unsigned char bytes[] = { 1, 2, 3 };
    Variant first;
    first.SetBorrowed (bytes, 3);
    Variant second;
    // The third argument selects the second borrowed kind, which has a type code of its own.
    second.SetBorrowed (bytes, 3, true);
    EXPECT_EQ (kVariantBorrowedOther, second.GetType());

    std::uint32_t count = 0;
    // The same address comes back, so borrowing copied nothing.
    EXPECT_EQ (bytes, first.GetValueBytes (count));
    EXPECT_EQ (3u, count);
    EXPECT_EQ (bytes, second.GetBytes (count));
    EXPECT_TRUE (ReportsAssertion ([&second, &count] { EXPECT_EQ (nullptr, second.GetValueBytes (count)); }));
    // count held 3 from the call before, so the refused call must have cleared it.
    EXPECT_EQ (0u, count);

    const Variant list = ListValue ({ Variant() });
    // The general GetBytes still hands out the bytes of a list; GetValueBytes is the one that
    // refuses them.
    EXPECT_NE (nullptr, list.GetBytes (count));
    EXPECT_TRUE (ReportsAssertion ([&list, &count] { EXPECT_EQ (nullptr, list.GetValueBytes (count)); }));

    const Variant text = TextValue ("ab");
    EXPECT_EQ (std::string ("ab"), static_cast<const char*> (text.GetValueBytes (count)));
    EXPECT_EQ (3u, count);
}

TEST (Variant, UndefinedTypeCodesGiveNeutralResultsWithAnAssertion)
{
    // An unknown code is not even equal to itself, and serializing it fails rather than writing a
    // record that no reader would accept.
    const UndefinedTypeVariant odd;
    std::uint32_t count = 5;
    EXPECT_TRUE (ReportsAssertion ([&odd] { EXPECT_EQ (0, odd.GetInt32()); }));
    EXPECT_TRUE (ReportsAssertion ([&odd] { EXPECT_FALSE (odd.GetBool()); }));
    EXPECT_TRUE (ReportsAssertion ([&odd, &count] { EXPECT_EQ (nullptr, odd.GetBytes (count)); }));
    EXPECT_EQ (0u, count);
    EXPECT_TRUE (ReportsAssertion ([&odd] { EXPECT_FALSE (odd == odd); }));
    EXPECT_TRUE (ReportsAssertion ([&odd] { EXPECT_FALSE (odd.IsNegative()); }));
    unsigned char out[32];
    EXPECT_EQ (KZ_E_FAIL, odd.Serialize (out, sizeof (out)));
}

//==============================================================================
// Setters and copies

TEST (Variant, SetFromBytesTakesExactWidthsAndOwnedCopies)
{
    const unsigned char two[] = { 1, 2 };
    Variant value (std::int32_t (9));
    // A number needs exactly its own width. With two bytes for an int32 the value becomes empty
    // and does not keep the 9 it had.
    EXPECT_TRUE (ReportsAssertion ([&value, &two] { EXPECT_EQ (kVariantEmpty, value.SetFromBytes (kVariantInt32, two, 2)); }));
    EXPECT_TRUE (value.IsEmpty());

    const unsigned char four[] = { 1, 2, 3, 4 };
    // Asking for a borrowed value here gives a blob, because the bytes are copied and owned. The
    // address check below shows the copy.
    EXPECT_EQ (kVariantBlob, value.SetFromBytes (kVariantBorrowed, four, 4));
    EXPECT_EQ ((ByteVector { 1, 2, 3, 4 }), BytesOf (value));
    std::uint32_t count;
    EXPECT_NE (static_cast<const void*> (four), value.GetBytes (count));

    // The bytes 1, 2 are taken lowest first and make 0x0201.
    EXPECT_EQ (kVariantUInt16, value.SetFromBytes (kVariantUInt16, two, 2));
    EXPECT_EQ (0x0201, value.GetUInt16());

    // A text ends at its first zero, or at the end of the bytes.
    const char withZero[] = { 'a', 'b', 0, 'c', 'd' };
    EXPECT_EQ (kVariantText, value.SetFromBytes (kVariantText, withZero, 5));
    EXPECT_EQ ("ab", Text (value));
    // Two characters and the zero; the bytes behind the first zero are dropped.
    EXPECT_EQ (3u, value.GetSize());
    const char noZero[] = { 'x', 'y', 'z' };
    EXPECT_EQ (kVariantText, value.SetFromBytes (kVariantText, noZero, 3));
    EXPECT_EQ ("xyz", Text (value));
    // The source had no zero, so one was added: 3 + 1.
    EXPECT_EQ (4u, value.GetSize());

    // A null text is reported but still leaves a text, an empty one, and not an empty value.
    EXPECT_TRUE (ReportsAssertion ([&value] { value.SetText (nullptr); }));
    EXPECT_EQ (kVariantText, value.GetType());
    EXPECT_EQ ("", Text (value));

    // No bytes at all are a valid list without items, which is different from an empty value.
    EXPECT_EQ (kVariantPackedList, value.SetFromBytes (kVariantPackedList, four, 0));
    EXPECT_EQ (0u, value.GetPackedCount());

    EXPECT_TRUE (ReportsAssertion ([&value, &four] { EXPECT_EQ (kVariantEmpty, value.SetFromBytes (17, four, 4)); }));
    // The empty type cannot be set from bytes; even a length of 0 is reported.
    EXPECT_TRUE (ReportsAssertion ([&value, &four] { EXPECT_EQ (kVariantEmpty, value.SetFromBytes (kVariantEmpty, four, 0)); }));
}

TEST (Variant, CopiesOwnTheirBytesAndBorrowedValuesShareThem)
{
    const Variant text = TextValue ("copied");
    Variant copy (text);
    EXPECT_EQ ("copied", Text (copy));
    // Equal contents at different addresses: the copy has its own buffer and survives a change to
    // the original.
    EXPECT_NE (text.GetText(), copy.GetText());
    EXPECT_TRUE (copy == text);

    const unsigned char bytes[] = { 1, 2 };
    Variant borrowed;
    borrowed.SetBorrowed (bytes, 2);
    Variant borrowedCopy;
    // Assign returns the type now held. A borrowed value passes on the address, so whoever owns
    // the bytes must outlive each copy.
    EXPECT_EQ (kVariantBorrowed, borrowedCopy.Assign (borrowed));
    std::uint32_t count;
    EXPECT_EQ (bytes, borrowedCopy.GetBytes (count));
    borrowedCopy.Clear();
    EXPECT_EQ (1, bytes[0]); // clearing leaves borrowed bytes alone
}

TEST (Variant, ValuesStayIntactWhenTheyFeedThemselves)
{
    // Assigning a value to itself must not release the text before it has been copied.
    Variant text = TextValue ("self");
    Variant& alias = text;
    text = alias;
    EXPECT_EQ ("self", Text (text));
    EXPECT_EQ (kVariantText, text.Assign (alias));
    EXPECT_EQ ("self", Text (text));

    // Its own bytes as the source of a setter.
    std::uint32_t count;
    // The source pointer leads into the buffer this call replaces, so the new bytes must be taken
    // before the old ones are released. Five bytes are the four letters and the zero.
    text.SetFromBytes (kVariantBlob, text.GetBytes (count), 5);
    EXPECT_EQ ((ByteVector { 's', 'e', 'l', 'f', 0 }), BytesOf (text));
    Variant number (std::int32_t (77));
    // A number's bytes lie in the payload of the value itself, so clearing the payload before
    // copying would give 0 here.
    number.SetFromBytes (kVariantInt32, number.GetBytes (count), 4);
    EXPECT_EQ (77, number.GetInt32());

    // A list holding itself, and an item decoded into the list.
    Variant list = ListValue ({ Variant (std::int32_t (1)) });
    const ByteVector before = BytesOf (list);
    // The list is written out as an item before it is replaced. The result is one list record of
    // 12 + 16 bytes around the old content.
    list.SetPackedList (&list, 1);
    EXPECT_EQ (Concat ({ Record (12 + 16, 1, kVariantPackedList), before }), BytesOf (list));
    // Here the destination is the list being read, so the item must be complete before the list
    // lets go of its bytes. It brings back the content from before.
    EXPECT_EQ (0, list.GetPackedItem (0, list));
    EXPECT_EQ (before, BytesOf (list));
}

//==============================================================================
// Records and packed lists

TEST (PackedList, RecordsAreByteExact)
{
    unsigned char out[32];
    // The filler shows which bytes Serialize touched.
    std::memset (out, 0xEE, sizeof (out));
    // Room for exactly the record is enough, and the result is the number of bytes written.
    EXPECT_EQ (16, Variant (std::int32_t (5)).Serialize (out, 16));
    EXPECT_EQ (Record (16, 1, 6, { 5, 0, 0, 0 }), ByteVector (out, out + 16));
    EXPECT_EQ (0xEE, out[16]);

    EXPECT_EQ (12, Variant().Serialize (out, 12));
    EXPECT_EQ (Record (12, 1, 0), ByteVector (out, out + 12));

    EXPECT_EQ (16, TextValue ("abc").Serialize (out, 32));
    EXPECT_EQ (Record (16, 1, 15, { 'a', 'b', 'c', 0 }), ByteVector (out, out + 16));

    // Too little room, no destination, a borrowed value without bytes:
    // nothing is written.
    std::memset (out, 0xEE, sizeof (out));
    // One byte short of 12 + 4. The check must come before the first write, or a partial record
    // would overwrite the filler.
    EXPECT_EQ (KZ_E_FAIL, Variant (std::int32_t (5)).Serialize (out, 15));
    EXPECT_EQ (KZ_E_FAIL, Variant (std::int32_t (5)).Serialize (nullptr, 64));
    Variant noBytes;
    noBytes.SetBorrowed (nullptr, 0);
    EXPECT_EQ (KZ_E_FAIL, noBytes.Serialize (out, 32));
    EXPECT_EQ (ByteVector (32, 0xEE), ByteVector (out, out + 32));
}

TEST (PackedList, TheIntAndTextListIs32BytesAndNests)
{
    // Each record takes 16 bytes: four value bytes for the number, and three letters with their
    // zero for the text.
    const Variant list = ListValue ({ Variant (std::int32_t (5)), TextValue ("abc") });
    const ByteVector expected = Concat ({ Record (16, 1, 6, { 5, 0, 0, 0 }), Record (16, 1, 15, { 'a', 'b', 'c', 0 }) });
    EXPECT_EQ (kVariantPackedList, list.GetType());
    EXPECT_EQ (32u, list.GetSize());
    EXPECT_EQ (expected, BytesOf (list));
    EXPECT_EQ (2u, list.GetPackedCount());

    Variant item;
    EXPECT_EQ (0, list.GetPackedItem (0, item));
    EXPECT_EQ (kVariantInt32, item.GetType());
    EXPECT_EQ (5, item.GetInt32());
    EXPECT_EQ (0, list.GetPackedItem (1, item));
    EXPECT_EQ ("abc", Text (item));
    EXPECT_EQ (-1, list.GetPackedItem (2, item));
    // item still held the text from index 1, so a failed read must clear the destination.
    EXPECT_TRUE (item.IsEmpty());

    const Variant outer = ListValue ({ list });
    // A nested list is stored with its records as value bytes, so its size is 12 + 32.
    EXPECT_EQ (Concat ({ Record (44, 1, 16), expected }), BytesOf (outer));
    EXPECT_EQ (0, outer.GetPackedItem (0, item));
    EXPECT_TRUE (item == list);

    // Every type survives its record.
    const unsigned char raw[] = { 9, 8, 7 };
    Variant borrowed;
    borrowed.SetBorrowed (raw, 3);
    const Variant values[] = { Variant(), Variant (true), Variant (std::int8_t (-3)), Variant (std::uint8_t (3)),
                               Variant (std::int16_t (-300)), Variant (std::uint16_t (60000)),
                               Variant (std::int32_t (-70000)), Variant (std::uint32_t (4000000000u)),
                               Variant (1.25f), Variant (-2.5), Variant (std::int64_t (-5000000000LL)),
                               Variant (std::uint64_t (10000000000ULL)), BlobValue ({ 1, 2 }), TextValue ("t"), list };
    const std::uint32_t count = sizeof (values) / sizeof (values[0]);
    Variant all;
    all.SetPackedList (values, count);
    ASSERT_EQ (count, all.GetPackedCount());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ (0, all.GetPackedItem (i, item));
        // Equality asks for the same type, so this also catches an item that comes back with the
        // right number in another width.
        EXPECT_TRUE (item == values[i]) << i;
    }

    // Borrowed bytes come back as an owned blob.
    Variant withBorrowed;
    // The record cannot carry a foreign address, so borrowed bytes are written out and the reader
    // gets its own copy. This is why the value is tested apart from the ones above, which must
    // compare equal.
    withBorrowed.SetPackedList (&borrowed, 1);
    EXPECT_EQ (0, withBorrowed.GetPackedItem (0, item));
    EXPECT_EQ (kVariantBlob, item.GetType());
    EXPECT_EQ ((ByteVector { 9, 8, 7 }), BytesOf (item));
}

TEST (PackedList, ListsOfPointersAndEmptyLists)
{
    const Variant five (std::int32_t (5));
    const Variant text = TextValue ("abc");
    // A null pointer is written as an empty record, so the items behind it keep their index.
    const Variant* pointers[] = { &five, nullptr, &text };
    Variant list;
    list.SetPackedList (pointers, 3);
    EXPECT_EQ (Concat ({ Record (16, 1, 6, { 5, 0, 0, 0 }), Record (12, 1, 0), Record (16, 1, 15, { 'a', 'b', 'c', 0 }) }),
               BytesOf (list));

    Variant empty;
    // With a count of 0 the result is an empty list of type packed list, not an empty value.
    empty.SetPackedList (pointers, 0);
    EXPECT_EQ (kVariantPackedList, empty.GetType());
    EXPECT_EQ (0u, empty.GetSize());
    EXPECT_EQ (0u, empty.GetPackedCount());
    Variant item (std::int32_t (1));
    EXPECT_EQ (-1, empty.GetPackedItem (0, item));
    EXPECT_TRUE (item.IsEmpty());

    // A list with one empty value has 12 bytes and one item, unlike the empty list above with
    // neither.
    const Variant oneEmpty = ListValue ({ Variant() });
    EXPECT_EQ (Record (12, 1, 0), BytesOf (oneEmpty));
    // Filled again so that the read has something to clear; a successful read of an empty record
    // gives an empty item.
    item = five;
    EXPECT_EQ (0, oneEmpty.GetPackedItem (0, item));
    EXPECT_TRUE (item.IsEmpty());

    // Not a list: no items.
    EXPECT_EQ (0u, five.GetPackedCount());
    EXPECT_EQ (-1, five.GetPackedItem (0, item));
}

TEST (PackedList, MalformedRecordsDecodeEmptyAndKeepTheListWalkable)
{
    const ByteVector five = Record (16, 1, 6, { 5, 0, 0, 0 });
    Variant item;

    // Three stray bytes behind the last record: counted records, an assertion.
    const Variant stray = ListOf (Concat ({ five, five, ByteVector { 1, 2, 3 } }));
    // The count is still 2, as whole records were found before the bytes that are too few for a
    // header.
    EXPECT_TRUE (ReportsAssertion ([&stray] { EXPECT_EQ (2u, stray.GetPackedCount()); }));

    // A marker other than 1: an empty item, and the next record still reachable.
    const Variant badMarker = ListOf (Concat ({ Record (16, 2, 6, { 5, 0, 0, 0 }), five }));
    EXPECT_EQ (2u, badMarker.GetPackedCount());
    item = Variant (std::int32_t (1));
    EXPECT_EQ (0, badMarker.GetPackedItem (0, item));
    EXPECT_TRUE (item.IsEmpty());
    EXPECT_EQ (0, badMarker.GetPackedItem (1, item));
    EXPECT_EQ (5, item.GetInt32());

    // A record size of 0 ends the walk: what lies behind is unreachable.
    const Variant sizeZero = ListOf (Concat ({ five, Record (0, 1, 6, { 5, 0, 0, 0 }), five }));
    EXPECT_TRUE (ReportsAssertion ([&sizeZero] { EXPECT_EQ (1u, sizeZero.GetPackedCount()); }));
    // The capture just keeps the expected assertions out of the test's output.
    CapturedStderrOf ([&sizeZero, &item] {
        EXPECT_EQ (0, sizeZero.GetPackedItem (0, item));
        EXPECT_EQ (-1, sizeZero.GetPackedItem (1, item));
        EXPECT_EQ (-1, sizeZero.GetPackedItem (2, item));
    });

    // Size 12: a list type gives an empty list, any other type an empty value.
    const Variant bare = ListOf (Concat ({ Record (12, 1, 16), Record (12, 1, 6), Record (12, 1, 15) }));
    EXPECT_EQ (3u, bare.GetPackedCount());
    EXPECT_EQ (0, bare.GetPackedItem (0, item));
    EXPECT_EQ (kVariantPackedList, item.GetType());
    EXPECT_EQ (0u, item.GetSize());
    for (std::uint32_t i : { 1u, 2u })
    {
        EXPECT_EQ (0, bare.GetPackedItem (i, item));
        EXPECT_TRUE (item.IsEmpty());
    }

    // A record that claims more than the block holds is counted but never decoded.
    const Variant tooLong = ListOf (Concat ({ five, Record (40, 1, 14, { 1, 2, 3, 4 }) }));
    EXPECT_TRUE (ReportsAssertion ([&tooLong] { EXPECT_EQ (2u, tooLong.GetPackedCount()); }));
    CapturedStderrOf ([&tooLong, &item] { EXPECT_EQ (0, tooLong.GetPackedItem (1, item)); });
    EXPECT_TRUE (item.IsEmpty());

    // An undefined type and a type-0 record with value bytes: empty items.
    const Variant oddTypes = ListOf (Concat ({ Record (16, 1, 17, { 1, 2, 3, 4 }), Record (14, 1, 0, { 1, 2 }) }));
    EXPECT_EQ (2u, oddTypes.GetPackedCount());
    for (std::uint32_t i : { 0u, 1u })
    {
        EXPECT_EQ (0, oddTypes.GetPackedItem (i, item));
        EXPECT_TRUE (item.IsEmpty());
    }

    // A number whose size does not match its type decodes empty (with the
    // decoder's assertion) and the walk goes on.
    const Variant wrongWidth = ListOf (Concat ({ Record (14, 1, 6, { 1, 2 }), five }));
    EXPECT_TRUE (ReportsAssertion ([&wrongWidth, &item] { EXPECT_EQ (0, wrongWidth.GetPackedItem (0, item)); }));
    EXPECT_TRUE (item.IsEmpty());
    EXPECT_EQ (0, wrongWidth.GetPackedItem (1, item));
    EXPECT_EQ (5, item.GetInt32());

    // A text without its zero stops at the record's end.
    const Variant openText = ListOf (Concat ({ Record (15, 1, 15, { 'a', 'b', 'c' }), five }));
    EXPECT_EQ (0, openText.GetPackedItem (0, item));
    EXPECT_EQ ("abc", Text (item));
}

TEST (PackedList, ParameterContainersHaveTheirItemShapes)
{
    ParamDescriptor descriptor;
    descriptor.id = 7;
    ParamDescriptors descriptors;
    EXPECT_EQ (0, descriptors.SetFromArray (&descriptor, 1));
    // A descriptor becomes a list of two records, the id as an int32 and the qualifier, here
    // empty. The container wraps it in a record of 12 + 16 + 12 = 40 bytes.
    const ByteVector item = Concat ({ Record (16, 1, 6, { 7, 0, 0, 0 }), Record (12, 1, 0) });
    EXPECT_EQ (Concat ({ Record (40, 1, 16), item }), BytesOf (descriptors));
    EXPECT_EQ (40u, descriptors.GetSize());

    // No descriptors: -4 and the value unchanged.
    EXPECT_EQ (-4, descriptors.SetFromArray (&descriptor, 0));
    EXPECT_EQ (-4, descriptors.SetFromArray (nullptr, 3));
    EXPECT_EQ (40u, descriptors.GetSize());

    ParamValue value;
    value.descriptor.id = 0x0102;
    value.descriptor.qualifier = Variant (std::uint8_t (2));
    value.value = Variant (0.5f);
    ParamValues values;
    EXPECT_EQ (0, values.SetFromArray (&value, 1));
    // The value comes first, then the id, then the qualifier. 0.5f is 0x3F000000, the id 0x0102 is
    // stored as 02 01, and the record around them has 12 + 16 + 16 + 13 = 57 bytes.
    const ByteVector valueItem = Concat ({ Record (16, 1, 8, { 0, 0, 0, 0x3F }), Record (16, 1, 6, { 2, 1, 0, 0 }),
                                          Record (13, 1, 3, { 2 }) });
    EXPECT_EQ (Concat ({ Record (57, 1, 16), valueItem }), BytesOf (values));

    // The reference-counted form copies the list.
    RCPtr<LWrapper<ParamValues>> queued (new LWrapper<ParamValues> (values));
    EXPECT_TRUE (*queued == values);
    std::uint32_t count;
    // Equal contents at different addresses: the queued copy does not depend on the original
    // container.
    EXPECT_NE (queued->GetBytes (count), values.GetBytes (count));
}

//==============================================================================
// Comparison

TEST (Variant, EqualityNeedsTheSameType)
{
    // Equality is stricter than the order, which treats these two fives as equivalent. Code must
    // not take neither-less for ==.
    EXPECT_FALSE (Variant (std::int32_t (5)) == Variant (std::int64_t (5)));
    EXPECT_TRUE (Variant (std::int32_t (5)) == Variant (std::int32_t (5)));
    EXPECT_TRUE (Variant() == Variant());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (Variant (nan) == Variant (nan));
    EXPECT_TRUE (Variant (0.0) == Variant (-0.0));
    EXPECT_TRUE (TextValue ("a") == TextValue ("a"));
    EXPECT_FALSE (TextValue ("a") == TextValue ("b"));
    // Both hold the bytes a and 0; the type alone keeps them apart.
    EXPECT_FALSE (BlobValue ({ 'a', 0 }) == TextValue ("a"));
    EXPECT_TRUE (BlobValue ({}) == BlobValue ({}));

    // Borrowed values are equal when they are the same bytes.
    const unsigned char one[] = { 1 };
    const unsigned char other[] = { 1 };
    Variant a, b, c;
    a.SetBorrowed (one, 1);
    b.SetBorrowed (one, 1);
    // Same content at another address: borrowed values compare the address, unlike blobs.
    c.SetBorrowed (other, 1);
    EXPECT_TRUE (a == b);
    EXPECT_FALSE (a == c);
}

TEST (Variant, OrderExamples)
{
    const Variant int32Five (std::int32_t (5));
    const Variant int64Five (std::int64_t (5));
    EXPECT_FALSE (int32Five < int64Five);
    EXPECT_FALSE (int64Five < int32Five);

    const Variant empty;
    // Empty comes before the least value of other kinds too: false, a negative number, an empty
    // text and an empty list.
    for (const Variant& v : { Variant (false), Variant (std::int8_t (-100)), TextValue (""), ListValue ({}) })
    {
        EXPECT_TRUE (empty < v);
        EXPECT_FALSE (v < empty);
    }
    EXPECT_FALSE (empty < empty);

    const Variant one (std::int32_t (1)), two (std::int32_t (2)), three (std::int32_t (3)), zero (std::int32_t (0));
    // Lists are ordered by their first differing item; when one is the beginning of the other, the
    // shorter comes first.
    EXPECT_TRUE (ListValue ({ one, two }) < ListValue ({ one, three }));
    EXPECT_FALSE (ListValue ({ one, three }) < ListValue ({ one, two }));
    EXPECT_TRUE (ListValue ({ one, two }) < ListValue ({ one, two, zero }));
    EXPECT_FALSE (ListValue ({ one, two, zero }) < ListValue ({ one, two }));

    // Numbers by exact value across types; unsigned values above the signed range.
    EXPECT_TRUE (Variant (std::int8_t (-1)) < Variant (std::uint64_t (0)));
    EXPECT_TRUE (Variant (std::int64_t (-1)) < Variant (std::uint32_t (0)));
    // These are 2^53 and 2^53 + 1. Converted to double both would be 2^53 and compare as equal, so
    // integers of different types must be compared as integers.
    EXPECT_TRUE (Variant (std::uint64_t (9007199254740992ull)) < Variant (std::int64_t (9007199254740993ll)));
    EXPECT_TRUE (Variant (1.5f) < Variant (std::uint8_t (2)));
    EXPECT_TRUE (Variant (std::int64_t (2)) < Variant (2.4));
    // -1e300 lies far below the int64 range and 1e20 above the uint64 one, so the floating value
    // cannot simply be converted to an integer for the comparison.
    EXPECT_TRUE (Variant (-1e300) < Variant (std::numeric_limits<std::int64_t>::min()));
    EXPECT_TRUE (Variant (std::numeric_limits<std::uint64_t>::max()) < Variant (1e20));
    EXPECT_TRUE (Variant (true) < Variant (std::int16_t (2)));
    EXPECT_TRUE (Variant (std::int16_t (-2)) < Variant (std::int16_t (1)));
    EXPECT_TRUE (Variant (std::uint16_t (1)) < Variant (std::uint16_t (65535)));

    // Texts and blobs: a shorter one first, then the bytes unsigned.
    EXPECT_TRUE (TextValue ("zz") < TextValue ("aaa"));
    // 0xFF counts as 255 and follows b. Compared as signed characters it would be -1 and come
    // first.
    EXPECT_TRUE (TextValue ("ab") < TextValue ("a\xFF"));
    EXPECT_TRUE (BlobValue ({ 1 }) < BlobValue ({ 0, 0 }));

    // Descriptors: by id, then by qualifier.
    ParamDescriptor a, b;
    a.id = 1;
    b.id = 2;
    EXPECT_TRUE (a < b);
    // With equal ids the qualifiers decide, and the empty one of a comes before the number 0 of b.
    b.id = 1;
    b.qualifier = Variant (std::int32_t (0));
    EXPECT_TRUE (a < b);
    EXPECT_FALSE (b < a);
}

// Values of every kind, including the mixed-type and NaN cases where a
// comparison by converted numbers or by raw payload bytes stops being an
// ordering.
static std::vector<Variant> ValuesOfEveryKind()
{
    // Static because borrowed values keep just the address, and the returned vector outlives this
    // function.
    static const unsigned char borrowedA[] = { 5, 0, 0, 0, 0, 0, 0, 0 };
    static const unsigned char borrowedB[] = { 1, 2 };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Variant> values = {
        Variant(), Variant (false), Variant (true), Variant (std::int8_t (-1)), Variant (std::uint8_t (255)),
        Variant (std::int16_t (2)), Variant (std::uint16_t (2)), Variant (std::int32_t (2)), Variant (std::int32_t (5)),
        Variant (std::uint32_t (5)), Variant (2.0f), Variant (2.4), Variant (2.5), Variant (-0.0), Variant (0.0),
        Variant (nan), Variant (static_cast<float> (nan)), Variant (std::int64_t (2)), Variant (std::int64_t (5)),
        Variant (std::uint64_t (5)), Variant (std::numeric_limits<std::uint64_t>::max()),
        Variant (std::numeric_limits<std::int64_t>::min()), Variant (1e300), Variant (-1e300),
        Variant (std::uint64_t (9007199254740992ull)), Variant (std::int64_t (9007199254740993ll)),
        Variant (9007199254740992.0), BlobValue ({ 5, 0, 0, 0, 0, 0, 0, 0 }), BlobValue ({}), BlobValue ({ 1 }),
        TextValue (""), TextValue ("a"), TextValue ("b"), TextValue ("10"),
        ListValue ({}), ListValue ({ Variant (std::int32_t (2)) }), ListValue ({ Variant (std::int64_t (2)) }),
        ListValue ({ Variant (2.4) }), ListValue ({ Variant (std::int32_t (2)), Variant (std::int32_t (9)) }),
        ListValue ({ Variant (std::int64_t (2)), Variant (std::int32_t (1)) }), ListValue ({ Variant() }),
        ListValue ({ TextValue ("a") }), ListValue ({ ListValue ({}) }),
    };
    Variant borrowed;
    borrowed.SetBorrowed (borrowedA, sizeof (borrowedA));
    values.push_back (borrowed);
    // The same two bytes are added under both borrowed kinds, so the order has to cope with values
    // that differ in their type code alone.
    borrowed.SetBorrowed (borrowedB, sizeof (borrowedB), true);
    values.push_back (borrowed);
    borrowed.SetBorrowed (borrowedB, sizeof (borrowedB));
    values.push_back (borrowed);
    return values;
}

TEST (Variant, OrderIsAStrictWeakOrdering)
{
    const std::vector<Variant> values = ValuesOfEveryKind();
    const std::size_t n = values.size();
    // Two values are equivalent when neither comes before the other. This is weaker than ==: int32
    // 5 and int64 5 are equivalent but not equal.
    auto equivalent = [&values] (std::size_t a, std::size_t b) {
        return ! (values[a] < values[b]) && ! (values[b] < values[a]);
    };

    for (std::size_t a = 0; a < n; ++a)
    {
        EXPECT_FALSE (values[a] < values[a]) << a;
        for (std::size_t b = 0; b < n; ++b)
        {
            if (values[a] < values[b])
            {
                EXPECT_FALSE (values[b] < values[a]) << a << " " << b;
            }
            // Looks at all triples, so the work grows with the cube of the number of values; keep
            // the list short when adding to it.
            for (std::size_t c = 0; c < n; ++c)
            {
                if (values[a] < values[b] && values[b] < values[c])
                {
                    EXPECT_TRUE (values[a] < values[c]) << a << " " << b << " " << c;
                }
                // This is the rule that mixed number types break most easily. If the double 2^53
                // were equivalent to both 2^53 as uint64 and 2^53 + 1 as int64, those two would
                // have to be equivalent as well, yet they differ.
                if (equivalent (a, b) && equivalent (b, c))
                {
                    EXPECT_TRUE (equivalent (a, c)) << a << " " << b << " " << c;
                }
            }
        }
    }

    // So sorted containers work: every value finds itself.
    std::vector<Variant> sorted (values);
    // std::sort requires a strict weak ordering and has undefined behaviour without one, so this
    // comes after the checks above.
    std::sort (sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_FALSE (sorted[i] < sorted[i - 1]);
    // binary_search uses < alone, so it finds an equivalent element. This is why a NaN, which is
    // not equal to itself, can be found too.
    for (const Variant& v : values)
        EXPECT_TRUE (std::binary_search (sorted.begin(), sorted.end(), v));
}

TEST (Variant, IsNegativeBySignedAndFloatingTypes)
{
    EXPECT_TRUE (Variant (std::int8_t (-1)).IsNegative());
    EXPECT_TRUE (Variant (std::int64_t (-1)).IsNegative());
    EXPECT_TRUE (Variant (-0.5f).IsNegative());
    // Negative means less than zero, not a set sign bit, so negative zero does not count.
    EXPECT_FALSE (Variant (-0.0).IsNegative());
    // Has the same bits as int64 -1; the unsigned type decides.
    EXPECT_FALSE (Variant (std::uint64_t (0xFFFFFFFFFFFFFFFFull)).IsNegative());
    EXPECT_FALSE (Variant (true).IsNegative());
    EXPECT_TRUE (ReportsAssertion ([] { EXPECT_FALSE (TextValue ("-1").IsNegative()); }));
}

TEST (Variant, PairKeyedByADescriptorNamesItsId)
{
    ParamDescriptor descriptor;
    descriptor.id = 42;
    descriptor.qualifier = Variant (std::int32_t (3));
    // The key function prints the id alone, so neither the qualifier 3 nor the value 1.0 appears
    // in the text.
    RCPtr<LPair<ParamDescriptor, Variant, &ParamDescriptorToString>> pair (
        new LPair<ParamDescriptor, Variant, &ParamDescriptorToString> (descriptor, Variant (1.0)));
    EXPECT_EQ (std::string ("42"), pair->ToString().GetCString());
    EXPECT_EQ (1.0, pair->GetValue().GetDouble());

    // The id is unsigned: printed as a signed number it would come out as -1.
    descriptor.id = 0xFFFFFFFFu;
    EXPECT_EQ (std::string ("4294967295"), ParamDescriptorToString (descriptor).GetCString());
}

//==============================================================================
// Ordering of lists read in place, and the nesting limit

namespace
{

// A list nested depth levels deep: [1], [[1]], [[[1]]], ...; innermost is
// the value at the bottom.
Variant Nested (unsigned depth, std::int32_t innermost = 1)
{
    // The first list already counts as one level, so the loop starts at 1 and a depth of 0 gives
    // the same as 1. Each further level adds a 12-byte header: 16 bytes for [1], 28 for [[1]].
    Variant list = ListValue ({ Variant (innermost) });
    for (unsigned level = 1; level < depth; ++level)
        list = ListValue ({ list });
    return list;
}

int OrderOf (const Variant& a, const Variant& b)
{
    // Starts at 2, which is no valid order, so a call that leaves it unset is noticed.
    int order = 2;
    EXPECT_EQ (a.CompareOrder (b, order), KZ_OK);
    return order;
}

} // namespace

TEST (PackedList, ItemsOrderAsTheirDecodedValues)
{
    // Each list's items as records, the other's as built values: ordering
    // reads records in place, so it must see what decoding would give.
    const Variant one (std::int32_t (1));
    // order is the sign for records against built: -1, 0 or 1.
    struct Case
    {
        const char* what;
        ByteVector records;
        Variant built;
        int order;
    };
    // A text record without its zero counts as if it had one: a, b is compared as a, b, 0. It thus
    // ties with a blob of those three bytes and comes before a blob that ends in 1. Malformed
    // records must count as empty values, just as GetPackedItem gives them.
    const Case cases[] = {
        { "text without its zero", Record (14, 1, kVariantText, { 'a', 'b' }), ListValue ({ TextValue ("ab") }), 0 },
        { "text ends at its first zero", Record (15, 1, kVariantText, { 'a', 0, 'b' }), ListValue ({ TextValue ("a") }), 0 },
        { "borrowed bytes are a blob", Record (14, 1, kVariantBorrowed, { 1, 2 }), ListValue ({ BlobValue ({ 1, 2 }) }), 0 },
        { "text against blob of its bytes", Record (14, 1, kVariantText, { 'a', 'b' }),
          ListValue ({ BlobValue ({ 'a', 'b', 0 }) }), 0 },
        { "text against a longer blob", Record (14, 1, kVariantText, { 'a', 'b' }),
          ListValue ({ BlobValue ({ 'a', 'b', 1 }) }), -1 },
        { "wrong marker is empty", Record (16, 2, kVariantInt32, { 1, 0, 0, 0 }), ListValue ({ Variant() }), 0 },
        { "wrong width is empty", Record (15, 1, kVariantInt32, { 1, 0, 0 }), ListValue ({ Variant() }), 0 },
        { "record past the end is empty", Record (40, 1, kVariantInt32, { 1, 0, 0, 0 }), ListValue ({ Variant() }), 0 },
        { "int32 and int64 five", Record (16, 1, kVariantInt32, { 5, 0, 0, 0 }),
          ListValue ({ Variant (std::int64_t (5)) }), 0 },
        { "empty list item", Record (12, 1, kVariantPackedList), ListValue ({ ListValue ({}) }), 0 },
        { "differs inside a nested list", Concat ({ Record (28, 1, kVariantPackedList), Record (16, 1, kVariantInt32, { 2, 0, 0, 0 }) }),
          ListValue ({ ListValue ({ Variant (std::int32_t (3)) }) }), -1 },
        { "shorter list first", Record (16, 1, kVariantInt32, { 1, 0, 0, 0 }), ListValue ({ one, one }), -1 },
        { "first differing item decides", Concat ({ Record (16, 1, kVariantInt32, { 2, 0, 0, 0 }), Record (16, 1, kVariantInt32, { 0, 0, 0, 0 }) }),
          ListValue ({ one, Variant (std::int32_t (9)) }), 1 },
    };
    for (const Case& c : cases)
    {
        const Variant records = ListOf (c.records);
        EXPECT_EQ (OrderOf (records, c.built), c.order) << c.what;
        // Swapping the operands must turn the sign around, and operator< must agree with both
        // directions.
        EXPECT_EQ (OrderOf (c.built, records), -c.order) << c.what;
        EXPECT_EQ (records < c.built, c.order < 0) << c.what;
        EXPECT_EQ (c.built < records, c.order > 0) << c.what;
        // Single items: the same answer as comparing the decoded items.
        Variant a, b;
        // With one item on each side the order of the lists is the order of the items, so decoding
        // them has to give the same answer. Rows with more items are left out.
        if (records.GetPackedCount() == 1 && c.built.GetPackedCount() == 1)
        {
            EXPECT_EQ (records.GetPackedItem (0, a), 0) << c.what;
            EXPECT_EQ (c.built.GetPackedItem (0, b), 0) << c.what;
            EXPECT_EQ (OrderOf (a, b), c.order) << c.what;
        }
    }
}

TEST (PackedList, NestingBeyondTheLimitIsRefusedWhereverListsAreRead)
{
    const Variant deepest = Nested (kMaxPackedNesting);
    // Building a list from values does not apply the limit, which is how this one can exist. The
    // readers below are the ones that refuse it.
    const Variant tooDeep = Nested (kMaxPackedNesting + 1);
    EXPECT_TRUE (Variant::IsPackedNestingWithinLimit (BytesOf (deepest).data(), deepest.GetSize()));
    EXPECT_FALSE (Variant::IsPackedNestingWithinLimit (BytesOf (tooDeep).data(), tooDeep.GetSize()));

    // From bytes: the deepest allowed list decodes, one level more stays empty.
    const ByteVector deepestBytes = BytesOf (deepest);
    const ByteVector tooDeepBytes = BytesOf (tooDeep);
    Variant decoded;
    EXPECT_EQ (decoded.SetFromBytes (kVariantPackedList, deepestBytes.data(), static_cast<std::uint32_t> (deepestBytes.size())),
               kVariantPackedList);
    EXPECT_TRUE (decoded == deepest);
    // The value held the deepest allowed list before, so the check behind this also shows that a
    // refused call does not keep the old content.
    EXPECT_TRUE (ReportsAssertion ([&] {
        decoded.SetFromBytes (kVariantPackedList, tooDeepBytes.data(), static_cast<std::uint32_t> (tooDeepBytes.size()));
    }));
    EXPECT_TRUE (decoded.IsEmpty());

    // As an item: the list around it may be built, but its item is refused.
    Variant item (std::int32_t (7));
    // The limit is counted from the item and not from the list around it, so an item of exactly
    // the greatest depth can be read although its list has one level more.
    EXPECT_EQ (ListValue ({ deepest }).GetPackedItem (0, item), 0);
    EXPECT_TRUE (item == deepest);
    // Unlike a malformed record, which gives 0 and an empty item, this is an error code of its
    // own. The 7 in item must not survive it.
    EXPECT_EQ (ListValue ({ tooDeep }).GetPackedItem (0, item), KZ_E_INVALIDARG);
    EXPECT_TRUE (item.IsEmpty());

    // Compared: refused, with an order that still is one.
    int order = 2;
    EXPECT_EQ (deepest.CompareOrder (Nested (kMaxPackedNesting), order), KZ_OK);
    EXPECT_EQ (order, 0);
    EXPECT_EQ (deepest.CompareOrder (Nested (kMaxPackedNesting, 2), order), KZ_OK);
    EXPECT_EQ (order, -1);
    // The result code reports the refusal, yet the order is still set: equal lists give 0, and a
    // different innermost value gives -1 or 1 that turns with the operands. operator< has no way
    // to report an error, so it depends on such an answer.
    EXPECT_EQ (tooDeep.CompareOrder (Nested (kMaxPackedNesting + 1), order), KZ_E_INVALIDARG);
    EXPECT_EQ (order, 0);
    EXPECT_EQ (tooDeep.CompareOrder (Nested (kMaxPackedNesting + 1, 2), order), KZ_E_INVALIDARG);
    EXPECT_EQ (order, -1);
    EXPECT_EQ (Nested (kMaxPackedNesting + 1, 2).CompareOrder (tooDeep, order), KZ_E_INVALIDARG);
    EXPECT_EQ (order, 1);
}

TEST (PackedList, DeeplyNestedEqualListsCompareInOnePass)
{
    // Item-wise ordering that asks both "a < b" and "b < a" at every level
    // doubles its work per level: at this depth it would never finish.
    for (unsigned depth : { 24u, 40u, 200u })
    {
        const Variant a = Nested (depth);
        const Variant b = Nested (depth);
        const Variant c = Nested (depth, 2);
        EXPECT_FALSE (a < b) << depth;
        EXPECT_FALSE (b < a) << depth;
        EXPECT_TRUE (a < c) << depth;
        EXPECT_FALSE (c < a) << depth;
        // Descriptors compare their qualifiers when the ids are the same, as they are here, so
        // they must not bring the doubling back.
        ParamDescriptor d1, d2;
        d1.qualifier = a;
        d2.qualifier = b;
        EXPECT_FALSE (d1 < d2) << depth;
        EXPECT_TRUE (d1 == d2) << depth;
    }
}

TEST (PackedList, AReaderGivesEveryItemAsReadingItByIndexDoes)
{
    const ByteVector five = Record (16, 1, 6, { 5, 0, 0, 0 });
    const ByteVector tooDeep = BytesOf (ListValue ({ Nested (kMaxPackedNesting + 1) }));
    // Well-formed, malformed in each way the walk treats apart, and no list.
    const Variant lists[] = {
        ListValue ({ Variant (std::int32_t (5)), TextValue ("abc"), Variant(), ListValue ({ Variant (1.5) }) }),
        ListOf (Concat ({ five, five, ByteVector { 1, 2, 3 } })),
        ListOf (Concat ({ Record (16, 2, 6, { 5, 0, 0, 0 }), five })),
        ListOf (Concat ({ five, Record (0, 1, 6, { 5, 0, 0, 0 }), five })),
        ListOf (Concat ({ five, Record (40, 1, 14, { 1, 2, 3, 4 }) })),
        ListOf (Concat ({ five, Record (0xFFFFFFF0u, 1, 6, { 5, 0, 0, 0 }), five })),
        ListOf (Concat ({ Record (16, 1, 17, { 1, 2, 3, 4 }), Record (14, 1, 0, { 1, 2 }), Record (14, 1, 6, { 1, 2 }) })),
        ListOf (Concat ({ Record (12, 1, 16), Record (15, 1, 15, { 'a', 'b', 'c' }), five, ByteVector { 9, 0, 0, 0, 1 } })),
        ListOf (tooDeep),
        ListOf (Concat ({ Record (16, 1, 6, { 5, 0, 0, 0 }), ByteVector { 20, 0, 0, 0, 1, 0, 0, 0 } })),
        ListValue ({}),
        Variant (std::int32_t (5)),
        Variant(),
    };
    for (std::size_t c = 0; c < std::size (lists); ++c)
    {
        SCOPED_TRACE (c);
        const Variant& list = lists[c];
        // The malformed lists make both ways of reading report assertions, which are captured here
        // and not checked.
        CapturedStderrOf ([&list] {
            PackedListReader reader (list);
            EXPECT_EQ (list.GetPackedCount(), reader.GetCount());
            // One step past the last item, so the end result of both ways is compared as well; for
            // an empty list or a value that is no list this is the one step taken.
            for (std::uint32_t i = 0; i <= reader.GetCount(); ++i)
            {
                // The index goes up by one for each call to Next, also when the record was
                // refused. Otherwise the items behind it would no longer match those read by
                // index.
                EXPECT_EQ (i, reader.GetIndex());
                // Both start with the same number, so if one way clears its destination and the
                // other leaves it alone, the comparison below fails.
                Variant byIndex (std::int32_t (7));
                Variant next (std::int32_t (7));
                EXPECT_EQ (list.GetPackedItem (i, byIndex), reader.Next (next));
                EXPECT_EQ (byIndex.GetType(), next.GetType());
                // The second condition accepts a value that is not equal to itself, as a NaN is.
                EXPECT_TRUE (byIndex == next || next != next);
            }
            Variant past (std::int32_t (7));
            // Reading on after the end keeps giving -1 and clears the destination.
            EXPECT_EQ (-1, reader.Next (past));
            EXPECT_TRUE (past.IsEmpty());
        });
    }

    // Read into the list itself: the item replaces it, as by index.
    Variant list = ListValue ({ TextValue ("first"), TextValue ("second") });
    PackedListReader reader (list);
    // The destination is the list the reader walks, so the item must be decoded before the list
    // gives up its bytes. The reader is not used after this, since what it was made for is gone.
    EXPECT_EQ (0, reader.Next (list));
    EXPECT_EQ ("first", Text (list));
}

// Reading a list counts it once: an ill-ending list from outside reports one
// assertion however many items are read.
TEST (PackedList, AReaderReportsAnIllEndingListOnce)
{
    const ByteVector five = Record (16, 1, 6, { 5, 0, 0, 0 });
    // Three whole records and three stray bytes: enough items that a report per read would show up
    // as several lines.
    const Variant stray = ListOf (Concat ({ five, five, five, ByteVector { 1, 2, 3 } }));
    const std::string reports = CapturedStderrOf ([&stray] {
        PackedListReader reader (stray);
        Variant item;
        // The loop ends at the first result other than 0, here the -1 behind the third item.
        while (reader.Next (item) == 0)
            EXPECT_EQ (5, item.GetInt32());
    });
    EXPECT_TRUE (IsAssertionFrom (reports, "Variant.cpp"));
    // One report is one line, so the line breaks count the reports.
    EXPECT_EQ (1, std::count (reports.begin(), reports.end(), '\n'));
}
