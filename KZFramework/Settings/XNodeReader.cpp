// The property-list reader, on Expat.
//
// Only three handlers are installed (elements and character data) plus a
// doctype check: documents with an internal DTD subset are refused, so no
// entity is ever declared, and external entities and the external DTD are
// never loaded.

#include "Settings/XNodeRecords.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace KZ
{

struct XNodeParseContext
{
    struct Level
    {
        bool ignoreText = false;
        XNode* node = nullptr;
    };

    XML_Parser parser = nullptr;
    bool failed = false;
    // Our own reason for stopping the parser; Expat's message otherwise.
    const char* refusal = nullptr;
    XNode* root = nullptr;
    // Nodes that no container adopted (odd documents make them); freed at the end.
    std::vector<XNode*> orphans;
    int depth = 0;
    // One more entry than node levels: an empty container on the last level
    // still opens a level for its (absent) members.
    Level levels[XNode::kMaxDepth + 1];

    // Expat may hand one text over in several pieces; they are joined here
    // and applied at the next element boundary.
    std::string text;
    int textLevel = 0;

    void Refuse (const char* reason)
    {
        if (failed)
            return;
        failed = true;
        refusal = reason;
        XML_StopParser (parser, XML_FALSE);
    }

    void FlushText()
    {
        if (text.empty())
            return;
        if (XNode* node = levels[textLevel].node)
        {
            if (node->GetType() == XNode::kNone)
                node->SetKey (text.data(), text.size());
            else
                node->SetValueFromText (text.data(), text.size());
        }
        text.clear();
    }

    void StartElement (const char* name, const char** attributes)
    {
        FlushText();
        if (depth >= XNode::kMaxDepth)
        {
            Refuse ("document nested too deeply");
            return;
        }

        Level& level = levels[depth];
        if (level.node == nullptr)
        {
            XNode* parent = depth > 0 ? levels[depth - 1].node : nullptr;
            auto* node = new XNode();
            const bool adopted = parent != nullptr && parent->AddChild (node);
            if (root == nullptr)
                root = node;
            else if (! adopted)
                orphans.push_back (node);
            level.ignoreText = true;
            level.node = node;
        }
        XNode* node = level.node;

        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            const bool isTrue = strcasecmp (attributes[i + 1], "true") == 0;
            if (strcasecmp (attributes[i], "visible") == 0)
                node->SetFlag (XNode::kVisible, isTrue);
            else if (strcasecmp (attributes[i], "locked") == 0)
                node->SetFlag (XNode::kLocked, isTrue);
        }

        if (strcasecmp (name, "plist") == 0)
        {
            level.ignoreText = true;
        }
        else if (strcasecmp (name, "key") == 0)
        {
            level.ignoreText = false;
        }
        else if (strcasecmp (name, "dict") == 0 || strcasecmp (name, "array") == 0)
        {
            node->SetType (strcasecmp (name, "dict") == 0 ? XNode::kDict : XNode::kArray);
            ++depth;
            levels[depth].node = nullptr;
        }
        else if (strcasecmp (name, "integer") == 0 || strcasecmp (name, "real") == 0
                 || strcasecmp (name, "string") == 0 || strcasecmp (name, "data") == 0)
        {
            const std::uint32_t type = strcasecmp (name, "integer") == 0 ? XNode::kInteger
                                     : strcasecmp (name, "real") == 0    ? XNode::kReal
                                     : strcasecmp (name, "string") == 0  ? XNode::kString
                                                                         : XNode::kData;
            node->SetType (type);
            level.ignoreText = false;
        }
        else if (strcasecmp (name, "true") == 0)
        {
            node->SetBool (true);
        }
        else if (strcasecmp (name, "false") == 0)
        {
            node->SetType (XNode::kBoolean);
        }
        else if (node->GetType() == XNode::kNone
                 && (node->GetKey() != nullptr
                     || (depth > 0 && levels[depth - 1].node != nullptr && levels[depth - 1].node->GetType() == XNode::kArray)))
        {
            // The value of a member or an array item, of a kind this reader
            // does not interpret (<date>, for one): kept with its text, so
            // that a save of a hand-edited or older file loses nothing.
            // Stray elements elsewhere stay ignored.
            node->SetOther (name, nullptr, 0);
            level.ignoreText = false;
        }
    }

    void EndElement (const char* name)
    {
        FlushText();
        // Only the containers' ends close a level: a plist start opens none,
        // so a plist element inside the tree (the document's own ends at
        // level 0) must not close the container around it, or the members
        // after it would land in the one above.
        if ((strcasecmp (name, "dict") == 0 || strcasecmp (name, "array") == 0) && depth > 0)
            --depth;

        Level& level = levels[depth];
        level.ignoreText = true;
        // A typeless node (a key read, its value not yet) stays for the value element.
        if (level.node != nullptr && level.node->GetType() != XNode::kNone)
            level.node = nullptr;
    }

    void CharacterData (const char* data, int length)
    {
        const Level& level = levels[depth];
        if (level.node == nullptr || level.ignoreText || length <= 0)
            return;
        if (text.empty())
            textLevel = depth;
        text.append (data, static_cast<std::size_t> (length));
    }

    // Handlers: nothing may unwind through Expat's C frames.
    template <typename Action>
    static void Guarded (void* userData, Action&& action)
    {
        auto* context = static_cast<XNodeParseContext*> (userData);
        if (context->failed)
            return;
        try
        {
            action (*context);
        }
        catch (const std::bad_alloc&)
        {
            context->Refuse ("out of memory");
        }
    }

    static void XMLCALL OnStart (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        Guarded (userData, [&] (XNodeParseContext& c) { c.StartElement (name, attributes); });
    }

    static void XMLCALL OnEnd (void* userData, const XML_Char* name)
    {
        Guarded (userData, [&] (XNodeParseContext& c) { c.EndElement (name); });
    }

    static void XMLCALL OnText (void* userData, const XML_Char* data, int length)
    {
        Guarded (userData, [&] (XNodeParseContext& c) { c.CharacterData (data, length); });
    }

    static void XMLCALL OnDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        if (hasInternalSubset != 0)
            static_cast<XNodeParseContext*> (userData)->Refuse ("internal DTD subset not allowed");
    }

    void Report (const char* name, XNode* errorNode)
    {
        const char* message = refusal != nullptr ? refusal : XML_ErrorString (XML_GetErrorCode (parser));
        if (message == nullptr)
            message = "unknown error";
        const unsigned long line = static_cast<unsigned long> (XML_GetCurrentLineNumber (parser));

        if (errorNode != nullptr)
        {
            char number[32];
            std::snprintf (number, sizeof (number), "%lu", line);
            const std::string text = std::string ("XML Load Error \"") + message + "\" line " + number;
            errorNode->SetType (XNode::kString);
            errorNode->SetString (text.c_str());
        }
        std::fprintf (stderr, "%s:%lu: %s\n", name != nullptr ? name : "XML Load Error", line, message);
        std::fflush (stderr);
        failed = true;
    }

    // Frees everything the reader made that is not the result.
    void FreeOrphans()
    {
        for (XNode* node : orphans)
            delete node;
        orphans.clear();
    }
};

XNode* XNode::Parse (const char* text, std::size_t length, const char* name, XNode* errorNode)
{
    if (text == nullptr)
        text = "";
    if (length == 0)
        length = std::strlen (text);

    XNodeParseContext context;
    context.parser = XML_ParserCreate (nullptr);
    if (context.parser == nullptr)
        return nullptr;
    XML_SetUserData (context.parser, &context);
    XML_SetElementHandler (context.parser, XNodeParseContext::OnStart, XNodeParseContext::OnEnd);
    XML_SetCharacterDataHandler (context.parser, XNodeParseContext::OnText);
    XML_SetStartDoctypeDeclHandler (context.parser, XNodeParseContext::OnDoctype);
    XML_SetParamEntityParsing (context.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Expat takes int lengths: larger texts go in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    bool ok = true;
    do
    {
        const std::size_t piece = length < kPiece ? length : kPiece;
        length -= piece;
        ok = XML_Parse (context.parser, text, static_cast<int> (piece), length == 0 ? XML_TRUE : XML_FALSE) == XML_STATUS_OK
             && ! context.failed;
        text += piece;
    } while (ok && length > 0);

    if (! ok)
        context.Report (name, errorNode);
    else
        context.FlushText();
    XML_ParserFree (context.parser);

    context.FreeOrphans();
    if (context.failed)
    {
        delete context.root;
        return nullptr;
    }
    if (context.root != nullptr)
        context.root->MarkDirty (false);
    return context.root;
}

XNode* XNode::LoadFile (const char* path, XNode* errorNode)
{
    if (path == nullptr)
        return nullptr;
    std::FILE* file = std::fopen (path, "rb");
    if (file == nullptr)
        return nullptr;

    std::vector<char> bytes;
    char block[16384];
    std::size_t got;
    bool readFailed = false;
    try
    {
        while ((got = std::fread (block, 1, sizeof (block), file)) > 0)
            bytes.insert (bytes.end(), block, block + got);
    }
    catch (const std::bad_alloc&)
    {
        readFailed = true;
    }
    readFailed = readFailed || std::ferror (file) != 0;
    std::fclose (file);
    if (readFailed)
        return nullptr;

    if (bytes.empty())
        return Parse ("", 0, path, errorNode);
    return Parse (bytes.data(), bytes.size(), path, errorNode);
}

} // namespace KZ
