// Which board this is, and the small file and shell helpers every platform
// service rests on. Stateless; callable from any thread.
#pragma once

#include "PX04Common/ExternalCommand.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{
namespace PX04
{

// Board paths of the identity properties.
constexpr const char* kCompatibleFile = "/sys/firmware/devicetree/base/compatible";
constexpr const char* kPcbRevisionFile = "/sys/firmware/devicetree/base/korvane,px04-pcb-rev";

// 0..11 from the first compatible entry; 12 when unknown or unreadable.
int GetDeviceIndex();
// "B" 0, "C" 1, "D" 2, "F" 3, "H" 4; anything else 5.
int GetPcbRevision();

// The first whitespace-separated word of a file, ending at its first NUL.
// False, out unchanged, when the file cannot be read.
bool ReadFirstWord (const StringT& path, StringT& out);
// Replaces the file's content by the text at once (through the board's
// seam, in one write); no line end is added.
bool WriteTextFile (const StringT& path, const StringT& text);
bool IsFileReadWritable (const StringT& path);
// "sh -c script", the script as one argument, for its status, through the
// command runner: within its kind's deadline, ended by the stop (when
// given). The status as system gives it; -1 when no shell could be started,
// or the script passed its deadline or was stopped.
int RunShellCommand (const StringT& script, CommandKind kind = CommandKind::Query,
                     const RCPtr<LCommandStop>& stop = {});
// Full paths of the entries (links followed) matching the kind and prefix.
bool ListDirectory (const StringT& directory, bool includeFiles, bool includeDirectories,
                    const StringT& prefix, IArray<StringT>& out);
StringT TrimRight (const StringT& text, const char* characters);
StringT TrimWhitespace (const StringT& text);

} // namespace PX04
} // namespace KZ
