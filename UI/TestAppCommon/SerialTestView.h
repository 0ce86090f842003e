#pragma once

#include "RootModuleInterface.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{

class LLabel;
class LTextBox;

//==============================================================================
// The serial-number page of the system tests. A scan is taken only once
// every other test of the device has passed; the device view says so with
// SetReadyForScan after every change of a page's result. Message thread only.
class LSerialTestView : public LTestModuleView, public ISerialTest
{
public:
    LSerialTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LSerialTestView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;

    // The instructions show "LABEL_READY_FOR_SERIAL_SCAN" when ready, else
    // "LABEL"; the scan box is shown exactly when ready.
    virtual void SetReadyForScan (bool ready);
    bool IsReadyForScan() const { return mReadyForScan; }

protected:
    RCPtr<LLabel> mInstructionsLabel;
    RCPtr<LTextBox> mSerialTextBox;

private:
    bool mReadyForScan = false;
};

} // namespace KZ
