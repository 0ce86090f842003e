// Random and mutated property lists against the reader, the writer and path
// lookup. Runs under the sanitizer build: a read out of bounds, a leak or a
// crash fails the test. The seed is fixed, so a failure repeats; the time
// bound only decides how many of the same sequence of inputs run.

#include "Settings/XNode.h"

#include "SettingsTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>


using namespace KZ;
using namespace KZTest;

namespace
{

// At least kMinInputs whatever the time (a busy machine runs far fewer in
// the budget), then on until the budget or kMaxInputs.
constexpr auto kTimeBudget = std::chrono::seconds (3);
constexpr int kMinInputs = 600;
constexpr int kMaxInputs = 60000;

// The reader writes a line per refused document; thousands of them would
// bury the log. Only the stdio stream is redirected: the sanitizers write to
// descriptor 2 themselves, so their reports still show.
class QuietStderr
{
public:
    QuietStderr() : mSaved (stderr)
    {
        std::fflush (stderr);
        if (std::FILE* null = std::fopen ("/dev/null", "w"))
            stderr = null;
    }

    ~QuietStderr()
    {
        if (stderr != mSaved)
            std::fclose (stderr);
        stderr = mSaved;
    }

    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

private:
    std::FILE* mSaved;
};

const char* const kTokens[] = {
    "<dict>", "</dict>", "<dict/>", "<array>", "</array>", "<array/>", "<key>", "</key>", "<string>", "</string>",
    "<integer>", "</integer>", "<real>", "</real>", "<data>", "</data>", "<true/>", "<false/>", "<plist>",
    "</plist>", "<plist version=\"1.0\">", "&amp;", "&lt;", "&#13;", "&#x10FFFF;", "&#0;", "&undefined;",
    " visible=\"true\"", " locked=\"TRUE\"", "<!DOCTYPE plist [<!ENTITY e \"xx\">]>",
    "<!DOCTYPE plist SYSTEM \"file:///etc/passwd\">", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<![CDATA[a<b]]>", "<!-- c -->", "<?pi x?>", "\xff", "\xc3\xa9",
    "\xef\xbf\xbf", "0x7fffffff", "-99999999999", "1e40", "nan", "\t", "\n", "\r\n", "\0", "<a:b xmlns:a=\"u\">",
};

std::vector<std::string> SeedDocuments()
{
    std::vector<std::string> seeds { ReadFileBytes (FixturePath ("settings_example.plist")) };
    seeds.push_back ("<dict><key>a&amp;b</key><string>x</string><key>L</key><array><integer>1</integer>"
                     "<real>2.5</real><data>QUJD</data><dict/></array></dict>");
    seeds.push_back ("<plist><array><string visible=\"true\">s</string><false/><true locked=\"true\"/></array></plist>");
    std::string deep;
    for (int i = 0; i < 62; ++i)
        deep += "<dict><key>k</key>";
    deep += "<array><string>x</string></array>";
    for (int i = 0; i < 62; ++i)
        deep += "</dict>";
    seeds.push_back (deep);
    return seeds;
}

class Mutator
{
public:
    explicit Mutator (std::uint32_t seed) : mRandom (seed) {}

    std::size_t Below (std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t> (mRandom() % n); }

    std::string Mutate (std::string text)
    {
        const int steps = 1 + static_cast<int> (Below (3));
        for (int s = 0; s < steps; ++s)
        {
            const std::size_t at = Below (text.size() + 1);
            switch (Below (7))
            {
                case 0: // flip a byte
                    if (! text.empty())
                        text[Below (text.size())] ^= static_cast<char> (1u << Below (8));
                    break;
                case 1: // a random byte
                    text.insert (at, 1, static_cast<char> (Below (256)));
                    break;
                case 2: // cut out a range
                    text.erase (at, Below (32));
                    break;
                case 3: // a token of the format
                {
                    const char* token = kTokens[Below (sizeof (kTokens) / sizeof (kTokens[0]))];
                    text.insert (at, *token == 0 ? std::string (1, '\0') : std::string (token));
                    break;
                }
                case 4: // repeat a slice
                {
                    const std::size_t from = Below (text.size() + 1);
                    text.insert (at, text.substr (from, Below (64)));
                    break;
                }
                case 5: // truncate
                    text.resize (Below (text.size() + 1));
                    break;
                default: // random noise
                    for (std::size_t n = Below (16); n > 0; --n)
                        text.insert (Below (text.size() + 1), 1, static_cast<char> (Below (256)));
                    break;
            }
        }
        return text;
    }

    std::string RandomPath()
    {
        static const char* const names[] = { "k", "a", "L", "Name", "sub", "K" };
        std::string path;
        const int parts = 1 + static_cast<int> (Below (5));
        for (int i = 0; i < parts; ++i)
        {
            switch (Below (4))
            {
                case 0: path += "[" + std::to_string (Below (4)) + (Below (4) == 0 ? "" : "]"); break;
                case 1: path += "."; break;
                default: path += names[Below (6)]; break;
            }
        }
        return path;
    }

    // A random valid tree, written as a document: the reader's accepting
    // paths get as much work as its refusing ones.
    std::string RandomDocument()
    {
        Tree root (new XNode (nullptr, XNode::kDict));
        std::vector<XNode*> containers { root.get() };
        const int nodes = 1 + static_cast<int> (Below (40));
        for (int i = 0; i < nodes; ++i)
        {
            XNode* parent = containers[Below (containers.size())];
            auto* node = new XNode();
            if (parent->GetType() == XNode::kDict)
                node->SetKey (RandomText().c_str());
            switch (Below (8))
            {
                case 0: node->SetString (RandomText().c_str()); break;
                case 1: node->SetInteger (static_cast<std::int32_t> (mRandom())); break;
                case 2: node->SetReal (static_cast<double> (static_cast<std::int32_t> (mRandom())) / 1000.0); break;
                case 3: node->SetBool (Below (2) == 0); break;
                case 4: node->SetData ("QUJD", 4); break;
                case 5: node->SetType (XNode::kArray); containers.push_back (node); break;
                default: node->SetType (XNode::kDict); containers.push_back (node); break;
            }
            node->SetFlag (XNode::kVisible, Below (8) == 0);
            if (! parent->AddChild (node))
                delete node;
        }
        std::size_t length = 0;
        char* text = XNode::WriteToNewBuffer (root.get(), &length, XNode::kWriteDocument);
        std::string document = text != nullptr ? std::string (text, length) : std::string();
        std::free (text);
        return document;
    }

private:
    std::string RandomText()
    {
        static const char* const pieces[] = { "a", "B", "&", "<", ">", "'", "\"", " ", "\t", "\n", "\r", "\xc3\xa9", "\xe2\x82\xac", "x.y", "[1]" };
        std::string text;
        for (std::size_t n = 1 + Below (6); n > 0; --n)
            text += pieces[Below (sizeof (pieces) / sizeof (pieces[0]))];
        return text;
    }

    std::mt19937 mRandom;
};

std::string DocumentOf (const XNode* root)
{
    std::size_t length = 0;
    char* text = XNode::WriteToNewBuffer (root, &length, XNode::kWriteDocument);
    if (text == nullptr)
        return std::string();
    std::string result (text, length);
    std::free (text);
    return result;
}

// What every input must satisfy beyond not crashing: a refused document
// leaves the error text; an accepted one writes into a document that reads
// back and settles after one round.
void CheckInput (const std::string& input, Mutator& random, int& accepted)
{
    XNode errorNode;
    Tree root (XNode::Parse (input.data(), input.size(), "fuzz", &errorNode));
    if (root == nullptr)
    {
        ASSERT_EQ (std::string (errorNode.GetText()).rfind ("XML Load Error \"", 0), 0u);
        return;
    }
    ++accepted;

    const std::string first = DocumentOf (root.get());
    ASSERT_FALSE (first.empty()) << input;
    Tree second (ParseTree (first));
    ASSERT_NE (second, nullptr) << first;
    const std::string settled = DocumentOf (second.get());
    Tree third (ParseTree (settled));
    ASSERT_NE (third, nullptr);
    ASSERT_EQ (DocumentOf (third.get()), settled);

    // Paths: lookups change nothing; creation and removal keep the tree writable.
    Tree copy (root->Clone (true));
    ASSERT_EQ (DocumentOf (copy.get()), first);
    for (int i = 0; i < 4; ++i)
    {
        const std::string path = random.RandomPath();
        root->FindPath (path.c_str());
        static const unsigned flags[] = { 0, XNode::kPathCreate, XNode::kPathCreateVolatile, XNode::kPathRemove };
        XNode* node = copy->FindPath (path.c_str(), flags[random.Below (4)]);
        if (node != nullptr && node->GetType() == XNode::kNone)
            node->SetInteger (static_cast<std::int32_t> (random.Below (100)));
    }
    ASSERT_EQ (DocumentOf (root.get()), first);
    const std::string changed = DocumentOf (copy.get());
    ASSERT_FALSE (changed.empty());
    Tree reread (ParseTree (changed));
    ASSERT_NE (reread, nullptr);

    std::uint32_t nodes = 0;
    root->GetMemoryUsage (nodes);
    root->Merge (copy.get());
}

} // namespace

TEST (XNodeFuzz, MutatedAndRandomDocumentsNeverBreakTheReader)
{
    const std::vector<std::string> seeds = SeedDocuments();
    Mutator random (20240611u);
    int inputs = 0;
    int accepted = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
    {
        QuietStderr quiet;
        while (inputs < kMaxInputs && (inputs < kMinInputs || std::chrono::steady_clock::now() < deadline)
               && ! HasFatalFailure())
        {
            std::string input;
            if (inputs % 16 == 15)
            {
                input.resize (random.Below (200));
                for (char& c : input)
                    c = static_cast<char> (random.Below (256));
            }
            else if (inputs % 4 == 0)
            {
                input = random.RandomDocument();
                if (inputs % 8 == 0)
                    input = random.Mutate (input);
            }
            else
            {
                input = random.Mutate (seeds[random.Below (seeds.size())]);
            }
            ++inputs;
            CheckInput (input, random, accepted);
        }
    }
    std::printf ("%d inputs, %d accepted\n", inputs, accepted);
    EXPECT_GT (accepted, inputs / 10);
}
