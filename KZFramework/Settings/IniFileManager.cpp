/*
 * Keeps settings files in memory as XNode trees and reads or changes their values by key. Open
 * loads or builds a tree and hands out the address of its record as the handle; each later call
 * looks that handle up in the list of open files before using it. Reads go through ReadNode and
 * leave the tree alone, while setters go through WriteNode, which creates missing nodes and marks
 * the file changed. Disk writes happen in SaveFile, reached from Save, Close and CloseAll, and are
 * skipped for unchanged files. LIniFileManager is a thin layer that passes each call to the
 * CIniFileManagerProxy it owns.
 */
#include "Settings/IniFileManager.h"

#include "DebugTracer/DebugTracer.h"
#include "Settings/XNode.h"
#include "Utilities/Storage/KZArray.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace KZ
{

namespace
{

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kAlreadyOpen = 1;
constexpr std::int32_t kFailed = -1;
constexpr std::int32_t kUnknownHandle = -3;

// What a file that does not exist yet (or does not parse) starts from.
const char kSkeletonStart[] = "<dict><key>Application</key><string>";
const char kSkeletonEnd[] = "</string></dict>";

// Runs a change of the tree; running out of memory fails the call rather
// than unwinding into the caller.
template <typename Change>
std::int32_t Guarded (Change&& change)
{
    // Only std::bad_alloc becomes kFailed; an exception of another type still passes through to
    // the caller.
    try
    {
        return change();
    }
    catch (const std::bad_alloc&)
    {
        return kFailed;
    }
}

// Drops the fraction and clamps to the int32 range: 3.9 gives 3, -3.9 gives -3 and 3e9 gives
// INT32_MAX. The checks must stay ahead of the cast, because casting a float that does not fit is
// undefined behaviour.
std::int32_t TruncateToInt (float value)
{
    // NaN compares false with everything, so it would slip past both range checks and reach the
    // cast.
    if (std::isnan (value))
        return 0;
    // As a float this literal rounds up to 2147483648. The next float below it is 2147483520, so
    // every value that passes this test fits at the top end.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t> (value);
}

} // namespace

// Owns the records of all open files. A handle is the plain address of a record, so it stops being
// valid once Remove or FreeAll deletes that record.
class CIniFileManagerProxy::MemberData
{
public:
    // One open file.
    struct IniFileInfo
    {
        StringT path;
        // The section with "." replaced by "_", then ".": put before every key.
        StringT prefix;
        // Owned by this record. Open sets it before adding the record to the list, and the lookups
        // below rely on that by using it without a null check.
        XNode* root = nullptr;
        // True while the tree holds changes not yet on disk. WriteNode and RemoveArrayItem set it;
        // SaveFile clears it after a successful write.
        bool changed = false;

        IniFileInfo() = default;
        ~IniFileInfo() { delete root; }
        // A copy would share root, and both destructors would then delete the same tree.
        IniFileInfo (const IniFileInfo&) = delete;
        IniFileInfo& operator= (const IniFileInfo&) = delete;

        // Puts the key inside the file's section: with section "1.0.0", the key "Levels[2]"
        // becomes "1_0_0.Levels[2]".
        std::string KeyPath (const StringT& key) const
        {
            return std::string (prefix.GetCString()) + key.GetCString();
        }

        // The node the key leads to, or null; nothing is created.
        XNode* Find (const StringT& key) const { return root->FindPath (KeyPath (key).c_str()); }
        XNode* FindOrCreate (const StringT& key) { return root->FindOrCreatePath (KeyPath (key).c_str()); }
    };

    explicit MemberData (CIniFileManagerProxy* owner) : mOwner (owner) {}

    ~MemberData() { FreeAll(); }

    // Newest first, by pointer.
    IniFileInfo* Find (IniFileHandle handle) const
    {
        // The index is tested before it is decremented, so the unsigned counter runs from count -
        // 1 down to 0 and an empty list is skipped. The handle is only compared, not dereferenced,
        // so null or an unknown value simply matches nothing.
        for (std::uint32_t i = mFiles.GetCount(); i-- > 0;)
            if (mFiles.GetAtConst (i) == handle)
                return mFiles.GetAtConst (i);
        return nullptr;
    }

    // Open asks this before loading, so that a path already open keeps its one tree instead of
    // getting a second one whose saves would overwrite the first.
    IniFileInfo* FindPath (const StringT& path) const
    {
        for (std::uint32_t i = mFiles.GetCount(); i-- > 0;)
            if (mFiles.GetAtConst (i)->path == path)
                return mFiles.GetAtConst (i);
        return nullptr;
    }

    // kUnknownHandle, or what action gives for the file.
    template <typename Action>
    std::int32_t WithFile (IniFileHandle handle, Action&& action) const
    {
        IniFileInfo* info = Find (handle);
        return info != nullptr ? action (*info) : kUnknownHandle;
    }

    // kUnknownHandle, or what read gives for the node the key leads to
    // (null when it leads nowhere). Nothing is created.
    template <typename Read>
    std::int32_t ReadNode (IniFileHandle handle, const StringT& key, Read&& read) const
    {
        // The cast to const keeps readers from altering the tree. A missing node is passed on as
        // null because readers differ: GetInt treats it as success with the default, GetChildCount
        // as a failure.
        return WithFile (handle, [&] (IniFileInfo& info) { return read (static_cast<const XNode*> (info.Find (key))); });
    }

    // kUnknownHandle; kFailed when the key's node cannot be found or made;
    // else what write gives for it, the file marked changed when that is kOk.
    template <typename Write>
    std::int32_t WriteNode (IniFileHandle handle, const StringT& key, Write&& write) const
    {
        // The guard covers the lookup as well as the write, since creating the missing nodes of a
        // path can also run out of memory.
        return Guarded ([&]() -> std::int32_t {
            return WithFile (handle, [&] (IniFileInfo& info) {
                XNode* node = info.FindOrCreate (key);
                if (node == nullptr)
                    return kFailed;
                const std::int32_t result = write (*node);
                if (result == kOk)
                    info.changed = true;
                return result;
            });
        });
    }

    // The list owns the record from here on.
    void Add (IniFileInfo* info) { mFiles.Add (info); }

    void Remove (IniFileInfo* info)
    {
        for (std::uint32_t i = 0; i < mFiles.GetCount(); ++i)
        {
            if (mFiles.GetAtConst (i) == info)
            {
                mFiles.RemoveRange (i, 1);
                // Stopping here matters: the removal has shifted the list, and a record is in it
                // only once.
                break;
            }
        }
        // Deleted after it has left the list, so no lookup can meet a freed record.
        delete info;
    }

    void FreeAll()
    {
        for (std::uint32_t i = 0; i < mFiles.GetCount(); ++i)
            delete mFiles.GetAtConst (i);
        // Emptying the list is what lets the destructor run FreeAll again after CloseAll without
        // deleting anything twice.
        mFiles.RemoveAll();
    }

    std::uint32_t GetCount() const { return mFiles.GetCount(); }
    IniFileInfo* GetAt (std::uint32_t index) const { return mFiles.GetAtConst (index); }

    CIniFileManagerProxy* GetOwner() const { return mOwner; }

private:
    CIniFileManagerProxy* mOwner;
    Array<IniFileInfo*> mFiles;
};

typedef CIniFileManagerProxy::MemberData::IniFileInfo IniFileInfo;

namespace
{

// An unchanged file counts as saved without touching the disk. When the write fails the changed
// flag stays set, so a later Save tries again.
std::int32_t SaveFile (IniFileInfo& info)
{
    if (! info.changed)
        return kOk;
    if (XNode::SaveFile (info.root, info.path.GetCString(), 0) != 0)
        return kFailed;
    info.changed = false;
    return kOk;
}

// Called by Close and CloseAll just before they free the tree. Save does not call it, because
// there the changes stay in memory.
void ReportLostChanges (const IniFileInfo& info)
{
    gDebugTracer.LogLine (1, "Settings file %s could not be saved: its changes are lost", info.path.GetCString());
}

} // namespace

//==============================================================================
// CIniFileManagerProxy

CIniFileManagerProxy::CIniFileManagerProxy() : mData (new MemberData (this))
{
}

CIniFileManagerProxy::~CIniFileManagerProxy()
{
    delete mData;
}

std::int32_t CIniFileManagerProxy::Initialize (const StringT&)
{
    // The text is not used, and the constructor has already made the file list, so Open does not
    // depend on this call.
    return kOk;
}

// A file that cannot be saved does not stop the others. The result is kOk even then, so the log
// line is the only sign of a failed save. All handles are invalid afterwards.
std::int32_t CIniFileManagerProxy::CloseAll()
{
    for (std::uint32_t i = mData->GetCount(); i-- > 0;)
        if (SaveFile (*mData->GetAt (i)) != kOk)
            ReportLostChanges (*mData->GetAt (i));
    mData->FreeAll();
    return kOk;
}

std::int32_t CIniFileManagerProxy::Open (const StringT& path, const StringT& section, const StringT& applicationName,
                                         IniFileHandle& handle)
{
    return Guarded ([&]() -> std::int32_t {
        // Cleared first, so that a failed Open leaves the caller with null.
        handle = nullptr;
        // For a path already open, the section and application name of this call are ignored and
        // the first prefix stays in force. Opens are not counted, so a single Close ends the
        // handle for everyone who shares it.
        if (IniFileInfo* open = mData->FindPath (path))
        {
            handle = open;
            return kAlreadyOpen;
        }

        // Holds the record until the list takes it, so a failed parse or an exception frees it.
        std::unique_ptr<IniFileInfo> info (new IniFileInfo);
        info->path = path;
        info->prefix = section;
        // A dot separates the steps of a key path, so a section such as "1.0.0" would otherwise be
        // read as three nested names. It becomes "1_0_0", and the line below makes that "1_0_0.".
        info->prefix.ReplaceChars (".", '_');
        info->prefix += StringT (".");

        info->root = XNode::LoadFile (path.GetCString(), nullptr);
        if (info->root == nullptr)
        {
            // The name is escaped, so that any name gives a well-formed skeleton.
            const std::string skeleton = kSkeletonStart
                                       + XNode::EscapeText (applicationName.GetCString(),
                                                            static_cast<std::size_t> (applicationName.GetLength()))
                                       + kSkeletonEnd;
            // The changed flag stays false, so opening a missing file and closing it again writes
            // nothing.
            info->root = XNode::Parse (skeleton.data(), skeleton.size(), nullptr, nullptr);
            if (info->root == nullptr)
                return kFailed;
        }
        // Add comes before release: if growing the list throws, the unique_ptr still owns the
        // record and frees it.
        mData->Add (info.get());
        handle = info.release();
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::Save (IniFileHandle handle)
{
    return mData->WithFile (handle, [] (IniFileInfo& info) { return SaveFile (info); });
}

std::int32_t CIniFileManagerProxy::KeyExists (IniFileHandle handle, const StringT& key)
{
    const std::int32_t found = mData->ReadNode (handle, key, [] (const XNode* node) { return node != nullptr ? 1 : 0; });
    // ReadNode can also give kUnknownHandle here, which has to turn into 0 as well.
    return found == 1 ? 1 : 0;
}

std::int32_t CIniFileManagerProxy::Close (IniFileHandle handle, bool save)
{
    IniFileInfo* info = mData->Find (handle);
    if (info == nullptr)
        return kUnknownHandle;
    // Without save, pending changes are dropped silently: the result is kOk, so nothing is logged.
    const std::int32_t result = save ? SaveFile (*info) : kOk;
    // Has to come before Remove, which frees the path that is logged.
    if (result != kOk)
        ReportLostChanges (*info);
    mData->Remove (info);
    return result;
}

std::int32_t CIniFileManagerProxy::GetInt (IniFileHandle handle, const StringT& key, std::int32_t defaultValue,
                                           std::int32_t& value)
{
    // Set before the lookup, so the caller gets the default for an unknown handle too.
    value = defaultValue;
    return mData->ReadNode (handle, key, [&] (const XNode* node) {
        if (node != nullptr)
        {
            switch (node->GetType())
            {
                case XNode::kInteger: value = node->GetInteger(); break;
                case XNode::kReal: value = TruncateToInt (node->GetReal()); break;
                case XNode::kBoolean: value = node->GetBool() ? 1 : 0; break;
                // The default is for missing keys only. A key that exists with another type, such
                // as the string "5", gives 0.
                default: value = 0; break;
            }
        }
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::SetInt (IniFileHandle handle, const StringT& key, std::int32_t value)
{
    return mData->WriteNode (handle, key, [&] (XNode& node) {
        node.SetInteger (value);
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::GetString (IniFileHandle handle, const StringT& key, StringT defaultValue,
                                              StringT& value)
{
    // The default arrives by value, so a caller may pass the same string as default and as result.
    value = defaultValue;
    return mData->ReadNode (handle, key, [&] (const XNode* node) {
        if (node != nullptr)
            value = node->GetText();
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::SetString (IniFileHandle handle, const StringT& key, StringT value)
{
    return mData->WriteNode (handle, key, [&] (XNode& node) {
        node.SetString (value.GetCString());
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::GetChildCount (IniFileHandle handle, const StringT& key, std::int32_t& count)
{
    count = 0;
    return mData->ReadNode (handle, key, [&] (const XNode* node) {
        if (node == nullptr)
            return kFailed;
        count = static_cast<std::int32_t> (node->GetChildCount());
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::GetChildKey (IniFileHandle handle, const StringT& key, std::int32_t index,
                                                StringT& text)
{
    text.Empty();
    return mData->ReadNode (handle, key, [&] (const XNode* node) {
        // A negative index is refused before the cast, which would turn -1 into 4294967295.
        const XNode* child = node != nullptr && index >= 0 ? node->GetChild (static_cast<std::uint32_t> (index)) : nullptr;
        if (child == nullptr)
            return kFailed;
        // A child without a key still succeeds and leaves the text empty.
        if (child->GetKey() != nullptr)
            text = StringT (child->GetKey(), child->GetKeyLength());
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::GetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t& count)
{
    count = 0;
    return mData->ReadNode (handle, key, [&] (const XNode* node) {
        // Stricter than GetChildCount: a dict has children but is refused here.
        if (node == nullptr || node->GetType() != XNode::kArray)
            return kFailed;
        count = static_cast<std::int32_t> (node->GetChildCount());
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::SetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t count)
{
    // Refused before WriteNode, so a bad count neither creates the key nor turns its value into an
    // array. The lookup keeps an unknown handle reported as such.
    if (count < 0)
        return mData->Find (handle) != nullptr ? kFailed : kUnknownHandle;
    return mData->WriteNode (handle, key, [&] (XNode& node) {
        node.SetType (XNode::kArray);
        node.SetArrayCount (static_cast<std::uint32_t> (count));
        // Only slots without a node are filled; items already there keep their values.
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t> (count); ++i)
            if (node.GetChild (i) == nullptr)
                node.SetArrayItem (i, XNode::NewString (""));
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::GetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index,
                                                   StringT& text)
{
    text.Empty();
    return mData->ReadNode (handle, key, [&] (const XNode* node) {
        if (node == nullptr || node->GetType() != XNode::kArray || index < 0)
            return kFailed;
        const XNode* item = node->GetChild (static_cast<std::uint32_t> (index));
        if (item == nullptr)
            return kFailed;
        text = item->GetText();
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::SetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index,
                                                   StringT value)
{
    // INT32_MAX is refused because index + 1 below would overflow.
    if (index < 0 || index == INT32_MAX)
        return mData->Find (handle) != nullptr ? kFailed : kUnknownHandle;
    return mData->WriteNode (handle, key, [&] (XNode& node) {
        node.SetType (XNode::kArray);
        XNode* array = &node;
        // Writing index 4 of an array with 2 items first grows it to 5, then sets the last one.
        if (static_cast<std::uint32_t> (index) >= array->GetChildCount())
        {
            // Through the interface, as any caller would grow it.
            IIniFileManager& self = *this;
            if (self.SetArrayCount (handle, key, index + 1) != kOk)
                return kFailed;
            // Looked up afresh, since the nested call found and changed the node by itself. The
            // handle needs no null check: SetArrayCount has just succeeded with it.
            array = mData->Find (handle)->Find (key);
        }
        XNode* item = array != nullptr ? array->GetChild (static_cast<std::uint32_t> (index)) : nullptr;
        if (item == nullptr)
            return kFailed;
        item->SetString (value.GetCString());
        return kOk;
    });
}

std::int32_t CIniFileManagerProxy::RemoveArrayItem (IniFileHandle handle, const StringT& key, std::int32_t index)
{
    // Uses WithFile and Find rather than WriteNode, which would create a missing key merely to
    // remove something from it.
    return mData->WithFile (handle, [&] (IniFileInfo& info) {
        XNode* node = info.Find (key);
        if (node == nullptr || node->GetType() != XNode::kArray || index < 0)
            return kFailed;
        XNode* item = node->GetChild (static_cast<std::uint32_t> (index));
        if (item == nullptr || ! node->RemoveChild (item))
            return kFailed;
        // Needed here because this path bypasses WriteNode, which otherwise sets the flag.
        info.changed = true;
        return kOk;
    });
}

//==============================================================================
// LIniFileManager

LIniFileManager::LIniFileManager() : mImplementation (new CIniFileManagerProxy())
{
}

LIniFileManager::~LIniFileManager()
{
    // The interface's destructor is protected and not virtual, so the delete has to go through the
    // concrete class.
    delete dynamic_cast<CIniFileManagerProxy*> (mImplementation);
}

std::int32_t LIniFileManager::Initialize (const StringT& text)
{
    return mImplementation->Initialize (text);
}

// The destructor does not call this, so the owner must do so before the last reference goes if
// pending changes are to be kept.
std::int32_t LIniFileManager::CloseAll()
{
    return mImplementation->CloseAll();
}

// Handles belong to the manager that opened them: each has its own list, so another one answers
// -3.
std::int32_t LIniFileManager::Open (const StringT& path, const StringT& section, const StringT& applicationName,
                                    IniFileHandle& handle)
{
    return mImplementation->Open (path, section, applicationName, handle);
}

std::int32_t LIniFileManager::Save (IniFileHandle handle)
{
    return mImplementation->Save (handle);
}

std::int32_t LIniFileManager::KeyExists (IniFileHandle handle, const StringT& key)
{
    return mImplementation->KeyExists (handle, key);
}

std::int32_t LIniFileManager::Close (IniFileHandle handle, bool save)
{
    return mImplementation->Close (handle, save);
}

std::int32_t LIniFileManager::GetInt (IniFileHandle handle, const StringT& key, std::int32_t defaultValue,
                                      std::int32_t& value)
{
    return mImplementation->GetInt (handle, key, defaultValue, value);
}

std::int32_t LIniFileManager::SetInt (IniFileHandle handle, const StringT& key, std::int32_t value)
{
    return mImplementation->SetInt (handle, key, value);
}

std::int32_t LIniFileManager::GetString (IniFileHandle handle, const StringT& key, StringT defaultValue, StringT& value)
{
    return mImplementation->GetString (handle, key, defaultValue, value);
}

std::int32_t LIniFileManager::SetString (IniFileHandle handle, const StringT& key, StringT value)
{
    return mImplementation->SetString (handle, key, value);
}

std::int32_t LIniFileManager::GetChildCount (IniFileHandle handle, const StringT& key, std::int32_t& count)
{
    return mImplementation->GetChildCount (handle, key, count);
}

std::int32_t LIniFileManager::GetChildKey (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text)
{
    return mImplementation->GetChildKey (handle, key, index, text);
}

std::int32_t LIniFileManager::GetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t& count)
{
    return mImplementation->GetArrayCount (handle, key, count);
}

std::int32_t LIniFileManager::SetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t count)
{
    return mImplementation->SetArrayCount (handle, key, count);
}

std::int32_t LIniFileManager::GetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index,
                                              StringT& text)
{
    return mImplementation->GetArrayString (handle, key, index, text);
}

// Any growth calls the implementation's own SetArrayCount, not the one of this class, so an
// override in a subclass would not see it.
std::int32_t LIniFileManager::SetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index,
                                              StringT value)
{
    return mImplementation->SetArrayString (handle, key, index, value);
}

std::int32_t LIniFileManager::RemoveArrayItem (IniFileHandle handle, const StringT& key, std::int32_t index)
{
    return mImplementation->RemoveArrayItem (handle, key, index);
}

} // namespace KZ
