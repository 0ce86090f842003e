// Parameter records, their packed forms, the keyed update and the value cache.

#include "ParamCache.h"

#include "ParamsTestHelpers.h"

#include "Utilities/Storage/StringT.h"

#include <cstring>
#include <string>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// Writes the low byte first by shifting, whatever the host's byte order, so the expected bytes
// stay fixed: 5 becomes 5, 0, 0, 0.
ByteVector Le32 (std::uint32_t value)
{
    ByteVector bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back (static_cast<unsigned char> (value >> (8 * i)));
    return bytes;
}

// One record with the given value bytes.
ByteVector RecordOf (std::uint32_t type, const ByteVector& value)
{
    // The size field counts the 12-byte header as well as the value, with no padding: an int8
    // record says 13, an int32 record 16.
    ByteVector bytes = Record (static_cast<std::uint32_t> (12 + value.size()), 1, type);
    bytes.insert (bytes.end(), value.begin(), value.end());
    return bytes;
}

// The cast keeps the two's complement bits, so -2 is stored as FE FF FF FF.
ByteVector Int32Record (std::int32_t value)
{
    return RecordOf (kVariantInt32, Le32 (static_cast<std::uint32_t> (value)));
}

// A header with no value behind it, 12 bytes long. It fills the qualifier slot of an item that has
// no qualifier, so the item still has three parts.
const ByteVector kEmptyRecord = Record (12, 1, kVariantEmpty);

// Fails the running test if a descriptor carries a qualifier, so use it only on lists of plain
// ids. The checks are EXPECT because the ASSERT macros return without a value and do not compile
// in a function that returns one.
std::vector<std::uint32_t> IdsOf (const ParamDescriptors& list)
{
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < list.GetPackedCount(); ++i)
    {
        ParamDescriptor descriptor;
        EXPECT_EQ (0, GetAt (list, i, descriptor));
        EXPECT_TRUE (descriptor.qualifier.IsEmpty());
        ids.push_back (descriptor.id);
    }
    return ids;
}

// Goes through Decode and ignores qualifiers, so instances of one id show up as repeated ids.
std::vector<std::uint32_t> IdsOf (const ParamValues& list)
{
    std::vector<std::uint32_t> ids;
    for (const ParamValue& record : Decode (list))
        ids.push_back (record.descriptor.id);
    return ids;
}

} // namespace

//==============================================================================
// Packed forms, byte for byte.

TEST (ParamRecords, ValueItemIsValueThenIdThenQualifier)
{
    // The helper takes id, value and then an optional qualifier, while the packed item puts the
    // value before the id.
    const ParamValues list = ValuesOf ({ Value (5, Int8 (2)), Value (-2, Variant (true), Int32 (3)) });

    // The parts take 13 + 16 + 12 = 41 bytes, so the enclosing list record has a size field of 53.
    const ByteVector first = RecordOf (kVariantPackedList,
                                       Concat ({ RecordOf (kVariantInt8, { 2 }), Int32Record (5), kEmptyRecord }));
    const ByteVector second = RecordOf (kVariantPackedList, Concat ({ RecordOf (kVariantBool, { 1 }),
                                                                      Int32Record (-2), Int32Record (3) }));
    EXPECT_EQ (kVariantPackedList, list.GetType());
    // BytesOf yields the list's contents without a header of its own, which is why the expected
    // bytes are just the two item records back to back.
    EXPECT_EQ (Concat ({ first, second }), BytesOf (list));
}

TEST (ParamRecords, DescriptorAndRangeItemsAreTwoInt32Lists)
{
    Variant descriptorItem;
    ToVariant (Descriptor (-2, Int32 (1)), descriptorItem);
    // Nothing in the bytes tells a descriptor with an int32 qualifier from a range: both are two
    // int32 records, 32 bytes in total. The list that holds the item decides how it is read.
    EXPECT_EQ (Concat ({ Int32Record (-2), Int32Record (1) }), BytesOf (descriptorItem));

    Variant rangeItem;
    ParamRange range;
    range.first = 10;
    range.count = 3;
    range.ToVariant (rangeItem);
    EXPECT_EQ (Concat ({ Int32Record (10), Int32Record (3) }), BytesOf (rangeItem));

    // A one-range list is that item packed as a one-item list.
    ParamRanges ranges;
    ASSERT_EQ (0, SetFromArray (ranges, &range, 1));
    EXPECT_EQ (RecordOf (kVariantPackedList, BytesOf (rangeItem)), BytesOf (ranges));
}

TEST (ParamRecords, ListsFromArraysKeepArrayOrderAndRefuseNoItems)
{
    // The ids are deliberately out of order: 9, 3, -2 must come back as given. Sorting belongs to
    // SetValue, not to SetFromArray.
    Array<ParamDescriptor> descriptors;
    for (std::int32_t id : { 9, 3, -2 })
        descriptors.Add (Descriptor (id));
    ParamDescriptors list;
    ASSERT_EQ (0, SetFromArray (list, descriptors));
    EXPECT_EQ ((std::vector<std::uint32_t> { 9, 3, static_cast<std::uint32_t> (-2) }), IdsOf (list));

    // No items: -4, the list as it was.
    const ByteVector before = BytesOf (list);
    EXPECT_EQ (-4, SetFromArray (list, Array<ParamDescriptor>()));
    EXPECT_EQ (before, BytesOf (list));

    ParamValues values = ValuesOf ({ Value (1, Int8 (1)) });
    const ByteVector valuesBefore = BytesOf (values);
    EXPECT_EQ (-4, SetFromArray (values, Array<ParamValue>()));
    EXPECT_EQ (valuesBefore, BytesOf (values));
    ParamRanges ranges;
    // A null array is refused with the same -4 even though the count says one item.
    EXPECT_EQ (-4, SetFromArray (ranges, nullptr, 1));
}

TEST (ParamRecords, RangesExpandToOneDescriptorPerId)
{
    // Expansion follows the order of the ranges and does not sort, so {10, 3} and {2, 1} give 10,
    // 11, 12, 2.
    ParamRange parts[2];
    parts[0].first = 10;
    parts[0].count = 3;
    parts[1].first = 2;
    parts[1].count = 1;
    ParamRanges ranges;
    SetFromArray (ranges, parts, 2);
    ParamDescriptors list;
    ASSERT_EQ (0, SetFromRanges (list, ranges));
    EXPECT_EQ ((std::vector<std::uint32_t> { 10, 11, 12, 2 }), IdsOf (list));

    // Only the count is set. The expected ids begin at 0, so this also pins the default of first.
    ParamRange whole;
    whole.count = 53;
    SetFromArray (ranges, &whole, 1);
    ASSERT_EQ (0, SetFromRanges (list, ranges));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t id = 0; id < 53; ++id)
        expected.push_back (id);
    EXPECT_EQ (expected, IdsOf (list));

    // No ranges: an empty list.
    ASSERT_EQ (0, SetFromRanges (list, ParamRanges()));
    // Unlike SetFromArray, an empty source succeeds here and replaces the 53 ids the list held
    // before.
    EXPECT_EQ (0u, list.GetPackedCount());

    // A range that would expand without bound is refused, list unchanged.
    ParamRange huge;
    // One 44-byte list would ask for 2147483647 descriptors, so the count has to be judged before
    // the expansion starts.
    huge.count = 0x7fffffff;
    SetFromArray (ranges, &huge, 1);
    // Empties the list first, so a count of 0 after the refusal means that nothing was added.
    SetFromRanges (list, ParamRanges());
    EXPECT_EQ (-4, SetFromRanges (list, ranges));
    EXPECT_EQ (0u, list.GetPackedCount());
}

TEST (ParamRecords, ReadingItemsReportsPastTheEndAndWrongShapes)
{
    // Ranges: past the end -4 with {-1, 0}; a three-item item -7, untouched.
    ParamRange one;
    one.first = 4;
    one.count = 2;
    ParamRanges ranges;
    SetFromArray (ranges, &one, 1);
    ParamRange range;
    EXPECT_EQ (0, GetAt (ranges, 0, range));
    EXPECT_EQ (4, range.first);
    EXPECT_EQ (2, range.count);
    EXPECT_EQ (-4, GetAt (ranges, 1, range));
    EXPECT_EQ (-1, range.first);
    EXPECT_EQ (0, range.count);

    const ParamRanges threeItems (ListValue ({ ListValue ({ Int32 (1), Int32 (2), Int32 (3) }) }));
    // The previous call left -1 here. A fresh 77 shows that a wrong shape leaves the output alone,
    // whereas an index past the end resets it.
    range.first = 77;
    EXPECT_EQ (-7, GetAt (threeItems, 0, range));
    EXPECT_EQ (77, range.first);

    // Values: value cleared and id -1 first, whatever the outcome.
    const ParamValues values (ListValue ({ ListValue ({ Int8 (2), Int32 (7), Variant() }),
                                           ListValue ({ Int8 (2), Int32 (7) }),
                                           ListValue ({ Int8 (2), TextValue ("7"), Variant() }),
                                           Int32 (5) }));
    Variant value = Int32 (9);
    std::uint32_t id = 0;
    Variant qualifier;
    EXPECT_EQ (0, GetAt (values, 0, value, id, qualifier));
    EXPECT_EQ (Int8 (2), value);
    EXPECT_EQ (7u, id);
    for (std::uint32_t index : { 1u, 2u, 3u })
    {
        // Both outputs are filled again on each pass, otherwise the cleared results of one index
        // would satisfy the checks of the next.
        value = Int32 (9);
        id = 0;
        EXPECT_EQ (-7, GetAt (values, index, value, id, qualifier)) << index;
        EXPECT_TRUE (value.IsEmpty());
        EXPECT_EQ (0xFFFFFFFFu, id);
    }
    // The list has four items, so index 4 is the first one past the end. It gives -4, distinct
    // from the -7 of an item that exists but is malformed.
    EXPECT_EQ (-4, GetAt (values, 4, value, id, qualifier));
    EXPECT_EQ (-4, GetAt (ParamValues(), 0, value, id, qualifier));
}

// The reader walks a batch once; each of its items is what GetAt gives for
// that index, for sound items, malformed ones and a list that ends badly.
TEST (ParamRecords, AValuesReaderGivesWhatGetAtGivesItemByItem)
{
    // The last item stores the id -1, the same bits that a failed read puts into the id. That is
    // why the result codes are compared as well as the outputs.
    const ParamValues values (ListValue ({ ListValue ({ Int8 (2), Int32 (7), Variant() }),
                                           ListValue ({ Int8 (2), Int32 (7) }),
                                           ListValue ({ TextValue ("x"), Int32 (9), TextValue ("left") }),
                                           ListValue ({ Int8 (2), TextValue ("7"), Variant() }),
                                           Int32 (5),
                                           ListValue ({ Int8 (3), Int32 (-1), Int32 (2) }) }));
    ByteVector cut = BytesOf (values);
    // The last item is 12 + 13 + 16 + 16 = 57 bytes long. Taking 3 away leaves 54, so its size
    // field now points past the end of the data.
    cut.resize (cut.size() - 3);
    ParamValues shortened;
    CapturedStderrOf ([&] { shortened.SetFromBytes (kVariantPackedList, cut.data(), static_cast<std::uint32_t> (cut.size())); });
    // The casts give the braced list one element type, const ParamValues*, which the loop needs to
    // deduce it. The null entry stands for an empty list.
    for (const ParamValues* list : { &values, static_cast<const ParamValues*> (&shortened), static_cast<const ParamValues*> (nullptr) })
    {
        const ParamValues none;
        const ParamValues& batch = list != nullptr ? *list : none;
        CapturedStderrOf ([&batch] {
            ParamValuesReader reader (batch);
            EXPECT_EQ (batch.GetPackedCount(), reader.GetCount());
            // The bound is inclusive so that one step past the last item is compared too. For an
            // empty list that is the only step.
            for (std::uint32_t i = 0; i <= reader.GetCount(); ++i)
            {
                // Both sides start from the same contents, so a difference can only come from the
                // two calls.
                Variant value = Int32 (9), nextValue = Int32 (9);
                Variant qualifier, nextQualifier;
                std::uint32_t id = 0, nextId = 0;
                // Next takes no index, so it must move on by one item after a malformed one as
                // well, or the following comparisons would be out of step with i.
                EXPECT_EQ (GetAt (batch, i, value, id, qualifier), reader.Next (nextValue, nextId, nextQualifier)) << i;
                EXPECT_EQ (value, nextValue) << i;
                EXPECT_EQ (id, nextId) << i;
                EXPECT_EQ (qualifier, nextQualifier) << i;
            }
        });
    }
}

//==============================================================================
// Order and text of descriptors.

TEST (ParamRecords, DescriptorOrderIsUnsignedIdThenQualifier)
{
    struct Case
    {
        ParamDescriptor smaller;
        ParamDescriptor larger;
    };
    // Each pair differs in one respect. As unsigned numbers -10 is 4294967286 and -2 is
    // 4294967294, both above 52. The largest uint64, about 1.8e19, still comes before the double
    // 1e20, and a text comes before a longer one that it begins.
    const Case cases[] = {
        { Descriptor (5), Descriptor (6) },
        { Descriptor (52), Descriptor (-2) },            // built-in ids after every tree id
        { Descriptor (-10), Descriptor (-2) },
        { Descriptor (5), Descriptor (5, Int32 (1)) },  // empty qualifier first
        { Descriptor (5, Int32 (-1)), Descriptor (5, Variant (std::uint32_t (0))) },
        { Descriptor (5, TextValue ("ab")), Descriptor (5, TextValue ("abc")) },
        { Descriptor (5, TextValue ("b")), Descriptor (5, TextValue ("c")) },
        { Descriptor (5, Variant (std::int64_t (-1))), Descriptor (5, Variant (std::uint64_t (0))) },
        { Descriptor (5, Variant (std::uint64_t (~0ull))), Descriptor (5, Variant (1e20)) },
    };
    // Checking both directions catches a comparison that calls two different descriptors equal as
    // well as one that has them the wrong way round.
    for (const Case& c : cases)
    {
        EXPECT_TRUE (c.smaller < c.larger) << ParamDescriptorToString (c.smaller).GetCString();
        EXPECT_FALSE (c.larger < c.smaller) << ParamDescriptorToString (c.smaller).GetCString();
    }
    // Equal descriptors must not be less than each other; an ordering without this is not a strict
    // one.
    EXPECT_FALSE (Descriptor (5, Int32 (1)) < Descriptor (5, Int32 (1)));
}

// The text leaves the qualifier out, so two instances of one id read the same and the text cannot
// serve as a unique key. For -2 it shows 2^32 - 2.
TEST (ParamRecords, DescriptorTextIsTheUnsignedId)
{
    EXPECT_STREQ ("4294967294", ParamDescriptorToString (Descriptor (-2)).GetCString());
    EXPECT_STREQ ("7", ParamDescriptorToString (Descriptor (7, Int32 (3))).GetCString());
}

//==============================================================================
// Keyed update and lookup.

TEST (ParamValuesUpdate, InsertsInDescriptorOrderAndUpdatesInPlace)
{
    ParamValues list;
    // SetValue returns 0 when it inserted or changed something and 1 when the list already held
    // that value.
    EXPECT_EQ (0, SetValue (list, Descriptor (5), Int8 (1)));
    EXPECT_EQ ((std::vector<std::uint32_t> { 5 }), IdsOf (list));

    // The same value again: 1, the bytes unchanged.
    const ByteVector before = BytesOf (list);
    EXPECT_EQ (1, SetValue (list, Descriptor (5), Int8 (1)));
    EXPECT_EQ (before, BytesOf (list));

    // These four calls cover each place an insert can go: before the first item, between two, and
    // at the end. The id -2 lands behind 9 because ids compare unsigned.
    EXPECT_EQ (0, SetValue (list, Descriptor (1), Int8 (1)));
    EXPECT_EQ (0, SetValue (list, Descriptor (3), Int8 (1)));
    EXPECT_EQ (0, SetValue (list, Descriptor (9), Int8 (1)));
    EXPECT_EQ (0, SetValue (list, Descriptor (-2), Int8 (1)));
    EXPECT_EQ ((std::vector<std::uint32_t> { 1, 3, 5, 9, static_cast<std::uint32_t> (-2) }), IdsOf (list));

    // A changed value keeps its place and the count.
    EXPECT_EQ (0, SetValue (list, Descriptor (3), Int8 (2)));
    const std::vector<ParamValue> records = Decode (list);
    ASSERT_EQ (5u, records.size());
    EXPECT_EQ (3u, records[1].descriptor.id);
    EXPECT_EQ (Int8 (2), records[1].value);
    // The value type is part of the value: int8 2 is not int32 2.
    EXPECT_EQ (0, SetValue (list, Descriptor (3), Int32 (2)));
    EXPECT_EQ (Int32 (2), Decode (list)[1].value);
}

TEST (ParamValuesUpdate, QualifiedInstancesAreOrderedByQualifier)
{
    ParamValues list;
    const Variant u1 (std::uint32_t (1));
    const Variant u2 (std::uint32_t (2));
    // Inserted in the reverse of the expected order, so the result below can only come from
    // sorting: no qualifier, then 1, then 2.
    EXPECT_EQ (0, SetValue (list, Descriptor (35, u2), Int8 (3)));
    EXPECT_EQ (0, SetValue (list, Descriptor (35, u1), Int8 (2)));
    EXPECT_EQ (0, SetValue (list, Descriptor (35), Int8 (1)));

    const std::vector<ParamValue> records = Decode (list);
    ASSERT_EQ (3u, records.size());
    EXPECT_TRUE (records[0].descriptor.qualifier.IsEmpty());
    EXPECT_EQ (u1, records[1].descriptor.qualifier);
    EXPECT_EQ (u2, records[2].descriptor.qualifier);

    Variant value;
    EXPECT_EQ (0, GetValue (list, Descriptor (35, u2), value));
    EXPECT_EQ (Int8 (3), value);
    // A lookup that finds nothing returns 1 and clears the output, which still held Int8 (3) from
    // the call before.
    EXPECT_EQ (1, GetValue (list, Descriptor (35, Variant (std::uint32_t (7))), value));
    EXPECT_TRUE (value.IsEmpty());
    // Another qualifier type is another instance.
    EXPECT_EQ (1, GetValue (list, Descriptor (35, Int32 (1)), value));
}

TEST (ParamValuesUpdate, MalformedItemsLeaveTheListAsItWas)
{
    // The second item has only two sub-items.
    ParamValues list (ListValue ({ ListValue ({ Int8 (1), Int32 (1), Variant() }), ListValue ({ Int8 (1), Int32 (4) }),
                                   ListValue ({ Int8 (1), Int32 (8), Variant() }) }));
    const ByteVector before = BytesOf (list);

    // Id 6 belongs behind id 1, so finding its place means reading the second item. That one
    // cannot be read, and the update is given up before any byte changes.
    EXPECT_EQ (-7, SetValue (list, Descriptor (6), Int8 (5)));
    EXPECT_EQ (before, BytesOf (list));

    Variant value = Int8 (4);
    EXPECT_EQ (0, GetValue (list, Descriptor (1), value)); // found before the bad item
    EXPECT_EQ (Int8 (1), value);
    EXPECT_EQ (-7, GetValue (list, Descriptor (8), value)); // the bad item comes first
    EXPECT_TRUE (value.IsEmpty());
}

//==============================================================================
// The value cache.

namespace
{

// Keeps a copy of each announced entry and then passes the call on, so the base class's result is
// still what the caller gets.
class RecordingCache : public LParamCache
{
public:
    using LParamCache::LParamCache;

    int OnValueChanged (std::uint32_t index, const Variant& entry) override
    {
        changes.push_back ({ index, entry });
        return LParamCache::OnValueChanged (index, entry);
    }

    // In order of announcement and not reset between calls, so the sizes the tests expect are
    // running totals.
    std::vector<std::pair<std::uint32_t, Variant>> changes;
};

} // namespace

TEST (ParamCache, SetReportsChangeNoChangeAndOutside)
{
    // 53 entries make 0 to 52 the valid ids. The tests below use 52 and 53 as the two sides of
    // that edge.
    const RCPtr<RecordingCache> cache (new RecordingCache (53));
    Variant value = Int8 (9);

    EXPECT_EQ (0, cache->Get (Descriptor (0), value));
    EXPECT_TRUE (value.IsEmpty()); // untouched entries are empty

    // Returns 0 for the change although the overridden callback hands back the base class's
    // result, which the last check of this test pins as KZ_E_NOTIMPL.
    EXPECT_EQ (0, cache->Set (Descriptor (0), Int32 (5), true));
    EXPECT_EQ (1, cache->Set (Descriptor (0), Int32 (5), true));
    EXPECT_EQ (0, cache->Get (Descriptor (0), value));
    EXPECT_EQ (Int32 (5), value);
    ASSERT_EQ (1u, cache->changes.size()); // only the change was announced
    EXPECT_EQ (0u, cache->changes[0].first);

    // Outside the cache, negative ids included.
    EXPECT_EQ (-1, cache->Set (Descriptor (53), Int32 (5), true));
    // Read as unsigned, -2 is 4294967294, far above the last index.
    EXPECT_EQ (-1, cache->Set (Descriptor (-2), Int32 (5), true));
    value = Int8 (9);
    EXPECT_EQ (-1, cache->Get (Descriptor (53), value));
    EXPECT_TRUE (value.IsEmpty());

    // Without the notify flag nothing is announced.
    EXPECT_EQ (0, cache->Set (Descriptor (52), Int8 (2), false));
    EXPECT_EQ (1u, cache->changes.size());
    EXPECT_EQ (KZ_E_NOTIMPL, LParamCache (1).OnValueChanged (0, Variant()));
}

TEST (ParamCache, QualifiedInstancesShareOneEntryList)
{
    const RCPtr<RecordingCache> cache (new RecordingCache (53));
    const Variant subtest1 (std::uint32_t (1));
    const Variant subtest2 (std::uint32_t (2));
    // The value is itself a packed list, so the entry must keep it apart from the list of
    // instances that encloses it.
    const Variant record = ListValue ({ Variant (0.5), Int8 (2) });

    EXPECT_EQ (0, cache->Set (Descriptor (1, subtest2), record, true));
    EXPECT_EQ (0, cache->Set (Descriptor (1, subtest1), Int8 (3), true));
    EXPECT_EQ (1, cache->Set (Descriptor (1, subtest1), Int8 (3), true));

    Variant value;
    EXPECT_EQ (0, cache->Get (Descriptor (1, subtest2), value));
    EXPECT_EQ (record, value);
    // The id lies inside the cache but has no such instance: 1, not the -1 given for an id outside
    // it.
    EXPECT_EQ (1, cache->Get (Descriptor (1, Variant (std::uint32_t (3))), value));
    EXPECT_TRUE (value.IsEmpty());

    // The entry itself is the instance list, announced whole.
    EXPECT_EQ (0, cache->Get (Descriptor (1), value));
    const ParamValues entry (value);
    EXPECT_EQ (2u, entry.GetPackedCount());
    // Three calls to Set but two announcements, because the repeated value changed nothing.
    ASSERT_EQ (2u, cache->changes.size());
    // The second change only added subtest1, yet the announced entry equals the full list with
    // both instances.
    EXPECT_EQ (value, cache->changes[1].second);

    // An entry that holds something other than a list of instances.
    EXPECT_EQ (0, cache->Set (Descriptor (2), ListValue ({ Int8 (1) }), false));
    // The stored list's only item is a bare int8, not a value, id and qualifier. Adding an
    // instance is refused so that the existing value is not overwritten.
    EXPECT_EQ (-1, cache->Set (Descriptor (2, subtest1), Int8 (1), true));
    EXPECT_EQ (0, cache->Get (Descriptor (2), value));
    EXPECT_EQ (ListValue ({ Int8 (1) }), value);
}

//==============================================================================
// Bounds checks for lists from outside.

TEST (ParamRecords, SoundListsTileTheirBytesExactly)
{
    const ByteVector int32Five = Int32Record (5);
    struct Case
    {
        const char* what;
        ByteVector bytes;
        bool sound;
    };
    // Each unsound case breaks one rule. A size of 0 would keep a walk from advancing, and 40
    // claims more than the 16 bytes present. The 15-byte int32 fills its bytes exactly but has the
    // wrong width for its type. In the last case the outer record is correct, so the check has to
    // descend into nested lists.
    const Case cases[] = {
        { "two records", Concat ({ int32Five, RecordOf (kVariantText, { 'a', 0 }) }), true },
        { "nested list", RecordOf (kVariantPackedList, Concat ({ int32Five, kEmptyRecord })), true },
        { "empty nested list", Record (12, 1, kVariantPackedList), true },
        { "stray bytes behind", Concat ({ int32Five, { 1, 2, 3 } }), false },
        { "size field 0", Concat ({ Record (0, 1, kVariantInt32), { 5, 0, 0, 0 } }), false },
        { "size past the end", Concat ({ Record (40, 1, kVariantInt32), { 5, 0, 0, 0 } }), false },
        { "marker 2", Concat ({ Record (16, 2, kVariantInt32), { 5, 0, 0, 0 } }), false },
        { "type 17", Concat ({ Record (16, 1, 17), { 5, 0, 0, 0 } }), false },
        { "int32 of 3 bytes", Concat ({ Record (15, 1, kVariantInt32), { 5, 0, 0 } }), false },
        { "empty value with bytes", Concat ({ Record (13, 1, kVariantEmpty), { 0 } }), false },
        { "bad record inside", RecordOf (kVariantPackedList, Concat ({ Record (16, 2, kVariantInt32), { 5, 0, 0, 0 } })),
          false },
    };
    for (const Case& c : cases)
        EXPECT_EQ (c.sound, IsSoundPackedValue (ListOf (c.bytes))) << c.what;

    // A value that is not a list has no records to check and counts as sound.
    EXPECT_TRUE (IsSoundPackedValue (Int32 (5)));
    EXPECT_TRUE (IsSoundPackedValue (Variant()));
}

TEST (ParamRecords, NestingDeeperThanTheLimitIsRefused)
{
    Variant list = Int32 (1);
    for (unsigned depth = 1; depth <= kMaxPackedNesting; ++depth)
    {
        // Wraps the list in a one-item list of itself, so source and target are the same object.
        // After pass n the int32 sits under n layers.
        list.SetPackedList (&list, 1);
        EXPECT_TRUE (IsSoundPackedValue (list)) << depth;
    }
    // One layer more than the limit: the loop ended with exactly kMaxPackedNesting layers still
    // accepted.
    list.SetPackedList (&list, 1);
    EXPECT_FALSE (IsSoundPackedValue (list));

    // An item whose qualifier nests too deeply is malformed, not absent.
    const ParamValues values (ListValue ({ ListValue ({ Int8 (2), Int32 (7), list }) }));
    Variant value;
    std::uint32_t id = 0;
    Variant qualifier;
    // The index is valid, so the answer is -7 and not the -4 of a missing item.
    EXPECT_EQ (-7, GetAt (values, 0, value, id, qualifier));
}
