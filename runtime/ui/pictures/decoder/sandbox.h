#pragma once
// The bounds the decoder program puts on itself before it touches a file.
#include <cstdint>

namespace tv {

struct DecoderLimits {
    std::uint64_t memoryBytes = 0;  // address space (RLIMIT_AS)
    unsigned cpuSeconds = 0;        // processor time (RLIMIT_CPU)
    unsigned wallSeconds = 0;       // time on the clock (an alarm)
};

// Sets the limits, closes every descriptor past the standard three, forbids
// writing files, and installs a system-call filter under which the process
// can start no program and make no process (threads stay allowed) and open
// no socket. False when any step failed.
bool enterSandbox(const DecoderLimits& limits);

}  // namespace tv
