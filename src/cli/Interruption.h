#pragma once

namespace mottel {

// From now on SIGINT, SIGTERM and SIGHUP end the program with status 128 + the signal's number,
// after removing the temporary files of the outputs still being written. Call it before any
// other thread starts: the signals are left to one thread that waits for them.
void ExitCleanlyOnSignals();

} // namespace mottel
