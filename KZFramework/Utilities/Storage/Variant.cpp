/*
 * Holds one tagged value: a number stored inside the object, a pointer to borrowed bytes, or a
 * block it owns (blob, text or packed list). mType decides how mPayload and mSize are read, so the
 * three must change together. Replacing a value starts with Clear, which gives the old block back.
 * Packed lists are flat blocks of records, written by Serialize and read back by
 * DecodePackedRecordAt, while nesting checks and ordering walk the same records in place through
 * OrderView. The parameter containers at the end are packed lists whose items are packed lists
 * themselves.
 */
#include "Utilities/Storage/Variant.h"

#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/StringT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace KZ
{

// A range test, so the numeric type codes must stay together. A code placed between them would
// count as a number here while VariantNumberWidth gives it 0.
bool IsVariantNumberType (std::uint32_t type) noexcept
{
    return type >= kVariantBool && type <= kVariantUInt64;
}

// SetFromBytes and ViewOfRecord take a number only when its byte count equals this width exactly;
// on a mismatch the value reads as empty. Types that are not numbers have width 0.
std::uint32_t VariantNumberWidth (std::uint32_t type) noexcept
{
    switch (type)
    {
        case kVariantBool:
        case kVariantInt8:
        case kVariantUInt8: return 1;
        case kVariantInt16:
        case kVariantUInt16: return 2;
        case kVariantInt32:
        case kVariantUInt32:
        case kVariantFloat: return 4;
        case kVariantDouble:
        case kVariantInt64:
        case kVariantUInt64: return 8;
        default: return 0;
    }
}

namespace
{

// Copies the bytes instead of casting the pointer because records follow each other without
// padding: after a one-byte bool the next record starts at an odd offset. The byte order is the
// machine's own.
std::uint32_t ReadU32 (const unsigned char* at) noexcept
{
    std::uint32_t value;
    std::memcpy (&value, at, sizeof (value));
    return value;
}

void WriteU32 (unsigned char* at, std::uint32_t value) noexcept
{
    std::memcpy (at, &value, sizeof (value));
}

// Decides whether Clear frees the payload's pointer and whether Assign copies the bytes. A value
// with a type in this range must therefore hold a pointer from Allocate, or null as a list without
// items does.
bool OwnsBlock (std::uint32_t type) noexcept
{
    return type >= kVariantBlob && type <= kVariantPackedList;
}

//==============================================================================
// Rounding of floating values: half away from zero (0.5 added to a value that
// is not negative, subtracted from a negative one, then truncated toward zero),
// saturated to the target's range; NaN gives 0.

std::int32_t RoundToInt32 (double v) noexcept
{
    if (std::isnan (v))
        return 0;
    // 2.5 becomes 3.0 and gives 3; -2.5 becomes -3.0 and gives -3.
    const double r = v >= 0 ? v + 0.5 : v - 0.5;
    // The limits are tested before the cast because casting a floating value outside the target's
    // range is undefined. 2147483647.5 becomes 2147483648.0 here and saturates.
    if (r >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    // Truncation goes toward zero, so values down to just above -2147483649 still fit:
    // -2147483648.4 becomes -2147483648.9 and is cut to -2147483648.
    if (r <= -2147483649.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (r);
}

std::uint32_t RoundToUInt32 (double v) noexcept
{
    // A negative value gives 0 before any rounding, so the cast below sees positive values only.
    if (std::isnan (v) || v < 0)
        return 0;
    const double r = v + 0.5;
    if (r >= 4294967296.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t> (r);
}

template <typename F>
F AddHalf (F v) noexcept
{
    // In F's own precision: for a float the half is added in single precision.
    return v >= 0 ? v + F (0.5) : v - F (0.5);
}

// A template so that a float reaches AddHalf as a float; ConvertInteger passes the float or the
// double it read. RoundToInt32 differs: it widens a float to double first.
template <typename F>
std::int64_t RoundToInt64 (F v) noexcept
{
    if (std::isnan (v))
        return 0;
    const F r = AddHalf (v);
    // 2^63 is exact in float and in double, while the largest int64, 2^63 - 1, is not. The test is
    // therefore against the first value that no longer fits.
    if (r >= F (9223372036854775808.0))
        return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 is representable and is itself a valid int64.
    if (r < F (-9223372036854775808.0))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t> (r);
}

template <typename F>
std::uint64_t RoundToUInt64 (F v) noexcept
{
    if (std::isnan (v) || v < 0)
        return 0;
    const F r = AddHalf (v);
    if (r >= F (18446744073709551616.0))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t> (r);
}

//==============================================================================
// Exact comparison of numbers of any two numeric types.

struct Number
{
    // Tells which of the two fields below holds the value; the other stays 0.
    enum Kind
    {
        Integer,
        Floating
    } kind;
    // Wide enough for every int64 and every uint64, so -1 and 18446744073709551615 compare
    // correctly without a signed or unsigned conversion.
    __int128 integer;
    // A float widens to double without loss, so one field serves both floating types.
    double floating;
};

int Sign (double d) noexcept
{
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

int CompareIntegers (__int128 a, __int128 b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// NaN sorts after every number and level with another NaN.
int CompareFloatingWithInteger (double d, __int128 i) noexcept
{
    if (std::isnan (d))
        return 1;
    // 2^64 lies above every integer NumberOf can deliver. With the next test it also keeps the
    // casts below within range.
    if (d >= 18446744073709551616.0)
        return 1;
    if (d < -9223372036854775808.0)
        return -1;
    // Compares the whole parts first and lets the fraction decide a tie. For 2.5 against 2 the
    // whole parts are level and the rest 0.5 gives 1; for -2.5 against -2 the rest -0.5 gives -1.
    // Converting the integer to double instead would lose digits above 2^53.
    const double whole = std::trunc (d);
    // Two casts because neither type covers the whole range: negative values need int64, and
    // values from 2^63 up need uint64.
    const __int128 t = whole < 0 ? static_cast<__int128> (static_cast<std::int64_t> (whole))
                                 : static_cast<__int128> (static_cast<std::uint64_t> (whole));
    const int byWhole = CompareIntegers (t, i);
    return byWhole != 0 ? byWhole : Sign (d - whole);
}

int CompareNumbers (const Number& a, const Number& b) noexcept
{
    if (a.kind == Number::Integer && b.kind == Number::Integer)
        return CompareIntegers (a.integer, b.integer);
    if (a.kind == Number::Floating && b.kind == Number::Floating)
    {
        const bool nanA = std::isnan (a.floating);
        const bool nanB = std::isnan (b.floating);
        // Gives 1 when only a is NaN, -1 when only b is, and 0 when both are, so that sorting has
        // a consistent order even with NaN.
        if (nanA || nanB)
            return static_cast<int> (nanA) - static_cast<int> (nanB);
        return a.floating < b.floating ? -1 : (b.floating < a.floating ? 1 : 0);
    }
    if (a.kind == Number::Floating)
        return CompareFloatingWithInteger (a.floating, b.integer);
    // The helper takes the floating side first, so the sign is turned round for an integer on the
    // left.
    return -CompareFloatingWithInteger (b.floating, a.integer);
}

// Reads the first bytes of a payload, where SetNumber puts them. Copying avoids alignment and
// aliasing trouble with the raw byte array.
template <typename T>
T PayloadAs (const unsigned char* payload) noexcept
{
    T value;
    std::memcpy (&value, payload, sizeof (T));
    return value;
}

// Brings any numeric payload to the common form of CompareNumbers. Another type would give integer
// 0, so CompareViews calls this for order class 1 only.
Number NumberOf (std::uint32_t type, const unsigned char* payload) noexcept
{
    Number n { Number::Integer, 0, 0.0 };
    switch (type)
    {
        case kVariantBool:
        case kVariantUInt8: n.integer = payload[0]; break;
        case kVariantInt8: n.integer = PayloadAs<std::int8_t> (payload); break;
        case kVariantInt16: n.integer = PayloadAs<std::int16_t> (payload); break;
        case kVariantUInt16: n.integer = PayloadAs<std::uint16_t> (payload); break;
        case kVariantInt32: n.integer = PayloadAs<std::int32_t> (payload); break;
        case kVariantUInt32: n.integer = PayloadAs<std::uint32_t> (payload); break;
        case kVariantInt64: n.integer = PayloadAs<std::int64_t> (payload); break;
        case kVariantUInt64: n.integer = PayloadAs<std::uint64_t> (payload); break;
        case kVariantFloat:
            n.kind = Number::Floating;
            n.floating = PayloadAs<float> (payload);
            break;
        case kVariantDouble:
            n.kind = Number::Floating;
            n.floating = PayloadAs<double> (payload);
            break;
        default: break;
    }
    return n;
}

// Order classes: values of different classes order by class alone.
int OrderClass (std::uint32_t type) noexcept
{
    if (type == kVariantEmpty)
        return 0;
    if (IsVariantNumberType (type))
        return 1;
    if (type == kVariantBorrowed || type == kVariantBorrowedOther)
        return 2;
    // Blob and text share a class and order by their bytes: the text "a" and a blob of the bytes
    // 'a', 0 are level here, although operator== calls them different because their types differ.
    if (type == kVariantBlob || type == kVariantText)
        return 3;
    if (type == kVariantPackedList)
        return 4;
    return 5;
}

// Serves operator==, so the result matters as zero or not zero. Sizes are settled first, and size
// 0 returns before memcmp could be given a null pointer.
int CompareBytes (const void* a, std::uint32_t sizeA, const void* b, std::uint32_t sizeB) noexcept
{
    if (sizeA != sizeB)
        return sizeA < sizeB ? -1 : 1;
    if (sizeA == 0 || a == b)
        return 0;
    return std::memcmp (a, b, sizeA);
}


//==============================================================================
// Packed lists read in place: nesting checks and ordering walk the records
// without decoding them into values, so that their cost is linear in the
// bytes and nothing is copied.

// True when the records of a block nest at most levels deep (the block
// itself is one level). Records are walked as GetPackedCount walks them;
// only well-formed nested lists are looked into, as only those decode.
bool NestsWithin (const unsigned char* data, std::uint32_t size, unsigned levels) noexcept
{
    // With levels 1 a list may hold numbers, texts or lists without items, but a nested list that
    // has items fails at this test.
    if (levels == 0)
        return false;
    // 64 bits, so that adding a record size near 4 GiB cannot wrap round and send the walk
    // backwards.
    std::uint64_t offset = 0;
    while (offset + 4 < size)
    {
        const std::uint32_t recordSize = ReadU32 (data + offset);
        // A size below the header's cannot be a record, and a size of 0 would keep the walk on the
        // same spot for ever.
        if (recordSize < Variant::kRecordHeaderSize)
            break;
        // The order of the tests matters: the header must fit before the marker and type are read,
        // and the whole record must fit before its content is walked. A nested list of a bare
        // header has no content and uses up no level.
        if (offset + Variant::kRecordHeaderSize <= size && recordSize <= size - offset
            && recordSize > Variant::kRecordHeaderSize && ReadU32 (data + offset + 4) == Variant::kRecordMarker
            && ReadU32 (data + offset + 8) == kVariantPackedList
            && ! NestsWithin (data + offset + Variant::kRecordHeaderSize, recordSize - Variant::kRecordHeaderSize,
                              levels - 1))
            return false;
        offset += recordSize;
    }
    return true;
}

// A value as the ordering sees it: its type, its number payload, or its
// bytes. A text read from a record may lack its terminator: its bytes are
// the length characters followed by one zero.
struct OrderView
{
    // The default view is the empty value. ViewOfRecord returns it for a record that cannot be
    // decoded.
    std::uint32_t type = kVariantEmpty;
    unsigned char payload[8] = {};
    // Points into the compared value's memory and is not owned, so a view must not outlive that
    // value or a change to it.
    const unsigned char* bytes = nullptr;
    std::uint32_t length = 0;   // bytes held at bytes
    bool addedZero = false;     // a zero follows them (texts)

    // Makes texts from both sources comparable: "abc" read from a record without terminator has
    // length 3 plus the added zero, and an owned text "abc" has length 4 with its terminator
    // counted. Both have size 4.
    std::uint32_t Size() const noexcept { return length + (addedZero ? 1u : 0u); }
};

// The item a record decodes to (see Variant::GetPackedItem), without copying.
OrderView ViewOfRecord (const unsigned char* data, std::uint32_t size, std::uint64_t offset) noexcept
{
    // Must follow the same rules as DecodePackedRecordAt and SetFromBytes. If the two drift apart,
    // lists order differently from the items they decode to.
    OrderView view;
    if (offset + Variant::kRecordHeaderSize > size)
        return view;
    const unsigned char* record = data + offset;
    const std::uint32_t recordSize = ReadU32 (record);
    const std::uint32_t type = ReadU32 (record + 8);
    // A record that overruns the block, lacks the marker or names an unknown type orders as an
    // empty value instead of ending the comparison.
    if (recordSize > size - offset || recordSize < Variant::kRecordHeaderSize
        || ReadU32 (record + 4) != Variant::kRecordMarker || type > kVariantPackedList || type == kVariantEmpty)
        return view;

    const unsigned char* bytes = record + Variant::kRecordHeaderSize;
    const std::uint32_t count = recordSize - Variant::kRecordHeaderSize;
    // A bare header means a list without items; for the other types it decodes to the empty value.
    if (count == 0)
    {
        if (type == kVariantPackedList)
            view.type = kVariantPackedList;
        return view;
    }
    if (IsVariantNumberType (type))
    {
        // A number of the wrong width stays empty, as in SetFromBytes.
        if (count == VariantNumberWidth (type))
        {
            view.type = type;
            std::memcpy (view.payload, bytes, count);
        }
        return view;
    }
    view.bytes = bytes;
    if (type == kVariantText)
    {
        // The text ends at its first zero: the bytes 'a', 'b', 0, 'c' give length 2 and, with the
        // added zero, size 3.
        const void* zero = std::memchr (bytes, 0, count);
        view.type = kVariantText;
        view.length = zero != nullptr ? static_cast<std::uint32_t> (static_cast<const unsigned char*> (zero) - bytes)
                                      : count;
        view.addedZero = true;
        return view;
    }
    // Borrowed bytes decode as an owned blob.
    view.type = type == kVariantPackedList ? kVariantPackedList : kVariantBlob;
    view.length = count;
    return view;
}

// Byte strings: the shorter first, then the first differing byte.
int CompareViewBytes (const OrderView& a, const OrderView& b) noexcept
{
    if (a.Size() != b.Size())
        return a.Size() < b.Size() ? -1 : 1;
    const std::uint32_t common = std::min (a.length, b.length);
    // The length test keeps null pointers away from memcmp, and two views of the same bytes need
    // no reading.
    if (common > 0 && a.bytes != b.bytes)
        if (const int byBytes = std::memcmp (a.bytes, b.bytes, common))
            return byBytes < 0 ? -1 : 1;
    // Equal sizes with different lengths mean that one side has an added zero where the other
    // holds a real byte. With "ab" plus its added zero against the three bytes 'a', 'b', 'c', that
    // last byte is not 0 and the text sorts first; against 'a', 'b', 0 the two are level.
    if (a.length == b.length)
        return 0;
    // Equal sizes: the shorter one's added zero meets the other's last byte.
    return a.length < b.length ? -static_cast<int> (b.bytes[common] != 0) : static_cast<int> (a.bytes[common] != 0);
}

// Declared ahead because lists compare their items through it and it compares lists through
// CompareLists. Both only ever set tooDeep, so the caller must give it a starting value.
int CompareViews (const OrderView& a, const OrderView& b, unsigned levels, bool& tooDeep) noexcept;

// Item by item, both walked once. levels counts the list levels still
// allowed below this one's parent; past them the lists order as bytes.
int CompareLists (const OrderView& a, const OrderView& b, unsigned levels, bool& tooDeep) noexcept
{
    if (levels == 0)
    {
        // The byte order still gives a definite result, and the flag lets CompareOrder report that
        // the items were not looked into.
        tooDeep = true;
        return CompareViewBytes (a, b);
    }
    std::uint64_t offsetA = 0;
    std::uint64_t offsetB = 0;
    for (;;)
    {
        // Stops where GetPackedCount stops: fewer than five bytes left, or a size too small for a
        // record.
        const bool haveA = offsetA + 4 < a.length && ReadU32 (a.bytes + offsetA) >= Variant::kRecordHeaderSize;
        const bool haveB = offsetB + 4 < b.length && ReadU32 (b.bytes + offsetB) >= Variant::kRecordHeaderSize;
        // The list that runs out first sorts first, so {1, 2} comes before {1, 2, 0}; when both
        // end together they are level.
        if (! haveA || ! haveB)
            return static_cast<int> (haveA) - static_cast<int> (haveB);

        const std::uint32_t sizeA = ReadU32 (a.bytes + offsetA);
        const std::uint32_t sizeB = ReadU32 (b.bytes + offsetB);
        // Equal records need no decoding.
        const bool same = sizeA == sizeB && sizeA <= a.length - offsetA && sizeB <= b.length - offsetB
                          && std::memcmp (a.bytes + offsetA, b.bytes + offsetB, sizeA) == 0;
        if (! same)
        {
            // Also reached by records that overrun their block; ViewOfRecord shows those as empty.
            const int byItem = CompareViews (ViewOfRecord (a.bytes, a.length, offsetA),
                                             ViewOfRecord (b.bytes, b.length, offsetB), levels - 1, tooDeep);
            if (byItem != 0)
                return byItem;
        }
        // A size that overruns the block puts the offset past its end, which ends the walk at the
        // next haveA or haveB.
        offsetA += sizeA;
        offsetB += sizeB;
    }
}

int CompareViews (const OrderView& a, const OrderView& b, unsigned levels, bool& tooDeep) noexcept
{
    const int classA = OrderClass (a.type);
    const int classB = OrderClass (b.type);
    // The classes put empty before numbers, then borrowed bytes, then blobs and texts, then packed
    // lists.
    if (classA != classB)
        return classA < classB ? -1 : 1;
    switch (classA)
    {
        case 0: return 0;
        // Types within the class do not matter: an int8 5 and a double 5.0 are level.
        case 1: return CompareNumbers (NumberOf (a.type, a.payload), NumberOf (b.type, b.payload));
        case 2:
        {
            // Borrowed bytes order by size and then by address; their contents are not read.
            if (a.length != b.length)
                return a.length < b.length ? -1 : 1;
            // Compared as integers because the built-in order of pointers into unrelated objects
            // is unspecified.
            const auto addressA = reinterpret_cast<std::uintptr_t> (a.bytes);
            const auto addressB = reinterpret_cast<std::uintptr_t> (b.bytes);
            return addressA < addressB ? -1 : (addressB < addressA ? 1 : 0);
        }
        case 3: return CompareViewBytes (a, b);
        case 4: return CompareLists (a, b, levels, tooDeep);
        default: KZ_ASSERT (false); return a.type < b.type ? -1 : (b.type < a.type ? 1 : 0);
    }
}

} // namespace

//==============================================================================
// Construction and storage

Variant::Variant() noexcept : mPayload(), mSize (0), mType (kVariantEmpty) {}

// Sets up an empty value first and then stores the number. SetNumber frees nothing, which is right
// here because a new object holds no block. The type code must match CType, since the getters read
// the payload back by that code alone.
#define KZ_VARIANT_NUMBER_CONSTRUCTOR(CType, code)                         \
    Variant::Variant (CType value) noexcept : mPayload(), mSize (0), mType (kVariantEmpty) \
    {                                                                      \
        SetNumber (code, &value, sizeof (value));                          \
    }

KZ_VARIANT_NUMBER_CONSTRUCTOR (std::int8_t, kVariantInt8)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::uint8_t, kVariantUInt8)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::int16_t, kVariantInt16)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::uint16_t, kVariantUInt16)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::int32_t, kVariantInt32)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::uint32_t, kVariantUInt32)
KZ_VARIANT_NUMBER_CONSTRUCTOR (float, kVariantFloat)
KZ_VARIANT_NUMBER_CONSTRUCTOR (double, kVariantDouble)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::int64_t, kVariantInt64)
KZ_VARIANT_NUMBER_CONSTRUCTOR (std::uint64_t, kVariantUInt64)

#undef KZ_VARIANT_NUMBER_CONSTRUCTOR

Variant::Variant (bool value) noexcept : mPayload(), mSize (0), mType (kVariantEmpty)
{
    // Stored as exactly 0 or 1, because operator== compares the stored byte.
    const std::uint8_t byte = value ? 1 : 0;
    SetNumber (kVariantBool, &byte, 1);
}

// The members must describe an empty value before Assign runs: it begins with Clear, which would
// otherwise free whatever pointer the raw payload seemed to hold.
Variant::Variant (const Variant& other) : mPayload(), mSize (0), mType (kVariantEmpty)
{
    Assign (other);
}

Variant& Variant::operator= (const Variant& other)
{
    Assign (other);
    return *this;
}

Variant::~Variant()
{
    // Only Variant's own Free can run here; subclasses clear in their own
    // destructors.
    Clear();
}

// Counterpart of Free: Clear hands Free what this returned. This version throws when memory runs
// out; the callers also handle a null result and then leave the value empty.
void* Variant::Allocate (std::uint32_t size)
{
    return new unsigned char[size];
}

void Variant::Free (void* block)
{
    delete[] static_cast<unsigned char*> (block);
}

// Reads the payload as a pointer, which makes sense for borrowed and owned types only. For a
// number the result would be the number's bits.
const void* Variant::GetData() const noexcept
{
    const void* data;
    std::memcpy (&data, mPayload, sizeof (data));
    return data;
}

void* Variant::GetData() noexcept
{
    void* data;
    std::memcpy (&data, mPayload, sizeof (data));
    return data;
}

// Sets the pointer only. The caller must have cleared the old value and must set mSize and mType
// afterwards.
void Variant::SetData (void* data) noexcept
{
    std::memset (mPayload, 0, sizeof (mPayload));
    std::memcpy (mPayload, &data, sizeof (data));
}

// Takes over raw fields without freeing or copying a block, so the old value must be cleared
// beforehand. If type is an owning one, the pointer in payload is from then on freed by this
// object. payload must hold as many bytes as mPayload.
void Variant::SetFields (std::uint32_t type, std::uint32_t size, const void* payload) noexcept
{
    std::memcpy (mPayload, payload, sizeof (mPayload));
    mSize = size;
    mType = type;
}

// Clears the whole payload before writing, because GetBool tests eight bytes for every integer
// type: an int8 over old bytes could read as true when it is 0. mSize stays 0 for numbers, as
// their width follows from the type. An old block is not freed here.
void Variant::SetNumber (std::uint32_t type, const void* value, std::uint32_t width) noexcept
{
    std::memset (mPayload, 0, sizeof (mPayload));
    std::memcpy (mPayload, value, width);
    mSize = 0;
    mType = type;
}

bool Variant::Overlaps (const void* bytes, std::uint32_t size) const noexcept
{
    if (bytes == nullptr)
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t> (bytes);
    // Size 0 counts as one byte, so a pointer into this value's own memory is recognised even with
    // nothing to copy.
    const auto end = begin + std::max<std::uint32_t> (size, 1);
    auto inside = [begin, end] (const void* block, std::uint32_t blockSize) {
        const auto start = reinterpret_cast<std::uintptr_t> (block);
        return block != nullptr && begin < start + blockSize && start < end;
    };
    // The payload is checked as well as the block, because GetBytes returns a pointer into the
    // object itself for a number.
    return inside (mPayload, sizeof (mPayload)) || (OwnsBlock (mType) && inside (GetData(), mSize));
}

void Variant::Clear()
{
    // Must come before the memset, which wipes the pointer. For a list without items the pointer
    // is null, which delete[] accepts.
    if (OwnsBlock (mType))
        Free (GetData());
    std::memset (mPayload, 0, sizeof (mPayload));
    mSize = 0;
    mType = kVariantEmpty;
}

// Returns the type held afterwards, which is kVariantEmpty when no block could be had. Owned
// blocks are copied in full; numbers and borrowed pointers are copied as they stand, so both
// values then refer to the same borrowed bytes.
std::uint32_t Variant::Assign (const Variant& other)
{
    // Without this test Clear would free the very block that is about to be copied.
    if (&other == this)
        return mType;

    Clear();
    if (! OwnsBlock (other.mType))
    {
        std::memcpy (mPayload, other.mPayload, sizeof (mPayload));
        mSize = other.mSize;
        mType = other.mType;
        return mType;
    }

    void* block = Allocate (other.mSize);
    if (block == nullptr)
        return mType;
    // A list without items has size 0 and a null pointer, so there is nothing to read from.
    if (other.mSize > 0)
        std::memcpy (block, other.GetData(), other.mSize);
    SetData (block);
    mSize = other.mSize;
    mType = other.mType;
    return mType;
}

void Variant::SetBlob (const void* bytes, std::uint32_t size)
{
    if (Overlaps (bytes, size))
    {
        // The bytes are this value's own, which Clear gives back.
        const std::vector<unsigned char> copy (static_cast<const unsigned char*> (bytes),
                                               static_cast<const unsigned char*> (bytes) + size);
        // Recurses once only: the copy lies outside this value, so Overlaps is false the second
        // time.
        SetBlob (copy.data(), size);
        return;
    }

    Clear();
    void* block = Allocate (size);
    if (block == nullptr && size > 0)
        return; // stays empty
    // With null bytes the block is allocated but left unwritten. SetFromBytes uses this to get
    // room for a text and fills it itself.
    if (bytes != nullptr && size > 0)
        std::memcpy (block, bytes, size);
    SetData (block);
    mSize = size;
    mType = kVariantBlob;
}

void Variant::SetText (const char* text)
{
    if (text == nullptr)
    {
        KZ_ASSERT (false);
        text = "";
    }
    const std::uint32_t length = static_cast<std::uint32_t> (std::strlen (text));
    // The terminator is part of the size: "abc" is stored with mSize 4. ConvertInteger and GetBool
    // rely on this when they work out a text's length.
    SetBlob (text, length + 1);
    // The type stays empty when SetBlob got no block, and must not be turned into a text without
    // data.
    if (mType == kVariantBlob)
        mType = kVariantText;
}

// Keeps the pointer and copies nothing, so the bytes must stay alive and in place for as long as
// this value or a copy made by Assign refers to them. The const_cast serves storing only.
void Variant::SetBorrowed (const void* bytes, std::uint32_t size, bool otherKind)
{
    Clear();
    SetData (const_cast<void*> (bytes));
    mSize = size;
    mType = otherKind ? kVariantBorrowedOther : kVariantBorrowed;
}

// Builds a value from a type code and raw bytes, as a record holds them, and returns the type held
// afterwards. kVariantEmpty, with an assertion, means the bytes did not fit the type.
std::uint32_t Variant::SetFromBytes (std::uint32_t type, const void* bytes, std::uint32_t size)
{
    if (Overlaps (bytes, size))
    {
        const std::vector<unsigned char> copy (static_cast<const unsigned char*> (bytes),
                                               static_cast<const unsigned char*> (bytes) + size);
        return SetFromBytes (type, copy.data(), size);
    }

    Clear();
    // From here on size alone tells whether bytes may be read.
    if (bytes == nullptr && size > 0)
        size = 0; // nothing to read: only an empty text or an empty block can come of it

    if (type > kVariantPackedList)
    {
        KZ_ASSERT (false);
    }
    else if (IsVariantNumberType (type))
    {
        // An int32 given three bytes, say, stays empty and reaches the assertion at the end.
        if (size == VariantNumberWidth (type))
            SetNumber (type, bytes, size);
    }
    else if (type == kVariantText)
    {
        const char* text = static_cast<const char*> (bytes);
        // The text ends at the first zero or, without one, at the end of the bytes: 'a', 'b' with
        // size 2 gives a block of three bytes, the last one 0.
        const void* zero = size > 0 ? std::memchr (text, 0, size) : nullptr;
        const std::uint32_t length = zero != nullptr ? static_cast<std::uint32_t> (static_cast<const char*> (zero) - text)
                                                     : size;
        // The terminator is written here: the bytes may not hold one.
        SetBlob (nullptr, length + 1);
        if (mType == kVariantBlob)
        {
            char* data = static_cast<char*> (GetData());
            if (length > 0)
                std::memcpy (data, text, length);
            data[length] = 0;
            mType = kVariantText;
        }
    }
    else if (type == kVariantPackedList
             && ! NestsWithin (static_cast<const unsigned char*> (bytes), size, kMaxPackedNesting))
    {
        // Stays empty: the assertion below reports it.
    }
    else if (type != kVariantEmpty)
    {
        // The two borrowed types end as owned blobs: SetBlob copies the bytes and sets the type,
        // and only a packed list is relabelled.
        SetBlob (bytes, size);
        if (type == kVariantPackedList && mType == kVariantBlob)
            mType = kVariantPackedList;
    }

    // Also fires when kVariantEmpty itself was asked for, so callers that may meet that type must
    // filter it out, as DecodePackedRecordAt does.
    KZ_ASSERT (mType != kVariantEmpty);
    return mType;
}

//==============================================================================
// Getters

template <class Target>
Target Variant::ConvertInteger() const
{
    static_assert (std::is_integral<Target>::value, "integer targets");
    constexpr bool isSigned = std::is_signed<Target>::value;

    switch (mType)
    {
        case kVariantEmpty: return 0;
        case kVariantBool:
            // One-byte targets reduce a bool to 0 or 1, wider ones give the stored byte. A bool
            // set from the byte 5 reads as 1 through GetInt8 and as 5 through GetInt32.
            if constexpr (sizeof (Target) == 1)
                return mPayload[0] != 0 ? 1 : 0;
            else
                return static_cast<Target> (mPayload[0]);
        case kVariantInt8:
            // 16-bit unsigned reads an int8 as its byte; the other widths
            // extend its sign.
            if constexpr (std::is_same<Target, std::uint16_t>::value)
                return static_cast<Target> (mPayload[0]);
            else
                return static_cast<Target> (PayloadAs<std::int8_t> (mPayload));
        case kVariantUInt8: return static_cast<Target> (mPayload[0]);
        case kVariantInt16: return static_cast<Target> (PayloadAs<std::int16_t> (mPayload));
        case kVariantUInt16: return static_cast<Target> (PayloadAs<std::uint16_t> (mPayload));
        case kVariantInt32: return static_cast<Target> (PayloadAs<std::int32_t> (mPayload));
        case kVariantUInt32: return static_cast<Target> (PayloadAs<std::uint32_t> (mPayload));
        case kVariantInt64: return static_cast<Target> (PayloadAs<std::int64_t> (mPayload));
        case kVariantUInt64: return static_cast<Target> (PayloadAs<std::uint64_t> (mPayload));
        case kVariantFloat:
        case kVariantDouble:
        {
            const bool single = mType == kVariantFloat;
            // Reads the first four bytes even when a double is stored; f is used only when single
            // is true.
            const float f = PayloadAs<float> (mPayload);
            const double d = single ? static_cast<double> (f) : PayloadAs<double> (mPayload);
            if constexpr (sizeof (Target) == 8)
            {
                // Eight-byte targets round in the precision of the stored type, so a float is not
                // widened before the half is added.
                if (isSigned)
                    return static_cast<Target> (single ? RoundToInt64 (f) : RoundToInt64 (d));
                return static_cast<Target> (single ? RoundToUInt64 (f) : RoundToUInt64 (d));
            }
            else if constexpr (! isSigned && sizeof (Target) >= 2)
            {
                // Saturates to 32 bits and then keeps the low bits for a 16-bit target: 70000.0
                // read as uint16 gives 4464. Negative values give 0.
                return static_cast<Target> (RoundToUInt32 (d));
            }
            else
            {
                // Narrow targets keep the low bits of the rounded int32: 300.0 read as int8 or
                // uint8 gives 44, and -1.0 read as uint8 gives 255.
                return static_cast<Target> (RoundToInt32 (d));
            }
        }
        case kVariantBorrowed:
        case kVariantBorrowedOther:
        case kVariantBlob:
        {
            // The first bytes of the data; fewer than the width read as zeros.
            Target value = 0;
            const void* data = GetData();
            if (data != nullptr)
                std::memcpy (&value, data, std::min<std::uint32_t> (mSize, sizeof (Target)));
            return value;
        }
        // The number a text converts to is its length without the terminator, not its content:
        // "12" gives 2.
        case kVariantText: return static_cast<Target> (mSize - 1);
        // A packed list has no integer reading and ends here as well.
        default: KZ_ASSERT (false); return 0;
    }
}

bool Variant::GetBool() const
{
    switch (mType)
    {
        case kVariantEmpty: return false;
        // Compared as a float and not by its bits, because -0.0 has a bit set and must read as
        // false. NaN reads as true.
        case kVariantFloat: return PayloadAs<float> (mPayload) != 0.0f;
        case kVariantDouble: return PayloadAs<double> (mPayload) != 0.0;
        case kVariantBorrowed:
        // Tests the pointer alone; the size and the bytes do not count.
        case kVariantBorrowedOther: return GetData() != nullptr;
        case kVariantBlob:
        case kVariantPackedList: return mSize != 0;
        // A size of 1 is the terminator of an empty text.
        case kVariantText: return mSize > 1;
        default:
            // One test serves all integer widths because SetNumber cleared the bytes beyond the
            // number.
            if (IsVariantNumberType (mType))
                return PayloadAs<std::uint64_t> (mPayload) != 0;
            KZ_ASSERT (false);
            return false;
    }
}

std::int8_t Variant::GetInt8() const { return ConvertInteger<std::int8_t>(); }
std::int16_t Variant::GetInt16() const { return ConvertInteger<std::int16_t>(); }
std::int32_t Variant::GetInt32() const { return ConvertInteger<std::int32_t>(); }
std::int64_t Variant::GetInt64() const { return ConvertInteger<std::int64_t>(); }
std::uint8_t Variant::GetUInt8() const { return ConvertInteger<std::uint8_t>(); }
std::uint16_t Variant::GetUInt16() const { return ConvertInteger<std::uint16_t>(); }
std::uint32_t Variant::GetUInt32() const { return ConvertInteger<std::uint32_t>(); }
std::uint64_t Variant::GetUInt64() const { return ConvertInteger<std::uint64_t>(); }

float Variant::GetFloat() const
{
    switch (mType)
    {
        case kVariantFloat: return PayloadAs<float> (mPayload);
        case kVariantDouble: return static_cast<float> (PayloadAs<double> (mPayload));
        // Handled apart because the int64 route of the default case would turn values from 2^63 up
        // negative.
        case kVariantUInt64: return static_cast<float> (PayloadAs<std::uint64_t> (mPayload));
        case kVariantBorrowed:
        case kVariantBorrowedOther:
        case kVariantBlob:
        // Takes the first four bytes as an int32, or the length of a text. GetDouble goes through
        // int64 and takes up to eight bytes, so the two can differ for one blob. The class name in
        // the call selects Variant's own GetInt32 even in a subclass that has another.
        case kVariantText: return static_cast<float> (Variant::GetInt32());
        default: return static_cast<float> (ConvertInteger<std::int64_t>());
    }
}

double Variant::GetDouble() const
{
    switch (mType)
    {
        case kVariantFloat: return PayloadAs<float> (mPayload);
        case kVariantDouble: return PayloadAs<double> (mPayload);
        case kVariantUInt64: return static_cast<double> (PayloadAs<std::uint64_t> (mPayload));
        default: return static_cast<double> (ConvertInteger<std::int64_t>());
    }
}

// For a number the pointer leads into the object itself, for the other types to the block or the
// borrowed bytes. It holds only until the value changes. The count of a text includes its
// terminator.
const void* Variant::GetBytes (std::uint32_t& count) const
{
    count = 0;
    if (mType == kVariantEmpty)
        return nullptr;
    if (IsVariantNumberType (mType))
    {
        count = VariantNumberWidth (mType);
        return mPayload;
    }
    if (mType <= kVariantPackedList)
    {
        count = mSize;
        return GetData();
    }
    KZ_ASSERT (false);
    return nullptr;
}

// GetBytes for plain values only: the other kind of borrowed data and packed lists are refused
// with an assertion, a null pointer and count 0.
const void* Variant::GetValueBytes (std::uint32_t& count) const
{
    if (mType == kVariantBorrowedOther || mType == kVariantPackedList || mType > kVariantPackedList)
    {
        KZ_ASSERT (false);
        count = 0;
        return nullptr;
    }
    return GetBytes (count);
}

const char* Variant::GetText() const
{
    return mType == kVariantText ? static_cast<const char*> (GetData()) : nullptr;
}

//==============================================================================
// Records and packed lists

std::uint32_t Variant::GetSerializedSize() const
{
    std::uint32_t count;
    GetBytes (count);
    return count + kRecordHeaderSize;
}

// Writes the record size, the marker, the type and then the bytes. On success the result is the
// record size, which is why sizes above 0x7fffffff are refused: they would come out negative and
// read as failures.
KZRESULT Variant::Serialize (void* destination, std::uint32_t capacity) const
{
    std::uint32_t count;
    const void* bytes = GetBytes (count);
    const std::uint64_t recordSize = static_cast<std::uint64_t> (count) + kRecordHeaderSize;

    if (destination == nullptr || capacity < recordSize || recordSize > 0x7fffffffu || mType > kVariantPackedList)
        return KZ_E_FAIL;
    // Refused even for size 0. BuildPackedList relies on this failure and writes a substitute
    // record.
    if ((mType == kVariantBorrowed || mType == kVariantBorrowedOther) && bytes == nullptr)
        return KZ_E_FAIL;

    unsigned char* out = static_cast<unsigned char*> (destination);
    WriteU32 (out, static_cast<std::uint32_t> (recordSize));
    WriteU32 (out + 4, kRecordMarker);
    WriteU32 (out + 8, mType);
    if (count > 0)
        std::memcpy (out + kRecordHeaderSize, bytes, count);
    return static_cast<KZRESULT> (recordSize);
}

// Shared by both SetPackedList forms; valueAt maps an index to a pointer, and null stands for an
// empty value. Sizes are added up first, then one block is filled record by record. When the total
// is too large or no block can be had, this value ends empty.
template <class Pointers>
void Variant::BuildPackedList (std::uint32_t count, Pointers valueAt)
{
    // A value of the list may be this one: its bytes are given back by Clear.
    Variant self;
    for (std::uint32_t i = 0; i < count; ++i)
        if (valueAt (i) == this)
        {
            // One copy is enough, as itemAt returns it at every place where this value occurs in
            // the list.
            self = *this;
            break;
        }
    const Variant empty;
    auto itemAt = [&] (std::uint32_t i) -> const Variant& {
        const Variant* value = valueAt (i);
        if (value == this)
            return self;
        return value != nullptr ? *value : empty;
    };

    // Added in 64 bits so that the limit test below sees the true sum.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        total += itemAt (i).GetSerializedSize();

    Clear();
    // Happens only without items, since even an empty value takes up a header. The list then has a
    // null pointer and size 0.
    if (total == 0)
    {
        mType = kVariantPackedList;
        return;
    }
    if (total > 0x7fffffffu)
    {
        KZ_ASSERT (false);
        return;
    }

    unsigned char* block = static_cast<unsigned char*> (Allocate (static_cast<std::uint32_t> (total)));
    if (block == nullptr)
        return;

    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const Variant& value = itemAt (i);
        const std::uint32_t recordSize = value.GetSerializedSize();
        if (value.Serialize (block + offset, static_cast<std::uint32_t> (total) - offset) < 0)
        {
            // Only a borrowed value without bytes: its area becomes a record
            // of the same size with zero bytes, so that the list stays
            // walkable and nothing uninitialised goes out.
            std::memset (block + offset, 0, recordSize);
            WriteU32 (block + offset, recordSize);
            WriteU32 (block + offset + 4, kRecordMarker);
            WriteU32 (block + offset + 8, value.GetType());
        }
        offset += recordSize;
    }

    // Set only after the block is completely written, so the value stays empty while the records
    // are being built.
    SetData (block);
    mSize = static_cast<std::uint32_t> (total);
    mType = kVariantPackedList;
}

void Variant::SetPackedList (const Variant* values, std::uint32_t count)
{
    BuildPackedList (count, [values] (std::uint32_t i) -> const Variant* { return values + i; });
}

void Variant::SetPackedList (const Variant* const* values, std::uint32_t count)
{
    BuildPackedList (count, [values] (std::uint32_t i) { return values[i]; });
}

// Walks the size fields from the front and does not check the content. A last record that overruns
// the block is still counted; decoding it gives an empty value.
std::uint32_t Variant::GetPackedCount() const
{
    if (mType != kVariantPackedList)
        return 0;

    const unsigned char* data = static_cast<const unsigned char*> (GetData());
    std::uint64_t offset = 0;
    std::uint32_t count = 0;
    while (offset + 4 < mSize)
    {
        const std::uint32_t recordSize = ReadU32 (data + offset);
        if (recordSize < kRecordHeaderSize)
            break;
        ++count;
        offset += recordSize;
    }
    // The records must end exactly at the end of the block.
    KZ_ASSERT (offset == mSize);
    return count;
}

// Returns 0 with the item in out, -1 when there is no such item, and KZ_E_INVALIDARG when the item
// is a list nested too deep. An unreadable record gives 0 with out empty. Each call walks from the
// front, so reading a whole list this way costs quadratic time; PackedListReader goes through it
// once.
int Variant::GetPackedItem (std::uint32_t index, Variant& out) const
{
    if (&out == this)
    {
        // Decoding into the list itself would clear it first.
        const Variant list (*this);
        return list.GetPackedItem (index, out);
    }

    out.Clear();
    // This also covers values that are not lists, as their count is 0.
    if (index >= GetPackedCount())
        return -1;

    const unsigned char* data = static_cast<const unsigned char*> (GetData());
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < index; ++i)
    {
        if (offset + 4 >= mSize)
            return -1;
        offset += ReadU32 (data + offset);
    }
    return DecodePackedRecordAt (offset, out);
}

int Variant::DecodePackedRecordAt (std::uint64_t offset, Variant& out) const
{
    out.Clear();
    if (offset + kRecordHeaderSize > mSize)
        return -1;

    const unsigned char* data = static_cast<const unsigned char*> (GetData());
    const unsigned char* record = data + offset;
    const std::uint32_t recordSize = ReadU32 (record);
    const std::uint32_t marker = ReadU32 (record + 4);
    const std::uint32_t type = ReadU32 (record + 8);
    // The item exists but cannot be read: out stays empty and the result is 0, so a caller can go
    // on to the next one.
    if (recordSize > mSize - offset || recordSize < kRecordHeaderSize || marker != kRecordMarker
        || type > kVariantPackedList)
        return 0;

    // Handled before SetFromBytes: a list without items keeps its type, and a bare header of any
    // other type gives an empty value.
    if (recordSize == kRecordHeaderSize)
    {
        if (type == kVariantPackedList)
            out.mType = kVariantPackedList;
        return 0;
    }
    // Checked here as well as in SetFromBytes so that the caller gets a result code of its own and
    // not just an assertion and an empty value.
    if (type == kVariantPackedList
        && ! NestsWithin (record + kRecordHeaderSize, recordSize - kRecordHeaderSize, kMaxPackedNesting))
        return KZ_E_INVALIDARG;
    if (type != kVariantEmpty)
        out.SetFromBytes (type, record + kRecordHeaderSize, recordSize - kRecordHeaderSize);
    return 0;
}

// The count is taken once here; Next still checks its walk against the list's size at each call.
PackedListReader::PackedListReader (const Variant& list) : mList (list), mCount (list.GetPackedCount())
{
}

int PackedListReader::Next (Variant& out)
{
    if (&out == &mList)
    {
        // Decoding into the list itself would clear it first.
        Variant item;
        const int result = Next (item);
        out = item;
        return result;
    }
    out.Clear();
    // Past the last item out is empty and the result stays -1 on every further call.
    if (mIndex >= mCount)
        return -1;
    // The walk GetPackedItem makes, from where the last item was.
    std::uint32_t size = 0;
    const auto* data = static_cast<const unsigned char*> (mList.GetBytes (size));
    // The step over the previous record is made at the start of the next call, so mOffset stays on
    // the record handed out last.
    if (mIndex > 0)
    {
        if (mOffset + 4 >= size)
        {
            // Ends the reading for good, so later calls do not try the broken spot again.
            mIndex = mCount;
            return -1;
        }
        mOffset += ReadU32 (data + mOffset);
    }
    // Raised before decoding, so a record that gives an error is passed over and the next call
    // goes on behind it.
    ++mIndex;
    return mList.DecodePackedRecordAt (mOffset, out);
}

bool Variant::IsPackedNestingWithinLimit (const void* bytes, std::uint32_t size) noexcept
{
    return bytes == nullptr || NestsWithin (static_cast<const unsigned char*> (bytes), size, kMaxPackedNesting);
}

//==============================================================================
// Comparison

bool Variant::IsNegative() const
{
    switch (mType)
    {
        case kVariantInt8: return PayloadAs<std::int8_t> (mPayload) < 0;
        case kVariantInt16: return PayloadAs<std::int16_t> (mPayload) < 0;
        case kVariantInt32: return PayloadAs<std::int32_t> (mPayload) < 0;
        case kVariantInt64: return PayloadAs<std::int64_t> (mPayload) < 0;
        case kVariantFloat: return PayloadAs<float> (mPayload) < 0.0f;
        case kVariantDouble: return PayloadAs<double> (mPayload) < 0.0;
        case kVariantBool:
        case kVariantUInt8:
        case kVariantUInt16:
        case kVariantUInt32:
        case kVariantUInt64: return false;
        default: KZ_ASSERT (false); return false;
    }
}

// Stricter than the ordering: the types must match, so an int8 5 and an int32 5 are unequal
// although CompareOrder finds them level. Code that needs equality in the sense of the order must
// use CompareOrder.
bool Variant::operator== (const Variant& other) const
{
    if (mType != other.mType)
        return false;

    switch (mType)
    {
        case kVariantEmpty: return true;
        // Compared as numbers, not bytes: 0.0 equals -0.0, and NaN does not equal itself.
        case kVariantFloat: return PayloadAs<float> (mPayload) == PayloadAs<float> (other.mPayload);
        case kVariantDouble: return PayloadAs<double> (mPayload) == PayloadAs<double> (other.mPayload);
        case kVariantBorrowed:
        // The same size at the same address; equal contents elsewhere do not count.
        case kVariantBorrowedOther: return mSize == other.mSize && GetData() == other.GetData();
        case kVariantBlob:
        case kVariantText:
        case kVariantPackedList: return CompareBytes (GetData(), mSize, other.GetData(), other.mSize) == 0;
        default:
            if (IsVariantNumberType (mType))
                return std::memcmp (mPayload, other.mPayload, VariantNumberWidth (mType)) == 0;
            KZ_ASSERT (false);
            return false;
    }
}

namespace
{

OrderView ViewOf (std::uint32_t type, const unsigned char* payload, const void* data, std::uint32_t size) noexcept
{
    OrderView view;
    view.type = type;
    if (IsVariantNumberType (type))
        std::memcpy (view.payload, payload, sizeof (view.payload));
    else if (type != kVariantEmpty)
    {
        view.bytes = static_cast<const unsigned char*> (data);
        // Without bytes the length must be 0 so that nothing is read. Borrowed values keep their
        // size because CompareViews looks only at their size and address. An owned text needs no
        // added zero, as its size includes the terminator.
        view.length = view.bytes != nullptr || OrderClass (type) == 2 ? size : 0;
    }
    return view;
}

} // namespace

// Sets order below, at or above 0. KZ_E_INVALIDARG reports a list nested too deep; order is set
// even then, with the levels past the limit compared as bytes.
KZRESULT Variant::CompareOrder (const Variant& other, int& order) const
{
    // GetData is asked only where the payload holds a pointer, so a number's bits never end up in
    // the view as an address.
    const OrderView a = ViewOf (mType, mPayload, OwnsBlock (mType) || OrderClass (mType) == 2 ? GetData() : nullptr, mSize);
    const OrderView b = ViewOf (other.mType, other.mPayload,
                                OwnsBlock (other.mType) || OrderClass (other.mType) == 2 ? other.GetData() : nullptr,
                                other.mSize);
    // Equal items are skipped unread, so the depth of both is checked apart.
    bool tooDeep = (mType == kVariantPackedList && ! NestsWithin (a.bytes, a.length, kMaxPackedNesting))
                   || (other.mType == kVariantPackedList && ! NestsWithin (b.bytes, b.length, kMaxPackedNesting));
    order = CompareViews (a, b, kMaxPackedNesting, tooDeep);
    return tooDeep ? KZ_E_INVALIDARG : KZ_OK;
}

// The result code can be dropped because CompareOrder sets order in every case.
bool Variant::operator< (const Variant& other) const
{
    int order = 0;
    CompareOrder (other, order);
    return order < 0;
}

//==============================================================================
// Parameter containers

bool ParamDescriptor::operator< (const ParamDescriptor& other) const
{
    // The id decides first; the qualifier matters only between equal ids.
    if (id != other.id)
        return id < other.id;
    return qualifier < other.qualifier;
}

// Uses the id alone, so descriptors that differ only in their qualifier give the same text.
StringT ParamDescriptorToString (const ParamDescriptor& descriptor)
{
    return StringT::Format ("%u", descriptor.id);
}

namespace
{

// Makes list the packed list of count items, item i built by itemAt into a
// plain Variant. -4 when there are no items.
template <class ItemAt>
int SetListOfItems (Variant& list, const void* source, std::uint32_t count, ItemAt itemAt)
{
    // Returns before list is touched, so it keeps its old value.
    if (source == nullptr || count == 0)
        return -4;
    // Holds the items only until SetPackedList has copied their bytes into the list's block.
    std::vector<Variant> items (count);
    for (std::uint32_t i = 0; i < count; ++i)
        itemAt (i, items[i]);
    list.SetPackedList (items.data(), count);
    return 0;
}

} // namespace

ParamDescriptors::~ParamDescriptors() = default;

int ParamDescriptors::SetFromArray (const ParamDescriptor* descriptors, std::uint32_t count)
{
    return SetListOfItems (*this, descriptors, count, [descriptors] (std::uint32_t i, Variant& item) {
        // Each descriptor becomes an inner list of id and qualifier, in that order. The id is
        // stored as an int32, so one above 2147483647 reads back negative with the same 32 bits.
        const Variant fields[] = { Variant (static_cast<std::int32_t> (descriptors[i].id)), descriptors[i].qualifier };
        item.SetPackedList (fields, 2);
    });
}

ParamValues::~ParamValues() = default;

int ParamValues::SetFromArray (const ParamValue* values, std::uint32_t count)
{
    return SetListOfItems (*this, values, count, [values] (std::uint32_t i, Variant& item) {
        const ParamValue& value = values[i];
        // Here the value comes first, then id and qualifier, so the id stands at index 1 and not
        // at 0 as in ParamDescriptors. Code that reads these lists by index depends on this order.
        const Variant fields[] = { value.value, Variant (static_cast<std::int32_t> (value.descriptor.id)),
                                   value.descriptor.qualifier };
        item.SetPackedList (fields, 3);
    });
}

ParamRanges::~ParamRanges() = default;

} // namespace KZ
