#pragma once

// The parameter records exchanged with the device-control client library and
// carried in notifications. ParamDescriptor, ParamValue and the three packed
// containers are the framework's (Utilities/Storage/Variant.h); the
// operations on them that only the parameter model needs are free functions
// here, taking the container first.
//
// Results are plain ints: 0 success, 1 "no such item" or "no change", -4 an
// index past the end or no source items, -7 an item of the wrong shape.

#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/Variant.h"

#include <cstdint>

namespace KZ
{

constexpr int kParamIndexOutOfRange = -4;
constexpr int kParamItemMalformed = -7;

// A run of consecutive parameter ids.
struct ParamRange
{
    std::int32_t first = 0;
    std::int32_t count = 0;

    // item becomes [first, count], both int32.
    void ToVariant (Variant& item) const;
};

// A 16-byte device identifier, copied as a whole (filter lists only).
struct GUID
{
    std::uint8_t bytes[16] = {};
};

// item becomes [id as int32, qualifier].
void ToVariant (const ParamDescriptor& descriptor, Variant& item);

// Reads an id sub-item: only numbers are ids.
bool ReadParamId (const Variant& item, std::uint32_t& id);

//==============================================================================
// ParamDescriptors

// One descriptor per id of every range, ranges in list order, ids ascending;
// malformed ranges and non-positive counts add nothing. More than
// kMaxExpandedDescriptors in all: -4 and the list unchanged.
constexpr std::uint32_t kMaxExpandedDescriptors = 1u << 16;
int SetFromRanges (ParamDescriptors& list, const ParamRanges& ranges);

// Descriptor index: 0; -4 past the end; -7 not [id, qualifier] (descriptor
// then {-1, empty}).
int GetAt (const ParamDescriptors& list, std::uint32_t index, ParamDescriptor& descriptor);

int SetFromArray (ParamDescriptors& list, const IArray<ParamDescriptor>& descriptors);

//==============================================================================
// ParamRanges

// 0 with the range; -4 past the end (range {-1, 0}); -7 not a two-item list
// (range untouched).
int GetAt (const ParamRanges& list, std::uint32_t index, ParamRange& range);

int SetFromArray (ParamRanges& list, const ParamRange* ranges, std::uint32_t count);

//==============================================================================
// ParamValues

// Clears value and sets id to 0xFFFFFFFF first; -4 past the end; -7 not
// [value, numeric id, qualifier]; otherwise all three filled and 0.
int GetAt (const ParamValues& list, std::uint32_t index, Variant& value, std::uint32_t& id, Variant& qualifier);

// The items of a list in order with one walk (PackedListReader): the n-th
// Next gives what GetAt (list, n, ...) gives, -4 past the last. For reading
// every item of a list from outside in time linear in its size.
class ParamValuesReader
{
public:
    explicit ParamValuesReader (const ParamValues& list);
    std::uint32_t GetCount() const noexcept { return mItems.GetCount(); }
    int Next (Variant& value, std::uint32_t& id, Variant& qualifier);

private:
    PackedListReader mItems;
};

// 0 with the value of the first item for the descriptor; 1 (value cleared)
// when there is none; the negative GetAt result (value cleared) when an item
// before the match is malformed.
int GetValue (const ParamValues& list, const ParamDescriptor& descriptor, Variant& value);

// Keyed update that keeps a list in descriptor order: 1 when the item holds
// an equal value already; 0 after updating the item in place or inserting
// before the first greater descriptor (appending when there is none); the
// negative GetAt result, list unchanged, when an item is malformed.
int SetValue (ParamValues& list, const ParamDescriptor& descriptor, const Variant& value);

int SetFromArray (ParamValues& list, const IArray<ParamValue>& values);

//==============================================================================
// Bounds checks for lists from outside the process.

// True when value is not a packed list, or is one whose records tile its
// block exactly, each with marker 1, a defined type, a payload of the width
// its type needs and, for nested lists, the same soundness, at most maxDepth
// levels deep.
bool IsSoundPackedValue (const Variant& value, unsigned maxDepth = kMaxPackedNesting);

} // namespace KZ
