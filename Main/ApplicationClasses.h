#pragma once

#include "ControlBase/ControlFactory.h"

#include <vector>

namespace KZ
{

// The application's skin class table, in registration order: one row per
// registration call, so a name may appear twice (its first row wins). A row
// whose class has not been built yet carries no creator (KZ_PENDING_CLASS):
// a skin that uses its name gets a panel and the log line "<name> not
// registered." until the class joins the row.
const std::vector<ControlClassEntry>& GetApplicationClassTable();

// Registers the application's skin classes with factory (after the
// framework's; a name registered already keeps its first class). Rows without
// a creator are skipped, and so is a later row of their name. Throws a Failed
// Result when a registration is refused.
void RegisterApplicationClasses (LControlFactory& factory);

} // namespace KZ
