#include "PendingFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace PendingFiles
{
namespace
{
const int kStopSignals[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE };

// The tool writes at most two files at once (the output and the telemetry).
struct Slot
{
    volatile sig_atomic_t used = 0;
    char path[PATH_MAX + NAME_MAX + 1] {};
};
Slot slots[4];

// Only what is async-signal-safe: unlink and raise.
void onStop (int signal)
{
    const int savedErrno = errno;
    for (auto& slot : slots)
        if (slot.used != 0)
            ::unlink (slot.path);
    // SA_RESETHAND has put the default action back. The signal raised again
    // is held until the handler returns, and then ends the tool.
    ::raise (signal);
    errno = savedErrno;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset (&set);
    for (int s : kStopSignals)
        sigaddset (&set, s);
    return set;
}
} // namespace

void stopOnSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ::sigaction (SIGXFSZ, &ignore, nullptr);

    struct sigaction stop {};
    stop.sa_handler = onStop;
    stop.sa_flags = SA_RESETHAND;
    stop.sa_mask = stopSignals(); // one handler at a time
    for (int s : kStopSignals)
    {
        struct sigaction was {};
        if (::sigaction (s, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            ::sigaction (s, &stop, nullptr);
    }
}

HeldSignals::HeldSignals()
{
    const auto set = stopSignals();
    ::pthread_sigmask (SIG_BLOCK, &set, &previous);
}

HeldSignals::~HeldSignals()
{
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

int add (const std::string& path)
{
    if (path.size() >= sizeof (Slot::path))
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int i = 0; i < (int) std::size (slots); ++i)
        if (slots[i].used == 0)
        {
            std::memcpy (slots[i].path, path.c_str(), path.size() + 1);
            slots[i].used = 1;
            return i;
        }
    errno = EMFILE;
    return -1;
}

void drop (int slot)
{
    if (slot >= 0 && slot < (int) std::size (slots))
        slots[slot].used = 0;
}
} // namespace PendingFiles
