#pragma once

#include "ControlBase/Control.h"

#include <string>

namespace KZTest
{

// The control at a path of child names below top ("a/b"); null when a name
// is missing.
inline KZ::RCPtr<KZ::LControl> ControlAtPath (KZ::RCPtr<KZ::LControl> control, const std::string& path)
{
    std::size_t start = 0;
    while (control != nullptr)
    {
        const std::size_t slash = path.find ('/', start);
        control = control->FindChild (path.substr (start, slash == std::string::npos ? slash : slash - start).c_str());
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return control;
}

} // namespace KZTest
