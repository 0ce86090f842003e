#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KZ
{

//==============================================================================
// In-memory tree of an XML property list, with its reader and writer: the
// storage of the settings files.
//
// Nodes are plain objects that manage their own memory. A container holds
// one reference on each child; a node may sit in several containers at once
// (Replace, Merge and SetArrayItem can share it), and is destroyed when its
// last reference goes. A root made by the reader or by new has no references
// and belongs to its creator, who deletes it. A tree is used by one thread at
// a time.
//
// A tree nests at most kMaxDepth - 1 levels below its root: the reader
// refuses deeper documents and the writer deeper trees, so that whatever is
// written can be read back.
class XNode
{
public:
    enum Type : std::uint32_t
    {
        kNone = 0,
        kString = 1,
        kBoolean = 2,
        kInteger = 3,
        kReal = 4,
        kDict = 5,
        kArray = 6,
        kData = 7,
        // A value element this reader does not interpret (such as <date>),
        // kept as its element name and text so that a save writes it back.
        kOther = 8
    };

    enum Flags : std::uint8_t
    {
        kDirty = 1,    // this node or something below it changed
        kVolatile = 2, // left out of a written tree unless kWriteVolatile
        kVisible = 4,  // the attribute visible="true"
        kLocked = 8    // the attribute locked="true"
    };

    // Write options.
    enum : std::uint16_t
    {
        kWriteDocument = 1, // declaration, DOCTYPE and plist around the tree
        kWriteState = 2,    // volatile and dirty flags as attributes
        kWriteVolatile = 4  // include volatile nodes
    };

    // FindPath flags.
    enum : unsigned
    {
        kPathCreate = 1,         // create what is missing
        kPathCreateVolatile = 2, // the same, the nodes made for the last name and for items volatile
        kPathRemove = 4          // remove the found node from its container
    };

    static constexpr int kMaxDepth = 64;
    // Output error of a tree nested deeper than the writer's stack.
    static constexpr std::int32_t kErrorTooDeep = -2;
    // Output error of a text that an XML document cannot carry (ill-formed
    // UTF-8 or a control character other than tab, line feed and return).
    static constexpr std::int32_t kErrorBadText = -3;

    //==========================================================================
    // Destination of the writer.
    class Output
    {
    public:
        virtual ~Output() = default;
        // Appends bytes; sets error when they cannot be written.
        virtual void WriteBytes (const char* bytes, std::size_t length) = 0;

        std::uint16_t options = 0;
        const XNode* root = nullptr;
        // 0 while writing goes well; the writer stops once it is not.
        std::int32_t error = 0;
    };

    // Into memory, always NUL-terminated. Growable buffers grow in steps of
    // 1024 bytes; a fixed buffer silently cuts what does not fit.
    class OutputBuffer : public Output
    {
    public:
        // Growable, owned until Detach.
        OutputBuffer() = default;
        // Fixed: the caller's buffer of capacity bytes.
        OutputBuffer (char* buffer, std::size_t capacity);
        ~OutputBuffer() override;

        void WriteBytes (const char* bytes, std::size_t length) override;
        // Hands the growable buffer (allocated with malloc) to the caller.
        char* Detach() noexcept;

        bool growable = true;
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    // Into an open stdio file; each piece goes out with one fwrite.
    class OutputFile : public Output
    {
    public:
        explicit OutputFile (std::FILE* f) : file (f) {}
        void WriteBytes (const char* bytes, std::size_t length) override;

        std::FILE* file;
    };

    //==========================================================================
    // A node with no key and no flags; added to parent (AddChild) when given.
    explicit XNode (XNode* parent = nullptr, std::uint32_t type = kNone);
    // Takes over type and value of the root of the parsed text; typeless when
    // the text does not parse.
    explicit XNode (const char* xmlText);
    // Frees key and value (releasing every child) and leaves any container
    // that still lists it.
    ~XNode();

    XNode (const XNode&) = delete;
    XNode& operator= (const XNode&) = delete;

    //==========================================================================
    // Reading and writing.

    // The root of a new tree, or null when text is not a well-formed document
    // (length 0: up to the NUL). name appears in the message line written to
    // standard error; errorNode, when given, becomes a string node holding
    // the error text. Every dirty flag of the new tree is clear.
    static XNode* Parse (const char* text, std::size_t length = 0, const char* name = nullptr,
                         XNode* errorNode = nullptr);
    // Parses the whole file; null when it cannot be read or does not parse.
    static XNode* LoadFile (const char* path, XNode* errorNode = nullptr);
    // Writes the tree as a document (kWriteDocument added) into a new file
    // beside path and renames it over path, so that path holds either the
    // old or the whole new content. 0, the output's error, or the system
    // error number of the failed call (5 when there is none).
    static std::int32_t SaveFile (const XNode* root, const char* path, std::uint16_t options);
    // 0, or the output's error.
    static std::int32_t Write (const XNode* root, Output& output, std::uint16_t options);
    // With kWriteVolatile added, into a new NUL-terminated buffer that the
    // caller frees with free(); null when memory runs out.
    static char* WriteToNewBuffer (const XNode* root, std::size_t* length, std::uint16_t options);
    // With kWriteVolatile added, into buffer (cut to its size); returns buffer.
    static char* WriteToBuffer (const XNode* root, char* buffer, std::size_t size, std::uint16_t options);
    // Copy made by writing and parsing; null on failure.
    static XNode* CloneByText (const XNode* root);
    // text as the writer puts it into element content: the five markup
    // characters and the return as references, everything else unchanged.
    static std::string EscapeText (const char* text, std::size_t length);

    //==========================================================================
    // Creation shortcuts: new parentless nodes.
    static XNode* NewString (const char* text);
    static XNode* NewInteger (std::int32_t value);
    static XNode* NewReal (double value);
    static XNode* NewBool (bool value);

    //==========================================================================
    // Node state.
    std::uint32_t GetType() const noexcept { return mType; }
    std::uint8_t GetFlags() const noexcept { return mFlags; }
    bool HasFlag (std::uint8_t flag) const noexcept { return (mFlags & flag) != 0; }
    void SetFlag (std::uint8_t flag, bool on) noexcept;
    bool IsContainer() const noexcept { return mType == kDict || mType == kArray; }
    bool IsVolatile() const noexcept { return HasFlag (kVolatile); }
    bool IsDirty() const noexcept { return HasFlag (kDirty); }

    std::int32_t GetRefCount() const noexcept { return mRefCount; }
    std::int32_t GetParentCount() const noexcept { return mParentCount; }
    XNode* GetParent (std::int32_t index) const noexcept;

    // Key: length 0 means up to the NUL; an empty or null text removes it.
    void SetKey (const char* text, std::size_t length = 0);
    // The key, or null when there is none.
    const char* GetKey() const noexcept;
    std::uint32_t GetKeyLength() const noexcept;
    std::uint32_t GetKeyHash() const noexcept { return mKeyHash; }
    static std::uint32_t HashKey (const char* text, std::size_t length) noexcept;

    //==========================================================================
    // Values.

    // 1 when the type changed (the old value is cleared), else 0.
    int SetType (std::uint32_t type);
    // Frees the value (releasing every child) and makes the node typeless.
    void ClearValue();
    // Sets the value from element text, by type (length 0: up to the NUL).
    void SetValueFromText (const char* text, std::size_t length = 0);
    void SetString (const char* text);
    void SetInteger (std::int32_t value);
    void SetBool (bool value);
    void SetReal (double value);
    void SetData (const void* bytes, std::size_t length);

    // A node of type kOther: the element name and its text (the name must be
    // an XML name; it is written back as it is).
    void SetOther (const char* elementName, const char* text, std::size_t length);
    // The element name of a kOther node, "" otherwise.
    std::string GetOtherName() const;
    // The element text of a kOther node, "" otherwise.
    std::string GetOtherText() const;
    // Text of a string or data node, "" otherwise.
    const char* GetText() const noexcept;
    std::uint32_t GetDataLength() const noexcept;
    std::int32_t GetInteger() const noexcept { return mType == kInteger ? mValue.integer : 0; }
    bool GetBool() const noexcept { return mType == kBoolean && mValue.boolean; }
    float GetReal() const noexcept { return mType == kReal ? mValue.real : 0.0f; }

    //==========================================================================
    // Children (dict and array nodes only).

    std::uint32_t GetChildCount() const noexcept;
    // Null past the end or for an empty slot.
    XNode* GetChild (std::uint32_t index) const noexcept;
    std::uint32_t CountChildren (bool includeVolatile) const noexcept;
    // First child whose key matches without regard to ASCII case (length 0:
    // up to the NUL).
    XNode* FindChild (const char* text, std::size_t length = 0) const noexcept;

    // Appends child, adding a reference. Refused (false) for non-containers,
    // a null child, or a child that would make the tree a cycle.
    bool AddChild (XNode* child);
    // Removes the first slot holding child and releases it; false when child
    // is not a child.
    bool RemoveChild (XNode* child);
    // Arrays only. Growing appends empty slots; shrinking releases items from
    // the end.
    bool SetArrayCount (std::uint32_t count);
    bool SetArrayItem (std::uint32_t index, XNode* node);
    bool InsertArrayItem (std::uint32_t index, XNode* node);

    // Subtracts one reference; true when none is left (also when none was).
    bool Release() noexcept;
    void AddRef() noexcept { ++mRefCount; }
    // Release, and delete when nothing holds the node any more.
    static void ReleaseAndDelete (XNode* node);

    //==========================================================================
    // Paths like 'a.b[2].c': names are members (matched as FindChild does),
    // [n] items. Null or empty path: this node. flags: kPathCreate...
    XNode* FindPath (const char* path, unsigned flags = 0);
    XNode* FindOrCreatePath (const char* path) { return FindPath (path, kPathCreate); }
    XNode* FindOrCreateVolatilePath (const char* path);

    // Puts other in this node's place in every container (this node may be
    // destroyed); other takes this node's key. Null other clears this node's
    // value. Returns other, or null when other contains this node (refused).
    XNode* Replace (XNode* other);
    // Both dicts: merges other's keyed members into this node; members that
    // are not both dicts end up shared by both trees.
    void Merge (XNode* other);
    // Deep copy with no parent.
    XNode* Clone (bool includeVolatile) const;
    // Bytes held by the subtree; adds the nodes visited to nodeCount.
    std::size_t GetMemoryUsage (std::uint32_t& nodeCount) const;

    // Set: marks this node and its ancestors (stopping at a dirty or volatile
    // node). Clear: clears the flag on the whole subtree.
    void MarkDirty (bool set);

private:
    struct TextRecord;
    struct NodeList;

    union Value
    {
        TextRecord* text;
        bool boolean;
        std::int32_t integer;
        float real;
        NodeList* children;
    };

    void AddParent (XNode* parent);
    void RemoveParent (XNode* parent);
    bool IsAncestorOrSelf (const XNode* node) const;
    bool CanAdopt (const XNode* child) const;
    void TakeSlot (XNode* child);
    void MarkChanged (const XNode* child);
    void AppendText (const char* text, std::size_t length);
    // Types whose value is a TextRecord (kOther: the element name, one
    // blank, then the element text).
    bool HoldsText() const noexcept { return mType == kString || mType == kData || mType == kOther; }
    void MergeAt (XNode* other, int depth);
    static void DestroyDetached (std::vector<XNode*>& pending);
    void DetachValue (std::vector<XNode*>& pending);

    std::int32_t mRefCount = 0;
    std::int32_t mParentCount = 0;
    XNode** mParents = nullptr;
    std::uint32_t mType = kNone;
    std::uint8_t mFlags = 0;
    TextRecord* mKey = nullptr;
    std::uint32_t mKeyHash = 0;
    Value mValue {};
};

//==============================================================================
// Walks a subtree: deep, in pre-order starting with the root itself; flat,
// the direct children of the root. Empty slots are skipped.
class XNodeIterator
{
public:
    XNodeIterator (const XNode* root, bool deep);
    // The next node, or null when the walk is over.
    XNode* Next();

private:
    struct Level
    {
        const XNode* node;
        std::uint32_t next;
    };

    const XNode* mRoot;
    bool mDeep;
    bool mStarted = false;
    std::vector<Level> mLevels;
};

//==============================================================================
// Owning handle of one node: holds one reference on it.
class XNodeRef
{
public:
    XNodeRef() = default;
    explicit XNodeRef (XNode* node) { Assign (node); }
    // Holds a new node of the given type.
    explicit XNodeRef (std::uint32_t type);
    XNodeRef (const XNodeRef& other) { Assign (other.mNode); }
    XNodeRef& operator= (const XNodeRef& other);
    XNodeRef& operator= (XNode* node);
    ~XNodeRef();

    void Assign (XNode* node);
    XNode* Get() const noexcept { return mNode; }
    XNode* operator->() const noexcept { return mNode; }
    bool IsNull() const noexcept { return mNode == nullptr; }

    // FindOrCreatePath, first creating a root (a dict when a path is given,
    // else typeless) when none is held.
    XNode* FindOrCreatePath (const char* path);

private:
    XNode* mNode = nullptr;
};

} // namespace KZ
