/*
 * Gives the tagged value shared storage and a text form. An owned block lives in mBuffer while the
 * base's payload holds its address, so whoever replaces the buffer must refresh that address too.
 * The base reaches this storage through Allocate and Free; SetText, SetBlob and ResizeBlob install
 * a buffer directly and then set the fields themselves. The numeric getters go through ToString
 * for texts and to the base otherwise, while ToString calls the base getters by name, so the two
 * do not recurse.
 */
#include "Utilities/Storage/VariantEx.h"

#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/KZArray.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace KZ
{

namespace
{

// Zeroes the whole payload before SetData stores a pointer, so no bytes of an earlier value remain
// beside a pointer narrower than 8 bytes.
const unsigned char kNoPayload[8] = {};

RCPtr<LIBuffer> NewZeroFilledBuffer (std::uint32_t size)
{
    RCPtr<LIBuffer> buffer (new LTextBuffer (size, 0, true));
    // A buffer that could not get its memory shows it by its size, so a mismatch becomes an
    // exception here.
    if (buffer->GetSize() != size)
        throw std::bad_alloc();
    return buffer;
}

bool IsOwnedType (std::uint32_t type)
{
    return type == kVariantBlob || type == kVariantText || type == kVariantPackedList;
}

// Emptied first; an empty value gives no elements, a list its decoded items.
template <class T>
KZRESULT DecodeList (const Variant& list, IArray<T>& out)
{
    out.RemoveAll();
    if (list.IsEmpty())
        return KZ_OK;
    if (list.GetType() != kVariantPackedList)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    PackedListReader items (list);
    const std::uint32_t count = items.GetCount();
    // SetCount answers with the new count on success; anything else means the elements are not
    // there to decode into.
    if (out.SetCount (count) != static_cast<KZRESULT> (count))
        return KZ_E_FAIL;
    KZRESULT result = KZ_OK;
    // A list nested too deeply does not stop the loop: the later items are still decoded and the
    // error is kept for the end.
    for (std::uint32_t i = 0; i < count; ++i)
        if (items.Next (out.GetAt (i)) == KZ_E_INVALIDARG)
            result = KZ_E_INVALIDARG; // nested too deeply: that element stays empty
    return result;
}

std::uint64_t TextToUInt64 (const StringT& text)
{
    // Reads the leading decimal digits, 0 if there are none. A minus sign wraps modulo 2^64, so
    // "-5" becomes 2^64 - 5, which GetInt64 casts back to -5.
    return std::strtoull (text.GetCString(), nullptr, 10);
}

} // namespace

//==============================================================================

VariantEx::VariantEx (const Variant& other)
{
    // The base starts empty and the copy is made here, where virtual calls already reach this
    // class's Allocate. A copy made by the base constructor would put the block outside mBuffer.
    Assign (other);
}

VariantEx::VariantEx (const VariantEx& other) : Variant(), IStringable()
{
    ShareFrom (other);
}

VariantEx::~VariantEx()
{
    // Here, while Free is still this class's.
    Clear();
}

VariantEx& VariantEx::operator= (const VariantEx& other)
{
    // ShareFrom clears this value before it reads other's fields, so sharing with itself would
    // leave it empty.
    if (this != &other)
        ShareFrom (other);
    return *this;
}

VariantEx& VariantEx::operator= (const Variant& other)
{
    Assign (other);
    return *this;
}

void VariantEx::ShareFrom (const VariantEx& other)
{
    // Taken first: other's buffer may be the one Clear releases.
    RCPtr<LIBuffer> shared (other.mBuffer);
    Clear();
    // Complete for numbers and borrowed bytes. For owned types the copied payload is other's
    // address, which is replaced below.
    SetFields (other.GetType(), other.GetSize(), other.GetPayload());
    if (IsOwnedType (other.GetType()))
    {
        // A locked buffer came as a private copy: point at whatever is held.
        mBuffer = shared;
        SetData (mBuffer.IsNull() ? nullptr : mBuffer->GetData());
    }
}

const VariantEx& VariantEx::GetEmpty()
{
    static const VariantEx empty;
    return empty;
}

//==============================================================================
// Storage

void* VariantEx::Allocate (std::uint32_t size)
{
    // Dropped before the new buffer is requested, so a throwing allocation leaves no buffer held.
    mBuffer = nullptr;
    if (size == 0)
        return nullptr;
    mBuffer = NewZeroFilledBuffer (size);
    return mBuffer->GetData();
}

void VariantEx::Free (void* block)
{
    // A value of 0 bytes owns no buffer, so there is nothing to release.
    if (block == nullptr)
    {
        KZ_ASSERT (mBuffer.IsNull());
        return;
    }
    KZ_ASSERT (! mBuffer.IsNull() && block == mBuffer->GetData());
    // Gives up only this value's reference; copies and texts sharing the buffer keep the bytes
    // alive.
    mBuffer = nullptr;
}

std::uint32_t VariantEx::SetText (const StringT& text)
{
    // Room for the terminator: "abc" has length 3 and is stored with size 4.
    const std::uint32_t size = static_cast<std::uint32_t> (text.GetLength()) + 1;
    // Copied before Clear, so a failed allocation throws with the old value still in place.
    RCPtr<LIBuffer> copy = text.GetStorage().CreateResizedCopy (size, 0);
    if (copy.IsNull())
        throw std::bad_alloc();
    Clear();
    mBuffer = copy;
    SetFields (kVariantText, size, kNoPayload);
    SetData (mBuffer->GetData());
    return kVariantText;
}

std::uint32_t VariantEx::SetBlob (const RCPtr<LIBuffer>& bytes)
{
    // Held apart from the argument: it may be this value's own buffer.
    const RCPtr<LIBuffer> source (bytes);
    Clear();
    if (source.IsNull())
        return kVariantEmpty;

    RCPtr<LIBuffer> copy (source->CreateCopy());
    if (copy.IsNull())
        throw std::bad_alloc();
    mBuffer = copy;
    SetFields (kVariantBlob, mBuffer->GetSize(), kNoPayload);
    SetData (mBuffer->GetData());
    return kVariantBlob;
}

// The reference is to the member itself and follows later changes of this value; a caller who
// wants to keep the bytes must copy the pointer. It is null for a blob of 0 bytes.
const RCPtr<LIBuffer>& VariantEx::GetBuffer() const
{
    if (GetType() != kVariantBlob && GetType() != kVariantText)
        KZ_THROW_RUNTIME_ERROR ("");
    return mBuffer;
}

std::uint32_t VariantEx::ResizeBlob (std::uint32_t size)
{
    if (GetType() != kVariantBlob)
        return GetType();

    // The value stays a blob, of size 0 and without a buffer; a later call can grow it again.
    if (size == 0)
    {
        mBuffer = nullptr;
    }
    else if (mBuffer.IsNull())
    {
        mBuffer = NewZeroFilledBuffer (size);
    }
    else if (mBuffer->GetRefCount() > 1)
    {
        // Shared with a copy of this value: the others keep their bytes.
        RCPtr<LIBuffer> copy = mBuffer->CreateResizedCopy (size, 0);
        if (copy.IsNull())
            throw std::bad_alloc();
        mBuffer = copy;
    }
    else
    {
        // Sole owner, so the buffer is resized in place. Growing from 4 to 6 bytes zeroes bytes 4
        // and 5.
        const std::uint32_t old = mBuffer->GetSize();
        if (mBuffer->Resize (size) < 0)
            throw std::bad_alloc();
        if (size > old)
            mBuffer->Fill (0, old, -1);
    }

    SetFields (kVariantBlob, mBuffer.IsNull() ? 0 : mBuffer->GetSize(), kNoPayload);
    // Read afresh, since resizing or replacing the buffer may have moved the bytes.
    SetData (mBuffer.IsNull() ? nullptr : mBuffer->GetData());
    return kVariantBlob;
}

//==============================================================================
// Text

StringT VariantEx::ToString() const
{
    const unsigned char* payload = GetPayload();
    std::uint64_t bits;
    std::memcpy (&bits, payload, sizeof (bits));

    switch (GetType())
    {
        case kVariantEmpty: return StringT();
        case kVariantBool: return StringT (payload[0] != 0 ? "true" : "false");
        case kVariantInt8:
        case kVariantInt16:
        case kVariantInt32: return StringT::Format ("%d", Variant::GetInt32());
        case kVariantUInt8:
        case kVariantUInt16:
        case kVariantUInt32: return StringT::Format ("%u", Variant::GetUInt32());
        // Six decimals: 0.5 gives "0.500000", and magnitudes below half a millionth show as zero.
        case kVariantFloat: return StringT::Format ("%f", static_cast<double> (Variant::GetFloat()));
        case kVariantDouble: return StringT::Format ("%lf", Variant::GetDouble());
        case kVariantInt64: return StringT::Format ("%lld", static_cast<long long> (Variant::GetInt64()));
        // Hexadecimal without a prefix: 255 gives "FF" here but "255" as an int64.
        case kVariantUInt64:
        case kVariantBorrowed:
        case kVariantBorrowedOther:
        case kVariantBlob:
        case kVariantPackedList:
            // For the byte types this is the storage address: the text carries no value.
            return StringT::Format ("%llX", static_cast<unsigned long long> (bits));
        case kVariantText:
            if (! mBuffer.IsNull())
                return StringT::FromTextBuffer (mBuffer);
            return StringT (GetText());
        default: KZ_ASSERT (false); return StringT();
    }
}

StringT VariantEx::ToXMLString() const
{
    const StringT text = ToString();
    std::string escaped;
    // One pass over the source, so the ampersands that the replacements bring in are not escaped
    // again.
    for (const char* p = text.GetCString(); *p != 0; ++p)
    {
        switch (*p)
        {
            case '"': escaped += "&quot;"; break;
            case '&': escaped += "&amp;"; break;
            case '\'': escaped += "&apos;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += *p; break;
        }
    }
    return StringT (escaped.c_str());
}

//==============================================================================
// Numbers read from texts

bool VariantEx::GetBool() const
{
    if (GetType() != kVariantText)
        return Variant::GetBool();
    // The whole text must match, so "1" reads as false.
    return StringT::CompareText (ToString().GetCString(), "true", false) == 0;
}

std::int8_t VariantEx::GetInt8() const
{
    // Narrowing wraps: "300" gives 44, which is 300 - 256.
    return GetType() == kVariantText ? static_cast<std::int8_t> (ToString().ToInt()) : Variant::GetInt8();
}

std::int16_t VariantEx::GetInt16() const
{
    return GetType() == kVariantText ? static_cast<std::int16_t> (ToString().ToInt()) : Variant::GetInt16();
}

std::int32_t VariantEx::GetInt32() const
{
    return GetType() == kVariantText ? ToString().ToInt() : Variant::GetInt32();
}

std::uint8_t VariantEx::GetUInt8() const
{
    return GetType() == kVariantText ? static_cast<std::uint8_t> (ToString().ToInt()) : Variant::GetUInt8();
}

std::uint16_t VariantEx::GetUInt16() const
{
    return GetType() == kVariantText ? static_cast<std::uint16_t> (ToString().ToInt()) : Variant::GetUInt16();
}

std::int64_t VariantEx::GetInt64() const
{
    return GetType() == kVariantText ? static_cast<std::int64_t> (TextToUInt64 (ToString())) : Variant::GetInt64();
}

std::uint64_t VariantEx::GetUInt64() const
{
    return GetType() == kVariantText ? TextToUInt64 (ToString()) : Variant::GetUInt64();
}

std::uint32_t VariantEx::GetUInt32() const
{
    // Goes through 64 bits so that texts above the int32 range, such as "4000000000", keep their
    // value.
    return GetType() == kVariantText ? static_cast<std::uint32_t> (GetInt64()) : Variant::GetUInt32();
}

float VariantEx::GetFloat() const
{
    return GetType() == kVariantText ? static_cast<float> (std::atof (ToString().GetCString())) : Variant::GetFloat();
}

double VariantEx::GetDouble() const
{
    return GetType() == kVariantText ? std::atof (ToString().GetCString()) : Variant::GetDouble();
}

//==============================================================================
// Lists and records

KZRESULT VariantEx::ToArray (IArray<Variant>& out) const
{
    return DecodeList (*this, out);
}

KZRESULT VariantEx::ToArray (IArray<VariantEx>& out) const
{
    return DecodeList (*this, out);
}

std::uint32_t VariantEx::FromArray (const IArray<VariantEx>& source)
{
    const std::uint32_t count = source.GetCount();
    // Pointers are needed because VariantEx objects are larger than Variant: stepping through the
    // array as plain Variants would land inside the elements.
    Array<const Variant*> values;
    values.SetCount (count);
    for (std::uint32_t i = 0; i < count; ++i)
        values.GetAt (i) = &source.GetAtConst (i);
    SetPackedList (values.GetData(), count);
    return GetType();
}

std::uint32_t VariantEx::FromArray (const IArray<VariantEx>& source, VariantEx& target)
{
    return target.FromArray (source);
}

KZRESULT VariantEx::SerializeInto (RCPtr<LIBuffer>& bytes, std::uint32_t offset) const
{
    // Added in 64 bits, so a large offset cannot wrap past the limit check.
    const std::uint64_t end = static_cast<std::uint64_t> (GetSerializedSize()) + offset;
    if (end > kMaxBufferSize)
        return KZ_E_FAIL;

    if (bytes.IsNull())
    {
        bytes = new LBufferT<1, 0, 8, char*> (static_cast<std::uint32_t> (end), 0, true);
    }
    else if (bytes->GetSize() < end)
    {
        // Zeroes everything past the old end, including a gap before offset. An int32 record takes
        // 12 + 4 = 16 bytes, so at offset 20 a 10-byte buffer must grow to 36. If growing fails,
        // the checks on the actual size below decide.
        const std::uint32_t old = bytes->GetSize();
        if (bytes->Resize (static_cast<std::uint32_t> (end)) >= 0)
            bytes->Fill (0, old, -1);
    }

    const std::uint32_t size = bytes->GetSize();
    // Guarantees at least one byte after offset; otherwise size - offset could wrap to a huge
    // capacity.
    if (size < static_cast<std::uint64_t> (offset) + 1)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return Serialize (static_cast<unsigned char*> (bytes->GetData()) + offset, size - offset);
}

KZRESULT VariantEx::SetFromRecord (const void* record, std::uint32_t available)
{
    if (record == nullptr || available < kRecordHeaderSize)
        return KZ_E_FAIL;

    const unsigned char* bytes = static_cast<const unsigned char*> (record);
    std::uint32_t header[3];
    // Copied out because a record may start at any address: records are packed without padding.
    std::memcpy (header, bytes, sizeof (header));
    const std::uint32_t recordSize = header[0];
    const std::uint32_t type = header[2];
    // All header checks come before the first change, so a refusal here keeps the old value. Bytes
    // available beyond the record are ignored.
    if (available < recordSize || recordSize < kRecordHeaderSize || header[1] != kRecordMarker
        || type > kVariantPackedList)
        return KZ_E_FAIL;

    // Without value bytes only an empty value or an empty list is accepted; a header alone for a
    // number is refused.
    if (recordSize == kRecordHeaderSize)
    {
        if (type != kVariantEmpty && type != kVariantPackedList)
            return KZ_E_FAIL;
        Clear();
        if (type == kVariantPackedList)
            SetFields (kVariantPackedList, 0, kNoPayload);
        return KZ_OK;
    }
    if (type == kVariantEmpty)
        return KZ_E_FAIL;

    // Tested ahead of SetFromBytes, which would empty this value when it refuses the list.
    if (type == kVariantPackedList && ! IsPackedNestingWithinLimit (bytes + kRecordHeaderSize, recordSize - kRecordHeaderSize))
        return KZ_E_INVALIDARG;
    SetFromBytes (type, bytes + kRecordHeaderSize, recordSize - kRecordHeaderSize);
    // A refused decode leaves type 0, which differs from the record's type: an int32 record with 3
    // value bytes ends as KZ_E_FAIL and an empty value.
    return GetType() == type ? KZ_OK : KZ_E_FAIL;
}

int VariantEx::Compare (const VariantEx& a, const VariantEx& b)
{
    int order = 0;
    // The result code can be ignored because order is set even for lists nested too deeply.
    a.CompareOrder (b, order);
    return order;
}

} // namespace KZ
