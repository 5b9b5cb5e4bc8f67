// trovella-decoder: decodes one picture file for the program, under limits,
// and writes the fitted picture (or the reason there is none) on its
// standard output. The program starts it for every picture it shows and
// kills it when it does not answer in time; see decoderprocess.h.
//
//   trovella-decoder --fit WxH [--shown WxH] --pixels N --bytes N
//                    --memory BYTES --cpu SECONDS --wall SECONDS -- FILE
//
//   trovella-decoder --serve
//
// --shown asks for a thumbnail: a photograph's EXIF thumbnail is taken when
// it is large enough for that size. --serve starts a decoder ahead of its
// work: it loads its libraries, then reads the same arguments from its
// standard input (each ended by a NUL, the last by a second NUL) and does
// that one job; it ends without a word when its input ends first. Exit
// status 0 with an answer written; 2 for bad arguments, 3 when the limits
// could not be set.
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ui/pictures/decoder/sandbox.h"
#include "runtime/ui/pictures/decoderprotocol.h"
#include "runtime/ui/pictures/picturefile.h"

using namespace tv;

namespace {

bool number(const char* text, unsigned long long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && text[0] != '-';
}

bool size(const char* text, QSize& out) {
    const char* x = text ? std::strchr(text, 'x') : nullptr;
    if (!x) return false;
    const std::string w(text, x);
    unsigned long long a = 0, b = 0;
    if (!number(w.c_str(), a) || !number(x + 1, b) || a == 0 || b == 0 || a > 65535 || b > 65535)
        return false;
    out = QSize(int(a), int(b));
    return true;
}

bool writeAll(const QByteArray& bytes) {
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// The arguments of a job sent on standard input; empty when none came.
std::vector<std::string> readJob() {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < 65536) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        bytes.append(buffer, size_t(n));
        if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, std::string(2, '\0')) == 0)
            break;
    }
    std::vector<std::string> args;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos || end == at) break;
        args.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

int decode(const std::vector<std::string>& argv) {
    const int argc = int(argv.size());
    QSize fit, shown;
    unsigned long long pixels = 0, bytes = 0, memory = 0, cpu = 0, wall = 0;
    const char* file = nullptr;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i].c_str();
        const char* v = i + 1 < argc ? argv[i + 1].c_str() : nullptr;
        bool ok = true;
        if (!std::strcmp(a, "--")) {
            if (i + 2 != argc) return 2;
            file = argv[i + 1].c_str();
            break;
        } else if (!std::strcmp(a, "--fit")) {
            ok = size(v, fit);
        } else if (!std::strcmp(a, "--shown")) {
            ok = size(v, shown);
        } else if (!std::strcmp(a, "--pixels")) {
            ok = number(v, pixels) && pixels > 0;
        } else if (!std::strcmp(a, "--bytes")) {
            ok = number(v, bytes) && bytes > 0;
        } else if (!std::strcmp(a, "--memory")) {
            ok = number(v, memory) && memory > 0;
        } else if (!std::strcmp(a, "--cpu")) {
            ok = number(v, cpu) && cpu > 0 && cpu < 3600;
        } else if (!std::strcmp(a, "--wall")) {
            ok = number(v, wall) && wall > 0 && wall < 3600;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "trovella-decoder: bad argument %s\n", a);
            return 2;
        }
        ++i;
    }
    if (!file || !fit.isValid() || !pixels || !bytes || !memory || !cpu || !wall) {
        std::fprintf(stderr,
                     "usage: trovella-decoder --fit WxH [--shown WxH] --pixels N --bytes N "
                     "--memory BYTES --cpu SECONDS --wall SECONDS -- FILE\n");
        return 2;
    }
    if (!enterSandbox({memory, unsigned(cpu), unsigned(wall)})) {
        std::fprintf(stderr, "trovella-decoder: cannot set its limits\n");
        return 3;
    }
    PictureLimits::maxPixels = qint64(pixels);
    PictureLimits::maxFileBytes = qint64(bytes);
    const QString path = QFile::decodeName(file);
    const Picture picture =
        shown.isValid() ? loadThumbnail(path, shown, fit) : loadPicture(path, fit);
    return writeAll(encodeDecoderAnswer(picture)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--serve")) {
        prepareReaders();
        const std::vector<std::string> job = readJob();
        return job.empty() ? 0 : decode(job);
    }
    return decode(std::vector<std::string>(argv + 1, argv + argc));
}
