// The sound cards the application lists on the simulated board: one the
// simulation has unplugged (the USB audio gadget's while no gadget is made)
// is left out, as a board's kernel lists no card that is not there, and
// cannot be opened (the card's plugin refuses it).
#pragma once

namespace KZ
{
namespace Sim
{

// From the application's next device listing on.
void ListOnlyPluggedCards();

} // namespace Sim
} // namespace KZ
