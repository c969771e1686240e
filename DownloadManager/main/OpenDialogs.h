#pragma once

namespace app {

// Closes the program's open modal dialogs, each as its cancel (or No) button would; each modal run
// returns once the runs opened above it have returned. Message boxes only, or every dialog.
void RejectOpenMessageBoxes();
void RejectOpenDialogs();

}  // namespace app
