#include "runtime/base/statusline.h"

#include <utility>

namespace tv {
namespace {
StatusSink& sink() {
    static StatusSink s;
    return s;
}
QString& last() {
    static QString text;
    return text;
}
}  // namespace

StatusSink setStatusSink(StatusSink s) { return std::exchange(sink(), std::move(s)); }

void showStatus(const QString& text) {
    last() = text;
    if (sink()) sink()(text);
}

QString lastStatus() { return last(); }

}  // namespace tv
