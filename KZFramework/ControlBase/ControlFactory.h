#pragma once

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Utilities/Graphics/Colorizer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace KZ
{

class LRootWindow;

typedef std::map<StringT, StringT> AttributeMap;

// One row of a class table: a skin class name, the creator of the C++ class
// and that class's name for the logs. KZ_CONTROL_CLASS (T) gives the last two.
struct ControlClassEntry
{
    const char* name;
    ControlCreatorFunction creator;
    const char* typeName;
};
#define KZ_CONTROL_CLASS(T) &::KZ::ControlCreator<T>, #T

// Reads the resource files (string tables, then the skin) from the resources
// directory into descriptors and tables, and answers lookups on them.
// Message thread only.
//
// The XML vocabulary: a document root of any name (never interpreted), an
// optional "Application" element renaming the application, then either
// string tables ("StringTable" > "String" > "Locale") or a skin file
// ("Skins" > "Colorizers", "Parts", "Looks", "LookLists", "Skin" >
// "SubControl" ...). Bad input is reported (assertion report and a log line)
// and ignored where the rest can still be read; parse errors fail the load
// with KZ_E_FAIL and keep what was read before them.
class LControlFactory : public virtual LRefCountedObject
{
public:
    // Larger resource texts are refused unread.
    static constexpr std::size_t kMaxResourceSize = 16u * 1024u * 1024u;
    // Deeper element nesting is refused.
    static constexpr int kMaxElementDepth = 256;
    // Look lists hold at most this many looks.
    static constexpr std::int32_t kMaxLookCount = 1024;

    explicit LControlFactory (const StringT& applicationName);
    ~LControlFactory() override;

    //==========================================================================
    // Loading

    // path "::" is the resource-container form, which the readers refuse
    // (Runtime Error "Bad Resource Path"). Otherwise loads path + "/"
    // "StringTables.xml" and "FrameworkStrings.xml" for lcid, then, when that
    // succeeded, "Skins.xml"; part images are taken relative to path + "/".
    KZRESULT LoadResources (const StringT& path, std::int32_t lcid);

    // Both files for one language with its fallback: the requested LCID, then
    // 31748 for 1028, 3076 and 5124 or else the primary language (lcid &
    // 0xFF), then English (9); the framework file with the language the
    // application file matched, else English. A name starting with "::"
    // throws "Bad Resource Path"; a missing, unreadable, empty or too large
    // file, or text that does not parse, gives KZ_E_FAIL.
    KZRESULT LoadStringTables (const StringT& applicationFile, const StringT& frameworkFile, std::int32_t lcid);
    // The same with both files' texts in memory (lengths are explicit); the
    // names, when given, say in which document a parse error is.
    KZRESULT LoadStringTablesFromText (const char* applicationText, std::size_t applicationLength,
                                       const char* frameworkText, std::size_t frameworkLength, std::int32_t lcid,
                                       const char* applicationName = nullptr, const char* frameworkName = nullptr);

    // The skin file; "::" names throw as above; read and parse errors give
    // KZ_E_FAIL. The current skin index is 0 afterwards.
    KZRESULT LoadSkins (const StringT& file);
    // The same with the text in memory.
    KZRESULT LoadSkinsFromText (const char* text, std::size_t length, const char* name = nullptr);

    // Runs the parser over text in the current mode; length 0 means a
    // zero-terminated text. 0, or KZ_E_FAIL with GetLastErrorText and
    // GetLastErrorLine set (parser errors, refused DOCTYPE or entity
    // declarations, oversized input, or a handler that threw). The log line
    // of a failure names the document when name is given.
    KZRESULT Parse (const char* text, std::size_t length, const char* name = nullptr);

    // The parser's handlers.
    void OnStartElement (const StringT& name, const AttributeMap& attributes);
    void OnEndElement (const StringT& name);
    void OnCharacterData (const char* text, int length);

    // Whether what the loaded skins name outside their own text loads: every
    // part's image and mask file decodes and holds the part's rectangle, and
    // every font face a skin's controls draw with, family and style (after
    // its translations, a face or style not given taken from the font the
    // control starts from), is one that faceLoads says loads as itself (no
    // check of faces without it). Each one that does not is logged;
    // KZ_E_FAIL when any does not. Images are read here without keeping
    // them.
    KZRESULT CheckSkinResources (bool (*faceLoads) (const std::string& face, int style)) const;

    //==========================================================================
    // Skins

    std::int32_t GetSkinCount() const { return static_cast<std::int32_t> (mSkinRoots.GetCount()); }
    // Not checked here; lookups on an index outside the skins find nothing.
    void SetCurrentSkinIndex (std::int32_t index) { mCurrentSkinIndex = index; }
    std::int32_t GetCurrentSkinIndex() const { return mCurrentSkinIndex; }
    // The root descriptor of a skin, or empty.
    RCPtr<LControlDescriptor> GetSkinRoot (std::int32_t index) const;

    // The last top-level control of the current skin with this exact name.
    RCPtr<LControlDescriptor> FindControlDescriptor (const StringT& name) const;

    // A new descriptor sharing the template's class, parent, children, skin,
    // create parameters and creator, with its own name and layout. It joins
    // no Children list. An empty template gives an empty pointer.
    RCPtr<LControlDescriptor> CloneDescriptor (const ConstRCPtr<LControlDescriptor>& templateDescriptor,
                                               const RCPtr<LLayoutDescriptor>& layout, const StringT& name) const;

    // The current skin's default font: each output that the skin gives
    // (a name, a size of at least 1, a style other than -1) is set; 0 when
    // one was set, else 1 with the outputs untouched.
    KZRESULT GetSkinFont (StringT& nameOut, float& sizeOut, std::int32_t& styleOut) const;

    // The skin's named resources (first definition of a name wins); empty
    // pointers when not defined.
    RCPtr<LColorizer> FindColorizer (const StringT& name) const;
    RCPtr<LVisualPartDescriptor> FindPart (const StringT& name) const;
    RCPtr<LLookDescriptor> FindLook (const StringT& name) const;
    RCPtr<LLookList> FindLookList (const StringT& name) const;

    //==========================================================================
    // Control classes and control creation

    // Registers creator under the skin class name; a name registered already
    // keeps its first creator. 0. typeName names the C++ class the creator
    // makes: a later registration of the name with another creator logs both
    // classes, so a skin that silently gets the wrong class can be traced.
    KZRESULT RegisterClass (const StringT& className, ControlCreatorFunction creator, const char* typeName = nullptr);
    // The C++ class registered under the skin class name (as given to
    // RegisterClass), empty when unnamed or not registered.
    StringT GetRegisteredTypeName (const StringT& className) const;
    bool IsClassRegistered (const StringT& className) const { return mClasses.count (className) != 0; }
    // 0 and the registered creator; 1 and the default creator (a panel) for
    // a name never registered, which is logged (" not registered.").
    KZRESULT FindCreator (const StringT& className, ControlCreatorFunction& creatorOut);
    // One control and, through its creator, its children, under parent. The
    // creator found is kept in the descriptor.
    RCPtr<LControl> CreateControl (const RCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent);
    // The top-level control of the current skin with this name, made visible
    // and attached to rootWindow (may be empty); empty when the skin has none.
    RCPtr<LControl> CreateControlByName (const StringT& name, const RCPtr<LRootWindow>& rootWindow);
    // Applies the current skin's top-level descriptor of the control's name
    // to the control again: its result, or KZ_E_FAIL without control or
    // without such a descriptor.
    KZRESULT ApplySkin (const RCPtr<LControl>& control);
    // Controls built with the default creator since the last CreateControlByName.
    std::int32_t GetUnregisteredClassCount() const { return mUnregisteredClassCount; }

    //==========================================================================
    // String tables (each result is a copy; empty when no such table)

    // A control's table: "<ownerClass>|<name>", ownerClass being the Class
    // of the descriptor its parent control was created from.
    RCPtr<LStringTable> GetControlStringTableOfClass (const StringT& ownerClass, const StringT& name) const;
    // A control without parent: "<application name>|<name>".
    RCPtr<LStringTable> GetControlStringTable (const StringT& name) const;
    // "|<application name>".
    RCPtr<LStringTable> GetApplicationStringTable() const;
    // "Framework".
    RCPtr<LStringTable> GetFrameworkStringTable() const;
    // Any table by its id.
    RCPtr<LStringTable> GetStringTable (const StringT& tableId) const;

    static StringT MakeControlTableId (const StringT& ownerClassOrApplication, const StringT& name);

    //==========================================================================
    const StringT& GetApplicationName() const { return mApplicationName; }
    std::int32_t GetCurrentLCID() const { return mCurrentLCID; }
    const StringT& GetResourceBase() const { return mResourceBase; }
    // Where the last failed parse stopped, and why.
    const StringT& GetLastErrorText() const { return mLastErrorText; }
    std::int32_t GetLastErrorLine() const { return mLastErrorLine; }

private:
    struct ParseSession;
    friend struct ParseSession;

    typedef std::map<StringT, StringMap> StringTableStore;

    // Reads a whole file; KZ_E_FAIL (logged) when it cannot be read, is
    // empty or too large. Names beginning with "::" throw first.
    KZRESULT ReadResourceFile (const StringT& path, std::string& text);
    KZRESULT ParseStringFile (const std::string& text, const char* name);
    void ResetSkinParseState();

    // Assertion report at the caller's source line, plus a log line naming
    // the problem and the document line.
    void Report (const char* file, int line, const char* problem, const StringT& detail = StringT());
    // The log line alone: a resource that a damaged install lacks is no
    // fault of the program.
    void LogProblem (const char* problem, const StringT& detail) const;

    void StartStringTableElement (const StringT& name, const AttributeMap& attributes);
    void StartSkinElement (const StringT& name, const AttributeMap& attributes);
    void EndSkinElement (const StringT& name);

    void OnSkin (const AttributeMap& attributes);
    void OnFontXLat (const AttributeMap& attributes);
    void OnSubControl (const AttributeMap& attributes);
    void ReadLayoutAttributes (const AttributeMap& attributes, LLayoutDescriptor& layout, bool topLevel);
    void OnCreateParam (const AttributeMap& attributes);
    void OnLookList (const AttributeMap& attributes);
    void OnLook (const AttributeMap& attributes);
    void OnClientPart (const AttributeMap& attributes);
    void OnTextProperties (const AttributeMap& attributes);
    void OnNonClientPart (const AttributeMap& attributes);
    void OnPart (const AttributeMap& attributes);
    void OnColorizer (const AttributeMap& attributes);

    // resourceBase + fileName when fileName is a relative name inside the
    // resources directory; else a report and false.
    bool ResolveResourceName (const StringT& fileName, StringT& pathOut);
    const LControlDescriptor* GetCurrentSkinRoot() const;

    StringT mApplicationName;
    std::int32_t mCurrentLCID = 0;
    StringT mResourceBase;
    RCPtrArray<LControlDescriptor> mSkinRoots;
    std::int32_t mCurrentSkinIndex = 0;
    StringTableStore mStringTables;

    ParseSession* mSession = nullptr; // the running parse, or none
    bool mSkipNextElement = false;
    bool mStringTableMode = false;

    // String-table state.
    StringMap* mCurrentStringTable = nullptr;
    StringT* mCurrentString = nullptr;
    StringT mCurrentId;
    bool mInMatchingLocale = false;
    std::int32_t mMatchedLocaleCount = 0;

    // Skin state.
    bool mInCreateParam = false;
    bool mCreateParamHasText = false;
    RCPtr<LControlDescriptor> mCurrentDescriptor;
    RCPtr<LLookDescriptor> mCurrentLook;
    RCPtr<LLookList> mCurrentLookList;
    RCPtr<LStringTable> mCurrentCreateParams;
    std::int32_t mNonClientPartCounter = 0;
    bool mInColorizers = false;
    bool mInParts = false;
    bool mInLooks = false;
    bool mInSkins = false;
    std::map<StringT, RCPtr<LColorizer>> mColorizers;
    std::map<StringT, RCPtr<LVisualPartDescriptor>> mParts;
    std::map<StringT, RCPtr<LLookDescriptor>> mLooks;
    std::map<StringT, RCPtr<LLookList>> mLookLists;
    StringT mPendingFontName;
    float mPendingFontSize = 0.0f;
    std::int32_t mPendingFontStyle = -1;
    bool mPendingFontInherits = false;
    bool mPendingFontSizeIsRelative = false;
    StringMap mFontTranslations;
    std::int32_t mFontLocaleLCID = 0;

    StringT mLastErrorText;
    std::int32_t mLastErrorLine = 0;

    std::map<StringT, ControlCreatorFunction> mClasses;
    std::map<StringT, StringT> mClassTypeNames;
    std::int32_t mUnregisteredClassCount = 0;
};

} // namespace KZ
