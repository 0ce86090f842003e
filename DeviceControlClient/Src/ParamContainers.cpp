/*
 * Converts parameter descriptors, id ranges and values to and from packed Variant lists, in which
 * every item is itself a list with a fixed number of fields. Readers first check that an item has
 * the expected shape, then decode its fields, so a malformed item ends in an error code. SetValue
 * puts a new item at its sorted position and rewrites the list whole, while GetValue scans from
 * the front. IsSoundPackedValue works on raw bytes instead, checking record headers and nesting
 * without decoding.
 */
#include "ParamContainers.h"

#include "ObjectBase/Assertion.h"

#include <cstring>
#include <vector>

namespace KZ
{

namespace
{

std::uint32_t ReadU32 (const unsigned char* at) noexcept
{
    std::uint32_t value;
    std::memcpy (&value, at, sizeof (value));
    return value;
}

bool IsSoundBlock (const unsigned char* data, std::uint32_t size, unsigned depth) noexcept
{
    // Walks records laid end to end. Each starts with its total size, header included, then a
    // marker and a type, and the last must end exactly at size.
    std::uint32_t offset = 0;
    while (offset < size)
    {
        // Cannot wrap: a record longer than what is left is refused below, so offset never passes
        // size.
        const std::uint32_t left = size - offset;
        if (left < Variant::kRecordHeaderSize)
            return false;
        const unsigned char* record = data + offset;
        const std::uint32_t recordSize = ReadU32 (record);
        const std::uint32_t marker = ReadU32 (record + 4);
        const std::uint32_t type = ReadU32 (record + 8);
        // The minimum size also keeps the loop moving and the payload subtraction from wrapping; a
        // record size of 0 would otherwise be visited forever.
        if (recordSize < Variant::kRecordHeaderSize || recordSize > left || marker != Variant::kRecordMarker
            || type > kVariantPackedList)
            return false;

        const std::uint32_t payload = recordSize - Variant::kRecordHeaderSize;
        if (type == kVariantEmpty && payload != 0)
            return false;
        if (IsVariantNumberType (type) && payload != VariantNumberWidth (type))
            return false;
        if (type == kVariantPackedList && payload != 0)
        {
            // Each level of nesting uses up one depth. At depth 0 an empty inner list still
            // passes, but one with content is refused, which bounds the recursion.
            if (depth == 0 || ! IsSoundBlock (record + Variant::kRecordHeaderSize, payload, depth - 1))
                return false;
        }
        offset += recordSize;
    }
    return true;
}

// What GetPackedItem gave for an item that should be a list of exactly
// count sub-items: 0, -4 or -7.
int CheckItem (int decoded, const Variant& item, std::uint32_t count)
{
    if (decoded == KZ_E_INVALIDARG)
        return kParamItemMalformed; // nested too deeply
    if (decoded < 0)
        return kParamIndexOutOfRange;
    if (item.GetType() != kVariantPackedList || item.GetPackedCount() != count)
        return kParamItemMalformed;
    return 0;
}

// The item at index as a list of exactly count sub-items: 0, -4 or -7.
int ReadItem (const Variant& list, std::uint32_t index, std::uint32_t count, Variant& item)
{
    if (index >= list.GetPackedCount())
        return kParamIndexOutOfRange;
    return CheckItem (list.GetPackedItem (index, item), item, count);
}

// The next item of a list as a list of exactly count sub-items (ReadItem).
int ReadNextItem (PackedListReader& items, std::uint32_t count, Variant& item)
{
    if (items.GetIndex() >= items.GetCount())
        return kParamIndexOutOfRange;
    return CheckItem (items.Next (item), item, count);
}

// The fields of a value item that ReadItem gave result for (GetAt).
int ReadValueFields (int result, const Variant& item, Variant& value, std::uint32_t& id, Variant& qualifier)
{
    // Cleared before result is examined, so every failure leaves an empty value and id 0xFFFFFFFF;
    // qualifier is written only on success.
    value.Clear();
    id = 0xFFFFFFFFu;
    if (result != 0)
        return result;

    // An item holds value, id and qualifier in that order. The id is decoded first so that a
    // refused id leaves the outputs as reset above.
    Variant idItem;
    item.GetPackedItem (1, idItem);
    std::uint32_t readId = 0;
    if (! ReadParamId (idItem, readId))
        return kParamItemMalformed;

    id = readId;
    item.GetPackedItem (0, value);
    item.GetPackedItem (2, qualifier);
    return 0;
}

} // namespace

void ParamRange::ToVariant (Variant& item) const
{
    const Variant fields[] = { Variant (first), Variant (count) };
    item.SetPackedList (fields, 2);
}

void ToVariant (const ParamDescriptor& descriptor, Variant& item)
{
    // The id travels as a signed number and ReadParamId casts it back: 0xFFFFFFFF is stored as -1
    // and read as 0xFFFFFFFF again.
    const Variant fields[] = { Variant (static_cast<std::int32_t> (descriptor.id)), descriptor.qualifier };
    item.SetPackedList (fields, 2);
}

bool ReadParamId (const Variant& item, std::uint32_t& id)
{
    if (! IsVariantNumberType (item.GetType()))
        return false;
    id = static_cast<std::uint32_t> (item.GetInt32());
    return true;
}

//==============================================================================

int SetFromRanges (ParamDescriptors& list, const ParamRanges& ranges)
{
    std::vector<ParamDescriptor> descriptors;
    const std::uint32_t rangeCount = ranges.GetPackedCount();
    for (std::uint32_t i = 0; i < rangeCount; ++i)
    {
        ParamRange range;
        // Unreadable and empty ranges are skipped without an error. Requiring a positive count
        // also makes the unsigned casts of it below exact.
        if (GetAt (ranges, i, range) != 0 || range.count <= 0)
            continue;
        // Tested before expanding, so one huge range cannot fill memory; a total equal to the
        // limit still passes.
        if (descriptors.size() + static_cast<std::uint32_t> (range.count) > kMaxExpandedDescriptors)
            return kParamIndexOutOfRange;
        for (std::int32_t k = 0; k < range.count; ++k)
        {
            ParamDescriptor descriptor;
            // Unsigned addition wraps instead of overflowing. First 10 with count 3 gives ids 10,
            // 11 and 12.
            descriptor.id = static_cast<std::uint32_t> (range.first) + static_cast<std::uint32_t> (k);
            descriptors.push_back (descriptor);
        }
    }

    if (descriptors.empty())
        list.SetPackedList (static_cast<const Variant*> (nullptr), 0);
    else
        list.SetFromArray (descriptors.data(), static_cast<std::uint32_t> (descriptors.size()));
    return 0;
}

int GetAt (const ParamDescriptors& list, std::uint32_t index, ParamDescriptor& descriptor)
{
    Variant item;
    const int result = ReadItem (list, index, 2, item);
    if (result != 0)
        return result;

    Variant id;
    item.GetPackedItem (0, id);
    // ReadParamId leaves the id alone on failure, so both fields are reset here; an error from
    // ReadItem above returns with descriptor as the caller passed it.
    if (! ReadParamId (id, descriptor.id))
    {
        descriptor.id = 0xFFFFFFFFu;
        descriptor.qualifier.Clear();
        return kParamItemMalformed;
    }
    item.GetPackedItem (1, descriptor.qualifier);
    return 0;
}

int SetFromArray (ParamDescriptors& list, const IArray<ParamDescriptor>& descriptors)
{
    return list.SetFromArray (descriptors.GetDataConst(), descriptors.GetCount());
}

//==============================================================================

int GetAt (const ParamRanges& list, std::uint32_t index, ParamRange& range)
{
    if (index >= list.GetPackedCount())
    {
        range.first = -1;
        range.count = 0;
        return kParamIndexOutOfRange;
    }
    Variant item;
    const int result = ReadItem (list, index, 2, item);
    if (result != 0)
        return result;

    Variant first;
    Variant count;
    item.GetPackedItem (0, first);
    item.GetPackedItem (1, count);
    if (! IsVariantNumberType (first.GetType()) || ! IsVariantNumberType (count.GetType()))
        return kParamItemMalformed;
    range.first = first.GetInt32();
    range.count = count.GetInt32();
    return 0;
}

int SetFromArray (ParamRanges& list, const ParamRange* ranges, std::uint32_t count)
{
    if (ranges == nullptr || count == 0)
        return kParamIndexOutOfRange;
    std::vector<Variant> items (count);
    for (std::uint32_t i = 0; i < count; ++i)
        ranges[i].ToVariant (items[i]);
    list.SetPackedList (items.data(), count);
    return 0;
}

//==============================================================================

int GetAt (const ParamValues& list, std::uint32_t index, Variant& value, std::uint32_t& id, Variant& qualifier)
{
    value.Clear();
    id = 0xFFFFFFFFu;
    Variant item;
    // ReadItem has filled item before the body of ReadValueFields runs, and item is passed by
    // reference, so the evaluation order of the arguments does not matter.
    return ReadValueFields (ReadItem (list, index, 3, item), item, value, id, qualifier);
}

ParamValuesReader::ParamValuesReader (const ParamValues& list) : mItems (list)
{
}

int ParamValuesReader::Next (Variant& value, std::uint32_t& id, Variant& qualifier)
{
    value.Clear();
    id = 0xFFFFFFFFu;
    Variant item;
    return ReadValueFields (ReadNextItem (mItems, 3, item), item, value, id, qualifier);
}

int GetValue (const ParamValues& list, const ParamDescriptor& descriptor, Variant& value)
{
    // One forward pass: 0 for a match, 1 for none, negative for a bad item. A bad item ahead of
    // the match hides it, while one after the match is never reached.
    ParamValuesReader items (list);
    const std::uint32_t count = items.GetCount();
    Variant qualifier;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t id;
        const int result = items.Next (value, id, qualifier);
        if (result < 0)
        {
            value.Clear();
            return result;
        }
        if (id == descriptor.id && qualifier == descriptor.qualifier)
            return 0;
    }
    // value served as scratch for each item read, so the last one must not leak to the caller.
    value.Clear();
    return 1;
}

int SetValue (ParamValues& list, const ParamDescriptor& descriptor, const Variant& value)
{
    ParamValuesReader items (list);
    const std::uint32_t count = items.GetCount();
    std::vector<ParamValue> records (count + 1);
    for (ParamValue& record : records)
        record.descriptor.id = 0xFFFFFFFFu;

    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Both are positions in records, and at most one is ever set: match for a replacement,
    // insertion for a new item.
    std::uint32_t match = kNone;
    std::uint32_t insertion = kNone;
    std::uint32_t out = 0;

    for (std::uint32_t j = 0; j < count; ++j)
    {
        ParamValue& record = records[out];
        const int result = items.Next (record.value, record.descriptor.id, record.descriptor.qualifier);
        if (result < 0)
            return result;

        if (record.descriptor == descriptor)
        {
            // Nothing has been written to list yet, so an equal value returns with it unchanged.
            if (record.value == value)
                return 1;
            // Two items for one descriptor: the list was not built here.
            KZ_ASSERT (match == kNone && insertion == kNone);
            if (match == kNone && insertion == kNone)
                match = out;
        }
        else if (match == kNone && insertion == kNone && ! (record.descriptor < descriptor))
        {
            // The item just read moves up one slot and the new one takes its place. With A and C
            // stored and B sorting between them, C is read into slot 1, copied to slot 2, and slot
            // 1 becomes B, leaving out at 3. Until then out equals j, so out + 1 stays within the
            // extra slot.
            records[out + 1] = record;
            records[out].descriptor = descriptor;
            records[out].value = value;
            insertion = out;
            ++out;
        }
        ++out;
    }

    std::uint32_t newCount = out;
    if (match != kNone)
    {
        records[match].value = value;
        KZ_ASSERT (newCount == count);
    }
    else if (insertion == kNone)
    {
        // Every stored item sorts before the descriptor, or the list was empty, so it goes last.
        records[out].descriptor = descriptor;
        records[out].value = value;
        newCount = out + 1;
        KZ_ASSERT (newCount == count + 1);
    }
    else
    {
        KZ_ASSERT (newCount == count + 1);
    }

    list.SetFromArray (records.data(), newCount);
    return 0;
}

int SetFromArray (ParamValues& list, const IArray<ParamValue>& values)
{
    return list.SetFromArray (values.GetDataConst(), values.GetCount());
}

//==============================================================================

bool IsSoundPackedValue (const Variant& value, unsigned maxDepth)
{
    if (value.GetType() != kVariantPackedList)
        return value.GetType() <= kVariantPackedList;
    std::uint32_t size = 0;
    const void* data = value.GetBytes (size);
    if (size == 0)
        return true;
    if (data == nullptr || maxDepth == 0)
        return false;
    // The outer list takes one level: maxDepth 1 permits plain items but no inner list with
    // content.
    return IsSoundBlock (static_cast<const unsigned char*> (data), size, maxDepth - 1);
}

} // namespace KZ
