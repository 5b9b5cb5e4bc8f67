// Stories of the detail windows through the real main window: choosing an
// entry's picture (saved and shown; Cancel saves nothing), the full-size
// view's size and OK button, which View Graphic saves, the history and
// details pages and their limits.
#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/mainwindow.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/modalwindow.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

// What a test saw of a detail window before closing it.
struct Seen {
    QString name;
    QString title;
    QSize units;       // client size in dialog units
    QRect okUnits;     // the OK button in dialog units
    QSize imageShown;  // the picture control's pixmap, pixels
    QString state;     // "shown", "refused" or "none" (no picture named)
};

}  // namespace

class TestDetailStories : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<tv::MainWindow> w_;
    std::unique_ptr<ScriptedMessages> messages_;
    QString collection_;
    QString folder_;  // the collection's folder

    void start() {
        folder_ = home_->path() + QStringLiteral("/coins");
        QDir().mkpath(folder_ + QStringLiteral("/pictures"));
        collection_ = folder_ + QStringLiteral("/stories.tvl");
        QFile::remove(collection_);
        QVERIFY(
            test::writeCollection(collection_, {Coin("Morgan Dollar", "1921", "United States"),
                                                Coin("Buffalo Nickel", "1937", "United States")}));
        PutIni("CurrentFile", "MarlwoodFile", collection_, IniFile);
        tv::MainWindow::availableScreen = QSize(4000, 3000);  // the enlarged layout
        w_ = std::make_unique<tv::MainWindow>();
        w_->browser()->copyShippedExample = false;
        w_->startUp();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        QCOMPARE(w_->lineEdit(F::Title)->text(), QStringLiteral("Buffalo Nickel"));
    }
    int records() { return int(test::fileRecords().size()); }
    QString stored(int field) { return rtrim(Collection().text(field)); }
    // A picture of exactly `units` dialog units of the window font.
    QString pictureOfUnits(const QString& name, const QSize& units) {
        const DialogUnitScale s = dialogUnitScale(w_->font());
        QImage img(unitsToPixelsX(units.width(), s), unitsToPixelsY(units.height(), s),
                   QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = folder_ + QStringLiteral("/pictures/") + name;
        return img.save(path) ? path : QString();
    }
    void choosePicture(const QString& path) {
        FileDialog::queueAnswer(path);
        w_->action(QStringLiteral("GraphicNew"))->trigger();
    }
    // Runs `open` with a hook that records the window and presses its OK.
    Seen run(const std::function<void()>& open,
             const std::function<void(QDialog&)>& work = nullptr) {
        Seen seen;
        modalWindowOpened = [&](QDialog& d) {
            seen.name = d.objectName();
            seen.title = d.windowTitle();
            seen.units = sizeInUnits(&d);
            auto* ok = d.findChild<QPushButton*>(QStringLiteral("OK"));
            seen.okUnits = ok ? unitsRect(ok) : QRect();
            // The picture loads after the window opens.
            QTRY_VERIFY_WITH_TIMEOUT(d.property("pictureState") != QStringLiteral("loading"),
                                     20000);
            seen.units = sizeInUnits(&d);
            seen.okUnits = ok ? unitsRect(ok) : QRect();
            seen.state = d.property("pictureState").toString();
            if (auto* image = d.findChild<QLabel*>(QStringLiteral("Image")))
                seen.imageShown = image->pixmap().size();
            if (work) work(d);
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                d.reject();
        };
        open();
        modalWindowOpened = nullptr;
        return seen;
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
    }
    void init() {
        messages_ = std::make_unique<ScriptedMessages>();
        FileDialog::clearQueue();
        FileDialog::requests.clear();
        start();
    }
    void cleanup() {
        modalWindowOpened = nullptr;
        w_.reset();
        messages_.reset();
        CollectionFile().close();
        tv::MainWindow::availableScreen = {};
    }

    void choosingAPictureSavesAndShowsIt() {
        const QString inside = pictureOfUnits(QStringLiteral("nickel.png"), QSize(40, 30));
        const int before = records();
        choosePicture(inside);
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests.first().title, QStringLiteral("Pick a Graphic File"));
        // The first filter, chosen at the start, shows every kind of picture
        // read (PNG too); the seven of the original list follow it.
        const QString filters = FileDialog::requests.first().filterText;
        const QStringList shown = FileDialog::nameFilters(filters);
        QVERIFY(shown.first().startsWith(QStringLiteral("All pictures (")));
        for (const char* pattern : {"*.gif", "*.jpg", "*.bmp", "*.pcx", "*.wmf", "*.ico", "*.png"})
            QVERIFY2(shown.first().contains(QLatin1String(pattern)), pattern);
        QVERIFY(filters.section(QLatin1Char('|'), 2)
                    .startsWith("Gif|*.GIF|JPEG|*.jpg|Bitmap|*.BMP|Paintbrush|*.PCX|Windows "
                                "Metafile|*.WMF|Icon|*.ICO|"
                                "ALL|*.*"));
        QCOMPARE(records(), before + 1);  // saved once
        // Inside the collection's folder: stored relative to it.
        QCOMPARE(stored(F::GraphicFile), QStringLiteral("pictures/nickel.png"));
        QCOMPARE(rtrim(test::fileRecords().last().text(F::GraphicFile)),
                 QStringLiteral("pictures/nickel.png"));
        QTRY_COMPARE(w_->ui.Image->property("pictureFile").toString(), inside);
        QVERIFY(!w_->ui.Image->pixmap().isNull());
        QCOMPARE(w_->lineEdit(F::Title)->text(), QStringLiteral("Buffalo Nickel"));

        // Elsewhere: the full path. The chooser starts from the current one.
        const QString outside = home_->file(QStringLiteral("elsewhere.png"));
        QVERIFY(QImage(QStringLiteral(":/icons/noimage.gif")).save(outside));
        choosePicture(outside);
        QCOMPARE(FileDialog::requests.last().name, inside);
        QCOMPARE(stored(F::GraphicFile), outside);
        QCOMPARE(records(), before + 2);
    }

    void cancellingTheChooserChangesNothing() {
        const int before = records();
        FileDialog::queueCancel();
        w_->ui.AddButton->click();
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(records(), before);
        QCOMPARE(stored(F::GraphicFile), QString());
        QVERIFY(messages_->shown.isEmpty());
    }

    void aPathLongerThanTheFieldIsRefused() {
        QString deep = home_->path() + QStringLiteral("/") + QString(60, 'd') +
                       QStringLiteral("/") + QString(60, 'e');
        QVERIFY(QDir().mkpath(deep));
        const QString path = deep + QStringLiteral("/coin.png");
        QVERIFY(QImage(QStringLiteral(":/icons/noimage.gif")).save(path));
        const int before = records();
        choosePicture(path);
        QCOMPARE(messages_->shown.size(), 1);
        QVERIFY(messages_->shown.first().text.contains(path));
        QCOMPARE(records(), before);
        QCOMPARE(stored(F::GraphicFile), QString());
    }

    // The full-size view: W x H (at least 100 x 60) plus 30 for the button,
    // OK at W / 2 - 15, H + 8.
    void fullSizeView_data() {
        QTest::addColumn<QSize>("picture");  // dialog units; empty: no file
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("ok");
        QTest::newRow("small picture") << QSize(20, 12) << QSize(100, 90) << QPoint(35, 68);
        QTest::newRow("300 x 200") << QSize(300, 200) << QSize(300, 230) << QPoint(135, 208);
        QTest::newRow("odd width") << QSize(151, 61) << QSize(151, 91) << QPoint(60, 69);
        // noimage.gif, 120 x 120 pixels, in the window its size asks for.
        QTest::newRow("missing file") << QSize() << QSize() << QPoint();
    }
    void fullSizeView() {
        QFETCH(QSize, picture);
        QFETCH(QSize, window);
        QFETCH(QPoint, ok);
        const QString path =
            pictureOfUnits(QStringLiteral("view.png"), picture.isValid() ? picture : QSize(50, 50));
        choosePicture(path);
        if (!picture.isValid()) {
            QVERIFY(QFile::remove(path));
            // The entry shown again finds its picture gone: the fallback,
            // and no message.
            const int line = w_->ui.EntryList->currentIndex().row() + 1;
            w_->browser()->listSelected(line == 1 ? 2 : 1);
            w_->browser()->listSelected(line);
            QTRY_COMPARE(w_->ui.Image->property("pictureState").toString(),
                         QStringLiteral("refused"));
            QCOMPARE(w_->ui.Image->property("pictureFile").toString(), Browser::fallbackPicture());
        }
        const Seen seen = run([this] { w_->ui.ImageButton->click(); });
        QCOMPARE(seen.name, QStringLiteral("ViewGraphic"));
        QCOMPARE(seen.title, QStringLiteral("Display Graphic"));
        const DialogUnitScale s = dialogUnitScale(w_->font());
        if (picture.isValid()) {
            QCOMPARE(seen.state, QStringLiteral("shown"));
            QCOMPARE(seen.imageShown, QSize(unitsToPixelsX(picture.width(), s),
                                            unitsToPixelsY(picture.height(), s)));
        } else {
            // A picture that cannot be shown shows noimage.gif, and the
            // status line says why.
            QCOMPARE(seen.state, QStringLiteral("refused"));
            QCOMPARE(seen.imageShown, QImage(QStringLiteral(":/icons/noimage.gif")).size());
            QVERIFY2(lastStatus().contains(QStringLiteral("missing")), qPrintable(lastStatus()));
            auto covering = [](int pixels, int (*toPixels)(int, const DialogUnitScale&),
                               const DialogUnitScale& s) {
                int units = 0;
                while (toPixels(units, s) < pixels) ++units;
                return units;
            };
            const int w = std::max(100, covering(seen.imageShown.width(), unitsToPixelsX, s));
            const int h = std::max(60, covering(seen.imageShown.height(), unitsToPixelsY, s));
            window = QSize(w, h + 30);
            ok = QPoint(w / 2 - 15, h + 8);
        }
        QCOMPARE(seen.units, window);
        QCOMPARE(seen.okUnits.topLeft(), ok);
        QVERIFY(messages_->shown.isEmpty());
    }

    // No picture named: the empty window of the smallest size.
    void fullSizeViewWithoutPicture() {
        QCOMPARE(stored(F::GraphicFile), QString());
        const Seen seen = run([this] { w_->ui.ImageButton->click(); });
        QCOMPARE(seen.state, QStringLiteral("none"));
        QCOMPARE(seen.units, QSize(100, 90));
        QCOMPARE(seen.okUnits.topLeft(), QPoint(35, 68));
        QVERIFY(seen.imageShown.isEmpty());
    }

    void viewGraphicSavesFromTheMenuOnly() {
        choosePicture(pictureOfUnits(QStringLiteral("v.png"), QSize(40, 40)));
        const int before = records();
        QCOMPARE(run([this] { w_->ui.ImageButton->click(); }).name, QStringLiteral("ViewGraphic"));
        QCOMPARE(records(), before);
        QCOMPARE(run([this] { w_->action(QStringLiteral("GraphicView"))->trigger(); }).name,
                 QStringLiteral("ViewGraphic"));
        QCOMPARE(records(), before + 1);
        QCOMPARE(w_->action(QStringLiteral("GraphicView"))->shortcut(), QKeySequence("Ctrl+I"));
        QCOMPARE(w_->action(QStringLiteral("GraphicNew"))->shortcut(), QKeySequence("Ctrl+G"));
    }

    void historyPageOpenedAndClosedSavesOnce() {
        const int before = records();
        const Seen seen = run([this] { w_->ui.Comment->click(); });
        QCOMPARE(seen.name, QStringLiteral("CommentWindow"));
        QCOMPARE(seen.title, QStringLiteral("Trovella History Page"));
        QCOMPARE(seen.units, QSize(230, 147));
        QCOMPARE(seen.okUnits.topLeft(), QPoint(100, 129));
        QCOMPARE(records(), before + 1);
    }

    // Typed and pasted text goes into the record and stops at the field's
    // width, whichever way it came.
    void pagesKeepTheirLimits_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        QTest::newRow("history") << "Comment"
                                 << "Contents" << 3000;
        QTest::newRow("details") << "SongsWindow"
                                 << "Songs" << 5000;
    }
    void pagesKeepTheirLimits() {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(int, limit);
        const int f = collectionLayout().fieldIndex(field);
        QString heading;
        int afterPaste = -1;
        int afterTyping = -1;
        run([&] { w_->findChild<QAbstractButton*>(button)->click(); },
            [&](QDialog& d) {
                heading = d.findChild<QLabel*>(QStringLiteral("TitleKey"))->text();
                auto* text = d.findChild<QPlainTextEdit*>(field);
                QVERIFY(text);
                QVERIFY(QTest::qWaitForWindowActive(&d));
                QTRY_VERIFY_WITH_TIMEOUT(text->hasFocus(), 2000);
                QTest::keyClicks(text, QStringLiteral("Struck in Philadelphia."));
                QTest::keyClick(text, Qt::Key_Return);
                text->insertPlainText(QString(limit, QLatin1Char('x')));  // as a paste does
                afterPaste = text->toPlainText().size();
                QTest::keyClicks(text, QStringLiteral("more"));
                afterTyping = text->toPlainText().size();
            });
        QCOMPARE(heading, QStringLiteral("Buffalo Nickel (1937)"));
        QCOMPARE(afterPaste, limit);
        QCOMPARE(afterTyping, limit);
        const QString saved = rtrim(test::fileRecords().last().text(f));
        QCOMPARE(saved.size(), limit);
        QVERIFY(saved.startsWith(QStringLiteral("Struck in Philadelphia.\nxxx")));
        // Shown again as saved.
        QString reopened;
        run([&] { w_->findChild<QAbstractButton*>(button)->click(); },
            [&](QDialog& d) { reopened = d.findChild<QPlainTextEdit*>(field)->toPlainText(); });
        QCOMPARE(reopened, saved);
    }

    // A paste over the whole text, or into an empty page, is cut on the
    // page itself: what the page shows is what is saved.
    void aPasteOverEverythingIsCutOnThePage() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("setPosition")));
        QString shown;
        run([&] { w_->ui.SongsWindow->click(); },
            [&](QDialog& d) {
                auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("Songs"));
                QTest::keyClicks(text, QStringLiteral("first notes"));
                QGuiApplication::clipboard()->setText(QString(6000, QLatin1Char('y')));
                text->selectAll();
                text->paste();
                shown = text->toPlainText();
            });
        QCOMPARE(shown, QString(5000, QLatin1Char('y')));
        QCOMPARE(rtrim(test::fileRecords().last().text(F::Songs)), shown);
    }

    // Limits count characters: a history of 2,000 coins (two UTF-16 units
    // each) and "END" fits its 3,000 characters, is shown whole and kept
    // whole by the next edit.
    void pagesCountCharactersNotUnits() {
        const QString coin = QString::fromUtf8("\xF0\x9F\xAA\x99");  // U+1FA99
        QString history;
        for (int i = 0; i < 2000; ++i) history += coin;
        history += QStringLiteral("END");
        run([&] { w_->ui.Comment->click(); },
            [&](QDialog& d) {
                auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("Contents"));
                QGuiApplication::clipboard()->setText(history);
                text->paste();
            });
        QCOMPARE(rtrim(test::fileRecords().last().text(F::Contents)), history);
        QString reopened;
        run([&] { w_->ui.Comment->click(); },
            [&](QDialog& d) {
                auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("Contents"));
                reopened = text->toPlainText();
                text->moveCursor(QTextCursor::End);
                QTest::keyClicks(text, QStringLiteral("!"));
            });
        QCOMPARE(reopened, history);
        QCOMPARE(rtrim(test::fileRecords().last().text(F::Contents)), history + "!");
        // Full: a coin more does not fit, and none is cut in half.
        QString full = history + QString(997, QLatin1Char('.'));
        run([&] { w_->ui.Comment->click(); },
            [&](QDialog& d) {
                auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("Contents"));
                text->selectAll();
                QGuiApplication::clipboard()->setText(full + coin + coin);
                text->paste();
            });
        QCOMPARE(rtrim(test::fileRecords().last().text(F::Contents)), full);
    }

    // A huge paste costs no more than the text that fits.
    void aHugePasteIsCutBeforeItGoesIn() {
        QElapsedTimer timer;
        int length = -1;
        run([&] { w_->ui.SongsWindow->click(); },
            [&](QDialog& d) {
                auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("Songs"));
                QGuiApplication::clipboard()->setText(QString(5000000, QLatin1Char('z')));
                timer.start();
                text->paste();
                length = int(text->toPlainText().size());
            });
        QCOMPARE(length, 5000);
        qInfo("a paste of 5,000,000 characters took %lld ms", timer.elapsed());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_MAIN(TestDetailStories)
#include "tst_detailstories.moc"
