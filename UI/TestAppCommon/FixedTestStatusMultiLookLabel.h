#pragma once

#include "TestAppCommon/MultiLookLabel.h"

namespace KZ
{

// The result-to-look table of the generic status label: Untested 0,
// Failed 1, Passed 2, Testing and Inconclusive share 3.
struct GenericTestStatusLabelTag
{
    static int GetLookForState (ITestModule::TestResult state);
};

//==============================================================================
// A status label whose look follows a test result through a fixed table,
// chosen by Tag. A state outside the results is reported and shows look 0.
template <class Tag>
class LFixedTestStatusMultiLookLabel : public LTestStatusMultiLookLabel
{
public:
    using LTestStatusMultiLookLabel::LTestStatusMultiLookLabel;
    ~LFixedTestStatusMultiLookLabel() override = default;

    int GetLookForState (ITestModule::TestResult state) override { return Tag::GetLookForState (state); }
};

// The names the skin uses for the test status label.
typedef LFixedTestStatusMultiLookLabel<GenericTestStatusLabelTag> LGenericTestStatusLabel;

// The status a label shows for a finished test's completion result:
// succeeded (0) Passed, inconclusive (3) Inconclusive, anything else Failed.
ITestModule::TestResult TestResultToStatus (int completionResult);

// Builds a label text from a string-table format without handing the format
// to printf: "%s" takes the next argument (while there is one; after that it
// stays as it stands), "%%" becomes "%", everything else is copied.
StringT FormatLabelText (const StringT& format, std::initializer_list<StringT> arguments);

} // namespace KZ
