/*
 * Reads XML string tables and skin descriptions through expat and builds from them the descriptor
 * tree from which controls are later created. LoadResources parses the texts first and the skins
 * second, because the language settled for the texts also selects the font translations. Parse
 * drives both kinds of document: expat calls ParseSession, which forwards to the On... handlers,
 * and mStringTableMode picks the vocabulary. Skin names are resolved the moment they are read, so
 * colorizers must precede the parts that use them, parts the looks, looks the look lists, and look
 * lists the skins naming them. Control creation then maps a descriptor's class to a registered
 * creator and falls back to a plain panel.
 */
#include "ControlBase/ControlFactory.h"

#include "ControlBase/Control.h"
#include "Controls/Panel.h"

#include "ControlBase/VisualPartDescriptor.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Storage/KZFile.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <vector>

namespace KZ
{

namespace
{

// Class given to the descriptor at the root of each skin. OnSubControl compares with it to tell
// whether a new control sits directly under the root.
const char* const kApplicationClass = "Application";
// The ID that the StringTable element of the framework texts must carry for
// GetFrameworkStringTable to find it.
const char* const kFrameworkTableId = "Framework";
// A bare primary language number, as the mask in FallbackLCID yields it: 1033 & 0xFF is 9. Texts
// for the last fallback must therefore be stored under LCID 9, not 1033.
constexpr std::int32_t kEnglish = 9;
constexpr std::int32_t kChineseTraditional = 31748;

// The result points into the map, which OnStart builds for one element and drops afterwards.
// Handlers therefore copy whatever they keep. Null means absent; an attribute that is present but
// empty gives a pointer to an empty string.
const StringT* FindAttribute (const AttributeMap& attributes, const char* name)
{
    const auto found = attributes.find (StringT (name));
    return found != attributes.end() ? &found->second : nullptr;
}

// Handlers call this first so that they can dereference FindAttribute without a null check for the
// listed names. It tests presence only, so empty values pass.
bool HasAll (const AttributeMap& attributes, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (FindAttribute (attributes, name) == nullptr)
            return false;
    return true;
}

// Attribute value kinds of the resource files.
bool ParseBool (const StringT& value)
{
    // The match is exact: "true", "1" and an empty value all count as false.
    return value == "True";
}

// Follows atoi: leading blanks and a sign are accepted, reading stops at the first other
// character, and text without a number gives 0. So "12px" is 12 and "abc" is 0.
std::int32_t ParseDecimal (const StringT& value)
{
    return static_cast<std::int32_t> (std::atoi (value.GetCString()));
}

// Returns -1 for anything that is no hex digit. The terminating zero is among those, which is how
// ParseInteger notices the end of a short number.
int HexDigitValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "0x" and at most four hex digits, or a decimal; "0X" is no prefix.
std::int32_t ParseInteger (const StringT& value)
{
    const char* text = value.GetCString();
    // An empty string fails the first test already, so text[1] is not read beyond the terminator.
    if (text[0] != '0' || text[1] != 'x')
        return ParseDecimal (value);
    std::int32_t result = 0;
    // "0x1F" gives 1, then 1 * 16 + 15 = 31, and stops at the terminator. "0x12345" stops after
    // four digits with 0x1234 = 4660. A bare "0x" gives 0, and a hex value stays within 0..65535,
    // so negative numbers have to be written in decimal.
    for (int i = 2; i < 6; ++i)
    {
        const int digit = HexDigitValue (text[i]);
        if (digit < 0)
            break;
        result = result * 16 + digit;
    }
    return result;
}

// Text without a leading number gives 0. The decimal separator that atof accepts comes from the C
// locale in force, so a value such as "0.5" needs a locale that uses a point.
double ParseReal (const StringT& value)
{
    return std::atof (value.GetCString());
}

float ParseRealF (const StringT& value)
{
    return static_cast<float> (ParseReal (value));
}

Color ParseColor (const StringT& value)
{
    Color color;
    color.SetFromString (value.GetCString());
    return color;
}

// Position references know no "Self": that word names a sibling there.
void ParseReference (const StringT& value, bool sizeField, LayoutReference& reference, StringT& control)
{
    // Two spellings share one meaning here and in the next branch: "Screen" is stored as Parent
    // and "Active Window" as Client, so the original word cannot be recovered from the layout.
    if (value == "Parent" || value == "Screen")
        reference = LayoutReference::Parent;
    else if (value == "Client" || value == "Active Window")
        reference = LayoutReference::Client;
    else if (sizeField && value == "Self")
        reference = LayoutReference::Self;
    else
    {
        reference = sizeField ? LayoutReference::SizeControl : LayoutReference::PositionControl;
        control = value;
    }
}

// Limits know a single fixed word. "Parent" or "Client", which ParseReference treats specially,
// are taken here as the names of controls.
void ParseLimit (const StringT& value, LimitReference& reference, StringT& control)
{
    if (value == "Self")
        reference = LimitReference::Self;
    else
    {
        reference = LimitReference::Control;
        control = value;
    }
}

// The primary language that texts fall back to when none of the requested
// LCID exist.
std::int32_t FallbackLCID (std::int32_t lcid)
{
    // These three share the low byte 4 (1028 is 0x404, 3076 is 0xC04, 5124 is 0x1404), so the mask
    // below would turn them into plain 4. They get 31748 (0x7C04) instead, which keeps traditional
    // Chinese apart from other Chinese.
    if (lcid == 1028 || lcid == 3076 || lcid == 5124)
        return kChineseTraditional;
    // The low byte holds the primary language for ordinary LCIDs: 1031 (0x407) becomes 7, and 2057
    // (0x809) becomes 9. A value that is already a bare language stays as it is, so the second
    // pass over the texts then looks for the same number again.
    return lcid & 0xFF;
}

// A plain function pointer is enough because the lambdas in the table capture nothing. A reader
// that needed a capture would not convert to it.
typedef void (*LayoutReader) (const StringT& value, LLayoutDescriptor& layout);

// Ties one attribute name to the code that stores its value, so that ReadLayoutAttributes can
// treat all layout attributes in one loop. A new layout attribute needs just one more table row.
struct LayoutAttribute
{
    const char* name;
    LayoutReader read;
    // Whether an absent attribute is reported. It is false for the two text overflow rows, which
    // may be left out silently; either way the layout keeps the value it was constructed with.
    bool reportMissing;
};

// Read in this order, which is also the order of the reports.
const LayoutAttribute kLayoutAttributes[] = {
    { "ClipToParent", [] (const StringT& v, LLayoutDescriptor& l) { l.ClipToParent = ParseBool (v); }, true },
    { "Z_Order", [] (const StringT& v, LLayoutDescriptor& l) { l.Z_Order = ParseDecimal (v); }, true },
    { "TabStop", [] (const StringT& v, LLayoutDescriptor& l) { l.TabStop = ParseDecimal (v); }, true },
    { "LayoutOrder", [] (const StringT& v, LLayoutDescriptor& l) { l.LayoutOrder = ParseInteger (v); }, true },
    { "IsVisible", [] (const StringT& v, LLayoutDescriptor& l) { l.IsVisible = ParseBool (v); }, true },
    { "XPlacementAnchor", [] (const StringT& v, LLayoutDescriptor& l) { l.XPlacementAnchor = ParseRealF (v); }, true },
    { "YPlacementAnchor", [] (const StringT& v, LLayoutDescriptor& l) { l.YPlacementAnchor = ParseRealF (v); }, true },
    { "XIsDocked", [] (const StringT& v, LLayoutDescriptor& l) { l.XIsDocked = ParseBool (v); }, true },
    { "YIsDocked", [] (const StringT& v, LLayoutDescriptor& l) { l.YIsDocked = ParseBool (v); }, true },
    { "XPositionToControl",
      [] (const StringT& v, LLayoutDescriptor& l) { ParseReference (v, false, l.XPositionReference, l.XPositionControl); },
      true },
    { "XPositionRel", [] (const StringT& v, LLayoutDescriptor& l) { l.XPositionRel = ParseRealF (v); }, true },
    { "XPositionAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.XPositionAbs = ParseDecimal (v); }, true },
    { "YPositionToControl",
      [] (const StringT& v, LLayoutDescriptor& l) { ParseReference (v, false, l.YPositionReference, l.YPositionControl); },
      true },
    { "YPositionRel", [] (const StringT& v, LLayoutDescriptor& l) { l.YPositionRel = ParseRealF (v); }, true },
    { "YPositionAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.YPositionAbs = ParseDecimal (v); }, true },
    { "XSizeToControl",
      [] (const StringT& v, LLayoutDescriptor& l) { ParseReference (v, true, l.XSizeReference, l.XSizeControl); }, true },
    { "XSizeRel", [] (const StringT& v, LLayoutDescriptor& l) { l.XSizeRel = ParseRealF (v); }, true },
    { "XSizeAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.XSizeAbs = ParseDecimal (v); }, true },
    { "YSizeToControl",
      [] (const StringT& v, LLayoutDescriptor& l) { ParseReference (v, true, l.YSizeReference, l.YSizeControl); }, true },
    { "YSizeRel", [] (const StringT& v, LLayoutDescriptor& l) { l.YSizeRel = ParseRealF (v); }, true },
    { "YSizeAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.YSizeAbs = ParseDecimal (v); }, true },
    { "XMinSizeToControl", [] (const StringT& v, LLayoutDescriptor& l) { ParseLimit (v, l.XMinSizeReference, l.XMinSizeControl); },
      true },
    { "XMinSizeRel", [] (const StringT& v, LLayoutDescriptor& l) { l.XMinSizeRel = ParseRealF (v); }, true },
    { "XMinSizeAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.XMinSizeAbs = ParseDecimal (v); }, true },
    { "YMinSizeToControl", [] (const StringT& v, LLayoutDescriptor& l) { ParseLimit (v, l.YMinSizeReference, l.YMinSizeControl); },
      true },
    { "YMinSizeRel", [] (const StringT& v, LLayoutDescriptor& l) { l.YMinSizeRel = ParseRealF (v); }, true },
    { "YMinSizeAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.YMinSizeAbs = ParseDecimal (v); }, true },
    { "XMaxSizeToControl", [] (const StringT& v, LLayoutDescriptor& l) { ParseLimit (v, l.XMaxSizeReference, l.XMaxSizeControl); },
      true },
    { "XMaxSizeRel", [] (const StringT& v, LLayoutDescriptor& l) { l.XMaxSizeRel = ParseRealF (v); }, true },
    { "XMaxSizeAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.XMaxSizeAbs = ParseDecimal (v); }, true },
    { "YMaxSizeToControl", [] (const StringT& v, LLayoutDescriptor& l) { ParseLimit (v, l.YMaxSizeReference, l.YMaxSizeControl); },
      true },
    { "YMaxSizeRel", [] (const StringT& v, LLayoutDescriptor& l) { l.YMaxSizeRel = ParseRealF (v); }, true },
    { "YMaxSizeAbs", [] (const StringT& v, LLayoutDescriptor& l) { l.YMaxSizeAbs = ParseDecimal (v); }, true },
    { "TextDecoration", [] (const StringT& v, LLayoutDescriptor& l) { l.TextDecoration = v; }, true },
    { "TextOverflowXType",
      [] (const StringT& v, LLayoutDescriptor& l) {
          // An unknown word leaves the field at its earlier value and is not reported.
          if (v == "Clip")
              l.TextOverflowX = TextOverflow::Clip;
          else if (v == "Expand")
              l.TextOverflowX = TextOverflow::Expand;
          else if (v == "Wrap")
              l.TextOverflowX = TextOverflow::Wrap;
      },
      false },
    { "TextOverflowYType",
      [] (const StringT& v, LLayoutDescriptor& l) {
          // "Wrap" is no choice for the vertical direction; it is ignored like any unknown word.
          if (v == "Clip")
              l.TextOverflowY = TextOverflow::Clip;
          else if (v == "Expand")
              l.TextOverflowY = TextOverflow::Expand;
      },
      false },
};

} // namespace

// Reports with this source position.
#define KZ_RESOURCE_REPORT(...) Report (__FILE__, __LINE__, __VA_ARGS__)

//==============================================================================
// One run of expat over one text. Handlers run inside expat's C code, so no
// exception may leave them: one that is thrown stops the parser, and every
// callback expat still makes after the stop is ignored.
struct LControlFactory::ParseSession
{
    // Not owned. Parse sets it to the factory that is running, and Guarded hands it to each
    // action.
    LControlFactory* factory = nullptr;
    // Created and freed by Parse. LogProblem also reads it through mSession to name the current
    // document line.
    XML_Parser parser = nullptr;
    // Once set it stays set for the rest of the run. Parse checks it next to expat's own status,
    // and it makes Guarded drop late callbacks.
    bool stopped = false;
    // Text of the first stop. Parse copies it to mLastErrorText in place of expat's general
    // message about an aborted parse.
    StringT reason;
    // Number of elements open at this moment, counting the document element that OnStartElement
    // skips.
    int depth = 0;

    // The first reason stands, since a later one would most likely be a consequence of it.
    // XML_FALSE makes the stop final: expat cannot resume, and XML_Parse returns an error status.
    void Stop (const StringT& why)
    {
        if (stopped)
            return;
        stopped = true;
        reason = why;
        XML_StopParser (parser, XML_FALSE);
    }

    // Each handler that runs factory code goes through here. An exception from the action becomes
    // a stop with its message, so a handler rejects a whole document by throwing, as OnSubControl
    // does, while a report followed by a return lets the parse go on.
    template <class Action>
    static void Guarded (void* userData, Action&& action)
    {
        auto* session = static_cast<ParseSession*> (userData);
        if (session->stopped)
            return;
        try
        {
            action (*session->factory);
        }
        catch (const std::exception& e)
        {
            session->Stop (e.what());
        }
        catch (...)
        {
            session->Stop ("unknown exception");
        }
    }

    static void XMLCALL OnStart (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        // Descriptors nest as deep as the elements and are released
        // recursively: a bound keeps that within the stack.
        auto* session = static_cast<ParseSession*> (userData);
        // Counted outside Guarded so that OnEnd, which also decrements outside it, stays in
        // balance after a stop. When the limit is passed, Stop sets the flag and the Guarded call
        // below then does nothing.
        if (++session->depth > kMaxElementDepth)
            session->Stop ("document nested too deeply");
        Guarded (userData, [&] (LControlFactory& factory) {
            AttributeMap map;
            // Expat passes names and values alternately in one array that ends with a null name,
            // hence the step of two.
            for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                map.emplace (StringT (a[0]), StringT (a[1])); // a repeated name keeps its first value
            factory.OnStartElement (StringT (name), map);
        });
    }

    static void XMLCALL OnEnd (void* userData, const XML_Char* name)
    {
        // Runs even after a stop, matching the unconditional increment in OnStart.
        --static_cast<ParseSession*> (userData)->depth;
        Guarded (userData, [&] (LControlFactory& factory) { factory.OnEndElement (StringT (name)); });
    }

    // Expat's text is not zero-terminated, so the length has to travel with the pointer.
    static void XMLCALL OnText (void* userData, const XML_Char* text, int length)
    {
        Guarded (userData, [&] (LControlFactory& factory) { factory.OnCharacterData (text, length); });
    }

    // Document type declarations could declare entities that expand
    // without bound; resource files need none.
    static void XMLCALL OnDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Called directly instead of through Guarded, as no factory code runs here. This ends the
        // parse at the start of the declaration, before its contents are read.
        static_cast<ParseSession*> (userData)->Stop ("DOCTYPE not allowed");
    }

    static void XMLCALL OnEntityDecl (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                      const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<ParseSession*> (userData)->Stop ("entity declaration not allowed");
    }
};

//==============================================================================
LControlFactory::LControlFactory (const StringT& applicationName) : mApplicationName (applicationName) {}

LControlFactory::~LControlFactory() = default;

// Raises the assertion report at the position the macro supplies, then logs the problem.
// ReadResourceFile calls LogProblem directly, so a file that cannot be read is logged without an
// assertion.
void LControlFactory::Report (const char* file, int line, const char* problem, const StringT& detail)
{
    ReportAssertionFailure (file, line);
    LogProblem (problem, detail);
}

// Writes the detail in quotes when there is one, for example: Resources: cannot open
// "res/Skins.xml". Problem and detail are passed as arguments of a fixed format, so percent signs
// in a document's names are printed as they are.
void LControlFactory::LogProblem (const char* problem, const StringT& detail) const
{
    const char* const quote = detail.IsEmpty() ? "" : "\"";
    // Without a running parse there is no document line to give, as when a file cannot be opened
    // or its text is empty.
    if (mSession == nullptr)
    {
        gDebugTracer.LogLine (1, "Resources: %s%s%s%s%s", problem, detail.IsEmpty() ? "" : " ", quote, detail.GetCString(), quote);
        return;
    }
    const long documentLine = static_cast<long> (XML_GetCurrentLineNumber (mSession->parser));
    gDebugTracer.LogLine (1, "Resources: %s%s%s%s%s (line %ld)", problem, detail.IsEmpty() ? "" : " ", quote,
                          detail.GetCString(), quote, documentLine);
}

//==============================================================================
// Loading

namespace
{
// The last part of a resource path, for messages.
std::string FileName (const StringT& path)
{
    const std::string text (path.GetCString());
    // "res/Skins.xml" becomes "Skins.xml"; a path without a slash is returned whole.
    const std::size_t slash = text.find_last_of ('/');
    return slash == std::string::npos ? text : text.substr (slash + 1);
}
} // namespace

KZRESULT LControlFactory::LoadResources (const StringT& path, std::int32_t lcid)
{
    KZRESULT result;
    if (path == "::")
    {
        mResourceBase = path;
        result = LoadStringTables (path + StringT ("APP_STRINGS"), path + StringT ("FRAMEWORK_STRINGS"), lcid);
        if (result >= 0)
            result = LoadSkins (path + StringT ("APP_SKINS"));
        return result;
    }
    // The base ends in a slash because ResolveResourceName simply appends to it: with the path
    // "res", the image "a.bmp" becomes "res/a.bmp". It must be set before the skins are parsed,
    // since OnPart resolves image names during the parse.
    mResourceBase = path + StringT ("/");
    result = LoadStringTables (mResourceBase + StringT ("StringTables.xml"),
                               mResourceBase + StringT ("FrameworkStrings.xml"), lcid);
    // Skins are loaded only after the texts succeeded. OnFontXLat compares with mCurrentLCID,
    // which is final only once LoadStringTables has returned.
    if (result >= 0)
        result = LoadSkins (mResourceBase + StringT ("Skins.xml"));
    return result;
}

// Fills text with the whole file or leaves it empty and returns KZ_E_FAIL. Problems are logged
// here, so callers need only pass the failure on. An empty file counts as a failure.
KZRESULT LControlFactory::ReadResourceFile (const StringT& path, std::string& text)
{
    text.clear();
    try
    {
        File file (path, StringT(), FILE_READ);
        if (! file.IsOpen())
        {
            LogProblem ("cannot open", path);
            return KZ_E_FAIL;
        }
        const int size = file.GetEOF();
        // The sign is tested first because the cast would turn a negative size into a huge one.
        // The upper bound is checked before the buffer is allocated.
        if (size <= 0 || static_cast<std::size_t> (size) > kMaxResourceSize)
        {
            LogProblem (size <= 0 ? "empty file" : "file too large", path);
            return KZ_E_FAIL;
        }
        text.resize (static_cast<std::size_t> (size));
        const int read = file.Read (&text[0], size);
        char extra = 0;
        // One more byte is requested after the expected end. If it arrives, the file is longer
        // than the size said, and the text is refused instead of being parsed truncated.
        const bool longer = file.Read (&extra, 1) != 0; // the size query gives only the low 32 bits
        file.Close();
        if (read != size || longer)
        {
            text.clear();
            LogProblem ("cannot read", path);
            return KZ_E_FAIL;
        }
    }
    catch (const std::exception& e)
    {
        // The buffer may already be sized or partly filled when an exception arrives, so it is
        // emptied to keep the rule that a failure yields no text.
        text.clear();
        LogProblem (e.what(), path);
        return KZ_E_FAIL;
    }
    return KZ_OK;
}

KZRESULT LControlFactory::LoadStringTables (const StringT& applicationFile, const StringT& frameworkFile,
                                            std::int32_t lcid)
{
    // Both names are checked before either file is read, so a refused name
    // loads nothing.
    if (applicationFile.Mid (0, 2) == "::")
        KZ_THROW_RUNTIME_ERROR ("Bad Resource Path");
    if (frameworkFile.Mid (0, 2) == "::")
        KZ_THROW_RUNTIME_ERROR ("Bad Resource Path");

    std::string applicationText;
    std::string frameworkText;
    // Both files are read before either is parsed, so a missing framework file leaves the string
    // tables untouched.
    if (ReadResourceFile (applicationFile, applicationText) < 0 || ReadResourceFile (frameworkFile, frameworkText) < 0)
        return KZ_E_FAIL;
    return LoadStringTablesFromText (applicationText.data(), applicationText.size(), frameworkText.data(),
                                     frameworkText.size(), lcid, FileName (applicationFile).c_str(),
                                     FileName (frameworkFile).c_str());
}

// Makes one pass over a string document for the language in mCurrentLCID. Afterwards
// mMatchedLocaleCount tells the caller whether any Locale element had that language; a pass
// without a match still returns the parser's success, so the caller decides about fallbacks.
KZRESULT LControlFactory::ParseStringFile (const std::string& text, const char* name)
{
    mStringTableMode = true;
    mInMatchingLocale = false;
    mMatchedLocaleCount = 0;
    mCurrentStringTable = nullptr;
    mCurrentString = nullptr;
    // Must be caught here, because Parse takes a length of 0 as a request to measure the text
    // itself.
    if (text.empty())
    {
        KZ_RESOURCE_REPORT ("empty string table text");
        return KZ_E_FAIL;
    }
    const KZRESULT result = Parse (text.data(), text.size(), name);
    // A parse that stopped inside a Locale element leaves these set. They are cleared so that no
    // later text is appended to an old string.
    mInMatchingLocale = false;
    mCurrentString = nullptr;
    return result;
}

// Settles the language with the application's texts and then uses it for the framework's. For LCID
// 1031 the application text is tried with 1031, then 7, then 9. A fallback pass runs only when the
// one before matched nothing, so no text is appended twice. A null text counts as empty whatever
// its length, and an empty one fails the load.
KZRESULT LControlFactory::LoadStringTablesFromText (const char* applicationText, std::size_t applicationLength,
                                                    const char* frameworkText, std::size_t frameworkLength,
                                                    std::int32_t lcid, const char* applicationName,
                                                    const char* frameworkName)
{
    const std::string application (applicationText != nullptr ? applicationText : "",
                                   applicationText != nullptr ? applicationLength : 0);
    const std::string framework (frameworkText != nullptr ? frameworkText : "", frameworkText != nullptr ? frameworkLength : 0);

    mCurrentLCID = lcid;
    if (ParseStringFile (application, applicationName) < 0)
        return KZ_E_FAIL;
    // The count covers the whole document, not single strings. If just one string has the
    // requested language, no fallback takes place and strings lacking it stay absent.
    if (mMatchedLocaleCount == 0)
    {
        mCurrentLCID = FallbackLCID (lcid);
        if (ParseStringFile (application, applicationName) < 0)
            return KZ_E_FAIL;
    }
    if (mMatchedLocaleCount == 0)
    {
        KZ_RESOURCE_REPORT ("no application texts in the requested language or its fallback; using English");
        mCurrentLCID = kEnglish;
        if (ParseStringFile (application, applicationName) < 0)
            return KZ_E_FAIL;
    }

    // Starts with the language the application ended up with, not with the one requested, so that
    // both sets of texts agree where possible.
    if (ParseStringFile (framework, frameworkName) < 0)
        return KZ_E_FAIL;
    // There is no step through the primary language here. If the application matched 1031 and the
    // framework does not have it, the framework goes straight to 9, even where it has texts for 7.
    // mCurrentLCID then stays at 9.
    if (mMatchedLocaleCount == 0)
    {
        KZ_RESOURCE_REPORT ("no framework texts in the application's language; using English");
        mCurrentLCID = kEnglish;
        if (ParseStringFile (framework, frameworkName) < 0)
            return KZ_E_FAIL;
    }
    return KZ_OK;
}

// Clears what an earlier parse, possibly a failed one, left behind. A remaining mCurrentDescriptor
// would matter most: OnSkin would take the first skin of the new document for the skin of a
// control. Turning string table mode off routes the elements to the skin handlers.
void LControlFactory::ResetSkinParseState()
{
    mStringTableMode = false;
    mInCreateParam = false;
    mCreateParamHasText = false;
    mInColorizers = false;
    mInParts = false;
    mInLooks = false;
    mInSkins = false;
    mCurrentDescriptor = nullptr;
    mCurrentLook = nullptr;
    mCurrentLookList = nullptr;
    mCurrentCreateParams = nullptr;
}

KZRESULT LControlFactory::LoadSkins (const StringT& file)
{
    if (file.Mid (0, 2) == "::")
        KZ_THROW_RUNTIME_ERROR ("Bad Resource Path");
    std::string text;
    if (ReadResourceFile (file, text) < 0)
        return KZ_E_FAIL;
    return LoadSkinsFromText (text.data(), text.size(), FileName (file).c_str());
}

KZRESULT LControlFactory::LoadSkinsFromText (const char* text, std::size_t length, const char* name)
{
    ResetSkinParseState();
    if (text == nullptr || length == 0)
    {
        KZ_RESOURCE_REPORT ("empty skin text");
        return KZ_E_FAIL;
    }
    const KZRESULT result = Parse (text, length, name);
    // While parsing, the index names the skin being read, and EndSkinElement depends on that.
    // Afterwards lookups start from the first skin, however many were loaded, and this is done
    // after a failed parse too.
    mCurrentSkinIndex = 0;
    mInCreateParam = false;
    return result;
}

// Runs one document through expat and turns the outcome into a result, mLastErrorText and
// mLastErrorLine. A length of 0 means that text is zero-terminated. The error fields are written
// on failure only, so they mean something only after KZ_E_FAIL.
KZRESULT LControlFactory::Parse (const char* text, std::size_t length, const char* name)
{
    // The document element is a mere container, so OnStartElement passes over it whatever its
    // name. The flag must be set again for each document.
    mSkipNextElement = true;
    if (text == nullptr)
    {
        text = "";
        length = 0;
    }
    if (length == 0)
        length = std::strlen (text);
    // Checked before expat is involved and before the length is narrowed to the int that XML_Parse
    // takes.
    if (length > kMaxResourceSize)
    {
        mLastErrorText = "document too large";
        mLastErrorLine = 0;
        KZ_RESOURCE_REPORT ("document too large");
        return KZ_E_FAIL;
    }

    ParseSession session;
    session.factory = this;
    session.parser = XML_ParserCreate (nullptr);
    if (session.parser == nullptr)
    {
        mLastErrorText = "out of memory";
        mLastErrorLine = 0;
        return KZ_E_FAIL;
    }
    XML_SetUserData (session.parser, &session);
    XML_SetElementHandler (session.parser, ParseSession::OnStart, ParseSession::OnEnd);
    XML_SetCharacterDataHandler (session.parser, ParseSession::OnText);
    XML_SetStartDoctypeDeclHandler (session.parser, ParseSession::OnDoctype);
    XML_SetEntityDeclHandler (session.parser, ParseSession::OnEntityDecl);
    // Keeps expat from processing parameter entities or an external document type subset.
    XML_SetParamEntityParsing (session.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // The previous session is saved and put back at the end, so a parse started from within
    // another one does not lose the outer one's position for messages.
    ParseSession* const outer = mSession;
    mSession = &session;
    // XML_TRUE marks the text as complete. A document that breaks off with open elements is
    // therefore an error and does not count as a success.
    const bool parsed = XML_Parse (session.parser, text, static_cast<int> (length), XML_TRUE) == XML_STATUS_OK;
    KZRESULT result = KZ_OK;
    if (! parsed || session.stopped)
    {
        // After a stop, expat knows only that it was aborted. The session's reason says why, for
        // example that a DOCTYPE was found.
        if (session.stopped)
            mLastErrorText = session.reason;
        else
        {
            const XML_LChar* message = XML_ErrorString (XML_GetErrorCode (session.parser));
            mLastErrorText = message != nullptr ? message : "unknown error";
        }
        // The line has to be fetched while the parser still exists, before XML_ParserFree below.
        mLastErrorLine = static_cast<std::int32_t> (XML_GetCurrentLineNumber (session.parser));
        if (name != nullptr && *name != 0)
            gDebugTracer.LogLine (1, "Resources: parse failed in %s at line %d: %s", name,
                                  static_cast<int> (mLastErrorLine), mLastErrorText.GetCString());
        else
            gDebugTracer.LogLine (1, "Resources: parse failed at line %d: %s", static_cast<int> (mLastErrorLine),
                                  mLastErrorText.GetCString());
        result = KZ_E_FAIL;
    }
    // session lives on this function's stack, so mSession must not point to it after the return;
    // LogProblem would otherwise read a dead parser.
    mSession = outer;
    XML_ParserFree (session.parser);
    return result;
}

//==============================================================================
// Handlers

void LControlFactory::OnStartElement (const StringT& name, const AttributeMap& attributes)
{
    // Skips only the start of the document element. Its attributes are not read, and its children
    // arrive as usual.
    if (mSkipNextElement)
    {
        mSkipNextElement = false;
        return;
    }
    if (name == "Application")
    {
        const StringT* applicationName = FindAttribute (attributes, "Name");
        if (applicationName == nullptr)
            KZ_RESOURCE_REPORT ("Application without Name");
        const StringT newName = applicationName != nullptr ? *applicationName : StringT();
        // The name goes into the keys of the application's and controls' string tables and into
        // the skin roots created later. Both kinds of document can change it, and an Application
        // element without Name sets it to empty.
        if (newName != mApplicationName)
            mApplicationName = newName;
    }
    else if (mStringTableMode)
        StartStringTableElement (name, attributes);
    else
        StartSkinElement (name, attributes);
}

void LControlFactory::OnEndElement (const StringT& name)
{
    if (mStringTableMode)
        mInMatchingLocale = false; // text after a nested element is not captured
    else
        EndSkinElement (name);
}

void LControlFactory::OnCharacterData (const char* text, int length)
{
    if (length <= 0)
        return;
    const StringT piece (text, static_cast<std::uint32_t> (length));
    if (mStringTableMode)
    {
        // Text between elements, such as line breaks, arrives here too. It is kept only inside a
        // Locale of the current language.
        if (mInMatchingLocale && mCurrentString != nullptr)
            mCurrentString->Append (piece);
        return;
    }
    if (! mInCreateParam)
        return;
    if (mCurrentCreateParams == nullptr)
    {
        KZ_RESOURCE_REPORT ("CreateParam text without CreateParamList");
        return;
    }
    if (mCurrentId.IsEmpty())
        return;
    // Expat hands one text over in pieces (at entity references and line
    // ends): they are joined.
    if (! mCreateParamHasText)
        mCurrentCreateParams->SetString (mCurrentId, piece);
    else
        mCurrentCreateParams->strings[mCurrentId].Append (piece);
    mCreateParamHasText = true;
}

//==============================================================================
// String tables

void LControlFactory::StartStringTableElement (const StringT& name, const AttributeMap& attributes)
{
    if (name == "StringTable")
    {
        const StringT* id = FindAttribute (attributes, "ID");
        if (id == nullptr)
            KZ_RESOURCE_REPORT ("StringTable without ID");
        // A repeated ID continues the table that already exists. A table without ID is collected
        // under the empty key, so its strings do not fall into the table before it.
        mCurrentStringTable = &mStringTables[id != nullptr ? *id : StringT()];
        mCurrentString = nullptr;
    }
    else if (name == "String")
    {
        // Only the ID is remembered here; the entry itself is created by a matching Locale. A
        // string without a text in the current language thus gets no entry, not even an empty one.
        if (mCurrentStringTable == nullptr)
        {
            KZ_RESOURCE_REPORT ("String outside a StringTable");
            return;
        }
        const StringT* id = FindAttribute (attributes, "ID");
        if (id == nullptr)
            KZ_RESOURCE_REPORT ("String without ID"); // the previous id stays in effect
        else
            mCurrentId = *id;
    }
    else if (name == "Locale")
    {
        if (mCurrentStringTable == nullptr)
        {
            KZ_RESOURCE_REPORT ("Locale outside a StringTable");
            return;
        }
        const StringT* lcid = FindAttribute (attributes, "LCID");
        if (lcid == nullptr)
        {
            KZ_RESOURCE_REPORT ("Locale without LCID");
            return;
        }
        // The file may write the number either way: "0x0409" and "1033" are equal. For other
        // languages mInMatchingLocale stays false, so their text is dropped.
        if (ParseInteger (*lcid) != mCurrentLCID)
            return;
        mInMatchingLocale = true;
        ++mMatchedLocaleCount;
        mCurrentString = &(*mCurrentStringTable)[mCurrentId]; // an existing text is appended to
    }
}

StringT LControlFactory::MakeControlTableId (const StringT& ownerClassOrApplication, const StringT& name)
{
    // The owner comes first, then a bar, then the name: control "Ok" of application "App" has the
    // key "App|Ok". The IDs in the string files must be written in the same form.
    return ownerClassOrApplication + StringT ("|") + name;
}

RCPtr<LStringTable> LControlFactory::GetStringTable (const StringT& tableId) const
{
    const auto found = mStringTables.find (tableId);
    if (found == mStringTables.end())
        return RCPtr<LStringTable>();
    // The caller receives a copy of its own, so changing it does not alter the factory's table,
    // and strings loaded later do not appear in it. An unknown ID gives null.
    return RCPtr<LStringTable> (new LStringTable (found->second));
}

RCPtr<LStringTable> LControlFactory::GetControlStringTableOfClass (const StringT& ownerClass, const StringT& name) const
{
    return GetStringTable (MakeControlTableId (ownerClass, name));
}

RCPtr<LStringTable> LControlFactory::GetControlStringTable (const StringT& name) const
{
    return GetStringTable (MakeControlTableId (mApplicationName, name));
}

RCPtr<LStringTable> LControlFactory::GetApplicationStringTable() const
{
    // The application's own table has an empty owner: for "App" the key is "|App", with the bar in
    // front.
    return GetStringTable (MakeControlTableId (StringT(), mApplicationName));
}

RCPtr<LStringTable> LControlFactory::GetFrameworkStringTable() const
{
    return GetStringTable (StringT (kFrameworkTableId));
}

//==============================================================================
// Skins: lookups

const LControlDescriptor* LControlFactory::GetCurrentSkinRoot() const
{
    // The pointer is borrowed. The reference in mSkinRoots keeps the root alive, not the caller.
    return GetSkinRoot (mCurrentSkinIndex).Get();
}

RCPtr<LControlDescriptor> LControlFactory::GetSkinRoot (std::int32_t index) const
{
    // The negative test comes before the cast, which would turn -1 into a large number. With no
    // skin loaded the count is 0 and index 0 gives null too.
    if (index < 0 || static_cast<std::uint32_t> (index) >= mSkinRoots.GetCount())
        return RCPtr<LControlDescriptor>();
    return mSkinRoots.GetAtConst (static_cast<std::uint32_t> (index));
}

// Searches the direct children of the current skin's root, not the controls nested inside them.
// The loop runs backwards, so of two controls with the same name the one later in the document is
// found.
RCPtr<LControlDescriptor> LControlFactory::FindControlDescriptor (const StringT& name) const
{
    const LControlDescriptor* root = GetCurrentSkinRoot();
    if (root == nullptr)
        return RCPtr<LControlDescriptor>();
    // The decrement happens in the test, so the body sees count - 1 down to 0, and an empty list
    // is never entered. A test for i >= 0 would not end with an unsigned counter.
    for (std::uint32_t i = root->Children.GetCount(); i-- > 0;)
    {
        const RCPtr<LControlDescriptor>& child = root->Children.GetAtConst (i);
        if (child != nullptr && child->Name == name)
            return child;
    }
    return RCPtr<LControlDescriptor>();
}

RCPtr<LControlDescriptor> LControlFactory::CloneDescriptor (const ConstRCPtr<LControlDescriptor>& templateDescriptor,
                                                            const RCPtr<LLayoutDescriptor>& layout,
                                                            const StringT& name) const
{
    if (templateDescriptor == nullptr)
    {
        KZ_ASSERT (false);
        return RCPtr<LControlDescriptor>();
    }
    // The clone keeps the template's parent but is not added to that parent's children here, so
    // FindControlDescriptor does not find it through this call. Skin and CreateParams are shared
    // with the template: a change to either object shows in both. Only name and layout are its
    // own.
    RCPtr<LControlDescriptor> clone (
        new LControlDescriptor (templateDescriptor->Class, name, templateDescriptor->Parent));
    clone->Children.Assign (templateDescriptor->Children);
    clone->Skin = templateDescriptor->Skin;
    clone->Layout = layout;
    clone->CreateParams = templateDescriptor->CreateParams;
    clone->Creator = templateDescriptor->Creator;
    return clone;
}

// Reports the font of the current skin itself, not that of a control. Each output is written only
// if the skin gives that value, so callers can preset their defaults. KZ_S_FALSE means that
// nothing was written.
KZRESULT LControlFactory::GetSkinFont (StringT& nameOut, float& sizeOut, std::int32_t& styleOut) const
{
    const LControlDescriptor* root = GetCurrentSkinRoot();
    if (root == nullptr || root->Skin == nullptr)
        return KZ_S_FALSE;
    const LSkinDescriptor& skin = *root->Skin;
    bool given = false;
    if (! skin.FontName.IsEmpty())
    {
        nameOut = skin.FontName;
        given = true;
    }
    if (skin.FontSize >= 1.0f)
    {
        sizeOut = skin.FontSize;
        given = true;
    }
    // -1 stands for "not given", because 0 is a real style, the plain one.
    if (skin.FontStyle != -1)
    {
        styleOut = skin.FontStyle;
        given = true;
    }
    return given ? KZ_OK : KZ_S_FALSE;
}

namespace
{
// Whether the file decodes and holds the rectangle (no area: the whole image).
bool ImageHolds (const BitmapReference& reference)
{
    SizeT<long> size;
    if (! LBitmap::ReadImageSize (reference.Path, size))
        return false;
    // A part with no width or height has no rectangle to check, so it is enough that the size can
    // be read.
    if (reference.Width <= 0 || reference.Height <= 0)
        return true;
    // Right and bottom edges are exclusive: X 16 with Width 16 needs an image at least 32 wide,
    // and exactly 32 passes.
    return reference.X >= 0 && reference.Y >= 0 && reference.X + reference.Width <= size.width
           && reference.Y + reference.Height <= size.height;
}

// A font face as drawn: family and style bits.
struct Face
{
    StringT name;
    std::int32_t style = 0;
    bool operator== (const Face& other) const { return name == other.name && style == other.style; }
};

// The faces a skin's controls draw with, each once. A control's face starts
// from its parent's when it inherits, otherwise from the skin's; a name or
// style it does not give is that face's. A face without a name (the
// application's default) is not known here and not listed.
void CollectFaces (const LControlDescriptor& descriptor, const Face& parent, const Face& skin, std::vector<Face>& faces)
{
    // A control without a Skin draws with its parent's face, which is listed already if it has a
    // name. It adds nothing itself but passes the face on to its children.
    Face face = parent;
    if (const LSkinDescriptor* own = descriptor.Skin.Get())
    {
        // Chosen before the control's own values are laid over it. With skin face "A" plain and
        // parent face "B" bold, a control that gives only the italic style becomes "B" italic when
        // it inherits and "A" italic when it does not.
        face = own->FontInheritsFromParent ? parent : skin;
        if (! own->FontName.IsEmpty())
            face.name = own->FontName;
        if (own->FontStyle != -1)
            face.style = own->FontStyle;
        if (! face.name.IsEmpty() && std::find (faces.begin(), faces.end(), face) == faces.end())
            faces.push_back (face);
    }
    for (std::uint32_t i = 0; i < descriptor.Children.GetCount(); ++i)
        if (const RCPtr<LControlDescriptor> child = descriptor.Children.GetAtConst (i))
            CollectFaces (*child, face, skin, faces);
}

const char* StyleName (std::int32_t style)
{
    static const char* const names[] = { "plain", "bold", "italic", "bold italic" };
    // The mask drops other style bits, so the index stays within the four names as long as the two
    // flags are the values 1 and 2, in the order of the table.
    return names[style & (LFont::kBold | LFont::kItalic)];
}
} // namespace

// Goes on after a failure, so one run logs each image, mask and font that does not load, and the
// result tells only that there was at least one. A null faceLoads skips the fonts.
KZRESULT LControlFactory::CheckSkinResources (bool (*faceLoads) (const std::string& face, int style)) const
{
    KZRESULT result = KZ_OK;
    for (const auto& [name, part] : mParts)
    {
        if (part == nullptr)
            continue;
        const std::pair<const BitmapReference*, const char*> files[] = { { &part->Image, "image" },
                                                                         { &part->Mask, "mask" } };
        // Parts without an image or mask are legitimate, hence the test for a path before the file
        // is looked at.
        for (const auto& [file, kind] : files)
            if (file->HasPath() && ! ImageHolds (*file))
            {
                gDebugTracer.LogLine (1, "Resources: the %s \"%s\" of part \"%s\" does not load", kind,
                                      file->Path.GetCString(), name.GetCString());
                result = KZ_E_FAIL;
            }
    }
    if (faceLoads == nullptr)
        return result;
    std::vector<Face> faces;
    for (std::uint32_t i = 0; i < mSkinRoots.GetCount(); ++i)
        if (const RCPtr<LControlDescriptor> root = mSkinRoots.GetAtConst (i))
        {
            // The skin's own font is the one its controls start from.
            Face skin;
            if (root->Skin != nullptr)
            {
                skin.name = root->Skin->FontName;
                // A style of -1 (not given) becomes 0, plain. Otherwise the -1 would be passed to
                // faceLoads and to StyleName, where its bits read as bold italic.
                skin.style = std::max<std::int32_t> (root->Skin->FontStyle, 0);
            }
            if (! skin.name.IsEmpty() && std::find (faces.begin(), faces.end(), skin) == faces.end())
                faces.push_back (skin);
            for (std::uint32_t c = 0; c < root->Children.GetCount(); ++c)
                if (const RCPtr<LControlDescriptor> child = root->Children.GetAtConst (c))
                    CollectFaces (*child, skin, skin, faces);
        }
    for (const Face& face : faces)
        if (! faceLoads (face.name.GetCString(), face.style))
        {
            gDebugTracer.LogLine (1, "Resources: the font \"%s\" (%s) that the skin names does not load",
                                  face.name.GetCString(), StyleName (face.style));
            result = KZ_E_FAIL;
        }
    return result;
}

template <class T>
static RCPtr<T> FindNamed (const std::map<StringT, RCPtr<T>>& map, const StringT& name)
{
    // An unknown name gives null. The handlers rely on that to notice references to things not
    // defined, or not defined yet.
    const auto found = map.find (name);
    return found != map.end() ? found->second : RCPtr<T>();
}

RCPtr<LColorizer> LControlFactory::FindColorizer (const StringT& name) const
{
    return FindNamed (mColorizers, name);
}

RCPtr<LVisualPartDescriptor> LControlFactory::FindPart (const StringT& name) const
{
    return FindNamed (mParts, name);
}

RCPtr<LLookDescriptor> LControlFactory::FindLook (const StringT& name) const
{
    return FindNamed (mLooks, name);
}

RCPtr<LLookList> LControlFactory::FindLookList (const StringT& name) const
{
    return FindNamed (mLookLists, name);
}

//==============================================================================
// Skins: the vocabulary

void LControlFactory::StartSkinElement (const StringT& name, const AttributeMap& attributes)
{
    // The chain separates groups, which only set flags or reset state, from elements that carry
    // data. An unknown element is reported but not fatal, and its children are still handled as if
    // they stood in its place.
    if (name == "Skins")
        mInSkins = true;
    else if (name == "Looks")
        mInLooks = true;
    else if (name == "Parts")
        mInParts = true;
    else if (name == "Colorizers")
        mInColorizers = true;
    else if (name == "Skin")
        OnSkin (attributes);
    else if (name == "FontLocale")
    {
        if (const StringT* lcid = FindAttribute (attributes, "LCID"))
            mFontLocaleLCID = ParseInteger (*lcid);
    }
    else if (name == "FontXLat")
        OnFontXLat (attributes);
    else if (name == "SubControl")
        OnSubControl (attributes);
    else if (name == "CreateParamList")
        mCurrentCreateParams = new LStringTable;
    else if (name == "CreateParam")
        OnCreateParam (attributes);
    else if (name == "LookLists")
        mCurrentDescriptor = nullptr;
    else if (name == "LookList")
        OnLookList (attributes);
    else if (name == "Look")
        OnLook (attributes);
    else if (name == "ClientPart")
        OnClientPart (attributes);
    else if (name == "TextProperties")
        OnTextProperties (attributes);
    else if (name == "NonClientParts")
        mNonClientPartCounter = -1;
    else if (name == "NonClientPart")
        OnNonClientPart (attributes);
    else if (name == "Part")
        OnPart (attributes);
    else if (name == "Colorizer")
        OnColorizer (attributes);
    else
        KZ_RESOURCE_REPORT ("unknown skin element", name);
}

void LControlFactory::EndSkinElement (const StringT& name)
{
    if (name == "SubControl")
    {
        // A SubControl that OnSubControl refused for want of a Skin left no descriptor, so its end
        // has nothing to close.
        if (mCurrentDescriptor == nullptr)
            return;
        LControlDescriptor* parent = mCurrentDescriptor->Parent;
        // Sorting waits for the end element because only then are all children present. Afterwards
        // the parent becomes current again, which undoes the step down in OnSubControl.
        if (parent != nullptr) // a skin root's children keep document order
            mCurrentDescriptor->SortChildren();
        mCurrentDescriptor = parent;
    }
    else if (name == "Skin")
    {
        // Skin elements also occur inside controls, and their ends must not close the whole skin.
        // Only when the current descriptor is the root itself is the skin finished, and the next
        // Skin element then starts a new root.
        if (mCurrentDescriptor != nullptr && mCurrentDescriptor.Get() == GetCurrentSkinRoot())
            mCurrentDescriptor = nullptr;
    }
    else if (name == "CreateParamList")
    {
        if (mCurrentDescriptor != nullptr)
            mCurrentDescriptor->CreateParams = mCurrentCreateParams;
        else
            KZ_RESOURCE_REPORT ("CreateParamList outside a SubControl");
    }
    else if (name == "CreateParam")
        mInCreateParam = false;
    else if (name == "Skins")
        mInSkins = false;
    else if (name == "Looks")
        mInLooks = false;
    else if (name == "Parts")
        mInParts = false;
    else if (name == "Colorizers")
        mInColorizers = false;
}

// Serves two places. With no current descriptor the element opens a new skin, creates its root and
// reads the font from its own attributes. Inside a SubControl it describes that control, whose
// font came with the SubControl element and waits in the pending fields. There the element must
// precede nested SubControls, which overwrite those fields.
void LControlFactory::OnSkin (const AttributeMap& attributes)
{
    const StringT* skinName = FindAttribute (attributes, "Name");
    if (skinName == nullptr)
    {
        KZ_RESOURCE_REPORT ("Skin without Name");
        return;
    }
    RCPtr<LSkinDescriptor> skin (new LSkinDescriptor (*skinName));
    if (mCurrentDescriptor == nullptr)
    {
        RCPtr<LControlDescriptor> root (new LControlDescriptor (kApplicationClass, mApplicationName, nullptr));
        mCurrentDescriptor = root;
        // The new root becomes the current skin, so EndSkinElement can recognise it while it is
        // being read.
        mCurrentSkinIndex = mSkinRoots.Add (root);
        if (const StringT* value = FindAttribute (attributes, "FontName"))
            skin->FontName = *value;
        if (const StringT* value = FindAttribute (attributes, "FontSize"))
            skin->FontSize = ParseRealF (*value);
        if (const StringT* value = FindAttribute (attributes, "FontStyle"))
            skin->FontStyle = ParseInteger (*value);
        // Translations belong to one skin. Those of the previous skin must not rename fonts in
        // this one.
        mFontTranslations.clear();
    }
    else
    {
        // The fonts of controls are translated as they are read, so the FontXLat elements have to
        // come before the controls they should affect. A name without a translation is used
        // unchanged.
        const auto translation = mFontTranslations.find (mPendingFontName);
        skin->FontName = translation != mFontTranslations.end() ? translation->second : mPendingFontName;
        skin->FontSize = mPendingFontSize;
        skin->FontStyle = mPendingFontStyle;
        skin->FontInheritsFromParent = mPendingFontInherits;
        skin->FontSizeIsRelative = mPendingFontSizeIsRelative;
        if (const StringT* lookList = FindAttribute (attributes, "LookList"))
            skin->LookList = FindLookList (*lookList);
    }
    mCurrentDescriptor->Skin = skin;
}

void LControlFactory::OnFontXLat (const AttributeMap& attributes)
{
    // mFontLocaleLCID comes from the last FontLocale element with an LCID. The comparison is
    // exact, so a skin needs entries for the very number the texts settled on, such as 9 after the
    // fallback to English.
    if (mFontLocaleLCID != mCurrentLCID)
        return;
    if (mCurrentDescriptor == nullptr || mCurrentDescriptor->Skin == nullptr)
    {
        KZ_RESOURCE_REPORT ("FontXLat outside a Skin");
        return;
    }
    const StringT* from = FindAttribute (attributes, "Name");
    const StringT* to = FindAttribute (attributes, "XLat");
    const StringT fromName = from != nullptr ? *from : StringT();
    const StringT toName = to != nullptr ? *to : StringT();
    // emplace keeps the first translation of a name; a later one does not replace it.
    mFontTranslations.emplace (fromName, toName);
    // The skin was filled before its translations were read, so its own font is renamed afterwards
    // here. Controls get theirs in OnSkin.
    if (mCurrentDescriptor->Skin->FontName == fromName)
        mCurrentDescriptor->Skin->FontName = toName;
}

void LControlFactory::OnSubControl (const AttributeMap& attributes)
{
    const StringT* className = FindAttribute (attributes, "Class");
    const StringT* controlName = FindAttribute (attributes, "Name");
    if (className == nullptr || controlName == nullptr)
    {
        KZ_RESOURCE_REPORT ("SubControl without Class or Name");
        // Unlike the other reports this one ends the parse: the exception is caught in Guarded and
        // becomes the error text of the document.
        KZ_THROW_RUNTIME_ERROR ("Bad Subcontrol Element");
    }
    if (mCurrentDescriptor == nullptr)
    {
        KZ_RESOURCE_REPORT ("SubControl outside a Skin", *controlName);
        return;
    }
    // Must be determined before mCurrentDescriptor moves on to the new control below.
    const bool topLevel = mCurrentDescriptor->Class == kApplicationClass;
    RCPtr<LControlDescriptor> descriptor (new LControlDescriptor (*className, *controlName, mCurrentDescriptor.Get()));
    mCurrentDescriptor->Children.Add (descriptor);
    // From here on, nested elements apply to the new control, until EndSkinElement returns to its
    // parent.
    mCurrentDescriptor = descriptor;

    descriptor->Layout = new LLayoutDescriptor;
    ReadLayoutAttributes (attributes, *descriptor->Layout, topLevel);

    // The font is written on the SubControl but belongs to the skin descriptor, which exists only
    // once the nested Skin element arrives. The values wait in the pending fields, and each is set
    // even when absent, so nothing carries over from the previous control.
    const StringT* value = FindAttribute (attributes, "FontInheritsFromParent");
    mPendingFontInherits = value != nullptr && ParseBool (*value);
    value = FindAttribute (attributes, "FontSizeIsRelative");
    mPendingFontSizeIsRelative = value != nullptr && ParseBool (*value);
    value = FindAttribute (attributes, "FontName");
    mPendingFontName = value != nullptr ? *value : StringT();
    value = FindAttribute (attributes, "FontSize");
    mPendingFontSize = value != nullptr ? ParseRealF (*value) : 0.0f;
    if (value == nullptr)
        mPendingFontSizeIsRelative = false; // relative to nothing
    value = FindAttribute (attributes, "FontStyle");
    // -1 marks an absent style, as CollectFaces expects; an empty name and a size of 0 mark the
    // other two.
    mPendingFontStyle = value != nullptr ? ParseInteger (*value) : -1;
}

void LControlFactory::ReadLayoutAttributes (const AttributeMap& attributes, LLayoutDescriptor& layout, bool topLevel)
{
    for (const LayoutAttribute& attribute : kLayoutAttributes)
    {
        const StringT* value = FindAttribute (attributes, attribute.name);
        // Tested before the top-level exception below, so a top-level control is also reported
        // when it lacks TabStop or IsVisible, although their values are not used there.
        if (value == nullptr)
        {
            if (attribute.reportMissing)
                KZ_RESOURCE_REPORT ("SubControl without", StringT (attribute.name));
            continue;
        }
        const bool isTabStop = std::strcmp (attribute.name, "TabStop") == 0;
        const bool isVisible = std::strcmp (attribute.name, "IsVisible") == 0;
        // A window's top-level control always starts visible; it has no tab
        // position among siblings.
        if (topLevel && (isTabStop || isVisible))
        {
            if (isVisible)
                KZ_ASSERT (layout.IsVisible);
            continue;
        }
        attribute.read (*value, layout);
    }
}

void LControlFactory::OnCreateParam (const AttributeMap& attributes)
{
    const StringT* id = FindAttribute (attributes, "ID");
    mCreateParamHasText = false;
    if (id == nullptr)
    {
        KZ_RESOURCE_REPORT ("CreateParam without ID");
        mInCreateParam = false;
        return;
    }
    // The same field serves as the string ID in string table mode. OnCharacterData uses it as the
    // key for the text that follows.
    mCurrentId = *id;
    mInCreateParam = true;
}

void LControlFactory::OnLookList (const AttributeMap& attributes)
{
    const StringT* listName = FindAttribute (attributes, "Name");
    const StringT* countText = FindAttribute (attributes, "NumLooks");
    // A refused list's entries must not land in another list.
    if (listName == nullptr || countText == nullptr)
    {
        KZ_RESOURCE_REPORT ("LookList without Name or NumLooks");
        mCurrentLookList = nullptr;
        return;
    }
    const std::int32_t count = ParseInteger (*countText);
    // The list is created with this many places at once, so the count is bounded before the
    // allocation.
    if (count < 0 || count > kMaxLookCount)
    {
        KZ_RESOURCE_REPORT ("LookList with a look count outside 0..1024", *listName);
        mCurrentLookList = nullptr;
        return;
    }

    RCPtr<LLookList> list = FindLookList (*listName);
    // Control skins may repeat a list that is already defined. The existing list is then attached
    // below just like a new one, while its repeated entries are dropped because mCurrentLookList
    // is null.
    if (list == nullptr)
    {
        list = new LLookList (static_cast<std::uint32_t> (count));
        mCurrentLookList = list;
        mLookLists.emplace (*listName, list);
    }
    else
        mCurrentLookList = nullptr; // the first definition stands; its entries here are ignored

    if (mCurrentDescriptor == nullptr)
        return;
    if (mCurrentDescriptor->Skin == nullptr)
    {
        KZ_RESOURCE_REPORT ("LookList in a SubControl without Skin", *listName);
        return;
    }
    // Overrides a list that OnSkin took from the LookList attribute. The Skin element must come
    // before the LookList inside a control, otherwise there is nothing to attach it to.
    mCurrentDescriptor->Skin->LookList = list;
}

// The same element name has two meanings. Inside Looks it defines a look, which the following part
// and text elements fill; elsewhere it places an already defined look at an index of the current
// list.
void LControlFactory::OnLook (const AttributeMap& attributes)
{
    const StringT* lookName = FindAttribute (attributes, "Name");
    if (mInLooks)
    {
        if (lookName == nullptr)
        {
            KZ_RESOURCE_REPORT ("Look without Name");
            // Without this, the parts inside the refused element would be added to the look before
            // it.
            mCurrentLook = nullptr;
            return;
        }
        mCurrentLook = new LLookDescriptor (*lookName);
        mLooks.emplace (*lookName, mCurrentLook); // a second look of a name is filled but unreachable
        return;
    }

    if (mCurrentLookList == nullptr)
        return;
    const StringT* indexText = FindAttribute (attributes, "Index");
    if (lookName == nullptr || indexText == nullptr)
    {
        KZ_RESOURCE_REPORT ("LookList entry without Name or Index");
        return;
    }
    RCPtr<LLookDescriptor> look = FindLook (*lookName);
    if (look == nullptr)
    {
        KZ_RESOURCE_REPORT ("LookList entry names no Look", *lookName);
        return;
    }
    const std::int32_t index = ParseDecimal (*indexText);
    // With NumLooks 4 the valid indexes are 0 to 3. Places no entry names stay as the list created
    // them, and a repeated index replaces the earlier look.
    if (index < 0 || static_cast<std::uint32_t> (index) >= mCurrentLookList->GetCount())
    {
        KZ_RESOURCE_REPORT ("LookList entry index outside the list", *indexText);
        return;
    }
    mCurrentLookList->GetAt (static_cast<std::uint32_t> (index)) = look;
}

void LControlFactory::OnClientPart (const AttributeMap& attributes)
{
    if (mCurrentLook == nullptr)
    {
        KZ_RESOURCE_REPORT ("ClientPart outside a Look");
        return;
    }
    if (! HasAll (attributes, { "Name", "OffsetLeft", "OffsetTop", "OffsetRight", "OffsetBottom" }))
    {
        KZ_RESOURCE_REPORT ("ClientPart without Name or offsets");
        return;
    }
    RCPtr<LVisualPartDescriptor> part = FindPart (*FindAttribute (attributes, "Name"));
    // An unknown part leaves the look without this client part and is not reported, unlike in
    // OnNonClientPart.
    if (part == nullptr)
        return;
    DockedPartOffsets offsets;
    // All four offsets are required above, so all edges are marked as set. A non-client part marks
    // only the edges it gives.
    offsets.OffsetFlags = DockedPartOffsets::kAllOffsets;
    offsets.OffsetLeft = ParseInteger (*FindAttribute (attributes, "OffsetLeft"));
    offsets.OffsetTop = ParseInteger (*FindAttribute (attributes, "OffsetTop"));
    offsets.OffsetRight = ParseInteger (*FindAttribute (attributes, "OffsetRight"));
    offsets.OffsetBottom = ParseInteger (*FindAttribute (attributes, "OffsetBottom"));
    mCurrentLook->ClientPart = new LDockedPart (part, offsets);
}

void LControlFactory::OnTextProperties (const AttributeMap& attributes)
{
    if (mCurrentLook == nullptr)
    {
        KZ_RESOURCE_REPORT ("TextProperties outside a Look");
        return;
    }
    // All or nothing: if one attribute is missing or the foreground part is unknown, the look is
    // not touched and HasTextProperties stays as it was.
    if (! HasAll (attributes, { "TextLeftRel", "TextLeftAbs", "TextRightRel", "TextRightAbs", "TextHAlign", "TextTopRel",
                                "TextTopAbs", "TextBottomRel", "TextBottomAbs", "TextVAlign", "TextForegroundPart" }))
    {
        KZ_RESOURCE_REPORT ("TextProperties without all attributes");
        return;
    }
    RCPtr<LVisualPartDescriptor> foreground = FindPart (*FindAttribute (attributes, "TextForegroundPart"));
    if (foreground == nullptr)
        return;
    LLookDescriptor& look = *mCurrentLook;
    look.TextLeftRel = ParseRealF (*FindAttribute (attributes, "TextLeftRel"));
    look.TextLeftAbs = ParseInteger (*FindAttribute (attributes, "TextLeftAbs"));
    look.TextRightRel = ParseRealF (*FindAttribute (attributes, "TextRightRel"));
    look.TextRightAbs = ParseInteger (*FindAttribute (attributes, "TextRightAbs"));
    look.TextHAlign = ParseRealF (*FindAttribute (attributes, "TextHAlign"));
    look.TextTopRel = ParseRealF (*FindAttribute (attributes, "TextTopRel"));
    look.TextTopAbs = ParseInteger (*FindAttribute (attributes, "TextTopAbs"));
    look.TextBottomRel = ParseRealF (*FindAttribute (attributes, "TextBottomRel"));
    look.TextBottomAbs = ParseInteger (*FindAttribute (attributes, "TextBottomAbs"));
    look.TextVAlign = ParseRealF (*FindAttribute (attributes, "TextVAlign"));
    look.TextForegroundPart = foreground;
    look.HasTextProperties = true;
}

void LControlFactory::OnNonClientPart (const AttributeMap& attributes)
{
    if (mCurrentLook == nullptr)
    {
        KZ_RESOURCE_REPORT ("NonClientPart outside a Look");
        return;
    }
    // Counts each element, including those refused below, so it is the position in the document,
    // starting from 0 after the -1 set by NonClientParts.
    ++mNonClientPartCounter;
    const StringT* partName = FindAttribute (attributes, "Name");
    if (partName == nullptr)
    {
        KZ_RESOURCE_REPORT ("NonClientPart without Name");
        return;
    }
    RCPtr<LVisualPartDescriptor> part = FindPart (*partName);
    if (part == nullptr)
    {
        KZ_RESOURCE_REPORT ("NonClientPart names no Part", *partName);
        return;
    }
    DockedPartOffsets offsets;
    // Maps each offset attribute to its flag and field. Only the edges present get their flag,
    // which keeps a given offset of 0 apart from one that is missing.
    const struct
    {
        const char* name;
        std::int32_t flag;
        std::int32_t* field;
    } edges[] = {
        { "OffsetLeft", DockedPartOffsets::kOffsetLeft, &offsets.OffsetLeft },
        { "OffsetTop", DockedPartOffsets::kOffsetTop, &offsets.OffsetTop },
        { "OffsetRight", DockedPartOffsets::kOffsetRight, &offsets.OffsetRight },
        { "OffsetBottom", DockedPartOffsets::kOffsetBottom, &offsets.OffsetBottom },
    };
    for (const auto& edge : edges)
    {
        if (const StringT* value = FindAttribute (attributes, edge.name))
        {
            offsets.OffsetFlags |= edge.flag;
            *edge.field = ParseInteger (*value);
        }
    }
    if (const StringT* value = FindAttribute (attributes, "Width"))
    {
        offsets.Width = ParseInteger (*value);
        // A width of 0 or less counts as not given; the height below follows the same rule.
        offsets.HasWidth = offsets.Width > 0;
    }
    if (const StringT* value = FindAttribute (attributes, "Height"))
    {
        offsets.Height = ParseInteger (*value);
        offsets.HasHeight = offsets.Height > 0;
    }
    const KZRESULT index = mCurrentLook->NonClientParts.Add (RCPtr<LDockedPart> (new LDockedPart (part, offsets)));
    // The list index should equal the document position. If the second of three parts is refused,
    // the third has counter 2 but lands at index 1, which is reported; the part stays in the list
    // all the same.
    if (index != mNonClientPartCounter)
        KZ_RESOURCE_REPORT ("NonClientPart out of sequence", *partName);
}

bool LControlFactory::ResolveResourceName (const StringT& fileName, StringT& pathOut)
{
    // Only names that stay inside the resources directory: relative, no
    // ".." step, no backslash (a separator elsewhere).
    const std::string name (fileName.GetCString(), static_cast<std::size_t> (fileName.GetLength()));
    bool inside = ! name.empty() && name[0] != '/' && name.find ('\\') == std::string::npos;
    std::size_t start = 0;
    // Checks the name step by step between slashes. "a/../b" fails at its second step, while
    // "..a/b" passes because only a step that is exactly ".." counts. The test allows start to
    // equal the size, so an empty last step ends the loop normally.
    while (inside && start <= name.size())
    {
        std::size_t end = name.find ('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare (start, end - start, "..") == 0)
            inside = false;
        start = end + 1;
    }
    if (! inside)
    {
        KZ_RESOURCE_REPORT ("image name outside the resources directory", fileName);
        return false;
    }
    // Written only on success. A refused name leaves the path of the caller's reference alone, and
    // OnPart then treats the image or mask as absent.
    pathOut = mResourceBase + fileName;
    return true;
}

// A part needs an image, a colorizer or both; a mask alone is not enough. If it is refused, it is
// not stored, and later looks that name it find nothing. Of two parts with the same name the first
// one stands.
void LControlFactory::OnPart (const AttributeMap& attributes)
{
    if (! HasAll (attributes, { "Name", "Width", "Height", "ResizeType" }))
    {
        KZ_RESOURCE_REPORT ("Part without Name, Width, Height or ResizeType");
        return;
    }
    const StringT partName = *FindAttribute (attributes, "Name");
    const std::int32_t width = ParseInteger (*FindAttribute (attributes, "Width"));
    const std::int32_t height = ParseInteger (*FindAttribute (attributes, "Height"));
    const StringT& resizeWord = *FindAttribute (attributes, "ResizeType");
    KZ::ResizeType resize = KZ::ResizeType::Stretch;
    if (resizeWord == "Tile")
        resize = KZ::ResizeType::Tile;
    else if (resizeWord == "Center")
        resize = KZ::ResizeType::Center;
    else if (resizeWord != "Stretch")
        KZ_RESOURCE_REPORT ("Part with an unknown ResizeType", resizeWord);

    BitmapReference image;
    const StringT* imageFile = FindAttribute (attributes, "ImageFile");
    if (imageFile != nullptr && ! imageFile->IsEmpty())
    {
        const StringT* x = FindAttribute (attributes, "ImageLocX");
        const StringT* y = FindAttribute (attributes, "ImageLocY");
        if (x == nullptr || y == nullptr)
            KZ_RESOURCE_REPORT ("Part image without ImageLocX or ImageLocY", partName);
        else if (ResolveResourceName (imageFile->ToLower(), image.Path))
        {
            image.X = ParseInteger (*x);
            image.Y = ParseInteger (*y);
            // The rectangle has the size of the part, so a part shows a cut-out of that size from
            // an image several parts can share.
            image.Width = width;
            image.Height = height;
        }
    }

    RCPtr<LColorizer> colorizer;
    if (const StringT* colorizerName = FindAttribute (attributes, "ColorizerName"))
        colorizer = FindColorizer (*colorizerName);
    // An unknown colorizer name gives null like a missing one, so a part that relies on it alone
    // is reported here.
    if (colorizer == nullptr && ! image.HasPath())
    {
        KZ_RESOURCE_REPORT ("Part with neither image nor colorizer", partName);
        return;
    }

    const StringT* alphaMod = FindAttribute (attributes, "ColorizerAlphaMod");
    const float alpha = alphaMod != nullptr ? ParseRealF (*alphaMod) : 1.0f;
    BitmapReference mask;
    const StringT* maskFile = FindAttribute (attributes, "ColorizerMaskFile");
    if (maskFile != nullptr && ! maskFile->IsEmpty())
    {
        const StringT* x = FindAttribute (attributes, "MaskLocX");
        const StringT* y = FindAttribute (attributes, "MaskLocY");
        if (x == nullptr || y == nullptr)
            KZ_RESOURCE_REPORT ("Part mask without MaskLocX or MaskLocY", partName);
        else if (ResolveResourceName (*maskFile, mask.Path))
        {
            mask.X = ParseInteger (*x);
            mask.Y = ParseInteger (*y);
            mask.Width = width;
            mask.Height = height;
        }
    }
    mParts.emplace (partName,
                    RCPtr<LVisualPartDescriptor> (new LVisualPartDescriptor (partName, image, width, height, resize,
                                                                             colorizer, alpha, mask)));
}

void LControlFactory::OnColorizer (const AttributeMap& attributes)
{
    if (! HasAll (attributes, { "Name", "ColorType", "Color" }))
    {
        KZ_RESOURCE_REPORT ("Colorizer without Name, ColorType or Color");
        return;
    }
    const StringT& colorizerName = *FindAttribute (attributes, "Name");
    const StringT& typeWord = *FindAttribute (attributes, "ColorType");
    // A type word that is not one of the two gradients means a plain colour, without a report.
    ColorizerType type = ColorizerType::Color;
    if (typeWord == "LinearGradient")
        type = ColorizerType::LinearGradient;
    else if (typeWord == "RadialGradient")
        type = ColorizerType::RadialGradient;

    Color endColor;
    PointT<float> start;
    PointT<float> end;
    if (type != ColorizerType::Color)
    {
        if (HasAll (attributes, { "GradientEndColor", "GradientStartX", "GradientStartY", "GradientEndX", "GradientEndY" }))
        {
            endColor = ParseColor (*FindAttribute (attributes, "GradientEndColor"));
            start = PointT<float> (ParseRealF (*FindAttribute (attributes, "GradientStartX")),
                                   ParseRealF (*FindAttribute (attributes, "GradientStartY")));
            end = PointT<float> (ParseRealF (*FindAttribute (attributes, "GradientEndX")),
                                 ParseRealF (*FindAttribute (attributes, "GradientEndY")));
        }
        else
        {
            KZ_RESOURCE_REPORT ("gradient Colorizer without end colour or points; a plain colour", colorizerName);
            // Falls back to a plain colour, so the parts that use this colorizer can still be
            // drawn. The points and the end colour stay at their defaults.
            type = ColorizerType::Color;
        }
    }
    mColorizers.emplace (colorizerName, RCPtr<LColorizer> (new LColorizer (colorizerName, type,
                                                                           ParseColor (*FindAttribute (attributes, "Color")),
                                                                           start, end, endColor)));
}

//==============================================================================
// Control classes and creation

KZRESULT LControlFactory::RegisterClass (const StringT& className, ControlCreatorFunction creator, const char* typeName)
{
    const StringT type (typeName != nullptr ? typeName : "");
    const auto [found, inserted] = mClasses.emplace (className, creator);
    if (inserted)
        mClassTypeNames.emplace (className, type);
    else if (found->second != creator)
    {
        const auto known = mClassTypeNames.find (className);
        const StringT first = known != mClassTypeNames.end() && ! known->second.IsEmpty() ? known->second : StringT ("?");
        gDebugTracer.Log (1, "Skin class %s is made by %s, registered first; its later registration as %s is ignored.\n",
                          className.GetCString(), first.GetCString(),
                          type.IsEmpty() ? "?" : type.GetCString());
    }
    return KZ_OK;
}

StringT LControlFactory::GetRegisteredTypeName (const StringT& className) const
{
    const auto found = mClassTypeNames.find (className);
    return found != mClassTypeNames.end() ? found->second : StringT();
}

// Always yields a usable creator: for an unknown class that of LPanel, with KZ_S_FALSE as the
// result. The counter lets CreateControlByName notice that something in the tree was replaced by a
// panel.
KZRESULT LControlFactory::FindCreator (const StringT& className, ControlCreatorFunction& creatorOut)
{
    const auto found = mClasses.find (className);
    if (found != mClasses.end())
    {
        creatorOut = found->second;
        return KZ_OK;
    }
    gDebugTracer.Log (1, "%s not registered.\n", className.GetCString());
    ++mUnregisteredClassCount;
    creatorOut = &ControlCreator<LPanel>;
    return KZ_S_FALSE;
}

// The creator found is kept in the descriptor, so the class is looked up once for each descriptor.
// That holds for the panel substitute too: a class registered after its first control was created
// does not change descriptors already resolved.
RCPtr<LControl> LControlFactory::CreateControl (const RCPtr<LControlDescriptor>& descriptor,
                                                const RCPtr<LControl>& parent)
{
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    if (descriptor->Creator == nullptr)
        KZ_ASSERT (FindCreator (descriptor->Class, descriptor->Creator) >= 0);
    if (descriptor->Creator == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return descriptor->Creator (parent, descriptor);
}

// Creates a top-level control of the current skin without a parent and attaches it to the window,
// if one is given. An unknown name gives null.
RCPtr<LControl> LControlFactory::CreateControlByName (const StringT& name, const RCPtr<LRootWindow>& rootWindow)
{
    RCPtr<LControlDescriptor> descriptor = FindControlDescriptor (name);
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    if (descriptor->Layout != nullptr)
        descriptor->Layout->IsVisible = true;
    // Reset before the creator runs, so that the check at the end covers the controls made in this
    // call and not earlier ones.
    mUnregisteredClassCount = 0;
    if (descriptor->Creator == nullptr)
        KZ_ASSERT (FindCreator (descriptor->Class, descriptor->Creator) >= 0);
    if (descriptor->Creator == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    RCPtr<LControl> control = descriptor->Creator (nullptr, descriptor);
    if (rootWindow != nullptr)
        control->AttachToRootWindow (rootWindow);
    // Some control of the tree was built as a plain panel.
    KZ_ASSERT (mUnregisteredClassCount == 0);
    return control;
}

// Finds the description by the control's own name among the top-level controls of the current
// skin, so a control nested deeper in the skin is not found. A null control or an unknown name
// fails without touching anything.
KZRESULT LControlFactory::ApplySkin (const RCPtr<LControl>& control)
{
    if (control == nullptr)
        return KZ_E_FAIL;
    RCPtr<LControlDescriptor> descriptor = FindControlDescriptor (control->GetName());
    if (descriptor == nullptr)
        return KZ_E_FAIL;
    return control->ApplyDescriptor (descriptor);
}

} // namespace KZ
