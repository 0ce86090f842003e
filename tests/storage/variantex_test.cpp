/*
 * Checks VariantEx by comparing its results with literal texts, numbers and bytes. Values are made
 * by constructors, setters, record decoding or array conversion, then read back through getters,
 * BytesOf or BufferBytes. Many cases depend on buffer ownership: copies of a VariantEx share one
 * reference-counted buffer, while a copy made from a plain Variant text has its own. Packed data
 * appears as records, each with a 12-byte header of size, marker and type ahead of its payload,
 * and a list is its elements' records end to end.
 */
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/VariantEx.h"

#include "StorageTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace variantex_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

std::string Str (const StringT& s)
{
    // Copies the characters, so the result stays valid after a temporary StringT passed in is
    // gone.
    return s.GetCString();
}

VariantEx TextEx (const char* text)
{
    VariantEx value;
    value.SetText (StringT (text));
    return value;
}

// Takes the whole buffer by its size, so a text shows its terminating zero as well. The pointer is
// used unchecked and must not be null.
ByteVector BufferBytes (const RCPtr<LIBuffer>& buffer)
{
    const unsigned char* data = static_cast<const unsigned char*> (buffer->GetData());
    return ByteVector (data, data + buffer->GetSize());
}

} // namespace

TEST (VariantEx, ToStringByType)
{
    const unsigned char bytes[] = { 1 };
    Variant borrowed;
    borrowed.SetBorrowed (bytes, 1);
    // A borrowed value prints as the address of its bytes in upper-case hex, not as their
    // contents. The expected text therefore has to be worked out at run time, and the copy in the
    // table must still point at this same array.
    const std::string address = Str (StringT::Format ("%llX", static_cast<unsigned long long> (
                                                                  reinterpret_cast<std::uintptr_t> (bytes))));

    struct Case
    {
        VariantEx value;
        std::string text;
    };
    // The two 64-bit types differ: the signed one prints in decimal, the unsigned one in
    // upper-case hex, so 255 gives "FF". Both floating-point types print six decimals.
    const Case cases[] = {
        { VariantEx(), "" },
        { VariantEx (true), "true" },
        { VariantEx (false), "false" },
        { VariantEx (std::int8_t (-5)), "-5" },
        { VariantEx (std::uint8_t (250)), "250" },
        { VariantEx (std::int16_t (-300)), "-300" },
        { VariantEx (std::uint16_t (65535)), "65535" },
        { VariantEx (std::int32_t (-70000)), "-70000" },
        { VariantEx (std::uint32_t (4000000000u)), "4000000000" },
        { VariantEx (1.5f), "1.500000" },
        { VariantEx (-0.25), "-0.250000" },
        { VariantEx (std::int64_t (-9000000000LL)), "-9000000000" },
        { VariantEx (std::uint64_t (255)), "FF" },
        { VariantEx (std::uint64_t (0)), "0" },
        { TextEx ("some text"), "some text" },
        { VariantEx (borrowed), address },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ (c.text, Str (c.value.ToString())) << c.value.GetType();
        // The call through the interface must reach the same conversion as the direct call.
        const IStringable& stringable = c.value;
        EXPECT_EQ (c.text, Str (stringable.ToString()));
    }
}

TEST (VariantEx, XmlTextEscapesTheFiveSpecialCharacters)
{
    EXPECT_EQ ("a&lt;b &amp; &quot;c&quot;", Str (TextEx ("a<b & \"c\"").ToXMLString()));
    EXPECT_EQ ("it&apos;s &gt; 1", Str (TextEx ("it's > 1").ToXMLString()));
    // The two bytes above 0x7F are one UTF-8 character and pass through unchanged; only the five
    // markup characters are replaced.
    EXPECT_EQ ("plain \xC3\xA9", Str (TextEx ("plain \xC3\xA9").ToXMLString()));
    EXPECT_EQ ("-5", Str (VariantEx (std::int8_t (-5)).ToXMLString()));
    EXPECT_EQ ("", Str (VariantEx().ToXMLString()));
}

TEST (VariantEx, TextsReadAsTheNumbersTheySpell)
{
    // Reading stops at the first character that is no digit, and leading blanks are skipped. A
    // text with no number at its start gives 0.
    EXPECT_EQ (42, TextEx ("42abc").GetInt32());
    EXPECT_EQ (-7, TextEx (" -7").GetInt32());
    EXPECT_EQ (0, TextEx ("abc").GetInt32());
    // Narrow reads keep the low bits instead of clamping: 300 is 0x12C, and its low byte 0x2C is
    // 44.
    EXPECT_EQ (44, TextEx ("300").GetInt8());
    EXPECT_EQ (44u, TextEx ("300").GetUInt8());
    EXPECT_EQ (0x2345, TextEx ("74565").GetInt16()); // 0x12345 cut to 16 bits
    // A minus sign wraps in an unsigned read, so -1 becomes all ones.
    EXPECT_EQ (std::numeric_limits<std::uint64_t>::max(), TextEx ("-1").GetUInt64());
    EXPECT_EQ (-1, TextEx ("-1").GetInt64());
    EXPECT_EQ (0xFFFFFFFFu, TextEx ("-1").GetUInt32());
    EXPECT_EQ (5000000000LL, TextEx ("5000000000").GetInt64());
    // A number too large for 64 bits stops at the maximum, unlike the narrower reads above, which
    // cut bits off.
    EXPECT_EQ (std::numeric_limits<std::uint64_t>::max(), TextEx ("99999999999999999999999").GetUInt64());
    EXPECT_EQ (25.0, TextEx ("2.5e1").GetDouble());
    EXPECT_EQ (0.5f, TextEx ("0.5").GetFloat());

    for (const char* yes : { "True", "true", "TRUE", "tRuE" })
        EXPECT_TRUE (TextEx (yes).GetBool()) << yes;
    // Only the whole word counts, in any letter case. A trailing blank or letter makes it false,
    // and so does "1", although the number 1 below is true.
    for (const char* no : { "1", "yes", "", "true ", "truex" })
        EXPECT_FALSE (TextEx (no).GetBool()) << no;

    // Other types convert as Variant does.
    EXPECT_TRUE (VariantEx (std::int32_t (1)).GetBool());
    // 2.5 becomes 3, so the conversion neither truncates nor rounds halves to even; both would
    // give 2.
    EXPECT_EQ (3, VariantEx (2.5).GetInt32());
    VariantEx blob;
    const unsigned char bytes[] = { 0x34, 0x12 };
    blob.SetBlob (bytes, 2);
    // The first byte is the lowest: 0x34 + 0x12 * 256 = 0x1234. The two bytes the blob lacks for a
    // 32-bit number count as zero.
    EXPECT_EQ (0x1234, blob.GetInt32());
}

TEST (VariantEx, CopiesAndTextsShareOneBuffer)
{
    VariantEx first = TextEx ("shared");
    VariantEx second;
    second = first;
    // On two char pointers EXPECT_EQ compares addresses, not characters, which is what proves the
    // sharing. Where the content matters, one side is wrapped in std::string.
    EXPECT_EQ (first.GetText(), second.GetText());
    const VariantEx third (first);
    EXPECT_EQ (first.GetText(), third.GetText());
    // One reference each for first, second and third; reading the count must not add another.
    EXPECT_EQ (3, first.GetBuffer()->GetRefCount());

    // The text made from it shares the bytes too.
    const StringT text = first.ToString();
    EXPECT_EQ (first.GetText(), text.GetCString());

    // Clearing one holder gives up only its own reference, so the bytes must live on for second
    // and for the StringT.
    first.Clear();
    EXPECT_TRUE (first.IsEmpty());
    EXPECT_EQ ("shared", std::string (second.GetText()));
    EXPECT_EQ ("shared", Str (text));

    // Self-assignment keeps the value.
    VariantEx& alias = second;
    second = alias;
    EXPECT_EQ ("shared", std::string (second.GetText()));
    // The cast presents the source as a plain Variant. That assignment too must keep the bytes
    // when source and target are the same object.
    second = static_cast<const Variant&> (alias);
    EXPECT_EQ ("shared", std::string (second.GetText()));
}

TEST (VariantEx, FromVariantCopiesAndEmptyListsBecomeEmpty)
{
    const Variant text = TextValue ("plain");
    const VariantEx copy (text);
    EXPECT_EQ ("plain", std::string (copy.GetText()));
    // Different addresses show that a text taken from a plain Variant is copied, not shared. The
    // size is five letters and the terminator.
    EXPECT_NE (text.GetText(), copy.GetText());
    EXPECT_EQ (6u, copy.GetBuffer()->GetSize());

    // Allocate (0) gives no block, so an empty list does not survive the copy.
    Variant emptyList;
    emptyList.SetPackedList (static_cast<const Variant*> (nullptr), 0);
    // Makes sure the source really is a list, since otherwise the empty result below would prove
    // nothing about the copy.
    ASSERT_EQ (kVariantPackedList, emptyList.GetType());
    const VariantEx fromEmptyList (emptyList);
    EXPECT_EQ (kVariantEmpty, fromEmptyList.GetType());

    EXPECT_TRUE (VariantEx::GetEmpty().IsEmpty());
    EXPECT_EQ ("", Str (VariantEx::GetEmpty().ToString()));
}

TEST (VariantEx, TextBlobAndBufferOperations)
{
    VariantEx value;
    EXPECT_EQ (kVariantText, value.SetText (StringT ("abc")));
    // The size of a text includes its terminator: 3 + 1 = 4.
    EXPECT_EQ (4u, value.GetSize());
    EXPECT_EQ ((ByteVector { 'a', 'b', 'c', 0 }), BufferBytes (value.GetBuffer()));

    RCPtr<LIBuffer> source (new LBufferT<1, 0, 8, char*> (3));
    std::memcpy (source->GetData(), "xyz", 3);
    EXPECT_EQ (kVariantBlob, value.SetBlob (source));
    // SetBlob copies out of the given buffer, so the 'X' written into the source afterwards must
    // not show in the value.
    EXPECT_NE (source.Get(), value.GetBuffer().Get());
    static_cast<char*> (source->GetData())[0] = 'X';
    EXPECT_EQ ((ByteVector { 'x', 'y', 'z' }), BytesOf (value));

    // Its own buffer as the source.
    EXPECT_EQ (kVariantBlob, value.SetBlob (value.GetBuffer()));
    EXPECT_EQ ((ByteVector { 'x', 'y', 'z' }), BytesOf (value));

    // A null buffer is accepted and leaves the value empty, not a blob of size 0.
    EXPECT_EQ (kVariantEmpty, value.SetBlob (RCPtr<LIBuffer>()));
    EXPECT_TRUE (value.IsEmpty());

    // A number has no buffer, and asking for one throws instead of handing back a null pointer.
    const std::string thrown = ExceptionTextOf ([] { VariantEx (std::int32_t (1)).GetBuffer(); });
    EXPECT_TRUE (StartsWith (thrown, "Runtime Error :  : ")) << thrown;
    EXPECT_NE (std::string::npos, thrown.find ("VariantEx")) << thrown;
}

TEST (VariantEx, ResizeBlobKeepsTheBytesOfSharers)
{
    VariantEx blob;
    const unsigned char bytes[] = { 1, 2, 3 };
    blob.SetBlob (bytes, 3);
    // With a second holder the buffer may not be resized in place, so blob has to move to a buffer
    // of its own and leave these three bytes as they are.
    const VariantEx sharer (blob);

    EXPECT_EQ (kVariantBlob, blob.ResizeBlob (5));
    EXPECT_EQ ((ByteVector { 1, 2, 3, 0, 0 }), BytesOf (blob));
    EXPECT_EQ ((ByteVector { 1, 2, 3 }), BytesOf (sharer));
    EXPECT_EQ (5u, blob.GetSize());

    // Unshared: resized in place, new bytes zero.
    blob.ResizeBlob (2);
    // Shrinking to 2 and growing to 4 must give 1, 2, 0, 0: the old third byte may not reappear.
    blob.ResizeBlob (4);
    EXPECT_EQ ((ByteVector { 1, 2, 0, 0 }), BytesOf (blob));
    // Size 0 keeps the blob type, whereas setting a null buffer makes the value empty.
    blob.ResizeBlob (0);
    EXPECT_EQ (0u, blob.GetSize());
    EXPECT_EQ (kVariantBlob, blob.GetType());

    VariantEx text = TextEx ("t");
    // On a value that is no blob nothing is resized and the current type comes back. The size
    // stays 2, the letter and its terminator.
    EXPECT_EQ (kVariantText, text.ResizeBlob (10));
    EXPECT_EQ (2u, text.GetSize());
}

TEST (VariantEx, RecordsDecodeWithFullChecks)
{
    struct Case
    {
        // Names the row in the trace when a check fails.
        const char* what;
        ByteVector record;
        // The length told to the decoder, which may be below or above the record's own size.
        std::uint32_t available;
        KZRESULT result;
        std::uint32_t type; // afterwards
    };
    // Stands for "the value keeps what it held". It cannot be mistaken for a real type, as even 17
    // is refused below.
    const std::uint32_t unchanged = 99;
    // A record's size counts header and payload, 12 + 4 = 16 for an int32. Records that fail the
    // checks on size, marker or type leave the value alone. Two failures do change it: a number
    // with too few bytes leaves it empty, and borrowed bytes leave a blob. With no payload, the
    // empty and list types are accepted but an int32 is not.
    const Case cases[] = {
        { "int32", Record (16, 1, 6, { 5, 0, 0, 0 }), 16, KZ_OK, kVariantInt32 },
        { "int32 with more available", Record (16, 1, 6, { 5, 0, 0, 0 }), 20, KZ_OK, kVariantInt32 },
        { "short number", Record (14, 1, 6, { 1, 2 }), 14, KZ_E_FAIL, kVariantEmpty },
        { "borrowed bytes", Record (16, 1, 12, { 1, 2, 3, 4 }), 16, KZ_E_FAIL, kVariantBlob },
        { "11 bytes", Record (16, 1, 6, { 5, 0, 0, 0 }), 11, KZ_E_FAIL, unchanged },
        { "less than the record", Record (16, 1, 6, { 5, 0, 0, 0 }), 15, KZ_E_FAIL, unchanged },
        { "marker 2", Record (16, 2, 6, { 5, 0, 0, 0 }), 16, KZ_E_FAIL, unchanged },
        { "type 17", Record (16, 1, 17, { 5, 0, 0, 0 }), 16, KZ_E_FAIL, unchanged },
        { "size below 12", Record (8, 1, 6, { 5, 0, 0, 0 }), 16, KZ_E_FAIL, unchanged },
        { "bare empty", Record (12, 1, 0), 12, KZ_OK, kVariantEmpty },
        { "bare list", Record (12, 1, 16), 12, KZ_OK, kVariantPackedList },
        { "bare int32", Record (12, 1, 6), 12, KZ_E_FAIL, unchanged },
        { "empty with bytes", Record (14, 1, 0, { 1, 2 }), 14, KZ_E_FAIL, unchanged },
        { "text", Record (15, 1, 15, { 'h', 'i', 0 }), 15, KZ_OK, kVariantText },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The starting type is one that no row expects as a result, so an untouched value can be
        // told from a decoded one.
        VariantEx value (std::int16_t (99));
        // The vector is made exactly as long as the length passed on, so a read past that length
        // leaves the allocation. The "11 bytes" row cuts 16 down to 11, and the row with more
        // available is padded with zeros from 16 to 20.
        ByteVector exact (c.record.begin(), c.record.begin() + std::min<std::size_t> (c.available, c.record.size()));
        exact.resize (c.available);
        KZRESULT result = 0;
        CapturedStderrOf ([&] { result = value.SetFromRecord (exact.data(), c.available); });
        EXPECT_EQ (c.result, result);
        if (c.type == unchanged)
        {
            EXPECT_EQ (kVariantInt16, value.GetType());
            EXPECT_EQ (99, value.GetInt32());
        }
        else
        {
            EXPECT_EQ (c.type, value.GetType());
        }
    }

    VariantEx text;
    const ByteVector record = Record (15, 1, 15, { 'h', 'i', 0 });
    EXPECT_EQ (KZ_OK, text.SetFromRecord (record.data(), 15));
    EXPECT_EQ ("hi", Str (text.ToString()));
    EXPECT_EQ (KZ_E_FAIL, text.SetFromRecord (nullptr, 15));
}

TEST (VariantEx, SerializeIntoBuildsAListInAGrowingBuffer)
{
    const VariantEx five (std::int32_t (5));
    const VariantEx abc = TextEx ("abc");

    RCPtr<LIBuffer> bytes;
    // A null buffer is created on the first call. The result is the number of bytes written, which
    // serves as the offset for the next value.
    const KZRESULT first = five.SerializeInto (bytes, 0);
    EXPECT_EQ (16, first);
    ASSERT_FALSE (bytes.IsNull());
    EXPECT_EQ (16u, bytes->GetSize());
    // The text takes 12 + 3 + 1 = 16 bytes from offset 16, so the buffer grows to 32.
    EXPECT_EQ (16, abc.SerializeInto (bytes, static_cast<std::uint32_t> (first)));
    EXPECT_EQ (32u, bytes->GetSize());

    const Variant list = ListValue ({ Variant (std::int32_t (5)), TextValue ("abc") });
    EXPECT_EQ (BytesOf (list), BufferBytes (bytes));

    // A larger buffer keeps its size; too small a room is refused.
    RCPtr<LIBuffer> large (new LBufferT<1, 0, 8, char*> (40, 0, true));
    EXPECT_EQ (16, five.SerializeInto (large, 4));
    EXPECT_EQ (40u, large->GetSize());
    const ByteVector written = BufferBytes (large);
    EXPECT_EQ (Record (16, 1, 6, { 5, 0, 0, 0 }), ByteVector (written.begin() + 4, written.begin() + 20));

    // A gap before the offset is zero-filled when the buffer grows.
    RCPtr<LIBuffer> gapped (new LBufferT<1, 0, 8, char*> (2, 0, true));
    // The record begins at 6 and takes 12 bytes, so the buffer grows from 2 to 18.
    EXPECT_EQ (12, VariantEx().SerializeInto (gapped, 6));
    EXPECT_EQ (Concat ({ ByteVector (6, 0), Record (12, 1, 0) }), BufferBytes (gapped));
}

TEST (VariantEx, ListsToArraysAndBack)
{
    const Variant list = ListValue ({ Variant (std::int32_t (1)), Variant (std::int32_t (2)), Variant (std::int32_t (3)) });
    const VariantEx listEx (list);

    Array<Variant> plain;
    // This element must be gone after the conversion: ToArray replaces the contents, giving 3
    // elements and not 4.
    plain.Add (Variant (true));
    EXPECT_EQ (KZ_OK, listEx.ToArray (plain));
    ASSERT_EQ (3u, plain.GetCount());
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (kVariantInt32, plain.GetAtConst (i).GetType());
        EXPECT_EQ (static_cast<std::int32_t> (i + 1), plain.GetAtConst (i).GetInt32());
    }

    Array<VariantEx> texts;
    const VariantEx textList (ListValue ({ TextValue ("a"), TextValue ("bc") }));
    EXPECT_EQ (KZ_OK, textList.ToArray (texts));
    ASSERT_EQ (2u, texts.GetCount());
    EXPECT_EQ ("bc", Str (texts.GetAtConst (1).ToString()));

    // And back: the same bytes.
    VariantEx rebuilt;
    EXPECT_EQ (kVariantPackedList, rebuilt.FromArray (texts));
    EXPECT_TRUE (rebuilt == textList);
    VariantEx target;
    EXPECT_EQ (kVariantPackedList, VariantEx::FromArray (texts, target));
    EXPECT_EQ (BytesOf (textList), BytesOf (target));

    // An empty value gives no elements; another type is refused.
    EXPECT_EQ (KZ_OK, VariantEx().ToArray (plain));
    EXPECT_EQ (0u, plain.GetCount());
    plain.Add (Variant (true));
    // The refusal also reports an assertion on stderr, and the array is emptied all the same, so a
    // caller may not count on its old elements.
    const std::string reported = CapturedStderrOf ([&plain] {
        EXPECT_EQ (KZ_E_INVALIDARG, VariantEx (std::int32_t (5)).ToArray (plain));
    });
    EXPECT_TRUE (IsAssertionFrom (reported, "VariantEx.cpp")) << reported;
    EXPECT_EQ (0u, plain.GetCount());

    Array<VariantEx> none;
    // An empty array gives a list of size 0, while copying an empty list from a Variant gives an
    // empty value.
    EXPECT_EQ (kVariantPackedList, rebuilt.FromArray (none));
    EXPECT_EQ (0u, rebuilt.GetSize());
}

TEST (VariantEx, OrderIsVariantsStrictWeakOrdering)
{
    // Same-type values of every width, texts and mixed types sort without
    // contradiction and every value is found again in a set.
    const VariantEx values[] = {
        VariantEx (std::int8_t (-1)), VariantEx (std::int8_t (3)), VariantEx (std::uint8_t (3)),
        VariantEx (std::uint16_t (9)), VariantEx (std::int16_t (-9)), VariantEx (std::uint32_t (7)),
        VariantEx (std::uint64_t (7)), VariantEx (2.5), TextEx ("10"), TextEx ("9"), TextEx ("abc"),
        VariantEx (ListValue ({ Variant (std::int32_t (1)) })), VariantEx (ListValue ({ Variant (std::int32_t (2)) })),
        VariantEx(),
    };
    // Each value is compared with every other in both directions, and swapping the sides must flip
    // the sign. A pair that came out as "less" both ways would break sorted containers.
    for (const VariantEx& a : values)
    {
        EXPECT_FALSE (a < a);
        EXPECT_EQ (0, VariantEx::Compare (a, a));
        for (const VariantEx& b : values)
            EXPECT_EQ (-VariantEx::Compare (a, b), VariantEx::Compare (b, a));
    }
    EXPECT_EQ (-1, VariantEx::Compare (VariantEx (std::int8_t (-1)), VariantEx (std::int8_t (3))));
    EXPECT_EQ (1, VariantEx::Compare (VariantEx (std::uint64_t (8)), VariantEx (std::uint64_t (7))));
    // Equal numbers of different types compare as equal, so the set below keeps one entry for both
    // and still finds each of them.
    EXPECT_EQ (0, VariantEx::Compare (VariantEx (std::int8_t (3)), VariantEx (std::uint8_t (3))));

    std::set<VariantEx> sorted (std::begin (values), std::end (values));
    // With a contradictory order the search could turn the wrong way in the tree and miss a value
    // that is there.
    for (const VariantEx& v : values)
        EXPECT_EQ (1u, sorted.count (v));
}

TEST (VariantEx, ListsNestedTooDeeplyAreRefusedByRecordAndArrayDecoding)
{
    // Depth 1 is a list holding one number, and each further level wraps the list once more, so
    // depth 3 wraps twice.
    auto nested = [] (unsigned depth) {
        Variant list = ListValue ({ Variant (std::int32_t (1)) });
        for (unsigned level = 1; level < depth; ++level)
            list = ListValue ({ list });
        return list;
    };
    // Tries the deepest nesting that is allowed and the first one that is not.
    for (unsigned depth : { kMaxPackedNesting, kMaxPackedNesting + 1 })
    {
        const bool allowed = depth <= kMaxPackedNesting;
        // A list's bytes are its elements' records, so wrapping the nested list in another and
        // taking the bytes gives the record of the nested list itself.
        const ByteVector record = BytesOf (ListValue ({ nested (depth) }));
        VariantEx value (std::int32_t (3));
        EXPECT_EQ (value.SetFromRecord (record.data(), static_cast<std::uint32_t> (record.size())),
                   allowed ? KZ_OK : KZ_E_INVALIDARG) << depth;
        EXPECT_EQ (value.GetType(), allowed ? kVariantPackedList : kVariantInt32) << depth;

        // The list around it is one level deeper: its element is refused.
        Array<VariantEx> elements;
        EXPECT_EQ (VariantEx (nested (depth + 1)).ToArray (elements), allowed ? KZ_OK : KZ_E_INVALIDARG) << depth;
        // A refused element still takes its place in the array, as an empty value.
        ASSERT_EQ (elements.GetCount(), 1u) << depth;
        EXPECT_EQ (elements.GetAtConst (0).GetType(), allowed ? kVariantPackedList : kVariantEmpty) << depth;

        int order = 2;
        // Compare can only return an order, so it gives 0 even beyond the limit, where
        // CompareOrder reports the refusal in its result.
        EXPECT_EQ (VariantEx::Compare (VariantEx (nested (depth)), VariantEx (nested (depth))), 0);
        EXPECT_EQ (nested (depth).CompareOrder (nested (depth), order), allowed ? KZ_OK : KZ_E_INVALIDARG);
    }
}

} // namespace variantex_test
