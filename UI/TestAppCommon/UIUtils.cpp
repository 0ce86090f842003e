/*
 * Turns loose texts into child-name lists and walks a control tree down by such names, one direct
 * child per name, taking them from an array or cutting them out of one text at its slashes.
 */
#include "TestAppCommon/UIUtils.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

StringArrayT MakeStringArray (const char* first, const char* second, const char* third, const char* fourth,
                              const char* fifth)
{
    StringArrayT texts;
    if (first == nullptr)
        KZ_ASSERT (false);
    for (const char* text : { first, second, third, fourth, fifth })
        if (text != nullptr)
            texts.Add (StringT (text));
    return texts;
}

RCPtr<LControl> FindControlByPath (const RCPtr<LControl>& start, const StringArrayT& path)
{
    if (path.GetCount() == 0)
        return nullptr;
    RCPtr<LControl> control = start;
    // The null test runs ahead of each FindChild, so a missing name ends the loop and the null
    // itself is returned.
    for (std::uint32_t i = 0; i < path.GetCount() && control != nullptr; ++i)
        control = control->FindChild (path.GetAtConst (i));
    return control;
}

RCPtr<LControl> FindControlByPathText (const RCPtr<LControl>& start, const StringT& path)
{
    if (path.IsEmpty())
        return nullptr;
    RCPtr<LControl> control = start;
    int from = 0;
    while (control != nullptr)
    {
        const int slash = path.FindChar ('/', from);
        const int end = slash >= 0 ? slash : path.GetLength();
        // With "a//b" the second round has from and slash both at 2, so the walk stops at a; "a/"
        // stops there too, with from equal to the length.
        if (end == from)
            break;
        control = control->FindChild (path.Mid (from, end - from));
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return control;
}

} // namespace KZ
