#pragma once

#include "Controls/Panel.h"
#include "Utilities/Graphics/Bitmap.h"

namespace KZ
{

// The panel shown while the board shuts down (skin class
// "TestApp.ShutdownPanel"); its picture is its look 0. Message thread only.
class LShutdownPanel : public LPanel
{
public:
    LShutdownPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LShutdownPanel() override;

    // The picture of look 0, fixed on first use: its overlay bitmap when it
    // has one, else its client part's image, else that part's colour at the
    // look's size. Empty without any of them.
    RCPtr<LBitmap> GetShutdownImage();

private:
    RCPtr<LBitmap> mImage;
};

} // namespace KZ
