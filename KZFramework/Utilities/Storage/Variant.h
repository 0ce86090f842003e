#pragma once

#include "Defs/KZResult.h"

#include <cstdint>

namespace KZ
{

class StringT;

// Type codes of a Variant; the same codes tag the records of packed lists.
enum VariantType : std::uint32_t
{
    kVariantEmpty = 0,
    kVariantBool = 1,
    kVariantInt8 = 2,
    kVariantUInt8 = 3,
    kVariantInt16 = 4,
    kVariantUInt16 = 5,
    kVariantInt32 = 6,
    kVariantUInt32 = 7,
    kVariantFloat = 8,
    kVariantDouble = 9,
    kVariantInt64 = 10,
    kVariantUInt64 = 11,
    kVariantBorrowed = 12,      // bytes the value points to but does not own
    kVariantBorrowedOther = 13, // as 12; GetValueBytes refuses it
    kVariantBlob = 14,          // owned bytes
    kVariantText = 15,          // owned zero-terminated text; size = length + 1
    kVariantPackedList = 16     // owned block of packed records
};

// Packed lists nest at most this deep (a list of plain values is one level).
// Decoding refuses deeper lists, so that nothing recursive runs away on
// outside bytes.
constexpr unsigned kMaxPackedNesting = 8;

// The number types (bool to uint64) and the width of their value bytes
// (0 for every other type).
bool IsVariantNumberType (std::uint32_t type) noexcept;
std::uint32_t VariantNumberWidth (std::uint32_t type) noexcept;

//==============================================================================
// The system's tagged value, copied by value. Numbers sit in the low-order
// bytes of an 8-byte payload (the rest zero); blobs, texts and packed lists
// own a block obtained through Allocate and given back through Free, which
// subclasses may keep elsewhere (VariantEx keeps it in a shared buffer).
//
// Packed list: the records of the values one after another, without padding,
// in the processor's byte order (little-endian on the board); shared byte for
// byte with the device-control client library:
//   offset 0: record size (12 + n), 4: marker 1, 8: type code, 12: n value bytes
// where the value bytes are what GetBytes gives. A list is itself a value
// (type 16), so lists nest. Malformed records decode as empty values and keep
// the list walkable; no byte is ever read outside the block.
//
// The getters convert: integers wrap, floating values round half away from
// zero and saturate (NaN gives 0), borrowed bytes and blobs give their first
// bytes, a text its length, a list 0 with an assertion.
class Variant
{
public:
    static constexpr std::uint32_t kRecordHeaderSize = 12;
    static constexpr std::uint32_t kRecordMarker = 1;

    Variant() noexcept;
    explicit Variant (bool value) noexcept;
    explicit Variant (std::int8_t value) noexcept;
    explicit Variant (std::uint8_t value) noexcept;
    explicit Variant (std::int16_t value) noexcept;
    explicit Variant (std::uint16_t value) noexcept;
    explicit Variant (std::int32_t value) noexcept;
    explicit Variant (std::uint32_t value) noexcept;
    explicit Variant (float value) noexcept;
    explicit Variant (double value) noexcept;
    explicit Variant (std::int64_t value) noexcept;
    explicit Variant (std::uint64_t value) noexcept;
    // A text would otherwise silently become a bool; use SetText.
    Variant (const char*) = delete;

    Variant (const Variant& other);
    // Assigning a value to itself keeps it.
    Variant& operator= (const Variant& other);
    virtual ~Variant();

    virtual bool GetBool() const;
    virtual std::int8_t GetInt8() const;
    virtual std::int16_t GetInt16() const;
    virtual std::int32_t GetInt32() const;
    virtual std::int64_t GetInt64() const;
    virtual std::uint8_t GetUInt8() const;
    virtual std::uint16_t GetUInt16() const;
    virtual std::uint32_t GetUInt32() const;
    virtual std::uint64_t GetUInt64() const;
    virtual float GetFloat() const;
    virtual double GetDouble() const;

    // The value's bytes and their count (a number's payload bytes, the data
    // of types 12 to 16); null and 0 when empty.
    virtual const void* GetBytes (std::uint32_t& count) const;
    // As GetBytes, but types 13 and 16 are refused (assertion, null and 0).
    virtual const void* GetValueBytes (std::uint32_t& count) const;
    // The text of type 15, else null.
    virtual const char* GetText() const;

    // Storage of owned bytes. Allocate may return null for 0 bytes.
    virtual void* Allocate (std::uint32_t size);
    virtual void Free (void* block);

    std::uint32_t GetType() const noexcept { return mType; }
    // Bytes of data for types 12 to 16 (a text's count includes its 0).
    std::uint32_t GetSize() const noexcept { return mSize; }
    bool IsEmpty() const noexcept { return mType == kVariantEmpty; }

    // Copies other (owned bytes into a block of this value's own); returns
    // the new type. When no block can be had this stays empty (0).
    std::uint32_t Assign (const Variant& other);
    void Clear();

    // An owned copy of size bytes (bytes null: the block is left as allocated).
    void SetBlob (const void* bytes, std::uint32_t size);
    // A null text is a caller's error: an assertion, and the empty text.
    void SetText (const char* text);
    // Points to bytes the caller keeps alive (type 12, or 13 for the other kind).
    void SetBorrowed (const void* bytes, std::uint32_t size, bool otherKind = false);

    // Decodes the value bytes of a record: numbers need exactly their width,
    // texts end at their first 0 (or at size), borrowed bytes become an owned
    // blob, a list is copied as it is. A size that does not match, or a type
    // above 16, or a list nested deeper than kMaxPackedNesting, leaves the
    // value empty and reports an assertion. Returns the resulting type.
    std::uint32_t SetFromBytes (std::uint32_t type, const void* bytes, std::uint32_t size);

    // 12 + the count GetBytes gives.
    std::uint32_t GetSerializedSize() const;
    // Writes this value's record; returns its size, or KZ_E_FAIL (nothing
    // written) for a null destination, too little room, a borrowed value
    // without bytes or an undefined type.
    KZRESULT Serialize (void* destination, std::uint32_t capacity) const;

    // This value becomes the packed list of the values (one block; count 0
    // gives an empty list owning nothing). A null pointer stands for an
    // empty value. The values may include this one.
    void SetPackedList (const Variant* values, std::uint32_t count);
    void SetPackedList (const Variant* const* values, std::uint32_t count);

    // Records of a type-16 value (0 for other types); an assertion when they
    // do not end exactly at the end of the block.
    std::uint32_t GetPackedCount() const;
    // Decodes record index into out: 0, or -1 when there is no such record.
    // A malformed record gives an empty out and 0; a list nested deeper
    // than kMaxPackedNesting an empty out and KZ_E_INVALIDARG.
    int GetPackedItem (std::uint32_t index, Variant& out) const;

    // True when the records in bytes (a list's data) nest at most
    // kMaxPackedNesting levels deep, the list itself being the first.
    static bool IsPackedNestingWithinLimit (const void* bytes, std::uint32_t size) noexcept;

    // Signed and floating values below zero.
    bool IsNegative() const;

    // Values of different types are never equal. Floating values compare as
    // numbers (NaN is unequal to itself); 12 and 13 by identity of their bytes;
    // owned bytes by content.
    bool operator== (const Variant& other) const;
    bool operator!= (const Variant& other) const { return ! operator== (other); }

    // A strict weak ordering over all values, so sorted containers stay
    // defined: empty first, then numbers (by exact value across all numeric
    // types, NaN after every number), then borrowed bytes (by size, then
    // address), then blobs and texts (by size, then bytes), then packed lists
    // (item by item, a shorter list first when one is the other's start).
    // Values of different types may be equivalent (int32 5 and int64 5).
    // Lists nested deeper than kMaxPackedNesting order by their bytes from
    // the level past the limit on. Costs time linear in the bytes compared.
    bool operator< (const Variant& other) const;
    // The same order, three-way: order is -1, 0 or 1. KZ_E_INVALIDARG when
    // a list nests deeper than kMaxPackedNesting (order is still set).
    KZRESULT CompareOrder (const Variant& other, int& order) const;

protected:
    const void* GetData() const noexcept;
    void* GetData() noexcept;
    void SetData (void* data) noexcept;
    // Sets fields without giving anything back: for subclasses that manage
    // their blocks themselves (Clear first).
    void SetFields (std::uint32_t type, std::uint32_t size, const void* payload) noexcept;
    const unsigned char* GetPayload() const noexcept { return mPayload; }

private:
    friend class PackedListReader;
    // GetPackedItem for the record at byte offset of this list's block, the
    // walk to it done.
    int DecodePackedRecordAt (std::uint64_t offset, Variant& out) const;
    template <class Target> Target ConvertInteger() const;
    template <class Pointers> void BuildPackedList (std::uint32_t count, Pointers valueAt);
    void SetNumber (std::uint32_t type, const void* value, std::uint32_t width) noexcept;
    bool Overlaps (const void* bytes, std::uint32_t size) const noexcept;

    alignas (8) unsigned char mPayload[8];
    std::uint32_t mSize;
    std::uint32_t mType;
};

//==============================================================================
// The items of a packed list in order, with one walk over its records: the
// n-th Next gives what GetPackedItem (n) gives, but visiting every item costs
// the size of the list instead of its square (GetPackedItem walks the whole
// list to count it, then to the item). For lists from outside, whose item
// count the sender picks. The list must outlive the reader and stay unchanged.
class PackedListReader
{
public:
    // Counts the items once (GetPackedCount, with its assertion).
    explicit PackedListReader (const Variant& list);

    std::uint32_t GetCount() const noexcept { return mCount; }
    // Index of the item the next call decodes.
    std::uint32_t GetIndex() const noexcept { return mIndex; }
    // Decodes the next item into out; -1 (out empty) past the last.
    int Next (Variant& out);

private:
    const Variant& mList;
    std::uint32_t mCount;
    std::uint32_t mIndex = 0;
    std::uint64_t mOffset = 0;
};

//==============================================================================
// Parameter containers: Variants holding packed lists. Each item is itself a
// packed list: a descriptor [id as int32, qualifier]; a value [value, id as
// int32, qualifier]; a range of consecutive ids [first id, count].

// Which instance of a parameter is meant: the id and a qualifier (empty when
// there is only one). Ordered by id, then by qualifier.
struct ParamDescriptor
{
    std::uint32_t id = 0;
    Variant qualifier;

    bool operator< (const ParamDescriptor& other) const;
    bool operator== (const ParamDescriptor& other) const { return id == other.id && qualifier == other.qualifier; }
    bool operator!= (const ParamDescriptor& other) const { return ! operator== (other); }
};

struct ParamValue
{
    ParamDescriptor descriptor;
    Variant value;
};

// The descriptor's id in decimal (the text of an LPair keyed by descriptor).
StringT ParamDescriptorToString (const ParamDescriptor& descriptor);

class ParamDescriptors : public Variant
{
public:
    ParamDescriptors() = default;
    ParamDescriptors (const ParamDescriptors&) = default;
    explicit ParamDescriptors (const Variant& list) : Variant (list) {}
    ParamDescriptors& operator= (const ParamDescriptors&) = default;
    ~ParamDescriptors() override;

    // -4, the value unchanged, when there are no descriptors; otherwise 0.
    int SetFromArray (const ParamDescriptor* descriptors, std::uint32_t count);
};

class ParamValues : public Variant
{
public:
    ParamValues() = default;
    ParamValues (const ParamValues&) = default;
    explicit ParamValues (const Variant& list) : Variant (list) {}
    ParamValues& operator= (const ParamValues&) = default;
    ~ParamValues() override;

    // -4, the value unchanged, when there are no values; otherwise 0.
    int SetFromArray (const ParamValue* values, std::uint32_t count);
};

class ParamRanges : public Variant
{
public:
    ParamRanges() = default;
    ParamRanges (const ParamRanges&) = default;
    explicit ParamRanges (const Variant& list) : Variant (list) {}
    ParamRanges& operator= (const ParamRanges&) = default;
    ~ParamRanges() override;
};

} // namespace KZ
