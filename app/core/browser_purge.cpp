// The removal of the records a load does not list (superseded versions,
// deleted entries, entries without a title): after the list is shown, in
// short steps while the program is idle, each in a transaction of its own,
// and for a bounded time when the collection closes: what is left then stays
// in the file, unlisted, for the next load, as after a run that was killed. Each step checks that
// nothing else uses the file at that moment: no handler of the window running, no transaction open,
// no report counted into the file.
//
// Only records that were not live when the load read them are named, and
// the load forgot every undo entry and pending add: nothing the user can
// still reach is removed, whichever saves and undos come in between.
#include <QElapsedTimer>
#include <QTimer>

#include "app/core/browser_p.h"
#include "data/errors.h"
#include "runtime/base/pendingerror.h"

namespace tv {

namespace {
// Removals per step stop after this long; the commit comes on top.
constexpr double kStepMs = 2;
}  // namespace

void Browser::startPurge(std::vector<qint64> positions) {
    purge_ = std::move(positions);
    purged_ = 0;
    purgeFile_ = CollectionFile().name();
    if (!purgeTimer_) {
        purgeTimer_ = new QTimer(this);
        purgeTimer_->setInterval(0);  // whenever the event loop has nothing else to do
        connect(purgeTimer_, &QTimer::timeout, this, &Browser::purgeStep);
    }
    if (purgePending())
        purgeTimer_->start();
    else
        purgeTimer_->stop();
}

bool Browser::purgeUntil(double budgetMs) {
    auto& file = CollectionFile();
    // Nothing the user sees changes: no moment of the automatic backups.
    const kf::KeyedFile::Housekeeping tidying(file);
    QElapsedTimer t;
    t.start();
    const bool began = file.begin();
    bool ok = began;
    while (ok && purgePending() && (budgetMs < 0 || double(t.nsecsElapsed()) / 1e6 < budgetMs))
        ok = file.erase(purge_[purged_++]);
    if (ok) ok = file.commit();
    longestPurgeStep_ = std::max(longestPurgeStep_, double(t.nsecsElapsed()) / 1e6);
    if (!ok) {
        // The records stay in the file, not listed, until a load that can
        // remove them.
        CheckError(QStringLiteral("Can't Delete Element"));
        if (began) file.rollback();
        clearError();
        purge_.clear();
        purged_ = 0;
    }
    if (!purgePending() && purgeTimer_) purgeTimer_->stop();
    return ok;
}

void Browser::purgeStep() {
    auto& file = CollectionFile();
    if (!purgePending() || !file.isOpen() || file.name() != purgeFile_ || heldElsewhere_) {
        startPurge({});
        return;
    }
    // Something else is under way: the next idle moment.
    if (depth_ > 0 || file.inTransaction() || file.useCount != 0) return;
    purgeUntil(kStepMs);
}

void Browser::finishPurge() {
    auto& file = CollectionFile();
    if (purgePending() && file.isOpen() && file.name() == purgeFile_ && !heldElsewhere_ &&
        !file.inTransaction())
        purgeUntil(std::max(0.0, closePurgeMs));
    startPurge({});
}

}  // namespace tv
