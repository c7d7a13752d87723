// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace quendel {

/// Makes the user's interrupt (and the system's request to end) raise a flag
/// instead of ending the process, so the apply command can stop the copy and
/// remove its partial output. Returns the flag: 0, or the number of the signal
/// that raised it, for an exit status of 128 + N.
const std::atomic<int>* catch_interrupts();

/// Once the output is in place, a reader of standard output or error that
/// went away must not end the run: the status lines are then lost, not the
/// outcome.
void outlive_closed_streams();

#ifdef _WIN32
/// What Windows runs, on a thread of its own, on Ctrl-C, Ctrl-Break or the
/// console's closing, once catch_interrupts() has installed it.
int __stdcall console_event(unsigned long event);
#endif

/// The arguments as UTF-8, exactly as the user gave them; on Windows read from
/// the wide command line, never through the ANSI code page. False when an
/// argument cannot be represented exactly; `bad` then holds its index.
bool utf8_arguments(int argc, char** argv, std::vector<std::string>& arguments, std::size_t& bad);

/// Makes standard output and error carry bytes exactly as written, so scripts
/// see the same output on every system and an image on standard output
/// arrives unchanged.
void binary_standard_streams();

}  // namespace quendel
