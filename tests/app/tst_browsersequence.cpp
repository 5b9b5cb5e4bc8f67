// Long random runs of what a user does (choose a line, type, save, new,
// duplicate, delete, undo, tabs, letters, the sort switch, find, reload) on
// a small collection, checking after every step that the record buffer is
// the entry shown, every live entry is listed once, no entry has two live
// versions, every undo entry names a record that exists, and nothing typed
// was lost: what was last typed into an entry is still on screen or saved
// in its live version, whatever the user did since (short of Undo, Delete
// or Duplicate).
//
// The entry list's model is followed as a view follows it, by its signals
// alone (rows inserted, removed, moved and changed, resets): what that
// view would show must be every line of the list after every step.
//
// The seed is printed; TROVELLA_SEED=N replays a run, TROVELLA_STEPS=N
// lengthens it.
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/core/entryload.h"
#include "app/core/find.h"
#include "app/core/listmodels.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

// Media holds a tag naming the entry, never typed over by the run: every
// version of an entry carries its tag.
const QList<Coin> kCoins = {
    {QStringLiteral("Aureus"),
     QStringLiteral("AD 64"),
     QStringLiteral("Ancient"),
     0,
     {},
     QStringLiteral("T1")},
    {QStringLiteral("Buffalo Nickel"),
     QStringLiteral("1937"),
     QStringLiteral("United States"),
     0,
     {},
     QStringLiteral("T2")},
    {QStringLiteral("Bust Dollar"),
     QStringLiteral("1799"),
     QStringLiteral("United States"),
     0,
     {},
     QStringLiteral("T3")},
    {QStringLiteral("Crown"),
     QStringLiteral("1935"),
     QStringLiteral("United Kingdom"),
     0,
     {},
     QStringLiteral("T4")},
    {QStringLiteral("Denarius"),
     QStringLiteral("44 BC"),
     QStringLiteral("Ancient"),
     0,
     {},
     QStringLiteral("T5")},
    {QStringLiteral("Zurich Taler"), {}, {}, 0, {}, QStringLiteral("T6")},
};

const QStringList kTitles = {QString(),
                             QStringLiteral("Aureus"),
                             QStringLiteral("Bust Dollar"),
                             QStringLiteral("Crown 2"),
                             QStringLiteral("Kreuzer"),
                             QStringLiteral("Penny")};
const QStringList kCategories = {QString(), QStringLiteral("Ancient"), QStringLiteral("Medieval"),
                                 QStringLiteral("United States")};
const QStringList kFinds = {QStringLiteral("Dollar"), QStringLiteral("an"),
                            QStringLiteral("KREUZER"), QStringLiteral("19"),
                            QStringLiteral("nothing like it")};
const QStringList kDates = {QString(), QStringLiteral("1799"), QStringLiteral("1850"),
                            QStringLiteral("AD 64")};

// The lines a view of `model` shows when it follows the model's signals
// and reads only the rows they name.
class ModelMirror {
  public:
    explicit ModelMirror(QAbstractItemModel* model) : m_(model) {
        reload();
        QObject::connect(m_, &QAbstractItemModel::rowsInserted, m_,
                         [this](const QModelIndex&, int first, int last) {
                             if (first < 0 || first > lines_.size()) return fail("insert", first);
                             for (int i = first; i <= last; ++i) lines_.insert(i, text(i));
                         });
        QObject::connect(m_, &QAbstractItemModel::rowsRemoved, m_,
                         [this](const QModelIndex&, int first, int last) {
                             if (first < 0 || last >= lines_.size()) return fail("remove", first);
                             lines_.remove(first, last - first + 1);
                         });
        QObject::connect(
            m_, &QAbstractItemModel::rowsMoved, m_,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int before) {
                if (first < 0 || last >= lines_.size() || before < 0 || before > lines_.size() ||
                    (before >= first && before <= last + 1))
                    return fail("move", first);
                const QStringList moved = lines_.mid(first, last - first + 1);
                lines_.remove(first, last - first + 1);
                const int at = before > last ? before - int(moved.size()) : before;
                for (int i = 0; i < moved.size(); ++i) lines_.insert(at + i, moved[i]);
            });
        QObject::connect(m_, &QAbstractItemModel::dataChanged, m_,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             if (from.row() < 0 || to.row() >= lines_.size())
                                 return fail("change", from.row());
                             for (int i = from.row(); i <= to.row(); ++i) lines_[i] = text(i);
                         });
        QObject::connect(m_, &QAbstractItemModel::modelReset, m_, [this] { reload(); });
        QObject::connect(m_, &QAbstractItemModel::layoutChanged, m_, [this] { reload(); });
    }

    // Empty when the lines followed are the model's.
    QString differences() const {
        if (!fault_.isEmpty()) return fault_;
        QStringList now;
        for (int i = 0; i < m_->rowCount(); ++i) now << text(i);
        if (now == lines_) return {};
        return QStringLiteral("a view following the list shows [%1], the list is [%2]")
            .arg(lines_.join(QStringLiteral(", ")), now.join(QStringLiteral(", ")));
    }

  private:
    QString text(int row) const { return m_->index(row, 0).data().toString(); }
    void reload() {
        lines_.clear();
        for (int i = 0; i < m_->rowCount(); ++i) lines_ << text(i);
    }
    void fail(const char* what, int row) {
        if (fault_.isEmpty())
            fault_ = QStringLiteral("the list signalled a %1 at row %2 of %3")
                         .arg(QLatin1String(what))
                         .arg(row)
                         .arg(lines_.size());
    }
    QAbstractItemModel* m_;
    QStringList lines_;
    QString fault_;
};

QString state(const Browser& b) {
    return QStringLiteral("tab %1 '%2', line %3/%4, pending %5, changed %6, undo %7")
        .arg(b.CurrentTab)
        .arg(b.CurrentText)
        .arg(b.selectedLine())
        .arg(b.ActQueue().records())
        .arg(b.PendingAdd)
        .arg(b.RecordChanged)
        .arg(b.UndoQueue.size());
}

}  // namespace

class TestBrowserSequence : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;
    int tags_ = 100;

    // Every way the model and the file must agree; empty when they do.
    QString check(const Browser& b, const QList<MessageRequest>& shown) {
        if (!shown.isEmpty())
            return QStringLiteral("a message: [%1] %2").arg(shown.last().title, shown.last().text);
        kf::KeyedFile& file = CollectionFile();
        const QList<kf::Record> records = test::fileRecords();
        QHash<qint64, const kf::Record*> byPosition;
        for (const kf::Record& r : records) byPosition.insert(r.position(), &r);
        const kf::Record& buffer = Collection();

        // The buffer is the entry shown: the selected line's record, as the
        // file holds it unless it was typed into.
        const Queue<EntryRow>& act = b.ActQueue();
        if (b.selectedLine() > act.records()) return QStringLiteral("selected line past the end");
        if (b.selectedLine() >= 1) {
            const qint64 shownAt = act.get(b.selectedLine()).Pointer;
            if (buffer.position() != shownAt)
                return QStringLiteral("the buffer holds record %1, the selected line shows %2")
                    .arg(buffer.position())
                    .arg(shownAt);
            if (b.CurrentRecord.position() != shownAt)
                return QStringLiteral("the displayed version is not the selected line's");
            const kf::Record* inFile = byPosition.value(shownAt);
            if (!inFile) return QStringLiteral("the shown record is not in the file");
            if (!b.RecordChanged && !inFile->sameValues(buffer))
                return QStringLiteral("an unchanged buffer differs from its record");
        } else if (!act.isEmpty()) {
            return QStringLiteral("no line selected in a list of %1").arg(act.records());
        } else if (b.editable()) {
            return QStringLiteral("an empty list, yet the fields take typing");
        }
        if (b.PendingAdd != 0 && b.CurrentPointer != b.PendingAdd)
            return QStringLiteral("a pending add behind another entry");

        // What the purge is still to remove is out of every reach.
        if (b.PendingAdd != 0 && b.awaitsPurge(b.PendingAdd))
            return QStringLiteral("the pending add awaits the purge");
        for (const UndoRow& u : b.UndoQueue)
            if (b.awaitsPurge(u.Pointer) || b.awaitsPurge(u.OldPointer))
                return QStringLiteral("an undo entry names a record the purge removes");
        // Every live record is listed once; every line names a record.
        QHash<qint64, int> listed;
        for (const EntryRow& row : b.AllQueue.rows()) {
            if (b.awaitsPurge(row.Pointer))
                return QStringLiteral("a line names record %1, which the purge removes")
                    .arg(row.Pointer);
            if (!byPosition.contains(row.Pointer))
                return QStringLiteral("a line names the missing record %1").arg(row.Pointer);
            if (++listed[row.Pointer] > 1)
                return QStringLiteral("record %1 listed twice").arg(row.Pointer);
        }
        QSet<QString> tags;
        for (const kf::Record& r : records) {
            if (r.position() == records.first().position() || r.number(F::Deleted) != 0) continue;
            // A load does not list a record without a title; it goes with
            // the load's purge.
            if (!listed.contains(r.position()) && !b.awaitsPurge(r.position()))
                return QStringLiteral("live record %1 '%2' is not listed")
                    .arg(r.position())
                    .arg(r.text(F::Title));
            const QString tag = r.text(F::Media);
            if (tag.isEmpty()) continue;  // a provisional record brought back by undo
            if (tags.contains(tag)) return QStringLiteral("two live versions of entry %1").arg(tag);
            tags.insert(tag);
        }
        // The tab list shows the categories, and the selected tab its caption.
        if (b.PendingFind == 0) {
            QStringList categories;
            for (const NameRow& n : b.CategoryQueue.rows()) categories << n.Name;
            if (b.tabs().mid(1) != categories) return QStringLiteral("tabs and categories differ");
        }
        if (b.sheetSelection() != b.CurrentTab ||
            compareListText(b.tabs().value(b.CurrentTab - 1), b.CurrentText) != 0)
            return QStringLiteral("the selected tab is not captioned CurrentText");
        // Each category's list is AllQueue's lines of that category in
        // AllQueue's order; an add made on the tab has its line there only,
        // and keeps it when it is left unsaved (until the next load). (A
        // find tab lists the results of a search, not a category.)
        auto stale = [&](const QString& category, const Queue<EntryRow>* list) -> QString {
            QList<qint64> want, got;
            for (const EntryRow& row : b.AllQueue.rows())
                if (compareListText(b.categoryName(row.Category), category) == 0)
                    want << row.Pointer;
            if (list) {
                for (const EntryRow& row : list->rows()) {
                    if (listed.contains(row.Pointer)) {
                        got << row.Pointer;
                        continue;
                    }
                    const kf::Record* r = byPosition.value(row.Pointer);
                    if (!r) return QStringLiteral("a tab line names a missing record");
                    if (r->number(F::Deleted) == 0)
                        return QStringLiteral("a live entry only in a tab");
                }
            }
            if (got != want) return QStringLiteral("the list of %1 is stale").arg(category);
            return {};
        };
        if (b.tabActive() && !(b.PendingFind != 0 && b.CurrentTab == b.PendingFind)) {
            if (QString e = stale(b.CurrentText, &b.ActQueue()); !e.isEmpty()) return e;
        }
        for (const NameRow& n : b.CategoryQueue.rows())
            if (QString e = stale(n.Name, b.categoryList(n.Name)); !e.isEmpty()) return e;
        // Every undo entry names records that exist.
        for (const UndoRow& u : b.UndoQueue) {
            if (!byPosition.contains(u.Pointer))
                return QStringLiteral("an undo entry names the missing record %1").arg(u.Pointer);
            if (u.OldPointer != 0 && !byPosition.contains(u.OldPointer))
                return QStringLiteral("an undo entry names the missing record %1")
                    .arg(u.OldPointer);
        }
        if (file.inTransaction()) return QStringLiteral("a transaction left open");
        return {};
    }

    void run(quint32 seed, int steps) {
        const QString path = home_->file(QStringLiteral("seq%1.tvl").arg(++files_));
        QVERIFY(test::writeCollection(path, kCoins));
        ScriptedMessages messages;
        auto b = std::make_unique<Browser>();
        CollectionFileName = path;
        b->OpenCollection();
        ModelMirror view(b->listModel());
        QRandomGenerator rng(seed);
        QStringList log;
        auto pick = [&](const QStringList& from) { return from[int(rng.bounded(from.size()))]; };
        auto can = [&](const char* button, const char* item) {
            return b->isEnabled(QString::fromLatin1(rng.bounded(2) ? button : item));
        };
        // What was last typed, into which entry (by its tag) and field.
        struct Typed {
            QString tag;
            int field = -1;
            QString text;
        } typed;
        auto lostTyping = [&]() -> QString {
            if (typed.field < 0) return {};
            const kf::Record& buffer = Collection();
            if (buffer.text(F::Media) == typed.tag && buffer.text(typed.field) == typed.text)
                return {};  // still on screen
            for (const kf::Record& r : test::fileRecords())
                if (r.number(F::Deleted) == 0 && r.text(F::Media) == typed.tag &&
                    r.text(typed.field) == typed.text)
                    return {};  // saved
            return QStringLiteral("'%1' typed into field %2 of entry %3 was lost")
                .arg(typed.text)
                .arg(typed.field)
                .arg(typed.tag);
        };
        for (int step = 1; step <= steps; ++step) {
            QString did;
            switch (rng.bounded(16)) {
                case 0:
                case 1:
                case 2:
                    if (b->ActQueue().isEmpty()) break;
                    did = QStringLiteral("line %1").arg(
                        1 + int(rng.bounded(quint32(b->ActQueue().records()))));
                    b->listSelected(did.mid(5).toInt());
                    break;
                case 3:
                case 4: {
                    // Clicking into a field, and typing when it takes typing.
                    const int field =
                        QList<int>{F::Title, F::Category, F::Artist}.at(int(rng.bounded(3)));
                    const QString text = field == F::Title      ? pick(kTitles)
                                         : field == F::Category ? pick(kCategories)
                                                                : pick(kDates);
                    did = QStringLiteral("type '%1' into field %2").arg(text).arg(field);
                    b->fieldFocused();
                    if (b->editable()) {
                        Browser::writeField(field, text);
                        // An entry without a title is not kept (Save and
                        // every load drop it): only titled typing counts.
                        const kf::Record& r = Collection();
                        if (!r.text(F::Media).isEmpty() && !isBlank(r.text(F::Title)))
                            typed = {r.text(F::Media), field, r.text(field)};
                        else
                            typed = {};
                    }
                    break;
                }
                case 5:
                    did = QStringLiteral("Save");
                    if (can("Save", "CoinSave")) b->coinSave();
                    break;
                case 6:
                case 7: {
                    did = rng.bounded(2) ? QStringLiteral("New") : QStringLiteral("Duplicate");
                    // A copy carries the edits; the entry copied keeps its
                    // saved values.
                    if (did == QLatin1String("Duplicate")) typed = {};
                    const qint64 added = b->PendingAdd;
                    if (did == QLatin1String("New") && can("New", "CoinNew"))
                        b->coinNew();
                    else if (did == QLatin1String("Duplicate") && can("Duplicate", "CoinDuplicate"))
                        b->coinDuplicate();
                    // The new entry's tag, as if the user gave it one.
                    // (Written into the provisional record too: a copy is
                    // another entry from its start.)
                    if (b->PendingAdd != 0 && b->PendingAdd != added &&
                        b->CurrentPointer == b->PendingAdd) {
                        const QString tag = QStringLiteral("T%1").arg(++tags_);
                        Collection().setText(F::Media, tag);
                        b->CurrentRecord.setText(F::Media, tag);
                        QVERIFY(CollectionFile().put(Collection()));
                    }
                    break;
                }
                case 8:
                    did = QStringLiteral("Delete");
                    typed = {};
                    if (can("Delete", "CoinDelete")) b->coinDelete();
                    break;
                case 9:
                case 10:
                    did = QStringLiteral("Undo");
                    typed = {};
                    if (can("Undo", "CoinUndo")) b->coinUndo();
                    break;
                case 11:
                    did = QStringLiteral("tab %1").arg(1 +
                                                       int(rng.bounded(quint32(b->tabs().size()))));
                    b->tabSelected(did.mid(4).toInt());
                    break;
                case 12:
                    did = QStringLiteral("letter %1")
                              .arg(QChar(QLatin1Char(char('A' + rng.bounded(26)))));
                    b->letterChosen(did.at(7).unicode() - 'A' + 1);
                    break;
                case 14:
                    // An idle moment: a step of the load's purge.
                    did = QStringLiteral("idle");
                    QCoreApplication::processEvents();
                    break;
                case 13:
                    if (rng.bounded(3) == 0) {
                        // As after a report: the edits kept, then the reload.
                        did = QStringLiteral("reload");
                        if (b->keepShownEntry()) b->OpenCollection();
                    } else {
                        did = QStringLiteral("sort switch");
                        b->sortSwitched(!b->ListByStars);
                    }
                    break;
                case 15: {
                    FindString = pick(kFinds);
                    IgnoreCase = quint8(rng.bounded(2));
                    did = QStringLiteral("find '%1'%2")
                              .arg(FindString, IgnoreCase ? " ignoring case" : "");
                    const int before = int(messages.shown.size());
                    runFind(*b);
                    // The one message a find may show.
                    if (messages.shown.size() == before + 1 &&
                        messages.shown.last().text ==
                            QLatin1String("No Matching Albums Were Found"))
                        messages.shown.removeLast();
                    break;
                }
            }
            if (did.isEmpty()) continue;
            log << QStringLiteral("%1. %2 -> %3").arg(step).arg(did, state(*b));
            QString broken = check(*b, messages.shown);
            if (broken.isEmpty()) broken = lostTyping();
            if (broken.isEmpty()) broken = view.differences();
            if (!broken.isEmpty()) {
                const QStringList last = log.mid(qMax(0, int(log.size()) - 25));
                QFAIL(qPrintable(
                    QStringLiteral("seed %1, step %2: %3\n%4\n(replay: TROVELLA_SEED=%1)")
                        .arg(seed)
                        .arg(step)
                        .arg(broken, last.join(QLatin1Char('\n')))));
            }
        }
        CollectionFile().close();
    }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() {
        CollectionFile().close();
        clearError();
    }

    // One run of a fixed seed (the same every time) and one of a fresh seed;
    // one more of each where every load reads the file in ranges at once, as
    // for a large collection (TROVELLA_PARTS=N for a given seed).
    void randomSequences_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("parts");
        const QByteArray given = qgetenv("TROVELLA_SEED");
        if (!given.isEmpty()) {
            QTest::newRow("given")
                << given.toUInt() << qEnvironmentVariableIntValue("TROVELLA_PARTS");
            return;
        }
        QTest::newRow("fixed") << quint32(20261221) << 0;
        QTest::newRow("fresh") << QRandomGenerator::system()->generate() << 0;
        QTest::newRow("fixed, loads in parts") << quint32(20261221) << 3;
        QTest::newRow("fresh, loads in parts") << QRandomGenerator::system()->generate() << 4;
    }
    void randomSequences() {
        QFETCH(quint32, seed);
        QFETCH(int, parts);
        const int steps = qEnvironmentVariableIntValue("TROVELLA_STEPS");
        qInfo("seed %u (replay: TROVELLA_SEED=%u TROVELLA_PARTS=%d)", seed, seed, parts);
        setEntryLoadParts(parts);
        run(seed, steps > 0 ? steps : 2500);
        setEntryLoadParts(0);
    }
};

QTEST_MAIN(TestBrowserSequence)
#include "tst_browsersequence.moc"
