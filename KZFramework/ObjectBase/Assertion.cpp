/*
 * Passes assertion failures to JUCE's logger, then returns to the caller.
 */
#include "ObjectBase/Assertion.h"

#include <juce_core/juce_core.h>

namespace KZ
{

void ReportAssertionFailure (const char* file, int line) noexcept
{
    juce::logAssertion (file, line);
}

} // namespace KZ
