/*
 * Tests a reference-counted array of reference-counted pointers and the ordering of Pair. The
 * array test follows one object's reference count while list elements, a second holder and a tag
 * take and release it. The pair test sorts through operator<.
 */
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/Pair.h"
#include "Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KZ;

namespace
{

// Virtual inheritance leaves a single count however many bases bring one in.
struct Counted : public virtual LRefCountedObject
{
};

TEST (LRCPtrArray, StartsWithEmptyElementsAndHoldsCountedReferences)
{
    RCPtr<Counted> item (new Counted);
    {
        RCPtr<LRCPtrArray<Counted>> list (new LRCPtrArray<Counted> (3));
        ASSERT_EQ (3u, list->GetCount());
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ (nullptr, list->GetAt (i).Get());

        // GetAt gives access to the element itself, so assigning stores a reference: the count
        // goes from 1 to 2.
        list->GetAt (1) = item;
        EXPECT_EQ (2, item->GetRefCount());

        // Shared by two holders: one object, no copy.
        RCPtr<LRCPtrArray<Counted>> other = list;
        EXPECT_EQ (list.Get(), other.Get());
        EXPECT_EQ (item.Get(), other->GetAt (1).Get());

        // It is taggable, as the look lists of a skin are.
        RCPtr<LTaggableObject> taggable = list;
        ASSERT_NE (nullptr, taggable.Get());
        // The tag is a third reference beside item and the list element; sharing the list added
        // none.
        taggable->SetTag (RCPtr<LRefCountedObject> (item));
        EXPECT_EQ (item.Get(), dynamic_cast<Counted*> (list->GetTag().Get()));
        EXPECT_EQ (3, item->GetRefCount());
    }
    // The list, its element and its tag are released with the last holder.
    EXPECT_EQ (1, item->GetRefCount());
}

TEST (Pair, OrdersByFirstThenSecond)
{
    typedef Pair<StringT, StringT> TextPair;
    Array<TextPair> pairs;
    pairs.Add (TextPair ("b", "1"));
    pairs.Add (TextPair ("a", "2"));
    pairs.Add (TextPair ("a", "1"));
    pairs.Add (TextPair ("B", "9"));
    std::sort (pairs.GetData(), pairs.GetData() + pairs.GetCount());

    // Upper case sorts before lower case, as B is 0x42 and a is 0x61. The second text decides
    // between the two pairs that start with a.
    const TextPair expected[] = { { "B", "9" }, { "a", "1" }, { "a", "2" }, { "b", "1" } };
    ASSERT_EQ (4u, pairs.GetCount());
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ (expected[i], pairs.GetAt (i)) << i;
    EXPECT_NE (TextPair ("a", "1"), TextPair ("a", "2"));
}

} // namespace
