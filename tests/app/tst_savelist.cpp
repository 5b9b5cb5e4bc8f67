// A save and its undo through the real window, as the entry list and the
// edit fields show them: the saved entry's line moves to its place (the
// list never loses and regains a line, its scroll bar stays as it is), the
// selection and the current line follow it,
// fields whose text the save left alone are not set again, and a save or
// an undo the file refuses changes nothing.
#include <sqlite3.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {

// Forty coins, so that the list scrolls; the "Gold" ones also have a tab.
QList<Coin> coins() {
    QList<Coin> out;
    for (int i = 1; i <= 40; ++i)
        out << Coin(QStringLiteral("Coin %1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("19%1").arg(i, 2, 10, QLatin1Char('0')),
                    i % 4 == 0 ? QStringLiteral("Gold") : QString());
    return out;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

using tv::test::Reader;

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// (Position, Deleted) of every record of the open collection.
QList<QPair<qint64, qint64>> marks() {
    QList<QPair<qint64, qint64>> out;
    for (const kf::Record& r : test::fileRecords())
        out.append({r.position(), r.number(F::Deleted)});
    return out;
}

}  // namespace

class TestSaveList : public QObject {
    Q_OBJECT
    test::WindowDriver d;
    QString path_;

  private slots:
    void initTestCase() { d.setUp(); }
    void cleanup() { d.reset(); }

    void theLineMovesToItsPlace_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("from");  // the line saved
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("to");  // its line after the save
        QTest::addColumn<bool>("moves");

        QTest::newRow("down") << "ALL"
                              << "Coin 05 (1905)" << int(F::Title) << "Coin 07a"
                              << "Coin 07a (1905)" << true;
        QTest::newRow("up") << "ALL"
                            << "Coin 08 (1908)" << int(F::Title) << "Coin 03a"
                            << "Coin 03a (1908)" << true;
        QTest::newRow("far, out of sight") << "ALL"
                                           << "Coin 01 (1901)" << int(F::Title) << "Zinc"
                                           << "Zinc (1901)" << true;
        QTest::newRow("another text, same place") << "ALL"
                                                  << "Coin 10 (1910)" << int(F::Artist) << "1800"
                                                  << "Coin 10 (1800)" << false;
        QTest::newRow("same text") << "ALL"
                                   << "Coin 10 (1910)" << int(F::Location) << "Box 3"
                                   << "Coin 10 (1910)" << false;
        QTest::newRow("on a category tab") << "Gold"
                                           << "Coin 08 (1908)" << int(F::Title) << "Coin 33"
                                           << "Coin 33 (1908)" << true;
    }

    // The list is told of one move (or one changed line): never of a line
    // removed and another inserted, nor of a reset. The selection and the
    // current line follow, and the list scrolls only to bring a line moved
    // out of sight into view: otherwise its scroll bar is not redrawn.
    void theLineMovesToItsPlace() {
        QFETCH(QString, tab);
        QFETCH(QString, from);
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, to);
        QFETCH(bool, moves);
        QVERIFY(d.start(coins(), &path_));
        if (tab != QLatin1String("ALL")) QVERIFY(d.clickTab(tab));
        QVERIFY(d.list()->verticalScrollBar()->maximum() > 0 || tab != QLatin1String("ALL"));
        QVERIFY(d.clickLine(from));
        d.type(field, typed);
        settle();
        QStringList want = d.lines();
        want.removeOne(from);
        want << to;
        std::sort(want.begin(), want.end(),
                  [](const QString& a, const QString& b) { return compareListText(a, b) < 0; });
        const int scrolled = d.list()->verticalScrollBar()->value();

        QAbstractItemModel* model = d.list()->model();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        PaintCounter scrollBar(d.list()->verticalScrollBar());
        d.click(d.w->ui.Save);
        settle();

        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);
        QCOMPARE(moved.size(), moves ? 1 : 0);
        QCOMPARE(d.lines(), want);
        const int line = int(want.indexOf(to)) + 1;
        QCOMPARE(d.b().selectedLine(), line);
        QCOMPARE(d.currentLine(), line);
        QCOMPARE(d.highlightedLines(), QList<int>{line});
        const QModelIndex saved = model->index(line - 1, 0);
        QVERIFY(d.list()->viewport()->rect().contains(d.list()->visualRect(saved)));
        if (d.list()->verticalScrollBar()->value() == scrolled) QCOMPARE(scrollBar.paints, 0);
        QCOMPARE(d.edit(field)->text(), typed);
    }

    // A new coin's line, blank at the end while it is typed into, moves to
    // its place when it is saved: the list keeps its count.
    void aNewCoinsLineMovesIntoPlace() {
        QVERIFY(d.start(coins(), &path_));
        const int count = d.list()->model()->rowCount();
        d.click(d.w->ui.New);
        QCOMPARE(d.list()->model()->rowCount(), count + 1);
        d.type(F::Title, QStringLiteral("Coin 20a"));
        QSignalSpy inserted(d.list()->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(d.list()->model(), &QAbstractItemModel::rowsRemoved);
        d.click(d.w->ui.Save);
        settle();
        QCOMPARE(inserted.size() + removed.size(), 0);
        QCOMPARE(d.lines().value(20), QStringLiteral("Coin 20a ()"));
        QCOMPARE(d.currentLine(), 21);
    }

    // After a save, the fields whose text it left alone are not set again:
    // they are not redrawn and keep their cursor. A field whose text the
    // save changed (trailing blanks go) shows what was stored.
    void fieldsTheSaveLeftAloneStayAsTheyAre() {
        QVERIFY(d.start(coins(), &path_));
        QVERIFY(d.clickLine(QStringLiteral("Coin 12 (1912)")));
        d.type(F::Location, QStringLiteral("Box 3"));
        d.append(F::Title, QStringLiteral(" x  "));
        settle();
        QLineEdit* title = d.edit(F::Title);
        QCOMPARE(title->text(), QStringLiteral("Coin 12 x  "));
        PaintCounter location(d.edit(F::Location)), media(d.edit(F::Media));
        QTest::keyClick(title, Qt::Key_S, Qt::ControlModifier);
        settle();
        QCOMPARE(test::liveTitles().count(QStringLiteral("Coin 12 x")), 1);
        QCOMPARE(title->text(), QStringLiteral("Coin 12 x"));
        QCOMPARE(location.paints, 0);
        QCOMPARE(media.paints, 0);
        QCOMPARE(d.edit(F::Location)->text(), QStringLiteral("Box 3"));
        QCOMPARE(d.edit(F::Location)->cursorPosition(), 5);
        // Another entry shows its own values, each field from its start.
        QVERIFY(d.clickLine(QStringLiteral("Coin 13 (1913)")));
        QCOMPARE(d.edit(F::Location)->text(), QString());
        QCOMPARE(title->text(), QStringLiteral("Coin 13"));
        QCOMPARE(title->cursorPosition(), 0);
    }

    // The undo of a save moves the line back, and a screen reader reads
    // the list as it is.
    void undoMovesTheLineBack() {
        QVERIFY(d.start(coins(), &path_));
        const QStringList before = d.lines();
        QVERIFY(d.clickLine(QStringLiteral("Coin 05 (1905)")));
        d.type(F::Title, QStringLiteral("Coin 35x"));
        d.click(d.w->ui.Save);
        settle();
        QSignalSpy inserted(d.list()->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(d.list()->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(d.list()->model(), &QAbstractItemModel::rowsMoved);
        d.click(d.w->ui.Undo);
        settle();
        QCOMPARE(inserted.size() + removed.size(), 0);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(d.lines(), before);
        QCOMPARE(d.currentLine(), 5);
        QCOMPARE(d.highlightedLines(), QList<int>{5});
        QCOMPARE(d.shownTitle(), QStringLiteral("Coin 05"));
        QCOMPARE(test::liveTitles().count(QStringLiteral("Coin 05")), 1);
        QCOMPARE(test::liveTitles().count(QStringLiteral("Coin 35x")), 0);
    }

    // A save the file refuses leaves every record as it was, the list as
    // it was and the typing on screen; so does a refused undo, which is
    // then dropped.
    void refusalsChangeNothing() {
        QVERIFY(d.start(coins(), &path_));
        const QStringList before = d.lines();
        QVERIFY(d.clickLine(QStringLiteral("Coin 05 (1905)")));
        d.type(F::Title, QStringLiteral("Coin 35x"));
        auto stored = marks();
        {
            Reader reader(path_);
            d.click(d.w->ui.Save);
            settle();
        }
        QCOMPARE(d.captions(), QStringList{"Can't Add Saved Record"});
        QCOMPARE(marks(), stored);
        QCOMPARE(d.lines(), before);
        QCOMPARE(d.shownTitle(), QStringLiteral("Coin 35x"));
        QVERIFY(d.enabled("Save"));

        d.click(d.w->ui.Save);
        settle();
        QCOMPARE(d.captions().size(), 1);
        stored = marks();
        const QStringList saved = d.lines();
        {
            Reader reader(path_);
            d.click(d.w->ui.Undo);
            settle();
        }
        QCOMPARE(d.captions().value(1), QStringLiteral("Can't Put Undo Save Record"));
        QCOMPARE(marks(), stored);
        QCOMPARE(d.lines(), saved);
        QVERIFY(!d.enabled("Undo"));
    }

    // The version shown was removed behind the window's back: the save
    // says so ("Can't Add Saved Record": "Record Not Found"), and writes
    // nothing.
    void aVersionThatIsGone() {
        QVERIFY(d.start(coins(), &path_));
        QVERIFY(d.clickLine(QStringLiteral("Coin 05 (1905)")));
        const qint64 shown = d.b().CurrentRecord.position();
        QVERIFY(test::execOnFile(
            path_, QStringLiteral("DELETE FROM records WHERE tv_position = %1").arg(shown)));
        const auto stored = marks();
        d.type(F::Title, QStringLiteral("Coin 35x"));
        d.click(d.w->ui.Save);
        settle();
        QCOMPARE(d.captions().value(0), QStringLiteral("Can't Add Saved Record"));
        QVERIFY2(d.messages->shown.value(0).text.contains(QLatin1String("Record Not Found")),
                 qPrintable(d.messages->shown.value(0).text));
        QCOMPARE(marks(), stored);
        QVERIFY(!CollectionFile().inTransaction());
    }
};

QTEST_MAIN(TestSaveList)
#include "tst_savelist.moc"
