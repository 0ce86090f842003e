// Property lists: every input is parsed; an accepted one is written and read
// back, and from then on writing and reading change nothing. (The first
// write may differ from the second: a container holding only typeless
// members, which are not written, is written open and closed, then reads
// back empty.)

#include "Settings/XNode.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

std::string Written (const KZ::XNode* root)
{
    std::size_t length = 0;
    char* text = KZ::XNode::WriteToNewBuffer (root, &length, KZ::XNode::kWriteDocument);
    KZ_FUZZ_CHECK (text != nullptr); // whatever the reader accepts, the writer writes
    std::string copy (text, length);
    std::free (text);
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using KZ::XNode;
    XNode errorNode;
    // Length 0 means "up to the NUL", which fuzzer inputs do not have.
    const char* text = size > 0 ? reinterpret_cast<const char*> (data) : "";
    std::unique_ptr<XNode> root (XNode::Parse (text, size, "fuzz", &errorNode));
    if (root == nullptr)
        return 0;

    const std::string first = Written (root.get());
    std::unique_ptr<XNode> copy (root->Clone (true));
    KZ_FUZZ_CHECK (Written (copy.get()) == first);
    std::unique_ptr<XNode> again (XNode::Parse (first.data(), first.size(), "rewritten", nullptr));
    KZ_FUZZ_CHECK (again != nullptr);
    const std::string second = Written (again.get());
    std::unique_ptr<XNode> third (XNode::Parse (second.data(), second.size(), "rewritten", nullptr));
    KZ_FUZZ_CHECK (third != nullptr);
    KZ_FUZZ_CHECK (Written (third.get()) == second);
    return 0;
}
