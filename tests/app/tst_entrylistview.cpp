// The entry list's view: lines of one height over a model of any size, so
// that the place of a line, the line under the mouse and the keys that move
// the current line hold after scrolling, inserting and removing rows.
#include <QScrollBar>
#include <QStringListModel>
#include <QtTest>

#include "app/entrylistview.h"

using tv::EntryListView;

class TestEntryListView : public QObject {
    Q_OBJECT
    static constexpr int kRows = 300000;

    QStringList numbered(int n) {
        QStringList lines;
        lines.reserve(n);
        for (int i = 0; i < n; ++i) lines << QStringLiteral("Line %1").arg(i);
        return lines;
    }
    struct Shown {
        QStringListModel model;
        EntryListView view;
        explicit Shown(const QStringList& lines) : model(lines) {
            view.setModel(&model);
            view.resize(200, 300);
            view.show();
        }
        int rowAt(int y) { return view.indexAt(QPoint(10, y)).row(); }
        bool inSight(int row) {
            const QRect r = view.visualRect(model.index(row));
            return view.viewport()->rect().contains(r);
        }
    };

  private slots:
    void placesOfLinesAfterScrolling_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << kRows / 2;
        QTest::newRow("last") << kRows - 1;
    }
    void placesOfLinesAfterScrolling() {
        QFETCH(int, row);
        Shown s(numbered(kRows));
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        const int h = s.view.lineHeight();
        QVERIFY(h > 0);
        s.view.scrollTo(s.model.index(row), QAbstractItemView::PositionAtCenter);
        QVERIFY(s.inSight(row));
        const QRect r = s.view.visualRect(s.model.index(row));
        QCOMPARE(r.height(), h);
        QCOMPARE(s.rowAt(r.center().y()), row);
        QCOMPARE(s.rowAt(r.top()), row);
        QCOMPARE(s.rowAt(r.bottom()), row);
        if (row + 1 < kRows) QCOMPARE(s.rowAt(r.bottom() + 1), row + 1);
        // The scroll range ends with the last line at the bottom.
        QCOMPARE(s.view.verticalScrollBar()->maximum(), kRows * h - s.view.viewport()->height());
    }

    void clickAndKeysMoveTheCurrentLine() {
        Shown s(numbered(kRows));
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        const QRect third = s.view.visualRect(s.model.index(2));
        QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(s.view.currentIndex().row(), 2);
        QVERIFY(s.view.selectionModel()->isRowSelected(2, {}));
        QTest::keyClick(&s.view, Qt::Key_Down);
        QCOMPARE(s.view.currentIndex().row(), 3);
        QTest::keyClick(&s.view, Qt::Key_Up);
        QTest::keyClick(&s.view, Qt::Key_Up);
        QTest::keyClick(&s.view, Qt::Key_Up);
        QTest::keyClick(&s.view, Qt::Key_Up);
        QCOMPARE(s.view.currentIndex().row(), 0);  // stops at the first line
        QTest::keyClick(&s.view, Qt::Key_PageDown);
        const int page = s.view.currentIndex().row();
        QVERIFY(page > 3);
        QVERIFY(s.inSight(page));
        QTest::keyClick(&s.view, Qt::Key_End);
        QCOMPARE(s.view.currentIndex().row(), kRows - 1);
        QVERIFY(s.inSight(kRows - 1));
        QCOMPARE(s.view.selectionModel()->selectedRows().size(), 1);
        QTest::keyClick(&s.view, Qt::Key_Home);
        QCOMPARE(s.view.currentIndex().row(), 0);
        QVERIFY(s.inSight(0));
    }

    void rowsInsertedAndRemovedInPlace() {
        Shown s(numbered(1000));
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        const int h = s.view.lineHeight();
        s.view.setCurrentIndex(s.model.index(10));
        QVERIFY(s.model.insertRows(0, 1));
        s.model.setData(s.model.index(0), QStringLiteral("New first line"));
        // The current line keeps its entry, one line further down.
        QCOMPARE(s.view.currentIndex().data().toString(), QStringLiteral("Line 10"));
        QCOMPARE(s.view.currentIndex().row(), 11);
        QCOMPARE(s.rowAt(h / 2), 0);
        QCOMPARE(s.view.indexAt(QPoint(10, h / 2)).data().toString(),
                 QStringLiteral("New first line"));
        QCOMPARE(s.view.verticalScrollBar()->maximum(), 1001 * h - s.view.viewport()->height());
        QVERIFY(s.model.removeRows(0, 900));
        QCoreApplication::processEvents();
        QCOMPARE(s.view.verticalScrollBar()->maximum(),
                 std::max(0, 101 * h - s.view.viewport()->height()));
        // The current line went with them: the next one is current.
        QCOMPARE(s.view.currentIndex().data().toString(), QStringLiteral("Line 899"));
        s.view.scrollToTop();
        QCOMPARE(s.view.indexAt(QPoint(10, h / 2)).data().toString(), QStringLiteral("Line 899"));
        // Below the last line there is none.
        s.model.setStringList({QStringLiteral("only")});
        QCoreApplication::processEvents();
        QCOMPARE(s.rowAt(h / 2), 0);
        QCOMPARE(s.rowAt(h + 1), -1);
        s.model.setStringList({});
        QCoreApplication::processEvents();
        QCOMPARE(s.rowAt(1), -1);
        QCOMPARE(s.view.verticalScrollBar()->maximum(), 0);
    }
};

QTEST_MAIN(TestEntryListView)
#include "tst_entrylistview.moc"
