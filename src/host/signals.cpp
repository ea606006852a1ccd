// Holding back Ctrl-C at the level of the process.  R's own way of holding
// back interrupts (suspendInterrupts) does not hold while R waits on a
// socket: R lets the signal break the wait there, to keep a blocked session
// interruptible.  A session that talks to its parallel workers must not be
// broken off halfway through a message, so it blocks the signal itself; the
// signal is delivered, and R sees its interrupt, when it is unblocked.
#include "velquor.h"

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

extern "C" void velquor_hold_sigint(int *hold) {
#ifndef _WIN32
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigset_t before;
    pthread_sigmask(*hold ? SIG_BLOCK : SIG_UNBLOCK, &set, &before);
    *hold = sigismember(&before, SIGINT) == 1 ? 1 : 0;
#else
    *hold = 0;
#endif
}
