#pragma once

namespace tessary::app {

// What the program sets once its application object exists: its name and
// its organisation's (the store lives under them, the windows and boxes
// are captioned with the name), its desktop entry's name, and the error
// texts of the error box. The
// entry, the widget tests and the window benchmarks call it.
void SetUpProgram();

}  // namespace tessary::app
