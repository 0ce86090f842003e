#pragma once

#include "TestAppCommon/AQT2TestView.h"

namespace KZ
{
namespace AQT2
{

//==============================================================================
// The product's audio quality page: the product's engine, which also
// switches the product's analogue control lines around the measurements.
class LQB17TestView : public LTestView
{
public:
    LQB17TestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LQB17TestView() override;

    RCPtr<LTestEngine> CreateTestEngine() override;
};

} // namespace AQT2
} // namespace KZ
