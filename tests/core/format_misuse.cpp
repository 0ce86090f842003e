// Compiled by the FormatAttribute checks: each KZ_CHECK_* selects one call
// that passes outside text as the format, which the build must refuse
// (-Werror=format-security). With KZ_FORMAT_CONTROL the same calls pass the
// text as a "%s" argument and must compile.

#include "DebugTracer/DebugTracer.h"
#include "Utilities/Storage/StringT.h"

void PassOutsideText (const char* outside)
{
    KZ::StringT text;
#ifdef KZ_FORMAT_CONTROL
    text = KZ::StringT::Format ("%s", outside);
    text.FormatInto ("%s", outside);
    KZ::gDebugTracer.Log (1, "%s", outside);
    KZ::gDebugTracer.LogLine (1, "%s", outside);
#elif defined(KZ_CHECK_FORMAT)
    text = KZ::StringT::Format (outside);
#elif defined(KZ_CHECK_FORMAT_INTO)
    text.FormatInto (outside);
#elif defined(KZ_CHECK_LOG)
    KZ::gDebugTracer.Log (1, outside);
#elif defined(KZ_CHECK_LOG_LINE)
    KZ::gDebugTracer.LogLine (1, outside);
#endif
}
