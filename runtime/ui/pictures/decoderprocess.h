#pragma once
// Decoding a picture file in the decoder program (trovella-decoder), so
// that a hostile or slow file can be stopped: it runs with limits on its
// memory, its processor time and its time on the clock, starts no other
// program, and hands back the fitted picture, or the reason there is none,
// through a pipe. When it does not answer in time it is killed.
//
// Every format goes through it, Qt's as well as ImageMagick's: each is a
// parser of files from anywhere, and only a process can be stopped.
#include <QSize>
#include <QString>
#include <atomic>

#include "runtime/ui/pictures/picturefile.h"

namespace tv {

struct DecoderSettings {
    // The decoder program; empty: trovella-decoder beside the running
    // program, or the one TROVELLA_DECODER names (a build tree's tests).
    static inline QString program;
    // Room for a picture at the pixel limit in every format, with the
    // libraries the decoder loads.
    static inline qint64 memoryBytes = 3LL * 1024 * 1024 * 1024;
    static inline int cpuSeconds = 20;
    static inline int wallMilliseconds = 30000;
};

// The decoder program that will be started (may not exist).
QString decoderProgram();

struct DecoderRun {
    Picture picture;
    bool started = false;    // false: the program could not be started
    bool cancelled = false;  // stopped because `cancelled` was set
    bool cpuLimit = false;   // ended by its processor-time limit
    bool wallLimit = false;  // killed at its time on the clock
    int crashSignal = 0;      // the signal that ended it, other than the limits
    qint64 milliseconds = 0;
    // A refusal that will come again for the same file, unchanged.
    bool lasting() const {
        return started && !cancelled && !wallLimit && !picture.loaded() &&
               picture.result != PictureResult::Missing;
    }
};

// Decodes `path` fitted to `fit` in a decoder process. With a valid `shown`
// size it is a thumbnail, for which a photograph's EXIF thumbnail serves
// when large enough for `shown`. Blocks the calling thread (never the
// window's) until the answer, the time limit, or `cancelled` becoming true.
// Ends the decoders started ahead of their work.
void stopSpareDecoders();

DecoderRun runDecoder(const QString& path, const QSize& fit, const QSize& shown = {},
                      const std::atomic<bool>* cancelled = nullptr);

}  // namespace tv
