#pragma once
// A record view that times its own fetches, so that a report benchmark can
// tell the reading of records from the rendering.
#include <QElapsedTimer>
#include <memory>

#include "reports/core/reportrun.h"

namespace tv::bench {

class TimedCursor : public reports::RecordCursor {
  public:
    TimedCursor(std::unique_ptr<reports::RecordCursor> inner, qint64* nanos)
        : inner_(std::move(inner)), nanos_(nanos) {}
    bool setOrder(const QString& k) override { return inner_->setOrder(k); }
    bool setFilter(const kf::Filter& f) override { return inner_->setFilter(f); }
    bool open() override { return timed([&] { return inner_->open(); }); }
    bool next(kf::Record& r) override { return timed([&] { return inner_->next(r); }); }
    void close() override { inner_->close(); }

  private:
    template <class F>
    bool timed(F f) {
        QElapsedTimer t;
        t.start();
        const bool ok = f();
        *nanos_ += t.nsecsElapsed();
        return ok;
    }
    std::unique_ptr<reports::RecordCursor> inner_;
    qint64* nanos_;
};

}  // namespace tv::bench
