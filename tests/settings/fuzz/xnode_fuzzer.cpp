// libFuzzer entry: every input is parsed; accepted ones are written and read back.

#include "Settings/XNode.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using KZ::XNode;
    KZ::XNode errorNode;
    // Length 0 means "up to the NUL", which fuzzer inputs do not have.
    const char* text = size > 0 ? reinterpret_cast<const char*> (data) : "";
    std::unique_ptr<XNode> root (XNode::Parse (text, size, "fuzz", &errorNode));
    if (root == nullptr)
        return 0;

    std::size_t length = 0;
    char* written = XNode::WriteToNewBuffer (root.get(), &length, XNode::kWriteDocument);
    if (written == nullptr)
        std::abort(); // whatever the reader accepts, the writer must write
    std::unique_ptr<XNode> again (XNode::Parse (written, length, "rewritten", nullptr));
    std::free (written);
    if (again == nullptr)
        std::abort();
    return 0;
}
