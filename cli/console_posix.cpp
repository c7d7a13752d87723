// SPDX-License-Identifier: MIT
#include <signal.h>

#include <atomic>
#include <initializer_list>

#include "cli/console.h"

namespace quendel {
namespace {

// Set in a signal handler: only a lock-free atomic may be.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signo) {
    g_signal = signo;
}

}  // namespace

// The copy stops between blocks, or at once where a read or write waits on a
// slow device (no SA_RESTART). A signal ignored at start (SIGHUP under nohup,
// SIGINT for a background job of a plain shell) stays ignored, as the one who
// started the run asked.
const std::atomic<int>* catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // Past a size limit (ulimit -f) a write then fails with EFBIG and is
    // reported as any failed write, instead of ending the run unexplained.
    signal(SIGXFSZ, SIG_IGN);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signo, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signo, &action, nullptr);
    }
    return &g_signal;
}

void outlive_closed_streams() {
    signal(SIGPIPE, SIG_IGN);
}

// Names are bytes here, passed on as they are.
bool utf8_arguments(int argc, char** argv, std::vector<std::string>& arguments, std::size_t& /*bad*/) {
    arguments.assign(argv, argv + argc);
    return true;
}

// Streams carry bytes unchanged here already.
void binary_standard_streams() {}

}  // namespace quendel
