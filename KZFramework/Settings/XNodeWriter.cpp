// The property-list writer, its outputs, and saving to a file.

#include "Settings/XNodeRecords.h"

#include "Utilities/Storage/ConvertUTF.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace KZ
{

namespace
{

// The doctype names only an external DTD: with an internal subset, the reader's OnDoctype would
// refuse the saved file. These stay arrays, not pointers, because Write takes their lengths with
// sizeof less one for the NUL.
const char kDocumentHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const char kDocumentFooter[] = "</plist>\n";

// Callers clear errno before the call they test, so an old value is not reported. A failure that
// leaves errno at zero still yields a nonzero result, since zero means success everywhere in the
// writer.
std::int32_t ErrorNumber() noexcept
{
    return errno != 0 ? errno : 5;
}

// Whether an XML document can carry text unchanged: well-formed UTF-8 with
// no control character other than tab, line feed and return, and neither
// U+FFFE nor U+FFFF. Anything else would make the whole file unreadable.
bool IsXmlText (const char* text, std::size_t length)
{
    // Lengths are explicit, so a NUL inside the text is examined like any other byte and refused
    // as a control character.
    const auto* p = reinterpret_cast<const UTF8*> (text);
    const UTF8* end = p + length;
    while (p < end)
    {
        const UTF8 c = *p;
        if (c < 0x80)
        {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
            continue;
        }
        // Must come before the reads of p[1] and p[2] below: it refuses a sequence cut off by end,
        // as well as malformed ones.
        if (! IsLegalUTF8Sequence (p, end))
            return false;
        const int size = GetUTF8TrailingBytes (c) + 1;
        // The bytes EF BF BE encode U+FFFE and EF BF BF encode U+FFFF: both are legal UTF-8, so
        // the check above lets them through.
        if (size == 3 && c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
            return false;
        p += size;
    }
    return true;
}

// Appends text with the five markup escapes; a return becomes a character
// reference, since a parser turns a literal one into a line feed.
void AppendEscaped (std::string& out, const char* text, std::size_t length)
{
    // Going byte by byte is enough for UTF-8: every byte of a multibyte character is 0x80 or
    // higher and can't match a case below.
    for (std::size_t i = 0; i < length; ++i)
    {
        switch (text[i])
        {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out += text[i]; break;
        }
    }
}

} // namespace

//==============================================================================
// Outputs

XNode::OutputBuffer::OutputBuffer (char* buffer, std::size_t size) : growable (false), data (buffer), capacity (size)
{
    // Terminated at once, so the caller's buffer reads as an empty text even if nothing is ever
    // written.
    if (data != nullptr && capacity > 0)
        data[0] = 0;
}

// A fixed buffer belongs to the caller; only the block grown by realloc is released here.
XNode::OutputBuffer::~OutputBuffer()
{
    if (growable)
        std::free (data);
}

// Hands the block over to the caller, who releases it with std::free. With data null, the
// destructor then has nothing left to free.
char* XNode::OutputBuffer::Detach() noexcept
{
    char* detached = data;
    data = nullptr;
    capacity = used = 0;
    return detached;
}

// Keeps two rules for both kinds of buffer: used never counts the NUL, and the text is terminated
// after each write that stores anything. The first error sticks, and later writes do nothing.
void XNode::OutputBuffer::WriteBytes (const char* bytes, std::size_t length)
{
    if (error != 0)
        return;
    if (growable)
    {
        if (used + length + 1 >= capacity)
        {
            // Grows in steps of 1024, enough for the text and its NUL. With capacity 1024, used
            // 1000 and length 100, 1101 - 1024 = 77 gives one step, so 2048. The condition above
            // keeps the subtraction from wrapping.
            const std::size_t steps = (used + length + 1 - capacity) / 1024 + 1;
            const std::size_t grown = capacity + steps * 1024;
            auto* resized = static_cast<char*> (std::realloc (data, grown));
            if (resized == nullptr)
            {
                // The old block survives a failed realloc and stays in data, so the destructor
                // still frees it.
                error = ENOMEM;
                return;
            }
            data = resized;
            capacity = grown;
        }
    }
    else
    {
        if (data == nullptr || capacity == 0)
            return;
        // A fixed buffer truncates without setting an error. With size 8 and used 5, room is 2:
        // two bytes are copied and the NUL lands in data[7]. Once full, room is 0 and later writes
        // add nothing.
        const std::size_t room = capacity - 1 - used;
        if (length > room)
            length = room;
    }
    std::memcpy (data + used, bytes, length);
    used += length;
    data[used] = 0;
}

void XNode::OutputFile::WriteBytes (const char* bytes, std::size_t length)
{
    // fwrite returns 0 for a zero length, which the test below would take for a failure.
    if (error != 0 || length == 0)
        return;
    errno = 0;
    if (std::fwrite (bytes, length, 1, file) != 1)
        error = ErrorNumber();
}

//==============================================================================
// Writer

class XNodeWriter
{
public:
    XNodeWriter (XNode::Output& out) : mOut (out), mOptions (out.options) {}

    // Walks the tree with its own stack instead of recursion. WriteOpening emits a node and says
    // whether it has members to visit; only then is a frame pushed, and its WriteClosing follows
    // when the children run out. For a dict with one integer: the dict opens at level 0, the
    // integer goes out at level 1, next reaches the count, and the dict closes. An error ends the
    // walk with the remaining containers unclosed.
    void WriteTree (const XNode* root)
    {
        struct Frame
        {
            const XNode* node;
            std::uint32_t next;
        };
        // top is both the index of the current container and its level, which gives the
        // indentation. The depth check in visit keeps the push within the array.
        Frame stack[XNode::kMaxDepth];
        int top = -1;

        auto visit = [&] (const XNode* node, int level, const XNode* parent) {
            if (WriteOpening (node, level, parent))
            {
                // Members of a container on the last level would not fit
                // the reader's levels either.
                if (level + 1 >= XNode::kMaxDepth)
                    mOut.error = XNode::kErrorTooDeep;
                else
                    stack[++top] = { node, 0 };
            }
        };

        visit (root, 0, nullptr);
        while (top >= 0 && mOut.error == 0)
        {
            Frame& frame = stack[top];
            if (frame.next >= frame.node->GetChildCount())
            {
                WriteClosing (frame.node, top);
                --top;
                continue;
            }
            // next moves on before the child is visited, so the walk resumes at the following
            // sibling after a nested container is done. Empty slots are skipped.
            if (const XNode* child = frame.node->GetChild (frame.next++))
                visit (child, top + 1, frame.node);
        }
    }

private:
    bool IncludesVolatile() const noexcept { return (mOptions & XNode::kWriteVolatile) != 0; }

    // One unsuitable text fails the whole write, not just its node: the error set here stops
    // WriteTree's loop.
    bool CheckText (const char* text, std::size_t length)
    {
        if (IsXmlText (text, length))
            return true;
        mOut.error = XNode::kErrorBadText;
        return false;
    }

    // A flag that is off is left out rather than written as false. The volatile and dirty marks
    // are for the text's readers only: StartElement takes back just visible and locked.
    void Attributes (const XNode* node)
    {
        if (node->HasFlag (XNode::kVisible))
            mLine += " visible=\"true\"";
        if (node->HasFlag (XNode::kLocked))
            mLine += " locked=\"true\"";
        if ((mOptions & XNode::kWriteState) != 0)
        {
            if (node->HasFlag (XNode::kVolatile))
                mLine += " volatile=\"true\"";
            if (node->HasFlag (XNode::kDirty))
                mLine += " dirty=\"true\"";
        }
    }

    // Appends to mLine only; WriteOpening sends the line out. Names go in unescaped, so they must
    // be known literals or have passed the check for kOther, while content is escaped here and
    // must already be valid XML text.
    void Element (const char* name, const XNode* node, const char* content, std::size_t length)
    {
        mLine += '<';
        mLine += name;
        Attributes (node);
        mLine += '>';
        AppendEscaped (mLine, content, length);
        mLine += "</";
        mLine += name;
        mLine += ">\n";
    }

    // Writes a node on the way down; true when the walk should descend.
    bool WriteOpening (const XNode* node, int level, const XNode* parent)
    {
        // Skipping a volatile container drops its whole subtree, since the walk never descends
        // into it.
        if (node->IsVolatile() && ! IncludesVolatile())
            return false;
        const std::uint32_t type = node->GetType();
        if (type == XNode::kNone)
            return false;

        // The line is assembled in full and sent with one WriteBytes at the end, so a node refused
        // halfway leaves no partial line in the output.
        mLine.assign (static_cast<std::size_t> (level), '\t');
        // Array items have no keys in a property list. A root's key is written only outside a
        // document, where the plist element holds just the value.
        const bool keyed = parent != nullptr ? parent->GetType() != XNode::kArray
                                             : (mOptions & XNode::kWriteDocument) == 0;
        if (keyed && node->GetKey() != nullptr)
        {
            if (! CheckText (node->GetKey(), node->GetKeyLength()))
                return false;
            mLine += "<key>";
            AppendEscaped (mLine, node->GetKey(), node->GetKeyLength());
            mLine += "</key>";
        }

        bool descend = false;
        switch (type)
        {
            case XNode::kString:
            case XNode::kData:
                if (! CheckText (node->GetText(), node->GetDataLength()))
                    return false;
                Element (type == XNode::kString ? "string" : "data", node, node->GetText(), node->GetDataLength());
                break;
            case XNode::kOther:
            {
                const std::string name = node->GetOtherName();
                const std::string text = node->GetOtherText();
                // A name given through SetOther may be anything: only a plain
                // name goes out, never markup.
                if (name.empty() || name.find_first_of (" \t\r\n<>&\"'/=?!") != std::string::npos)
                {
                    mOut.error = XNode::kErrorBadText;
                    return false;
                }
                if (! CheckText (text.data(), text.size()))
                    return false;
                Element (name.c_str(), node, text.data(), text.size());
                break;
            }
            case XNode::kBoolean:
                mLine += node->GetBool() ? "<true" : "<false";
                Attributes (node);
                mLine += "/>\n";
                break;
            case XNode::kInteger:
            {
                const std::string number = std::to_string (node->GetInteger());
                Element ("integer", node, number.data(), number.size());
                break;
            }
            case XNode::kReal:
            {
                char number[64];
                // Fixed notation with six decimals: 1.5 goes out as 1.500000.
                const int length = std::snprintf (number, sizeof (number), "%f", static_cast<double> (node->GetReal()));
                Element ("real", node, number, length > 0 ? static_cast<std::size_t> (length) : 0);
                break;
            }
            case XNode::kDict:
            case XNode::kArray:
                mLine += type == XNode::kDict ? "<dict" : "<array";
                Attributes (node);
                // Counted under the same volatile setting as the skip at the top. A count of zero
                // gives a self-closing tag and no descent, so no closing tag may follow; such an
                // empty container is also allowed on the last level.
                descend = node->CountChildren (IncludesVolatile()) > 0;
                mLine += descend ? ">\n" : "/>\n";
                break;
            default:
                return false;
        }
        mOut.WriteBytes (mLine.data(), mLine.size());
        return descend;
    }

    void WriteClosing (const XNode* node, int level)
    {
        mLine.assign (static_cast<std::size_t> (level), '\t');
        mLine += node->GetType() == XNode::kDict ? "</dict>\n" : "</array>\n";
        mOut.WriteBytes (mLine.data(), mLine.size());
    }

    XNode::Output& mOut;
    const std::uint16_t mOptions;
    std::string mLine;
};

// Returns 0 or the first error that stopped the output. A null root is valid: as a document it
// gives the header and footer alone, otherwise nothing.
std::int32_t XNode::Write (const XNode* root, Output& output, std::uint16_t options)
{
    output.root = root;
    // Set before the XNodeWriter is built, because its constructor copies the options.
    output.options = options;
    output.error = 0;

    const bool document = (options & kWriteDocument) != 0;
    if (document)
        output.WriteBytes (kDocumentHeader, sizeof (kDocumentHeader) - 1);
    if (root != nullptr && output.error == 0)
        XNodeWriter (output).WriteTree (root);
    if (document && output.error == 0)
        output.WriteBytes (kDocumentFooter, sizeof (kDocumentFooter) - 1);
    return output.error;
}

// Volatile nodes are included, unlike in SaveFile, which leaves that to its caller. Returns null
// on an error, with length untouched and the partial text freed by out; otherwise the caller frees
// the result with std::free.
char* XNode::WriteToNewBuffer (const XNode* root, std::size_t* length, std::uint16_t options)
{
    OutputBuffer out;
    out.WriteBytes ("", 0); // an empty tree still gives an empty text
    if (Write (root, out, static_cast<std::uint16_t> (options | kWriteVolatile)) != 0)
        return nullptr;
    if (length != nullptr)
        *length = out.used;
    return out.Detach();
}

// Returns buffer whatever happens: neither truncation nor a write error is reported.
char* XNode::WriteToBuffer (const XNode* root, char* buffer, std::size_t size, std::uint16_t options)
{
    OutputBuffer out (buffer, size);
    Write (root, out, static_cast<std::uint16_t> (options | kWriteVolatile));
    return buffer;
}

// Escapes only, without the check WriteOpening makes for valid XML text. A null text gives an
// empty result.
std::string XNode::EscapeText (const char* text, std::size_t length)
{
    std::string escaped;
    if (text != nullptr)
        AppendEscaped (escaped, text, length);
    return escaped;
}

XNode* XNode::CloneByText (const XNode* root)
{
    std::size_t length = 0;
    char* text = WriteToNewBuffer (root, &length, 0);
    if (text == nullptr)
        return nullptr;
    // Parse builds new nodes from the text, so the copy shares none with root. The text is
    // released whether or not parsing succeeds.
    XNode* copy = Parse (text, length, "clone", nullptr);
    std::free (text);
    return copy;
}

//==============================================================================
// Saving

namespace
{

// Where the bytes really go: the target of a symbolic link, so that saving
// through a link updates the file it points to rather than replacing the link.
std::string ResolveTarget (const char* path)
{
    // lstat looks at the link itself, where stat would follow it. If the link can't be resolved,
    // path is used as given.
    struct stat info;
    if (lstat (path, &info) == 0 && S_ISLNK (info.st_mode))
    {
        char resolved[PATH_MAX];
        if (realpath (path, resolved) != nullptr)
            return resolved;
    }
    return path;
}

std::string DirectoryOf (const std::string& path)
{
    // "a.plist" gives ".", "/a.plist" gives "/", and "/x/a.plist" gives "/x".
    const std::size_t slash = path.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

// A new, exclusively created file beside target; -1 with errno set on failure.
int CreateSibling (const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // The process id separates processes and the atomic counter separates threads and calls.
        // Staying in the target's directory keeps both names on one file system, which rename
        // requires.
        name = target + ".tmp" + std::to_string (getpid()) + "_" + std::to_string (counter++);
        const int fd = open (name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
        // Only a name already taken is worth another try; other failures, such as a missing
        // directory, would repeat. After 100 taken names errno still holds EEXIST.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

// Returns 0, an errno value or one of Write's own error codes. A null root saves an empty
// document.
std::int32_t XNode::SaveFile (const XNode* root, const char* path, std::uint16_t options)
{
    if (path == nullptr || *path == 0)
        return ENOENT;

    // The new content goes to a file beside the old one and replaces it by
    // rename only when all of it is safely on disk: a failure at any step
    // leaves the old file as it was.
    const std::string target = ResolveTarget (path);
    std::string temporary;
    errno = 0;
    const int fd = CreateSibling (target, temporary);
    if (fd < 0)
        return ErrorNumber();

    struct stat old;
    // Carries the old file's permissions over, since the rename would otherwise replace them with
    // those of the new file. A first save keeps 0664 less the umask.
    if (stat (target.c_str(), &old) == 0 && S_ISREG (old.st_mode))
        (void) fchmod (fd, old.st_mode & 07777);

    std::FILE* file = fdopen (fd, "w");
    if (file == nullptr)
    {
        // Taken before close and unlink, which may change errno. The descriptor is still ours
        // here; once fdopen succeeds, fclose closes it.
        const std::int32_t error = ErrorNumber();
        close (fd);
        unlink (temporary.c_str());
        return error;
    }

    OutputFile out (file);
    std::int32_t error = Write (root, out, static_cast<std::uint16_t> (options | kWriteDocument));
    errno = 0;
    // The order matters: fflush passes the stdio buffer to the system, and only then can fsync
    // bring it to disk. Buffered write errors may first show up here.
    if (error == 0 && std::fflush (file) != 0)
        error = ErrorNumber();
    errno = 0;
    if (error == 0 && fsync (fileno (file)) != 0)
        error = ErrorNumber();
    errno = 0;
    // Closed even after an error, to release the file, but an earlier error is the one reported.
    if (std::fclose (file) != 0 && error == 0)
        error = ErrorNumber();
    errno = 0;
    // The rename swaps the files in one step, so others opening target see either the old content
    // or the new, never a part.
    if (error == 0 && std::rename (temporary.c_str(), target.c_str()) != 0)
        error = ErrorNumber();

    if (error != 0)
    {
        // Reached from any failed step since the file was opened, the rename included, so no
        // temporary file is left behind on purpose.
        unlink (temporary.c_str());
        return error;
    }

    // The rename itself lasts only once the directory is on disk.
    const int directory = open (DirectoryOf (target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new content is already in place under its name, so a failure here is not
    // reported as a failed save.
    if (directory >= 0)
    {
        (void) fsync (directory);
        close (directory);
    }
    return 0;
}

} // namespace KZ
