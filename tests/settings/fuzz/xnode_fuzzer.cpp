// libFuzzer entry: every input is parsed; accepted ones are written and read back.

#include "Settings/XNode.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using KZ::XNode;
    KZ::XNode errorNode;
    std::unique_ptr<XNode> root (XNode::Parse (reinterpret_cast<const char*> (data), size, "fuzz", &errorNode));
    if (root == nullptr)
        return 0;

    std::size_t length = 0;
    char* text = XNode::WriteToNewBuffer (root.get(), &length, XNode::kWriteDocument);
    if (text == nullptr)
        std::abort(); // whatever the reader accepts, the writer must write
    std::unique_ptr<XNode> again (XNode::Parse (text, length, "rewritten", nullptr));
    std::free (text);
    if (again == nullptr)
        std::abort();
    return 0;
}
