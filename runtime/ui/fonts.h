#pragma once
// Fonts asked for by the names the window descriptions use ("MS Sans Serif",
// "Ariel", "Arial"): the named face when the system has it, otherwise the
// desktop's sans-serif face at the same size.
#include <QColor>
#include <QFont>

namespace tv {

QFont namedFont(const QString& family, int pointSize, bool bold = false, bool italic = false);

// The colour the descriptions call navy.
inline QColor navyColor() {
    return QColor(0, 0, 128);
}

}  // namespace tv
