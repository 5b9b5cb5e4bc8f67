#include "runtime/ui/pictures/decoder/sandbox.h"

#include <malloc.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace tv {
namespace {

bool limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit r{soft, hard};
    return setrlimit(resource, &r) == 0;
}

bool forbidProgramsAndProcesses() {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return false;
    bool ok = true;
    for (int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork),
                     SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(ptrace)})
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
    // A clone is a new thread only with CLONE_THREAD; clone3 hides its flags
    // from the filter, so it is refused as unknown and the C library falls
    // back to clone.
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

}  // namespace

bool enterSandbox(const DecoderLimits& limits) {
    // Few malloc arenas: each thread's arena reserves address space the
    // memory limit would count.
    mallopt(M_ARENA_MAX, 2);
    bool ok = close_range(3, ~0U, 0) == 0;
    ok = ok && limit(RLIMIT_AS, limits.memoryBytes, limits.memoryBytes);
    // The soft limit sends SIGXCPU, whose default ends the process; the
    // hard one a second later kills it outright.
    ok = ok && limit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1);
    ok = ok && limit(RLIMIT_FSIZE, 0, 0);
    ok = ok && limit(RLIMIT_CORE, 0, 0);
    signal(SIGXFSZ, SIG_IGN);  // a write to a file fails instead
    alarm(limits.wallSeconds);
    ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    ok = ok && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return ok && forbidProgramsAndProcesses();
}

}  // namespace tv
