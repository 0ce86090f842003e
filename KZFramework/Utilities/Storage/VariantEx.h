#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

namespace KZ
{

//==============================================================================
// A Variant that converts to and from text. Its blobs, texts and packed lists
// live in a reference-counted text buffer, so that copies of a VariantEx and
// the texts made from it share the bytes instead of copying them; nobody
// writes into a shared buffer (ResizeBlob copies first).
//
// Texts (type 15) read as numbers by what they spell ("42abc" is 42, "True"
// in any letter case is true); every other type converts as Variant does.
// Ordering is Variant's (a strict weak ordering).
class VariantEx : public Variant, public IStringable
{
public:
    using Variant::Variant;
    VariantEx() noexcept = default;
    // Copies owned bytes into a buffer of its own.
    VariantEx (const Variant& other);
    // Shares other's buffer.
    VariantEx (const VariantEx& other);
    ~VariantEx() override;

    VariantEx& operator= (const VariantEx& other);
    VariantEx& operator= (const Variant& other);

    // The one empty VariantEx of the process.
    static const VariantEx& GetEmpty();

    bool GetBool() const override;
    std::int8_t GetInt8() const override;
    std::int16_t GetInt16() const override;
    std::int32_t GetInt32() const override;
    std::int64_t GetInt64() const override;
    std::uint8_t GetUInt8() const override;
    std::uint16_t GetUInt16() const override;
    std::uint32_t GetUInt32() const override;
    std::uint64_t GetUInt64() const override;
    float GetFloat() const override;
    double GetDouble() const override;

    // A new zero-filled buffer of size bytes replaces the held one; for 0
    // bytes no buffer is held and the result is null.
    void* Allocate (std::uint32_t size) override;
    // Releases the held buffer (an assertion when block is not its data).
    void Free (void* block) override;

    // The value as text: numbers in decimal (uint64 and the addresses of
    // types 12, 13, 14 and 16 in upper-case hexadecimal), bools "true" or
    // "false", a text itself (sharing the buffer), empty: "".
    StringT ToString() const override;
    // ToString with " & ' < > written as XML entities.
    StringT ToXMLString() const;

    using Variant::SetText;
    using Variant::SetBlob;
    // Returns 15: a copy of the text, terminator included.
    std::uint32_t SetText (const StringT& text);
    // A copy of the buffer's bytes: 14, or 0 (empty) for a null buffer.
    std::uint32_t SetBlob (const RCPtr<LIBuffer>& bytes);
    // The buffer of a blob or text; any other type throws a Runtime Error.
    const RCPtr<LIBuffer>& GetBuffer() const;
    // A blob takes size bytes, keeping its first bytes and zero-filling new
    // ones; other types are left alone. Returns the type.
    std::uint32_t ResizeBlob (std::uint32_t size);

    // Decodes a packed list into out (emptied first): 0; an empty value gives
    // no elements and 0; another type KZ_E_INVALIDARG with an assertion; an
    // element nested deeper than kMaxPackedNesting stays empty and gives
    // KZ_E_INVALIDARG.
    KZRESULT ToArray (IArray<Variant>& out) const;
    KZRESULT ToArray (IArray<VariantEx>& out) const;
    // This value becomes the packed list of source's elements; returns 16.
    std::uint32_t FromArray (const IArray<VariantEx>& source);
    static std::uint32_t FromArray (const IArray<VariantEx>& source, VariantEx& target);

    // Writes this value's record at offset inside bytes (created when null,
    // grown when too small); returns the record's size, or KZ_E_FAIL when it
    // is not written. Repeated calls at the returned offsets build a list.
    KZRESULT SerializeInto (RCPtr<LIBuffer>& bytes, std::uint32_t offset) const;
    // Decodes one record of available bytes with every check: 0, or KZ_E_FAIL
    // for a short or malformed record (the value unchanged) or for value
    // bytes that do not make a value of the record's type; KZ_E_INVALIDARG
    // (unchanged) for a list nested deeper than kMaxPackedNesting.
    KZRESULT SetFromRecord (const void* record, std::uint32_t available);

    // -1 when a < b, 1 when b < a, else 0.
    static int Compare (const VariantEx& a, const VariantEx& b);

private:
    // Clears, then takes other's fields and shares its buffer.
    void ShareFrom (const VariantEx& other);

    RCPtr<LIBuffer> mBuffer;
};

} // namespace KZ
