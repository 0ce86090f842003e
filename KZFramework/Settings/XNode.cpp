/*
 * Implements a property tree whose nodes can be shared by several containers, so it is really a
 * graph without cycles. Each filled slot of a container stands for one reference on the child and
 * one entry in the child's parent list, and code that fills or empties a slot must keep the three
 * in step. Changes climb those parent links to set the dirty flag, stopping at volatile nodes.
 * Values live in a union selected by the node's type, so the type has to be tested before a union
 * member is read. Teardown goes through a work list, and the iterator and the owning handle build
 * on these operations.
 */
#include "Settings/XNodeRecords.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace KZ
{

//==============================================================================
// Records

XNode::TextRecord* XNode::TextRecord::Make (const char* text, std::size_t length)
{
    // Empty text is represented by a null record, so users of a record test for null before
    // reading its length.
    if (length == 0)
        return nullptr;
    // The length is stored in 32 bits, and the block also needs room for the closing NUL.
    if (length >= UINT32_MAX)
        throw std::bad_alloc();
    auto* record = static_cast<TextRecord*> (std::malloc (sizeof (TextRecord) + length + 1));
    if (record == nullptr)
        throw std::bad_alloc();
    record->length = static_cast<std::uint32_t> (length);
    std::memcpy (record->Chars(), text, length);
    record->Chars()[length] = 0;
    return record;
}

// Returns a list with room for at least the needed number of items. The block may move, so the
// caller must store the result in place of its old pointer at once. When this throws, the old list
// is still intact.
XNode::NodeList* XNode::NodeList::Reserve (NodeList* list, std::uint32_t needed)
{
    const std::uint32_t capacity = list != nullptr ? list->capacity : 0;
    if (needed <= capacity)
        return list;
    if (needed > kMaxItems)
        throw std::bad_alloc();
    // Doubling from a minimum of 4 keeps repeated appends cheap: capacities run 4, 8, 16. A larger
    // request wins, so asking for 20 with a capacity of 8 gives 20, not 16.
    std::uint64_t grown = capacity < 4 ? 4 : static_cast<std::uint64_t> (capacity) * 2;
    if (grown < needed)
        grown = needed;
    if (grown > kMaxItems)
        grown = kMaxItems;
    auto* resized = static_cast<NodeList*> (std::realloc (list, sizeof (NodeList) + grown * sizeof (XNode*)));
    if (resized == nullptr)
        throw std::bad_alloc();
    // A block that did not exist before has no valid count yet; an existing one keeps its count
    // through realloc.
    if (list == nullptr)
        resized->count = 0;
    resized->capacity = static_cast<std::uint32_t> (grown);
    return resized;
}

//==============================================================================
// Construction and destruction

XNode::XNode (XNode* parent, std::uint32_t type) : mType (type)
{
    // A parent that is not a container refuses the node, which then starts without a parent.
    if (parent != nullptr)
        parent->AddChild (this);
}

XNode::XNode (const char* xmlText)
{
    // The text is parsed into a temporary root whose value is then moved here. Its key and flags
    // are not taken over.
    XNode* parsed = Parse (xmlText != nullptr ? xmlText : "", 0, nullptr, nullptr);
    if (parsed == nullptr)
        return;

    mType = parsed->mType;
    mValue = parsed->mValue;
    // The children still name the temporary root as their parent, so each such link is redirected
    // to this node. Reference counts stay as they are, because the slots themselves only change
    // owner.
    if (IsContainer() && mValue.children != nullptr)
        for (std::uint32_t i = 0; i < mValue.children->count; ++i)
            if (XNode* child = mValue.children->Items()[i])
                for (std::int32_t p = 0; p < child->mParentCount; ++p)
                    if (child->mParents[p] == parsed)
                        child->mParents[p] = this;
    // Emptied before the delete, or the destructor would release the children that now belong to
    // this node.
    parsed->mType = kNone;
    parsed->mValue = Value {};
    delete parsed;
}

XNode::~XNode()
{
    // Leaving containers that still list this node keeps them from holding
    // a dangling pointer; normally there are none left.
    while (mParentCount > 0)
    {
        // One pass removes one slot and one link. A node listed twice in the same container has
        // two links to it and takes two passes.
        XNode* parent = mParents[mParentCount - 1];
        for (std::uint32_t i = 0; i < parent->GetChildCount(); ++i)
        {
            NodeList* list = parent->mValue.children;
            if (list->Items()[i] == this)
            {
                // Closes the gap, so later items of the container move down by one index.
                std::memmove (list->Items() + i, list->Items() + i + 1, (list->count - i - 1) * sizeof (XNode*));
                --list->count;
                break;
            }
        }
        RemoveParent (parent);
    }

    // The children go through the same work list as in ClearValue, so a deep tree does not nest
    // destructor calls.
    std::vector<XNode*> pending;
    DetachValue (pending);
    DestroyDetached (pending);
    std::free (mKey);
    std::free (mParents);
}

// Frees the value and leaves the node typeless. Children that lose their last reference are not
// deleted here but added to pending, which the caller must hand to DestroyDetached.
void XNode::DetachValue (std::vector<XNode*>& pending)
{
    if (HoldsText())
    {
        std::free (mValue.text);
    }
    else if (IsContainer() && mValue.children != nullptr)
    {
        NodeList* list = mValue.children;
        for (std::uint32_t i = 0; i < list->count; ++i)
        {
            XNode* child = list->Items()[i];
            if (child == nullptr)
                continue;
            // The link goes first, since the test below accepts only a child without parents. A
            // child held in two slots goes from two references to one, then to none, and is queued
            // just once.
            child->RemoveParent (this);
            if (child->Release() && child->mParentCount == 0)
                pending.push_back (child);
        }
        std::free (list);
    }
    mValue = Value {};
    mType = kNone;
}

void XNode::DestroyDetached (std::vector<XNode*>& pending)
{
    // Iterative, so that destroying a deep tree does not recurse.
    while (! pending.empty())
    {
        XNode* node = pending.back();
        pending.pop_back();
        // Emptying the node first queues its children here, so the destructor called by the delete
        // finds no value left to take apart.
        node->DetachValue (pending);
        delete node;
    }
}

// A node that was never referenced also counts as released, so passing a freshly created one
// destroys it. A node that some container still lists is kept.
void XNode::ReleaseAndDelete (XNode* node)
{
    if (node != nullptr && node->Release() && node->mParentCount == 0)
    {
        std::vector<XNode*> pending { node };
        DestroyDetached (pending);
    }
}

bool XNode::Release() noexcept
{
    // Stops at zero: a root owned by its creator has no references, and releasing it must not make
    // the count negative.
    if (mRefCount > 0)
        --mRefCount;
    return mRefCount == 0;
}

//==============================================================================
// Parents

void XNode::AddParent (XNode* parent)
{
    // The result is kept apart until it is checked, so a failed realloc leaves the old parent list
    // valid.
    auto* grown = static_cast<XNode**> (std::realloc (mParents, (static_cast<std::size_t> (mParentCount) + 1) * sizeof (XNode*)));
    if (grown == nullptr)
        throw std::bad_alloc();
    mParents = grown;
    mParents[mParentCount++] = parent;
}

// Drops only the first matching link. A node that fills two slots of one container must keep the
// second link for its second slot.
void XNode::RemoveParent (XNode* parent)
{
    for (std::int32_t i = 0; i < mParentCount; ++i)
    {
        if (mParents[i] == parent)
        {
            std::memmove (mParents + i, mParents + i + 1, static_cast<std::size_t> (mParentCount - i - 1) * sizeof (XNode*));
            --mParentCount;
            return;
        }
    }
}

XNode* XNode::GetParent (std::int32_t index) const noexcept
{
    return index >= 0 && index < mParentCount ? mParents[index] : nullptr;
}

// Climbs all parent links breadth first. The vector is both the queue and the record of visited
// nodes, so an ancestor reached by several routes is expanded once. It is walked by index because
// push_back may move its storage.
bool XNode::IsAncestorOrSelf (const XNode* node) const
{
    std::vector<const XNode*> seen { this };
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        const XNode* current = seen[i];
        if (current == node)
            return true;
        for (std::int32_t p = 0; p < current->mParentCount; ++p)
        {
            const XNode* parent = current->mParents[p];
            bool known = false;
            for (const XNode* s : seen)
                known = known || s == parent;
            if (! known)
                seen.push_back (parent);
        }
    }
    return false;
}

bool XNode::CanAdopt (const XNode* child) const
{
    // Only dicts and arrays have a child list in the union; for other types the same bytes hold
    // something else.
    if (! IsContainer() || child == nullptr || child == this)
        return false;
    // Only a node with children can be an ancestor: fresh nodes, which is
    // what the reader and path creation add, need no climb.
    return child->GetChildCount() == 0 || ! IsAncestorOrSelf (child);
}

void XNode::TakeSlot (XNode* child)
{
    // The link is added first because it can throw, in which case no reference has been counted.
    // The caller stores the pointer in the slot itself.
    child->AddParent (this);
    child->AddRef();
}

void XNode::MarkChanged (const XNode* child)
{
    // Adding a volatile child does not make the container dirty.
    if (child == nullptr || ! child->IsVolatile())
        MarkDirty (true);
}

//==============================================================================
// Keys

std::uint32_t XNode::HashKey (const char* text, std::size_t length) noexcept
{
    std::uint32_t hash = 0;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        // Setting this bit maps A-Z to a-z, so keys that differ only in case hash alike. FindChild
        // folds the same way, and the two must stay in step. For "Ab": 'a' is 97 and adds 98 * 1,
        // 'b' is 98 and adds 99 * 98 = 9702, giving 9800.
        const std::uint32_t b = static_cast<unsigned char> (text[i]) | 0x20u;
        hash += (b + 1) * (previous + 1);
        previous = b;
    }
    return hash;
}

void XNode::SetKey (const char* text, std::size_t length)
{
    if (text != nullptr && length == 0)
        length = std::strlen (text);
    // The new record is made before the old one is freed, so text may point into the current key,
    // and a failed allocation leaves that key in place.
    TextRecord* key = text != nullptr ? TextRecord::Make (text, length) : nullptr;
    std::free (mKey);
    mKey = key;
    mKeyHash = key != nullptr ? HashKey (key->Chars(), key->length) : 0;
}

const char* XNode::GetKey() const noexcept
{
    return mKey != nullptr ? mKey->Chars() : nullptr;
}

std::uint32_t XNode::GetKeyLength() const noexcept
{
    return mKey != nullptr ? mKey->length : 0;
}

void XNode::SetFlag (std::uint8_t flag, bool on) noexcept
{
    mFlags = static_cast<std::uint8_t> (on ? (mFlags | flag) : (mFlags & ~flag));
}

//==============================================================================
// Values

int XNode::SetType (std::uint32_t type)
{
    // An unchanged type keeps its value, children included.
    if (type == mType)
        return 0;
    // This resets the type to kNone, so the new type must be set afterwards. The dirty flag is
    // left to the callers.
    ClearValue();
    mType = type;
    return 1;
}

void XNode::ClearValue()
{
    // The value is detached completely before any child is destroyed, so no child can still find
    // itself listed here.
    std::vector<XNode*> pending;
    DetachValue (pending);
    DestroyDetached (pending);
}

void XNode::AppendText (const char* text, std::size_t length)
{
    if (length == 0)
        return;
    const std::size_t old = mValue.text != nullptr ? mValue.text->length : 0;
    // Checked before the realloc, because the combined length has to fit the 32-bit field of the
    // record.
    if (old + length >= UINT32_MAX)
        throw std::bad_alloc();
    auto* grown = static_cast<TextRecord*> (std::realloc (mValue.text, sizeof (TextRecord) + old + length + 1));
    if (grown == nullptr)
        throw std::bad_alloc();
    // text may lie in the old record; realloc kept its bytes at the same offset.
    const bool inside = mValue.text != nullptr && text >= mValue.text->Chars() && text < mValue.text->Chars() + old;
    const char* source = inside ? grown->Chars() + (text - mValue.text->Chars()) : text;
    std::memmove (grown->Chars() + old, source, length);
    grown->length = static_cast<std::uint32_t> (old + length);
    grown->Chars()[old + length] = 0;
    mValue.text = grown;
}

void XNode::SetValueFromText (const char* text, std::size_t length)
{
    if (text == nullptr)
        text = "";
    if (length == 0)
        length = std::strlen (text);

    // Strings and kOther nodes append, so repeated calls build up one text; data and the scalar
    // types replace what they had.
    switch (mType)
    {
        case kString:
        case kOther:
            AppendText (text, length);
            break;
        case kBoolean:
            // Only the first four characters count, in any case: "TRUE" and "true " are true, "1"
            // and "yes" are false.
            mValue.boolean = length >= 4 && strncasecmp (text, "true", 4) == 0;
            break;
        case kInteger:
        {
            // Copied because strtol needs a NUL, which text need not have at length.
            const std::string copy (text, length);
            // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Text
            // without a number gives 0, and values beyond 32 bits are clamped to the nearest
            // limit.
            const long value = std::strtol (copy.c_str(), nullptr, 0);
            mValue.integer = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t> (value);
            break;
        }
        case kReal:
        {
            const std::string copy (text, length);
            float value = 0.0f;
            // Text that does not start with a number leaves the previous value in place.
            if (std::sscanf (copy.c_str(), "%f", &value) == 1)
                mValue.real = value;
            break;
        }
        case kData:
        {
            // Copied before the old record is freed, because text may point into it.
            TextRecord* copy = TextRecord::Make (text, length);
            std::free (mValue.text);
            mValue.text = copy;
            break;
        }
        default:
            break;
    }
    MarkDirty (true);
}

void XNode::SetString (const char* text)
{
    const std::string copy (text != nullptr ? text : ""); // text may be this node's own
    // The value has to be cleared even if the node is already a string, because SetValueFromText
    // appends to strings.
    ClearValue();
    mType = kString;
    SetValueFromText (copy.c_str(), copy.size());
}

void XNode::SetInteger (std::int32_t value)
{
    // Setting an equal value leaves the dirty flag alone. A change of type counts as a change even
    // when the new value is 0, which is also what a cleared node holds.
    if (SetType (kInteger) != 0 || mValue.integer != value)
    {
        mValue.integer = value;
        MarkDirty (true);
    }
}

void XNode::SetBool (bool value)
{
    if (SetType (kBoolean) != 0 || mValue.boolean != value)
    {
        mValue.boolean = value;
        MarkDirty (true);
    }
}

void XNode::SetReal (double value)
{
    const float narrowed = static_cast<float> (value);
    // Compares the bits, not the numbers: a NaN equals an identical NaN and causes no change,
    // while 0.0 and -0.0 differ. The comparison follows the narrowing, so doubles that round to
    // the same float count as equal.
    if (SetType (kReal) != 0 || std::memcmp (&mValue.real, &narrowed, sizeof (float)) != 0)
    {
        mValue.real = narrowed;
        MarkDirty (true);
    }
}

void XNode::SetData (const void* bytes, std::size_t length)
{
    // Taken before anything is freed, as bytes may point into this node's own record. Null bytes
    // or a zero length give an empty data node.
    TextRecord* copy = bytes != nullptr ? TextRecord::Make (static_cast<const char*> (bytes), length) : nullptr;
    if (mType != kData)
    {
        ClearValue();
        mType = kData;
    }
    std::free (mValue.text);
    mValue.text = copy;
    MarkDirty (true);
}

void XNode::SetOther (const char* elementName, const char* text, std::size_t length)
{
    // Name, one blank and text form a single record: "date" and "a b" become "date a b". The blank
    // keeps the record from being empty, so SetValueFromText never has to measure it with strlen.
    std::string record (elementName != nullptr ? elementName : "");
    record += ' ';
    record.append (text != nullptr ? text : "", text != nullptr ? length : 0);
    ClearValue();
    mType = kOther;
    SetValueFromText (record.data(), record.size());
}

std::string XNode::GetOtherName() const
{
    if (mType != kOther || mValue.text == nullptr)
        return std::string();
    const std::string record (mValue.text->Chars(), mValue.text->length);
    // The first blank ends the name, since an XML name contains none. Blanks further on belong to
    // the text, so "date a b" gives "date" here and "a b" in GetOtherText.
    return record.substr (0, record.find (' '));
}

std::string XNode::GetOtherText() const
{
    if (mType != kOther || mValue.text == nullptr)
        return std::string();
    const std::string record (mValue.text->Chars(), mValue.text->length);
    const std::size_t blank = record.find (' ');
    return blank == std::string::npos ? std::string() : record.substr (blank + 1);
}

const char* XNode::GetText() const noexcept
{
    // The returned pointer leads into the node's own record and is valid only until the value
    // changes or the node is destroyed.
    if ((mType == kString || mType == kData) && mValue.text != nullptr && mValue.text->length > 0)
        return mValue.text->Chars();
    return "";
}

std::uint32_t XNode::GetDataLength() const noexcept
{
    if ((mType == kString || mType == kData) && mValue.text != nullptr)
        return mValue.text->length;
    return 0;
}

XNode* XNode::NewString (const char* text)
{
    auto* node = new XNode (nullptr, kString);
    node->SetString (text);
    return node;
}

XNode* XNode::NewInteger (std::int32_t value)
{
    // Starts typeless, so the setter sees a change of type and even a node made for 0 comes out
    // dirty.
    auto* node = new XNode();
    node->SetInteger (value);
    return node;
}

XNode* XNode::NewReal (double value)
{
    auto* node = new XNode();
    node->SetReal (value);
    return node;
}

XNode* XNode::NewBool (bool value)
{
    auto* node = new XNode();
    node->SetBool (value);
    return node;
}

//==============================================================================
// Children

std::uint32_t XNode::GetChildCount() const noexcept
{
    // Returns 0 for anything but a dict or array, which lets loops over the children run without a
    // type test of their own.
    return IsContainer() && mValue.children != nullptr ? mValue.children->count : 0;
}

XNode* XNode::GetChild (std::uint32_t index) const noexcept
{
    return index < GetChildCount() ? mValue.children->Items()[index] : nullptr;
}

std::uint32_t XNode::CountChildren (bool includeVolatile) const noexcept
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
    {
        const XNode* child = mValue.children->Items()[i];
        // Empty array slots are not counted, so an array with three slots, one of them empty,
        // gives 2 here but 3 from GetChildCount.
        if (child != nullptr && (includeVolatile || ! child->IsVolatile()))
            ++count;
    }
    return count;
}

XNode* XNode::FindChild (const char* text, std::size_t length) const noexcept
{
    if (text == nullptr)
        return nullptr;
    if (length == 0)
        length = std::strlen (text);
    const std::uint32_t hash = HashKey (text, length);

    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
    {
        XNode* child = mValue.children->Items()[i];
        // Hash and length rule out most children before any characters are compared. Nodes without
        // a key, such as plain array items, never match.
        if (child == nullptr || child->mKey == nullptr || child->mKeyHash != hash || child->mKey->length != length)
            continue;
        const char* key = child->mKey->Chars();
        std::size_t k = 0;
        while (k < length && (static_cast<unsigned char> (key[k]) | 0x20u) == (static_cast<unsigned char> (text[k]) | 0x20u))
            ++k;
        if (k == length)
            return child;
    }
    return nullptr;
}

bool XNode::AddChild (XNode* child)
{
    if (! CanAdopt (child))
        return false;
    // Room is made before the child is touched, so a failed allocation leaves both nodes
    // unchanged.
    NodeList* list = NodeList::Reserve (mValue.children, GetChildCount() + 1);
    mValue.children = list;
    TakeSlot (child);
    // The same child may be added again; each slot then has its own link and reference.
    list->Items()[list->count++] = child;
    MarkChanged (child);
    return true;
}

bool XNode::RemoveChild (XNode* child)
{
    if (child == nullptr)
        return false;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
    {
        NodeList* list = mValue.children;
        if (list->Items()[i] != child)
            continue;
        std::memmove (list->Items() + i, list->Items() + i + 1, (list->count - i - 1) * sizeof (XNode*));
        --list->count;
        // Read now, because the child may be destroyed two lines below.
        const bool wasVolatile = child->IsVolatile();
        // The link must be gone before the release, which does not delete a node that still has
        // parents.
        child->RemoveParent (this);
        ReleaseAndDelete (child);
        if (! wasVolatile)
            MarkDirty (true);
        return true;
    }
    return false;
}

bool XNode::SetArrayCount (std::uint32_t count)
{
    if (mType != kArray)
        return false;
    const std::uint32_t current = GetChildCount();
    if (count > current)
    {
        NodeList* list = NodeList::Reserve (mValue.children, count);
        mValue.children = list;
        // Memory from realloc is uninitialized, and a null pointer is what marks a slot as empty.
        for (std::uint32_t i = current; i < count; ++i)
            list->Items()[i] = nullptr;
        list->count = count;
        return true;
    }

    bool changed = false;
    while (GetChildCount() > count)
    {
        NodeList* list = mValue.children;
        // The slot leaves the count before its item is released, so the list never shows an item
        // that is already gone.
        XNode* item = list->Items()[--list->count];
        if (item == nullptr)
            continue;
        changed = changed || ! item->IsVolatile();
        item->RemoveParent (this);
        ReleaseAndDelete (item);
    }
    if (changed)
        MarkDirty (true);
    return true;
}

bool XNode::SetArrayItem (std::uint32_t index, XNode* node)
{
    if (mType != kArray || ! CanAdopt (node) || index >= NodeList::kMaxItems)
        return false;
    // Writing index 5 of an array with two items grows it to six slots and leaves 2 to 4 empty.
    if (index >= GetChildCount())
        SetArrayCount (index + 1);
    // The new node is taken before the old one is released. Storing the node that is already there
    // thus goes from one reference to two and back, instead of destroying it.
    TakeSlot (node);
    XNode*& slot = mValue.children->Items()[index];
    XNode* old = slot;
    slot = node;
    if (old != nullptr)
    {
        old->RemoveParent (this);
        ReleaseAndDelete (old);
    }
    MarkChanged (node);
    return true;
}

bool XNode::InsertArrayItem (std::uint32_t index, XNode* node)
{
    if (mType != kArray || ! CanAdopt (node) || index >= NodeList::kMaxItems)
        return false;
    const std::uint32_t count = GetChildCount();
    if (index >= count)
    {
        // At or past the end nothing has to move; slots between the old end and index stay empty.
        SetArrayCount (index + 1);
    }
    else
    {
        NodeList* list = NodeList::Reserve (mValue.children, count + 1);
        mValue.children = list;
        // Inserting at 1 into a, b, c moves two pointers and gives a, empty, b, c. The slot is
        // nulled next, so b is not listed twice if TakeSlot throws.
        std::memmove (list->Items() + index + 1, list->Items() + index, (count - index) * sizeof (XNode*));
        list->Items()[index] = nullptr;
        ++list->count;
    }
    TakeSlot (node);
    mValue.children->Items()[index] = node;
    MarkChanged (node);
    return true;
}

//==============================================================================
// Paths

XNode* XNode::FindPath (const char* path, unsigned flags)
{
    if (path == nullptr || *path == 0)
        return this;

    // Each round of the loop below resolves one name, one [n], or a name with its [n], and then
    // makes the result the next container. For "a.b[2].c" it finds a, then b and its item 2, then
    // c within that item.
    const bool create = (flags & (kPathCreate | kPathCreateVolatile)) != 0;
    const bool makeVolatile = (flags & kPathCreateVolatile) != 0;

    XNode* container = this;
    XNode* containerParent = nullptr; // where container was found on the walk
    XNode* found = nullptr;
    XNode* foundParent = nullptr;
    const char* p = path;

    for (;;)
    {
        // A name runs up to the next '[', '.' or the end; all other characters belong to it.
        const std::size_t nameLength = std::strcspn (p, "[.");
        if (nameLength > 0)
        {
            found = container->FindChild (p, nameLength);
            if (found == nullptr)
            {
                if (! create)
                    return nullptr;
                // Creation turns the container into a dict, and one of another type loses its
                // value here. This is also how a node made a round earlier, still typeless,
                // becomes a dict.
                container->SetType (kDict);
                auto* made = new XNode();
                made->SetKey (p, nameLength);
                // Only a name that ends the path is made volatile: for "a.b" that is b, while a
                // new a stays ordinary.
                if (makeVolatile && p[nameLength] == 0)
                    made->mFlags |= kVolatile;
                if (! container->AddChild (made))
                {
                    delete made;
                    return nullptr;
                }
                found = made;
            }
            foundParent = container;
        }
        else
        {
            // No name at this point, as in "[2]" or after the first item of "a[1][2]": the index
            // applies to the container itself. A trailing '.' also ends up here and yields the
            // node before it.
            found = container;
            foundParent = containerParent;
        }
        p += nameLength;

        if (*p == '.')
        {
            containerParent = foundParent;
            container = found;
            ++p;
            continue;
        }
        if (*p != '[')
            break;

        // An item: "[digits]", the "]" optional.
        ++p;
        std::uint64_t index = 0;
        while (*p >= '0' && *p <= '9')
        {
            // Clamping after every digit keeps the index from overflowing however many digits
            // follow. Without digits, as in "[]", the index is 0.
            index = index * 10 + static_cast<unsigned> (*p - '0');
            if (index >= NodeList::kMaxItems)
                index = NodeList::kMaxItems; // too large to exist or be made
            ++p;
        }
        if (*p == ']')
            ++p;

        // This works by position for dicts too, where [n] is the member at position n.
        XNode* item = index < NodeList::kMaxItems ? found->GetChild (static_cast<std::uint32_t> (index)) : nullptr;
        if (item == nullptr)
        {
            if (! create || index >= NodeList::kMaxItems)
                return nullptr;
            // A node without children becomes an array, losing any scalar value. A dict that has
            // members stays a dict and gets keyless items appended.
            if (found->GetChildCount() == 0)
                found->SetType (kArray);
            if (index < found->GetChildCount())
            {
                // An empty slot left by growing the array.
                item = new XNode (nullptr, kDict);
                item->SetFlag (kVolatile, makeVolatile);
                found->SetArrayItem (static_cast<std::uint32_t> (index), item);
            }
            // Every missing position up to index is filled, not just the last. Asking for [2] of
            // an array with one item creates items 1 and 2, and item ends up as the one at index.
            while (found->GetChildCount() <= index)
            {
                item = new XNode (nullptr, kDict);
                item->SetFlag (kVolatile, makeVolatile);
                if (! found->AddChild (item))
                {
                    delete item;
                    return nullptr;
                }
            }
        }
        foundParent = found;
        found = item;
        // The '.' after an item is optional: "a[0].b" and "a[0]b" lead to the same node.
        if (*p == '.')
            ++p;
        if (*p == 0)
            break;
        containerParent = foundParent;
        container = found;
    }

    if ((flags & kPathRemove) != 0)
    {
        // Without a parent from the walk, the path led to the starting node, which is not removed.
        // Removing an array item moves the later ones down.
        if (foundParent != nullptr)
            foundParent->RemoveChild (found);
        return nullptr;
    }
    return found;
}

XNode* XNode::FindOrCreateVolatilePath (const char* path)
{
    XNode* node = FindPath (path, kPathCreateVolatile);
    // Also marks a node that already existed, which the create flag alone would not do.
    if (node != nullptr)
        node->mFlags |= kVolatile;
    return node;
}

//==============================================================================
// Other tree operations

XNode* XNode::Replace (XNode* other)
{
    if (other == this)
        return other;
    if (other == nullptr)
    {
        ClearValue();
        return nullptr;
    }
    // Putting an ancestor of this node in its place would close a cycle.
    if (IsAncestorOrSelf (other))
        return nullptr;

    // The key belongs to the node, not to the slot, so other shows it in every container that
    // holds it. If this node has no key, other loses its own.
    other->SetKey (GetKey(), GetKeyLength());
    // A node already held elsewhere keeps its flag, because setting it would also drop the node
    // from that tree's written form.
    if (IsVolatile() && ! other->IsVolatile() && other->mParentCount == 0)
        other->mFlags |= kVolatile;
    const bool quiet = IsVolatile() || other->IsVolatile();

    const bool hadParents = mParentCount > 0;
    // With one parent the count goes from 1 to 2 here, back to 1 when the slot is given up, and to
    // 0 at the end, where the node is deleted.
    AddRef(); // keeps this node alive until every slot is done
    while (mParentCount > 0)
    {
        // Always the first link, since each pass removes at least one and the list shrinks until
        // the loop ends.
        XNode* parent = mParents[0];
        if (! quiet)
            parent->MarkDirty (true);
        NodeList* list = parent->mValue.children;
        bool replaced = false;
        for (std::uint32_t i = 0; list != nullptr && i < list->count; ++i)
        {
            if (list->Items()[i] != this)
                continue;
            // Takes the slot for other before giving up this node's link, then continues, as the
            // same parent may list this node again.
            parent->TakeSlot (other);
            list->Items()[i] = other;
            RemoveParent (parent);
            Release();
            replaced = true;
        }
        if (! replaced)
            RemoveParent (parent); // a stale link; never expected
    }
    // A node without parents belongs to its creator or a handle, so only the temporary reference
    // is dropped and nothing is deleted.
    if (hadParents)
        ReleaseAndDelete (this);
    else
        Release();
    return other;
}

void XNode::Merge (XNode* other)
{
    MergeAt (other, 0);
}

void XNode::MergeAt (XNode* other, int depth)
{
    if (other == nullptr || other == this || mType != kDict || other->mType != kDict || depth >= kMaxDepth)
        return;

    // Members are held while merging: Replace may move them around.
    std::vector<XNodeRef> members;
    for (std::uint32_t i = 0; i < other->GetChildCount(); ++i)
        if (XNode* member = other->GetChild (i))
            if (member->mKey != nullptr)
                members.emplace_back (member);

    for (const XNodeRef& memberRef : members)
    {
        XNode* member = memberRef.Get();
        const std::string key (member->GetKey(), member->GetKeyLength());
        XNode* found = FindPath (key.c_str());
        // A missing member is first created as a typeless placeholder. Replace then puts the real
        // member in its slot and the placeholder goes away.
        if (found == nullptr)
            found = FindOrCreatePath (key.c_str());
        // If found is the member itself, both trees already share it and nothing is left to merge.
        if (found == nullptr || found == member || found == this)
            continue;
        // Two dicts merge member by member, so entries that only this tree has survive. In all
        // other cases, arrays included, the other tree's node replaces the old one whole.
        if (found->mType == kDict && member->mType == kDict)
            found->MergeAt (member, depth + 1);
        else
            found->Replace (member);
    }
}

XNode* XNode::Clone (bool includeVolatile) const
{
    auto* copy = new XNode();
    copy->mType = mType;
    copy->SetKey (GetKey(), GetKeyLength());
    if (HoldsText())
        copy->mValue.text = mValue.text != nullptr ? TextRecord::Make (mValue.text->Chars(), mValue.text->length) : nullptr;
    else if (! IsContainer())
        copy->mValue = mValue;

    // Children are cloned once per slot, so a node shared in the original becomes separate nodes
    // in the copy.
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
    {
        const XNode* child = mValue.children->Items()[i];
        if (child != nullptr && (includeVolatile || ! child->IsVolatile()))
            copy->AddChild (child->Clone (includeVolatile));
    }
    // Set last, because AddChild may have marked the copy dirty; the assignment restores the state
    // of the original.
    copy->mFlags = static_cast<std::uint8_t> (mFlags & (kDirty | kVolatile | kVisible | kLocked));
    return copy;
}

std::size_t XNode::GetMemoryUsage (std::uint32_t& nodeCount) const
{
    std::size_t bytes = sizeof (XNode);
    // Only ever added to, so the caller sets the starting value.
    ++nodeCount;
    if (mKey != nullptr)
        bytes += mKey->length + 5;
    if (HoldsText() && mValue.text != nullptr)
        bytes += mValue.text->length + 4;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
    {
        const XNode* child = mValue.children->Items()[i];
        // A child shared between containers is counted under the first one in its parent list and
        // skipped under the others, which keeps it from being added once per container.
        if (child != nullptr && child->mParentCount > 0 && child->mParents[0] == this)
            bytes += child->GetMemoryUsage (nodeCount);
    }
    return bytes;
}

void XNode::MarkDirty (bool set)
{
    if (! set)
    {
        // The deep walk starts with this node itself, so its own flag is cleared too.
        XNodeIterator walk (this, true);
        while (XNode* node = walk.Next())
            node->mFlags &= static_cast<std::uint8_t> (~kDirty);
        return;
    }

    // Climbs with an explicit stack and follows every parent, since a shared node affects all the
    // trees that hold it.
    std::vector<XNode*> climb { this };
    while (! climb.empty())
    {
        XNode* node = climb.back();
        climb.pop_back();
        // A dirty node is taken to have marked its ancestors already, so the climb ends there. A
        // volatile node neither becomes dirty nor passes the change on.
        if ((node->mFlags & (kDirty | kVolatile)) != 0)
            continue;
        node->mFlags |= kDirty;
        climb.insert (climb.end(), node->mParents, node->mParents + node->mParentCount);
    }
}

//==============================================================================
// XNodeIterator

XNodeIterator::XNodeIterator (const XNode* root, bool deep) : mRoot (root), mDeep (deep)
{
}

XNode* XNodeIterator::Next()
{
    if (! mStarted)
    {
        mStarted = true;
        if (mRoot == nullptr)
            return nullptr;
        // The stack holds one entry per container being walked, with the index of its next child.
        // Only raw pointers are kept, so these nodes must outlive the walk.
        if (mRoot->GetChildCount() > 0)
            mLevels.push_back ({ mRoot, 0 });
        // A flat walk does not return the root and goes straight on to its first child.
        if (mDeep)
            return const_cast<XNode*> (mRoot);
    }

    while (! mLevels.empty())
    {
        Level& top = mLevels.back();
        if (top.next >= top.node->GetChildCount())
        {
            mLevels.pop_back();
            continue;
        }
        // The index is advanced before the push_back below, which may move the stack and leave top
        // dangling.
        XNode* child = top.node->GetChild (top.next++);
        if (child == nullptr)
            continue;
        // Pushed before the child is returned, so its own children come next: for a root with a,
        // holding b, and c, the order is root, a, b, c.
        if (mDeep && child->GetChildCount() > 0)
            mLevels.push_back ({ child, 0 });
        return child;
    }
    return nullptr;
}

//==============================================================================
// XNodeRef

XNodeRef::XNodeRef (std::uint32_t type)
{
    Assign (new XNode (nullptr, type));
}

XNodeRef& XNodeRef::operator= (const XNodeRef& other)
{
    Assign (other.mNode);
    return *this;
}

XNodeRef& XNodeRef::operator= (XNode* node)
{
    Assign (node);
    return *this;
}

XNodeRef::~XNodeRef()
{
    // Deletes the node only if this was its last reference and no container lists it.
    XNode::ReleaseAndDelete (mNode);
}

void XNodeRef::Assign (XNode* node)
{
    // The new node is referenced before the old one is released. This keeps it alive when both are
    // the same, and when the new one is a child of the old one and would go down with it.
    if (node != nullptr)
        node->AddRef();
    XNode* previous = mNode;
    mNode = node;
    XNode::ReleaseAndDelete (previous);
}

XNode* XNodeRef::FindOrCreatePath (const char* path)
{
    // With an empty path the new root stays typeless, and the call below returns that root itself.
    if (mNode == nullptr)
        Assign (new XNode (nullptr, path != nullptr && *path != 0 ? XNode::kDict : XNode::kNone));
    return mNode->FindOrCreatePath (path);
}

} // namespace KZ
