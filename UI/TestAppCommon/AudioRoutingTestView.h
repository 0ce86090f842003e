#pragma once

#include "TestAppCommon/AudioRoutingTestImpl.h"
#include "TestAppCommon/RoutingTestViewBase.h"

namespace KZ
{

//==============================================================================
// The routing view of a single audio device (the default routing
// configuration: the generator and four captures onto six outputs). The same
// choices and matrix as the multi-device view; the engine streams while the
// view is shown, whatever the focus does. Message thread only.
class LAudioRoutingTestView : public LRoutingTestViewBase
{
public:
    LAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LAudioRoutingTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    KZRESULT Start() override;
    void Stop() override;
    KZRESULT ApplyFrequency() override;
    KZRESULT ApplyLevel() override;
    KZRESULT ApplyRouting() override;

    const RCPtr<LAudioRoutingTestEngine>& GetEngine() const { return mEngine; }

protected:
    void CreateRoutingEngine() override;
    void FillChoices() override;

private:
    RCPtr<LAudioRoutingTestEngine> mEngine;
};

} // namespace KZ
