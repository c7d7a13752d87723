// SPDX-License-Identifier: MIT
#include "platform/common/backend.h"
#include "platform/common/test_hook_state.h"

void AfxRunBusy(const std::function<bool()>& finished, const std::function<void()>& tick,
                const std::function<void()>& cancel) {
    afx_backend::run_busy(
        finished,
        [&] {
            tick();
            // A test looks, or acts, while the work runs.
            if (const std::function<void()> observer = afx_test::hook_state().busy_observer) observer();
        },
        cancel);
}
