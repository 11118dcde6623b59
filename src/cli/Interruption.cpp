#include "cli/Interruption.h"

#include "platform/Stream.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace mottel {

void ExitCleanlyOnSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    // Blocked here, so in every thread started later; the one below takes them in order, as an
    // ordinary thread that may take locks and remove files.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {}
        ExitRemovingTemporaryFiles(128 + signal);
    }).detach();
}

} // namespace mottel
