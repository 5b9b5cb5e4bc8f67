#include "runtime/ui/pictures/decoderprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <vector>

#include "runtime/ui/pictures/decoderprotocol.h"

extern char** environ;

namespace tv {
namespace {

QByteArray sizeText(const QSize& s) {
    return QByteArray::number(s.width()) + 'x' + QByteArray::number(s.height());
}

void killAndReap(pid_t pid, int& status) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

QString decoderProgram() {
    if (!DecoderSettings::program.isEmpty()) return DecoderSettings::program;
    const QString named = qEnvironmentVariable("TROVELLA_DECODER");
    if (!named.isEmpty()) return named;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/trovella-decoder");
}

namespace {

// A decoder process started with --serve: it waits for its job on `job`
// (a socket, so that a send to one that died fails instead of raising
// SIGPIPE) and answers on `out`.
struct Child {
    pid_t pid = -1;
    int job = -1;
    int out = -1;
};

void closeChild(Child& c) {
    if (c.job >= 0) ::close(c.job);
    if (c.out >= 0) ::close(c.out);
    c.job = c.out = -1;
}

std::vector<QByteArray> decoderEnvironment() {
    // One thread and few malloc arenas for the libraries inside.
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray v(*e);
        if (!v.startsWith("MALLOC_ARENA_MAX=") && !v.startsWith("OMP_NUM_THREADS=") &&
            !v.startsWith("MAGICK_THREAD_LIMIT="))
            env.push_back(v);
    }
    env.push_back("MALLOC_ARENA_MAX=2");
    env.push_back("OMP_NUM_THREADS=1");
    env.push_back("MAGICK_THREAD_LIMIT=1");
    return env;
}

bool spawnServing(const QByteArray& program, Child& c) {
    int job[2], out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, job) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(job[0]);
        ::close(job[1]);
        return false;
    }
    std::vector<QByteArray> env = decoderEnvironment();
    std::vector<char*> envp;
    for (QByteArray& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    QByteArray name = program, serve("--serve");
    char* argv[] = {name.data(), serve.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, job[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(job[1]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(job[0]);
        ::close(out[0]);
        return false;
    }
    c = {pid, job[0], out[0]};
    return true;
}

// Decoders started ahead, so that a picture does not wait for a process to
// start and load its libraries.
constexpr size_t kSpares = 2;
std::mutex sparesMutex;
std::vector<Child> spares;
QByteArray sparesProgram;

bool takeSpare(const QByteArray& program, Child& c) {
    std::lock_guard lock(sparesMutex);
    if (spares.empty() || sparesProgram != program) return false;
    c = spares.back();
    spares.pop_back();
    return true;
}

void addSpares(const QByteArray& program) {
    std::unique_lock lock(sparesMutex);
    if (sparesProgram != program) {
        for (Child& c : spares) {
            kill(c.pid, SIGKILL);
            closeChild(c);
            waitpid(c.pid, nullptr, 0);
        }
        spares.clear();
        sparesProgram = program;
    }
    while (spares.size() < kSpares) {
        Child c;
        if (!spawnServing(program, c)) return;
        spares.push_back(c);
    }
}

bool sendJob(const Child& c, const std::vector<QByteArray>& args) {
    QByteArray bytes;
    for (const QByteArray& a : args) bytes += a + '\0';
    bytes += '\0';
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n =
            ::send(c.job, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

}  // namespace

void stopSpareDecoders() {
    std::lock_guard lock(sparesMutex);
    for (Child& c : spares) {
        kill(c.pid, SIGKILL);
        closeChild(c);
        waitpid(c.pid, nullptr, 0);
    }
    spares.clear();
}

DecoderRun runDecoder(const QString& path, const QSize& fit, const QSize& shown,
                      const std::atomic<bool>* cancelled) {
    DecoderRun run;
    QElapsedTimer clock;
    clock.start();
    const QByteArray program = QFile::encodeName(decoderProgram());
    const int wallMs = qMax(1, DecoderSettings::wallMilliseconds);
    std::vector<QByteArray> args = {
        "--fit",
        sizeText(fit),
        "--pixels",
        QByteArray::number(PictureLimits::maxPixels),
        "--bytes",
        QByteArray::number(PictureLimits::maxFileBytes),
        "--memory",
        QByteArray::number(DecoderSettings::memoryBytes),
        "--cpu",
        QByteArray::number(qMax(1, DecoderSettings::cpuSeconds)),
        // The decoder's own alarm is a second or two behind the kill here.
        "--wall",
        QByteArray::number(wallMs / 1000 + 2),
    };
    if (shown.isValid()) {
        args.push_back("--shown");
        args.push_back(sizeText(shown));
    }
    args.push_back("--");
    args.push_back(QFile::encodeName(path));

    Child child;
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (!takeSpare(program, child) && !spawnServing(program, child)) break;
        sent = sendJob(child, args);
        if (!sent) {
            // A spare that died waiting.
            kill(child.pid, SIGKILL);
            closeChild(child);
            waitpid(child.pid, nullptr, 0);
        }
    }
    if (!sent) {
        run.picture.result = PictureResult::NoDecoder;
        return run;
    }
    ::close(child.job);
    child.job = -1;
    const pid_t pid = child.pid;
    int out[2] = {child.out, -1};
    run.started = true;

    // Read the answer until the end, the time limit or a cancel.
    const qint64 most = decoderAnswerLimit(fit);
    QByteArray answer;
    bool overflow = false, ended = false;
    int status = 0;
    char buffer[65536];
    while (true) {
        if (cancelled && cancelled->load()) {
            run.cancelled = true;
            break;
        }
        const qint64 left = wallMs - clock.elapsed();
        if (left <= 0) {
            run.wallLimit = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(qMin<qint64>(left, cancelled ? 10 : left)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (answer.size() + n > most) {
            overflow = true;
            break;
        }
        answer.append(buffer, qsizetype(n));
    }
    ::close(out[0]);
    if (ended) {
        // The answer is complete; the process is ending, or stuck after it.
        pollfd none{-1, 0, 0};
        for (int i = 0; i < 100; ++i) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) break;
            if (i == 99) killAndReap(pid, status);
            poll(&none, 0, 2);
        }
    } else {
        killAndReap(pid, status);
    }
    run.milliseconds = clock.elapsed();
    // The next decoders start once this one is done, not while it works.
    addSpares(program);
    Picture& picture = run.picture;
    if (run.cancelled || run.wallLimit) {
        picture.result = PictureResult::TooSlow;
        return run;
    }
    // A whole answer stands, whatever became of the process after it.
    if (ended && !overflow && decodeDecoderAnswer(answer, fit, picture)) return run;
    picture = Picture();
    if (WIFSIGNALED(status) &&
        (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && !overflow))) {
        // The soft or the hard processor-time limit.
        run.cpuLimit = true;
        picture.result = PictureResult::TooSlow;
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        run.wallLimit = true;
        picture.result = PictureResult::TooSlow;
    } else {
        // A crash (an allocation past the memory limit ends in one) or a
        // garbled answer: the file is not one we can show.
        picture.result = PictureResult::Damaged;
        if (WIFSIGNALED(status)) run.crashSignal = WTERMSIG(status);
        if (WIFEXITED(status) && WEXITSTATUS(status) >= 2) {
            // Refused its arguments or could not set its limits.
            run.started = false;
            picture.result = PictureResult::NoDecoder;
        }
    }
    return run;
}

}  // namespace tv
