#pragma once

// Storage records of XNode, shared by the tree, its reader and its writer.

#include "Settings/XNode.h"

#include <cstdint>

namespace KZ
{

// A text: its length, the bytes and a NUL, in one block.
struct XNode::TextRecord
{
    std::uint32_t length;

    char* Chars() noexcept { return reinterpret_cast<char*> (this + 1); }
    const char* Chars() const noexcept { return reinterpret_cast<const char*> (this + 1); }

    // Null for an empty text; throws std::bad_alloc when memory runs out.
    static TextRecord* Make (const char* text, std::size_t length);
};

// Children of a dict or array: count slots (null for an empty slot) in a
// block that grows geometrically.
struct alignas (alignof (XNode*)) XNode::NodeList
{
    // Indices and counts stay below this, so that index + 1 never wraps.
    static constexpr std::uint32_t kMaxItems = 0x7fffffff;

    std::uint32_t count;
    std::uint32_t capacity;

    XNode** Items() noexcept { return reinterpret_cast<XNode**> (this + 1); }

    // list (may be null) grown to hold needed slots; throws std::bad_alloc.
    static NodeList* Reserve (NodeList* list, std::uint32_t needed);
};

} // namespace KZ
