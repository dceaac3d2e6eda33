#pragma once

namespace kolvane {

// The program's main function: prepares the web view's environment, assembles the shell with its
// facilities, the `media` scheme and the program's hooks, builds the application context on a
// thread of its own, and runs the event loop until the program ends. Answers the exit code.
int run_main(int argc, char** argv);

}  // namespace kolvane
