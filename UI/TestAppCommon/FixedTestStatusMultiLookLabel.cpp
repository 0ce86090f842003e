/*
 * Turns test results into look numbers, completion codes into results, and format strings into
 * label texts. The three functions are independent and share no state.
 */
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"

#include "ObjectBase/Assertion.h"

#include <string>

namespace KZ
{

int GenericTestStatusLabelTag::GetLookForState (ITestModule::TestResult state)
{
    // Indexed by the numeric value of the result, so a change to the enum's order or range needs
    // this table and the check below changed with it.
    static constexpr int kLooks[] = { 0, 1, 2, 3, 3 };
    if (state < ITestModule::Untested || state > ITestModule::Inconclusive)
    {
        KZ_ASSERT (false);
        return 0;
    }
    return kLooks[state];
}

ITestModule::TestResult TestResultToStatus (int completionResult)
{
    switch (completionResult)
    {
        case 0:
            return ITestModule::Passed;
        case 3:
            return ITestModule::Inconclusive;
        default:
            return ITestModule::Failed;
    }
}

StringT FormatLabelText (const StringT& format, std::initializer_list<StringT> arguments)
{
    const std::string text = format.GetCString();
    std::string out;
    out.reserve (text.size());
    auto next = arguments.begin();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 1 < text.size())
        {
            if (text[i + 1] == '%')
            {
                out += '%';
                ++i;
                continue;
            }
            // With the single argument "A", "%s/%s %%" becomes "A/%s %": the second "%s" finds no
            // argument left and is copied as text.
            if (text[i + 1] == 's' && next != arguments.end())
            {
                out += (next++)->GetCString();
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return StringT (out.c_str());
}

} // namespace KZ
