#pragma once
// What the decoder program writes on its standard output: one answer, a
// fixed header (result, sizes, names) followed by the fitted picture's
// pixels, premultiplied ARGB, four bytes a pixel, lines packed.
#include <QByteArray>

#include "runtime/ui/pictures/picturefile.h"

namespace tv {

// The answer's bytes for `picture` (its image, if any, converted as above).
QByteArray encodeDecoderAnswer(const Picture& picture);

// The header's size, and the most bytes an answer for a picture fitted to
// `fit` may take.
qint64 decoderAnswerLimit(const QSize& fit);

// Reads an answer; false when the bytes are not a whole, consistent answer
// whose picture fits `fit`.
bool decodeDecoderAnswer(const QByteArray& bytes, const QSize& fit, Picture& picture);

}  // namespace tv
