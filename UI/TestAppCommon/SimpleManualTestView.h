#pragma once

#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/TestModuleView.h"

//==============================================================================
// A test view whose verdict is the operator's pass or fail on its child
// "manualVerificationTest", which is also the one child module of the view's
// module T of the parameter tree. The child is looked up at each use; a skin
// without it leaves the view without a child module (reported at each use).
template <class T>
class LSimpleManualTestView : public KZ::LTestModuleView, public T
{
public:
    LSimpleManualTestView (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name)
        : KZ::LTestModuleView (parent, name)
    {
    }

    KZ::RCPtr<IManualVerificationTest> GetManualVerificationTest() override
    {
        return KZ::FindManualVerificationTest (*this, "manualVerificationTest");
    }
};
