// Mutation fuzzing of the decoders that read outside data: packed lists and
// records, UTF-8 (and UTF-16/32) text, hexadecimal and base64 text. Inputs
// are seeds mutated by a fixed-seed generator, so every run feeds the same
// inputs in the same order; a run stops after a number of inputs or a time
// limit, whichever comes first. Every input sits in a heap block of exactly
// its size, so that the address sanitizer sees any read past it.

#include "Utilities/Storage/ConvertUTF.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/VariantEx.h"

#include "StorageTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

constexpr int kMaxInputs = 100000;
// RunBounded reads the clock between inputs, so one slow input can run past this limit. Each test
// calls RunBounded once and so gets its own three seconds.
constexpr std::chrono::seconds kTimeLimit (3);
// Fed whatever the time limit says: a slow machine runs longer rather than
// testing too little to count.
constexpr int kMinInputs = 300;

// Malformed input makes the decoders report assertions, thousands of them:
// standard error goes to /dev/null meanwhile, and the sanitizers report on
// the real one.
class QuietStandardError
{
public:
    // Both streams are flushed before descriptor 2 is redirected. Text still buffered at that
    // moment belongs to the real standard error and would otherwise end up in /dev/null.
    QuietStandardError()
    {
        std::fflush (stderr);
        std::cerr.flush();
        // The duplicate keeps the real standard error open while descriptor 2 points elsewhere.
        // The destructor restores from it, and the sanitizers write to it in between.
        mSaved = ::dup (2);
        // After dup2, descriptor 2 refers to /dev/null on its own, so this extra descriptor can be
        // closed at once.
        const int null = ::open ("/dev/null", O_WRONLY);
        ::dup2 (null, 2);
        ::close (null);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer interface takes the descriptor number itself, cast to a pointer, not the
        // address of a variable.
        __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::intptr_t> (mSaved)));
#endif
    }

    // Flushes while descriptor 2 still points at /dev/null, so that buffered decoder output is
    // dropped there and does not show up on the restored standard error.
    ~QuietStandardError()
    {
        std::fflush (stderr);
        std::cerr.flush();
        ::dup2 (mSaved, 2);
#if defined(__SANITIZE_ADDRESS__)
        // Reports go back to descriptor 2 before mSaved is closed, or the sanitizer would be left
        // with a closed descriptor.
        __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::intptr_t> (2)));
#endif
        ::close (mSaved);
    }

    // A copy would restore standard error early and close mSaved a second time, so there is one
    // owner per redirection.
    QuietStandardError (const QuietStandardError&) = delete;
    QuietStandardError& operator= (const QuietStandardError&) = delete;

private:
    int mSaved;
};

// A copy of bytes in a block of exactly their size.
class ExactBlock
{
public:
    // A vector may own spare capacity behind its last element, where a read past the end could go
    // unnoticed; this block has none. For empty input the zero-length array still gives a non-null
    // pointer, which must not be dereferenced.
    explicit ExactBlock (const ByteVector& bytes) : mSize (bytes.size()), mBlock (new unsigned char[bytes.size()])
    {
        std::copy (bytes.begin(), bytes.end(), mBlock.get());
    }
    // The pointer is good for as long as this object lives, so a value that keeps it must not
    // outlast the block.
    const unsigned char* Data() const { return mBlock.get(); }
    std::size_t Size() const { return mSize; }

private:
    std::size_t mSize;
    std::unique_ptr<unsigned char[]> mBlock;
};

// Makes each input from a fresh copy of a seed, so mutations do not pile up from one input to the
// next. All choices come from one generator in call order: adding, removing or moving a single
// Below call changes the inputs that follow it.
class Mutator
{
public:
    // There must be at least one seed, since Next picks one by index. The C++ standard fixes the
    // output of mt19937 for a given seed, and Below reduces it with a plain remainder, so the
    // sequence does not depend on the library's distribution classes.
    explicit Mutator (std::vector<ByteVector> seeds) : mSeeds (std::move (seeds)), mRandom (0x5EED) {}

    // Gives a number from 0 to n - 1. For n == 0 it returns 0 without drawing, which avoids a
    // division by zero but is no valid index, so callers that index data check for emptiness
    // first.
    std::uint32_t Below (std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t> (mRandom() % n); }

    // A seed changed by one to four mutations; sometimes a seed as it is.
    ByteVector Next()
    {
        ByteVector data = mSeeds[Below (static_cast<std::uint32_t> (mSeeds.size()))];
        // About one input in sixteen is an unchanged seed, which keeps the paths for well-formed
        // data in the run.
        if (Below (16) == 0)
            return data;
        const std::uint32_t rounds = 1 + Below (4);
        // Each round works on the result of the one before, so a cut may be followed by an
        // insertion into the shortened data.
        for (std::uint32_t i = 0; i < rounds; ++i)
            MutateOnce (data);
        return data;
    }

    // Characters a mutation may put into texts (besides any byte).
    void SetAlphabet (const std::string& alphabet) { mAlphabet = alphabet; }

private:
    // Applies one of nine kinds of change; a draw of 8 lands in the default case. A kind that
    // needs bytes or an alphabet that are not there leaves the data as it is, while inserting and
    // splicing also work on empty data.
    void MutateOnce (ByteVector& data)
    {
        // This is the size before the change. The offsets below are drawn from it, so it must not
        // be used as the current size after data has been resized.
        const std::uint32_t size = static_cast<std::uint32_t> (data.size());
        switch (Below (9))
        {
            case 0: // flip a bit
                if (size > 0)
                    data[Below (size)] ^= static_cast<unsigned char> (1u << Below (8));
                break;
            case 1: // an interesting byte
            {
                // The small values lie around 12, the size of a record header, and around the type
                // codes 15 (text) and 16 (packed list). The high ones are edges of UTF-8, such as
                // 0x80 and 0xBF, the ends of the continuation range.
                static const unsigned char bytes[] = { 0, 1, 11, 12, 13, 15, 16, 17, 0x7F, 0x80, 0xBF, 0xC0, 0xED, 0xF4, 0xFF };
                if (size > 0)
                    data[Below (size)] = bytes[Below (sizeof (bytes))];
                break;
            }
            case 2: // an interesting 32-bit word, at any offset
            {
                if (size < 4)
                    break;
                // Aimed at size fields: values around the header size, around the size of the
                // whole input, and at the signed and unsigned limits. 0xFFFFFFF4 is 2^32 - 12, so
                // adding a header size to it in 32 bits wraps to 0. size - 1 cannot wrap, as size
                // is at least 4 here.
                const std::uint32_t words[] = { 0, 1, 2, 11, 12, 13, 16, 17, size, size - 1, size + 1,
                                                0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF4u };
                const std::uint32_t word = words[Below (sizeof (words) / sizeof (words[0]))];
                // Offsets run from 0 to size - 4, so that all four bytes fit; for a size of 4 only
                // offset 0 is left.
                const std::uint32_t at = Below (size - 3);
                // Lowest byte first, the order in which Record writes its header words.
                for (int i = 0; i < 4; ++i)
                    data[at + static_cast<std::uint32_t> (i)] = static_cast<unsigned char> (word >> (8 * i));
                break;
            }
            case 3: // insert random bytes
            {
                // The offset may equal size, which appends; this is also how empty data can grow.
                const std::uint32_t at = Below (size + 1);
                const std::uint32_t count = 1 + Below (8);
                // begin() is taken anew each time because an insertion may move the storage. Each
                // byte goes in front of the one before it.
                for (std::uint32_t i = 0; i < count; ++i)
                    data.insert (data.begin() + at, static_cast<unsigned char> (Below (256)));
                break;
            }
            case 4: // delete a range
                if (size > 0)
                {
                    const std::uint32_t at = Below (size);
                    // The count is held to what lies behind the offset: with size 20 and at 18 it
                    // is 1 or 2, so the erased range ends within the data.
                    const std::uint32_t count = 1 + Below (std::min<std::uint32_t> (size - at, 16));
                    data.erase (data.begin() + at, data.begin() + at + count);
                }
                break;
            case 5: // cut the end off
                data.resize (Below (size + 1));
                break;
            case 6: // duplicate a chunk
                if (size > 0)
                {
                    const std::uint32_t at = Below (size);
                    const std::uint32_t count = 1 + Below (std::min<std::uint32_t> (size - at, 32));
                    // The chunk is copied out first, because a vector must not be given iterators
                    // into itself as the range to insert.
                    const ByteVector chunk (data.begin() + at, data.begin() + at + count);
                    data.insert (data.begin() + Below (size + 1), chunk.begin(), chunk.end());
                }
                break;
            case 7: // splice in part of another seed
            {
                const ByteVector& other = mSeeds[Below (static_cast<std::uint32_t> (mSeeds.size()))];
                // May equal the size of the other seed, in which case nothing is appended and the
                // splice is just a cut.
                const std::uint32_t from = Below (static_cast<std::uint32_t> (other.size()) + 1);
                data.resize (Below (size + 1));
                data.insert (data.end(), other.begin() + from, other.end());
                break;
            }
            // Without an alphabet, as in the packed list test, this draw changes nothing.
            default: // a character of the alphabet
                if (size > 0 && ! mAlphabet.empty())
                    data[Below (size)] = static_cast<unsigned char> (mAlphabet[Below (static_cast<std::uint32_t> (mAlphabet.size()))]);
                break;
        }
    }

    std::vector<ByteVector> mSeeds;
    std::mt19937 mRandom;
    std::string mAlphabet;
};

// Feeds inputs until the count, or the time limit once kMinInputs went through.
void RunBounded (Mutator& mutator, const std::function<void (const ByteVector&)>& feed)
{
    // The steady clock is not moved by changes to the system time, so the limit holds for the
    // whole run.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int fed = 0;
    QuietStandardError quiet;
    // The clock is consulted after the first kMinInputs inputs and not before, because the left
    // side of the inner condition decides until then.
    while (fed < kMaxInputs && (fed < kMinInputs || std::chrono::steady_clock::now() < deadline))
    {
        feed (mutator.Next());
        ++fed;
        // A failed ASSERT in a feed function returns from that function alone. Without this check
        // the loop would go on and repeat the failure for input after input.
        if (testing::Test::HasFailure())
            break;
    }
    // Puts the number of inputs into the test's result record, so that a run cut short by the time
    // limit can be told from a full one.
    testing::Test::RecordProperty ("inputs", fed);
}

//==============================================================================
// Packed lists and records

void ExerciseRecord (const ByteVector& bytes)
{
    const ExactBlock block (bytes);
    // Starts out as a number, so that decoding has to replace an earlier value.
    VariantEx value (std::int32_t (1));
    const KZRESULT result = value.SetFromRecord (block.Data(), static_cast<std::uint32_t> (block.Size()));
    if (result == KZ_OK)
    {
        // A record that decodes writes itself back the same, as far as its
        // value bytes go: a text stops at its zero, or gains one.
        std::uint32_t recordSize;
        // Copied byte by byte into the word, and read after a successful decode alone, since a
        // rejected input may be shorter than four bytes.
        std::memcpy (&recordSize, block.Data(), 4);
        // A text without its zero grows by one: a 15-byte record holding a, b, c becomes a 4-byte
        // text, and 12 + 4 gives 16.
        ASSERT_LE (value.GetSerializedSize(), recordSize + (value.GetType() == kVariantText ? 1 : 0));
        RCPtr<LIBuffer> written;
        ASSERT_EQ (static_cast<KZRESULT> (value.GetSerializedSize()), value.SerializeInto (written, 0));
        VariantEx again;
        ASSERT_EQ (KZ_OK, again.SetFromRecord (written->GetData(), written->GetSize()));
        // Type and bytes are compared instead of using ==, because a NaN that comes back intact is
        // still not equal to itself.
        EXPECT_EQ (value.GetType(), again.GetType());
        EXPECT_EQ (BytesOf (value), BytesOf (again));
    }
}

void ExerciseList (const ByteVector& bytes, int depth)
{
    // The bytes are read as a list, each item is put through the getters, and items that are lists
    // are followed down to depth 4.
    Variant list;
    {
        // The block is freed before the list is read. If the list kept a pointer into it and not a
        // copy, the address sanitizer would report the first access.
        const ExactBlock block (bytes);
        list.SetFromBytes (kVariantPackedList, block.Data(), static_cast<std::uint32_t> (block.Size()));
    }
    // Broken records do not stop the bytes from becoming a list; they show up when it is walked.
    ASSERT_EQ (kVariantPackedList, list.GetType());

    const std::uint32_t count = list.GetPackedCount();
    // Each counted record takes up at least its 12-byte header, with one header of slack: 32 bytes
    // allow a count of at most 3. The product is formed in 64 bits so that a wild count cannot
    // wrap and pass.
    ASSERT_LE (static_cast<std::uint64_t> (count) * 12, bytes.size() + 12);
    // Goes one index past the last item to check that this gives -1.
    for (std::uint32_t i = 0; i <= count; ++i)
    {
        Variant item;
        const int result = list.GetPackedItem (i, item);
        if (i == count)
        {
            EXPECT_EQ (-1, result);
            continue;
        }
        if (result != 0)
            continue; // the walk left the block
        // Everything a value offers must be safe on whatever was decoded.
        item.GetBool();
        item.GetInt8();
        item.GetUInt16();
        item.GetInt32();
        item.GetUInt64();
        item.GetDouble();
        item.GetFloat();
        EXPECT_FALSE (item < item);
        // The results here are dropped; what counts is that the calls run without a sanitizer
        // report.
        const VariantEx asText (item);
        asText.ToXMLString();
        asText.GetInt64();
        if (item.GetType() == kVariantPackedList && depth < 4)
            ExerciseList (BytesOf (item), depth + 1);
    }

    const VariantEx listEx (list);
    Array<VariantEx> items;
    EXPECT_EQ (KZ_OK, listEx.ToArray (items));
    // Items that failed to decode above still take their place in the array, so its count matches
    // the walk.
    EXPECT_EQ (listEx.IsEmpty() ? 0u : count, items.GetCount());
    EXPECT_FALSE (list < list);
}

//==============================================================================
// Text

void ExerciseUtf8 (const ByteVector& bytes)
{
    const ExactBlock block (bytes);
    const UTF8* const begin = block.Data();
    const UTF8* const end = begin + block.Size();

    // The full size is enough room, since a UTF-8 sequence has at least as many bytes as the
    // UTF-16 units it gives. Half of it makes the converter stop for lack of room: 11 ASCII bytes
    // need 11 units and find 5.
    for (std::size_t room : { block.Size(), block.Size() / 2 })
    {
        // The extra unit keeps the buffer non-empty when room is 0. The converter is still told to
        // stop at room.
        std::vector<UTF16> units (room + 1);
        const UTF8* source = begin;
        UTF16* target = units.data();
        const ConversionResult result = ConvertUTF8toUTF16 (&source, end, &target, units.data() + room, lenientConversion);
        ASSERT_TRUE (source >= begin && source <= end);
        ASSERT_TRUE (target >= units.data() && target <= units.data() + room);
        if (result == conversionOK && room == block.Size())
        {
            // Well-formed input comes back unchanged in strict mode.
            const std::size_t count = static_cast<std::size_t> (target - units.data());
            // Holds just the units produced, so that the way back cannot read leftover zeros as if
            // they were input.
            std::vector<UTF16> exactUnits (units.begin(), units.begin() + static_cast<std::ptrdiff_t> (count));
            std::vector<UTF8> back (block.Size() + 1);
            const UTF16* from = exactUnits.data();
            UTF8* to = back.data();
            // Strict mode rejects unpaired surrogates, so lenient decoding must not have let one
            // through. A pair written as two three-byte sequences must not decode either: D800
            // DC00 would come back as F0 90 80 80, not as the original bytes.
            EXPECT_EQ (conversionOK, ConvertUTF16toUTF8 (&from, from + count, &to, back.data() + back.size(), strictConversion));
            EXPECT_EQ (bytes, ByteVector (back.data(), to));
        }
    }

    std::vector<UTF32> values (block.Size() + 1);
    const UTF8* source = begin;
    UTF32* target = values.data();
    ConvertUTF8toUTF32 (&source, end, &target, values.data() + values.size(), lenientConversion);
    ASSERT_TRUE (source >= begin && source <= end);

    // Starts at each byte, including the middle of a sequence and the last byte, where a lead byte
    // promises more than is left.
    for (const UTF8* p = begin; p < end; ++p)
        IsLegalUTF8Sequence (p, end);

    // The string conversions with an explicit length read nothing beyond it.
    if (! bytes.empty())
    {
        StringT16 wide;
        wide.AssignUtf8ToUtf16 (reinterpret_cast<const char*> (begin), static_cast<int> (block.Size()));
        StringT narrow;
        narrow.AssignUtf16 (wide.GetData(), wide.GetLength());
    }

    // The same bytes as UTF-16 units and as UTF-32 values.
    const std::size_t unitCount = block.Size() / 2;
    // An odd last byte is left out: 7 bytes give 3 units. The copy has exactly that size, so reads
    // past it are seen.
    if (unitCount > 0)
    {
        std::unique_ptr<UTF16[]> units (new UTF16[unitCount]);
        std::memcpy (units.get(), begin, unitCount * 2);
        // Three bytes per unit are enough: a single unit takes at most three, and a surrogate pair
        // takes four for its two.
        std::vector<UTF8> out (unitCount * 3);
        const UTF16* from = units.get();
        UTF8* to = out.data();
        ConvertUTF16toUTF8 (&from, units.get() + unitCount, &to, out.data() + out.size(), lenientConversion);
        ASSERT_TRUE (to <= out.data() + out.size());
    }
    const std::size_t valueCount = block.Size() / 4;
    if (valueCount > 0)
    {
        std::unique_ptr<UTF32[]> wideValues (new UTF32[valueCount]);
        std::memcpy (wideValues.get(), begin, valueCount * 4);
        // A value above 0xFFFF becomes a surrogate pair, so two units per value are the most
        // needed.
        std::vector<UTF16> out (valueCount * 2);
        const UTF32* from = wideValues.get();
        UTF16* to = out.data();
        ConvertUTF32toUTF16 (&from, wideValues.get() + valueCount, &to, out.data() + out.size(), lenientConversion);
        ASSERT_TRUE (to <= out.data() + out.size());
    }
}

void ExerciseBinaryText (const ByteVector& bytes, std::uint32_t offset)
{
    // Passing through c_str() ends the text at its first zero byte, so what follows a zero in the
    // input is not decoded.
    const StringT text (std::string (bytes.begin(), bytes.end()).c_str());
    for (int format : { StringT::kHexadecimal, StringT::kBase64 })
    {
        RCPtr<LIBuffer> buffer;
        const KZRESULT result = StringT::DecodeBinaryData (text, format, buffer, offset);
        if (result != KZ_OK)
            continue;
        ASSERT_FALSE (buffer.IsNull());
        // Guards the subtraction below, which is unsigned and would wrap. The first offset bytes
        // of the buffer lie in front of the decoded data.
        ASSERT_GE (buffer->GetSize(), offset);
        const std::uint32_t decoded = buffer->GetSize() - offset;
        const StringT again = StringT::EncodeBinaryData (format, static_cast<const char*> (buffer->GetData()) + offset,
                                                         static_cast<int> (decoded));
        if (format == StringT::kHexadecimal)
        {
            EXPECT_EQ (static_cast<std::uint32_t> (text.GetLength()) / 2, decoded);
            EXPECT_EQ (0, StringT::CompareText (again.GetCString(), text.GetCString(), false));
        }
        else
        {
            // Same length; the same text unless the last character had bits
            // that padding drops.
            EXPECT_EQ (text.GetLength(), again.GetLength());
            // The last group of four is left out of the comparison. In Zm9vYh== the final h
            // carries a low bit that no byte takes up, so encoding the same bytes gives Zm9vYg==.
            EXPECT_TRUE (text.Mid (0, text.GetLength() - 4) == again.Mid (0, again.GetLength() - 4));
        }
    }
}

} // namespace

TEST (Fuzz, PackedListsAndRecordsNeverReadOutsideTheirBlock)
{
    // The first argument is the record size including the 12-byte header, so 16 means four value
    // bytes. It is written as given and not computed, which lets tests build records that lie
    // about their size.
    const ByteVector five = Record (16, 1, 6, { 5, 0, 0, 0 });
    const ByteVector abc = Record (16, 1, 15, { 'a', 'b', 'c', 0 });
    const ByteVector pair = Concat ({ five, abc });
    // A list record whose 40 bytes are its own header, a 16-byte int32 record and a 12-byte empty
    // record.
    const ByteVector descriptor = Concat ({ Record (40, 1, 16), Record (16, 1, 6, { 7, 0, 0, 0 }), Record (12, 1, 0) });

    Variant everyType;
    {
        const Variant values[] = { Variant(), Variant (true), Variant (std::int8_t (-3)), Variant (std::uint16_t (9)),
                                   Variant (-2.5f), Variant (1e300), Variant (std::int64_t (-7)),
                                   Variant (std::uint64_t (7)), BlobValue ({ 1, 2, 3 }), TextValue ("text"),
                                   ListOf (pair) };
        everyType.SetPackedList (values, sizeof (values) / sizeof (values[0]));
    }

    Mutator mutator ({ ByteVector(), five, pair, Concat ({ Record (44, 1, 16), pair }), descriptor, BytesOf (everyType),
                       Concat ({ Record (12, 1, 16), Record (12, 1, 0), five }), Record (13, 1, 1, { 1 }) });
    // Each input is read both as the content of a list and as a single record.
    RunBounded (mutator, [] (const ByteVector& bytes) {
        ExerciseList (bytes, 0);
        ExerciseRecord (bytes);
    });
}

TEST (Fuzz, Utf8DecodingNeverReadsOutsideTheText)
{
    // Covers sequences of one to four bytes, the last code point U+10FFFF, an overlong zero,
    // encoded surrogates, a sequence cut short and a five-byte form. The text with a zero inside
    // needs its explicit length, as the constructor would otherwise stop at the zero.
    const std::string seeds[] = { "", "plain ascii", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "\xF4\x8F\xBF\xBF",
                                  "ab\xC0\x80", "\xED\xA0\x80\xED\xB0\x80", "\xE2\x82", "\xF8\x88\x80\x80\x80",
                                  std::string ("nul\0inside", 10) };
    std::vector<ByteVector> bytes;
    for (const std::string& seed : seeds)
        bytes.emplace_back (seed.begin(), seed.end());
    Mutator mutator (bytes);
    // These bytes decide at the edges of the UTF-8 table: E0 needs at least A0 behind it, F0 at
    // least 90, ED at most 9F and F4 at most 8F.
    mutator.SetAlphabet ("\x80\xBF\xC2\xDF\xE0\xED\xEF\xF0\xF4\xA0\x9F\x8F\x90");
    RunBounded (mutator, &ExerciseUtf8);
}

TEST (Fuzz, HexadecimalAndBase64DecodingStayInTheirBuffer)
{
    // Includes an odd number of digits and padding in the middle of the text, next to well-formed
    // texts of each padding length.
    const std::string seeds[] = { "", "00ABff10", "Zm9vYmFy", "Zm9vYg==", "Zm9vYmE=", "+/8=", "QUJD", "0",
                                  "AA==AA==" };
    std::vector<ByteVector> bytes;
    for (const std::string& seed : seeds)
        bytes.emplace_back (seed.begin(), seed.end());
    Mutator mutator (bytes);
    mutator.SetAlphabet ("ABCDEFabcdef0123456789+/=xyzXYZ");
    // Lives outside the lambda so that it carries on from input to input. The offsets run through
    // 0 to 4 and thus also place the decoded data at odd positions.
    std::uint32_t offset = 0;
    RunBounded (mutator, [&offset] (const ByteVector& input) {
        ExerciseBinaryText (input, offset);
        offset = (offset + 1) % 5;
    });
}

} // namespace fuzz_test
