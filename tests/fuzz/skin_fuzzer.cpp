// Skin files: every input is loaded as a skin. Whatever it holds, the result
// is success or the general failure, the descriptor tree is consistent
// (children point back at their parent; after a complete parse they are in
// LayoutOrder), look lists stay within their bound and no part names an
// image outside the resources directory.

#include "ControlBase/ControlFactory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

namespace
{

const char* const kResources = "/nonexistent-kz-fuzz-resources";

bool InsideResources (const KZ::BitmapReference& image)
{
    const char* path = image.Path.GetCString();
    if (image.Path.IsEmpty())
        return true;
    const std::size_t base = std::strlen (kResources);
    if (std::strncmp (path, kResources, base) != 0 || path[base] != '/' || std::strchr (path, '\\') != nullptr)
        return false;
    for (const char* step = path; step != nullptr; step = std::strchr (step, '/'))
    {
        if (*step == '/')
            ++step;
        if (std::strncmp (step, "..", 2) == 0 && (step[2] == '/' || step[2] == 0))
            return false;
    }
    return true;
}

void CheckLookList (const KZ::RCPtr<KZ::LLookList>& list)
{
    if (list != nullptr)
        KZ_FUZZ_CHECK (list->GetCount() <= static_cast<std::uint32_t> (KZ::LControlFactory::kMaxLookCount));
}

void CheckDescriptor (const KZ::LControlDescriptor& descriptor, bool complete, int depth)
{
    KZ_FUZZ_CHECK (depth <= KZ::LControlFactory::kMaxElementDepth);
    if (descriptor.Skin != nullptr)
        CheckLookList (descriptor.Skin->LookList);
    const std::uint32_t count = descriptor.Children.GetCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const KZ::RCPtr<KZ::LControlDescriptor>& child = descriptor.Children.GetAtConst (i);
        KZ_FUZZ_CHECK (child != nullptr);
        KZ_FUZZ_CHECK (child->Parent == &descriptor);
        KZ_FUZZ_CHECK (child->Layout != nullptr);
        if (complete && descriptor.Parent != nullptr && i > 0)
            KZ_FUZZ_CHECK (descriptor.Children.GetAtConst (i - 1)->Layout->LayoutOrder <= child->Layout->LayoutOrder);
        CheckDescriptor (*child, complete, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    KZ::LControlFactory factory ("Fuzz");
    // Sets the resource base; the directory does not exist, so nothing loads.
    factory.LoadResources (kResources, 9);
    const KZ::KZRESULT result = factory.LoadSkinsFromText (reinterpret_cast<const char*> (data), size);
    KZ_FUZZ_CHECK (result == 0 || result == KZ::KZ_E_FAIL);
    KZ_FUZZ_CHECK (factory.GetCurrentSkinIndex() == 0);

    for (std::int32_t i = 0; i < factory.GetSkinCount(); ++i)
    {
        KZ::RCPtr<KZ::LControlDescriptor> root = factory.GetSkinRoot (i);
        KZ_FUZZ_CHECK (root != nullptr && root->Parent == nullptr && root->Class == "Application");
        CheckDescriptor (*root, result == 0, 0);
    }
    for (const char* name : { "P", "Part", "KnobFace", "Fill" })
    {
        KZ::RCPtr<KZ::LVisualPartDescriptor> part = factory.FindPart (name);
        if (part == nullptr)
            continue;
        KZ_FUZZ_CHECK (InsideResources (part->Image));
        KZ_FUZZ_CHECK (InsideResources (part->Mask));
    }
    return 0;
}
