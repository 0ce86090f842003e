// KD31TestApp: the application on the board.

#include "Application.h"
#include "PX04Common/Platform/BoardPlatform.h"

int main()
{
    KZ::ProcessOptions options;
    // The single-instance lock lives at the board root.
    options.lockDirectory = KZ::PX04::GetBoardRoot().empty() ? std::string ("/") : KZ::PX04::GetBoardRoot();
    return KZ::RunApplication<KZ::LApplication> (options);
}
