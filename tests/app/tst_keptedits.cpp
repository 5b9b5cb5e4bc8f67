// Stories through the real main window in which a collector's typing used to
// be thrown away: every action that leaves the shown coin or reloads the
// lists keeps its edits (or refuses to happen, saying why), find results are
// not typed into, an empty collection offers nothing to type into, refused
// amounts and dates say what they want, and a copy in another folder still
// shows its pictures.
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/core/folders.h"
#include "app/find.h"
#include "reports/core/customreport.h"
#include "reports/pagerange.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/modalwindow.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {

const QList<Coin> kCoins = {
    {QStringLiteral("Athens Tetradrachm"), QStringLiteral("c. 450 BC"), QStringLiteral("Ancient")},
    {QStringLiteral("Buffalo Nickel"), QStringLiteral("1937"), QStringLiteral("United States")},
    {QStringLiteral("Jubilee Crown"), QStringLiteral("1935"), QStringLiteral("United Kingdom")},
    {QStringLiteral("Morgan Dollar"), QStringLiteral("1921"), QStringLiteral("United States")},
};

// The value of `field` in the live record titled `title` of the collection
// at `path`, read beside the window (a number as its digits); "<none>" when
// there is no such record.
QString stored(const QString& path, const QString& title, int field) {
    const bool number = collectionLayout().fields[field].type != kf::FieldType::Text;
    const bool open =
        CollectionFile().isOpen() && QFileInfo(CollectionFile().name()) == QFileInfo(path);
    const QList<kf::Record> records = open ? test::fileRecords() : test::readRecords(path);
    for (const kf::Record& r : records)
        if (r.position() != 1 && r.number(F::Deleted) == 0 && rtrim(r.text(F::Title)) == title)
            return number ? QString::number(r.number(field)) : rtrim(r.text(field));
    return QStringLiteral("<none>");
}

using tv::test::Reader;

}  // namespace

class TestKeptEdits : public QObject {
    Q_OBJECT
    test::WindowDriver d;
    QString path_;

    // Find, answered in its dialog with `text` and OK.
    void find(const QString& text) {
        setFindDialogHook([text](QDialog& dialog) {
            auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("FindString"));
            entry->selectAll();
            QTest::keyClicks(entry, text);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        });
        d.click(d.w->ui.Find);
        setFindDialogHook(nullptr);
    }
    QString status() { return d.w->findChild<QStatusBar*>("StatusLine")->currentMessage(); }

  private slots:
    void initTestCase() { d.setUp(); }
    void init() {
        d.reset();
        showStatus({});
    }
    void cleanup() {
        setPrintPagesHook(nullptr);
        modalWindowOpened = nullptr;
        d.reset();
    }

    // The Grade typed into Buffalo Nickel survives each way of leaving it
    // (and its "Mint" with it), without a question.
    void editsAreKeptBeforeLeaving_data() {
        QTest::addColumn<QString>("action");
        for (const char* a : {"tab", "letter", "sort switch", "find", "report", "label", "open",
                              "save as", "new coin", "exit", "close box"})
            QTest::newRow(a) << QString::fromLatin1(a);
    }
    void editsAreKeptBeforeLeaving() {
        QFETCH(QString, action);
        QVERIFY(d.start(kCoins, &path_));
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel (1937)")));
        d.type(F::Location, QStringLiteral("MS-63"));  // Grade
        d.type(F::Rating, QStringLiteral("Denver"));   // Mint
        int rangeAsked = 0;
        setPrintPagesHook([&] {
            ++rangeAsked;
            PrintOK = 0;
        });
        QString copy = d.home->file(QStringLiteral("copy%1.tvl").arg(QTest::currentDataTag()));
        if (action == "tab") {
            QVERIFY(d.clickTab(QStringLiteral("Ancient")));
            QCOMPARE(d.selectedTabText(), QStringLiteral("Ancient"));
        } else if (action == "letter") {
            d.clickLetter(QLatin1Char('M'));
            QCOMPARE(d.shownTitle(), QStringLiteral("Morgan Dollar"));
        } else if (action == "sort switch") {
            d.click(d.w->ui.ListByStars);
            QVERIFY(d.b().ListByStars);
        } else if (action == "find") {
            find(QStringLiteral("Crown"));
            QCOMPARE(d.selectedTabText(), QStringLiteral("Has \"Crown\""));
        } else if (action == "report") {
            d.w->action(QStringLiteral("JustTitleReport"))->trigger();
            QCOMPARE(rangeAsked, 1);
        } else if (action == "label") {
            d.w->action(QStringLiteral("Avery5160"))->trigger();
            QCOMPARE(rangeAsked, 1);
        } else if (action == "open") {
            const QString other = d.home->file(QStringLiteral("other.tvl"));
            QVERIFY(test::writeCollection(other, {Coin(QStringLiteral("Pistole"))}));
            FileDialog::queueAnswer(other);
            d.w->action(QStringLiteral("FileOpen"))->trigger();
            QCOMPARE(d.shownTitle(), QStringLiteral("Pistole"));
        } else if (action == "save as") {
            FileDialog::queueAnswer(copy);
            d.w->action(QStringLiteral("FileSaveAs"))->trigger();
            QCOMPARE(stored(copy, QStringLiteral("Buffalo Nickel"), F::Location),
                     QStringLiteral("MS-63"));
        } else if (action == "new coin") {
            d.click(d.w->ui.New);
            QVERIFY(d.b().PendingAdd != 0);
        } else if (action == "exit") {
            d.w->action(QStringLiteral("FileExit"))->trigger();
            QVERIFY(d.w->ended());
        } else if (action == "close box") {
            QVERIFY(d.w->close());
            QVERIFY(d.w->ended());
        }
        QCOMPARE(stored(path_, QStringLiteral("Buffalo Nickel"), F::Location),
                 QStringLiteral("MS-63"));
        QCOMPARE(stored(path_, QStringLiteral("Buffalo Nickel"), F::Rating),
                 QStringLiteral("Denver"));
        QVERIFY2(d.messages->shown.isEmpty(), qPrintable(d.captions().join(", ")));
    }

    // When the file refuses the save, the tab is not changed and the typing
    // stays on screen; once the file takes it, the same click keeps it.
    void aRefusedSaveKeepsTheActionFromHappening() {
        QVERIFY(d.start(kCoins, &path_));
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel (1937)")));
        d.type(F::Location, QStringLiteral("MS-63"));
        {
            Reader reader(path_);
            QVERIFY(d.clickTab(QStringLiteral("Ancient")));
            QCOMPARE(d.captions(), QStringList({"Can't Add Saved Record"}));
            QCOMPARE(d.selectedTabText(), QStringLiteral("ALL"));
            QCOMPARE(d.shownTitle(), QStringLiteral("Buffalo Nickel"));
            QCOMPARE(d.edit(F::Location)->text(), QStringLiteral("MS-63"));
            d.click(d.w->ui.ListByStars);
            QVERIFY(!d.w->ui.ListByStars->isChecked());
            QCOMPARE(d.edit(F::Location)->text(), QStringLiteral("MS-63"));
            // Leaving without the edits is offered, never forced: No (the
            // default) keeps the window open.
            QVERIFY(!d.w->close());
            QVERIFY(!d.w->ended());
            QCOMPARE(d.messages->shown.last().buttons, int(BUTTON_YES + BUTTON_NO));
        }
        QVERIFY(d.clickTab(QStringLiteral("Ancient")));
        QCOMPARE(d.selectedTabText(), QStringLiteral("Ancient"));
        QCOMPARE(stored(path_, QStringLiteral("Buffalo Nickel"), F::Location),
                 QStringLiteral("MS-63"));
    }

    // A saved entry that moved to a new category: the tab clicked is still
    // the one shown after the save added the new tab before it.
    void theClickedTabIsShownAfterTheSaveAddsATab() {
        QVERIFY(d.start(kCoins, &path_));
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel (1937)")));
        d.type(F::Category, QStringLiteral("Modern"));
        QVERIFY(d.clickTab(QStringLiteral("United States")));
        QCOMPARE(d.tabs(),
                 QStringList({"ALL", "Ancient", "Modern", "United Kingdom", "United States"}));
        QCOMPARE(d.selectedTabText(), QStringLiteral("United States"));
        QCOMPARE(d.lines(), QStringList({"Morgan Dollar (1921)"}));
        QCOMPARE(stored(path_, QStringLiteral("Buffalo Nickel"), F::Category),
                 QStringLiteral("Modern"));
    }

    // Find results are only looked at: nothing typed there could be saved.
    void findResultsAreReadOnly() {
        QVERIFY(d.start(kCoins, &path_));
        find(QStringLiteral("Dollar"));
        QCOMPARE(d.selectedTabText(), QStringLiteral("Has \"Dollar\""));
        for (int field : {int(F::Title), int(F::Location), int(F::Category), int(F::Value)})
            QVERIFY2(d.edit(field)->isReadOnly(), qPrintable(QString::number(field)));
        // A coin made from there takes typing, and is kept when left.
        d.click(d.w->ui.New);
        QVERIFY(!d.edit(F::Title)->isReadOnly());
        d.type(F::Title, QStringLiteral("Peace Dollar"));
        QVERIFY(d.clickTab(QStringLiteral("ALL")));
        QCOMPARE(stored(path_, QStringLiteral("Peace Dollar"), F::Title),
                 QStringLiteral("Peace Dollar"));
        QVERIFY(!d.edit(F::Title)->isReadOnly());
    }

    // A refused date or amount beeps, says why in the status line and stays
    // on screen; the entry is not left until it is mended.
    void refusedInputSaysWhy() {
        QVERIFY(d.start(kCoins, &path_));
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel (1937)")));
        d.type(F::LendDate, QStringLiteral("2021-03-15"));  // Buy Date
        const int beeps = d.beeps;
        d.click(d.w->ui.Save);
        QVERIFY(d.beeps > beeps);
        QCOMPARE(status(),
                 QStringLiteral("Buy Date: type the date as mm/dd/yyyy, e.g. 03/15/2021"));
        QCOMPARE(lastStatus(), status());
        QCOMPARE(d.edit(F::LendDate)->text(), QStringLiteral("2021-03-15"));
        d.type(F::LendDate, QStringLiteral("03/15/2021"));

        d.type(F::Value, QStringLiteral("about 900"));  // Est Value
        QVERIFY(d.clickLine(QStringLiteral("Morgan Dollar (1921)")));
        QTRY_COMPARE(d.currentLine(), 2);
        QCOMPARE(d.shownTitle(), QStringLiteral("Buffalo Nickel"));
        QCOMPARE(d.edit(F::Value)->text(), QStringLiteral("about 900"));
        QCOMPARE(status(), QStringLiteral("Est Value: type an amount of at most 99,999.99, e.g. "
                                          "1,250.00"));
        // A letter, the sort switch and a tab are refused the same way.
        d.clickLetter(QLatin1Char('M'));
        QCOMPARE(d.shownTitle(), QStringLiteral("Buffalo Nickel"));
        d.click(d.w->ui.ListByStars);
        QVERIFY(!d.w->ui.ListByStars->isChecked());
        QVERIFY(d.clickTab(QStringLiteral("Ancient")));
        QCOMPARE(d.selectedTabText(), QStringLiteral("ALL"));
        QCOMPARE(d.edit(F::Value)->text(), QStringLiteral("about 900"));

        d.type(F::Value, QStringLiteral("900"));
        QVERIFY(d.clickLine(QStringLiteral("Morgan Dollar (1921)")));
        QCOMPARE(status(), QString());  // mended: the reason has gone
        QCOMPARE(d.shownTitle(), QStringLiteral("Morgan Dollar"));
        QCOMPARE(stored(path_, QStringLiteral("Buffalo Nickel"), F::Value),
                 QStringLiteral("90000"));
        QVERIFY(!stored(path_, QStringLiteral("Buffalo Nickel"), F::LendDate).isEmpty());
        QVERIFY(d.messages->shown.isEmpty());
    }

    // With no coin, nothing takes typing, and nothing typed can end up in
    // the next coin.
    void anEmptyCollectionOffersNothingToTypeInto() {
        QVERIFY(d.start({}, &path_));
        for (const char* name : {"Comment", "SongsWindow", "AddButton", "ImageButton", "Duplicate",
                                 "Delete", "Save", "CoinDuplicate", "GraphicNew", "GraphicView"})
            QVERIFY2(!d.enabled(name), name);
        QVERIFY(d.enabled("New") && d.enabled("CoinNew"));
        QVERIFY(d.edit(F::Title)->isReadOnly());
        QVERIFY(rtrim(Collection().text(F::Contents)).isEmpty());

        d.click(d.w->ui.New);
        for (const char* name : {"Comment", "SongsWindow", "AddButton", "Delete"})
            QVERIFY2(d.enabled(name), name);
        d.type(F::Title, QStringLiteral("Sestertius"));
        d.click(d.w->ui.Save);
        QCOMPARE(d.lines(), QStringList({"Sestertius ()"}));
        QVERIFY(d.enabled("Duplicate"));
        // The last coin deleted: the commands go again, and the buffer is empty.
        d.click(d.w->ui.Delete);
        QVERIFY(!d.enabled("Comment") && !d.enabled("Duplicate"));
        QVERIFY(rtrim(Collection().text(F::Title)).isEmpty());
    }

    // A copy in another folder shows the pictures the original shows: a
    // relative path is stored again by the rule a chosen picture is stored
    // by (relative inside the copy's folder, else in full).
    void saveAsElsewhereKeepsThePictures() {
        const QString from = d.home->file(QStringLiteral("a"));
        const QString to = d.home->file(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(from + "/pictures") && QDir().mkpath(to + "/pictures"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        QVERIFY(image.save(from + "/pictures/nickel.png"));
        QVERIFY(image.save(to + "/pictures/crown.png"));
        path_ = from + "/coins.tvl";
        QVERIFY(test::writeCollection(
            path_, {Coin(QStringLiteral("Buffalo Nickel"), {}, {}, 0,
                         QStringLiteral("pictures/nickel.png")),
                    Coin(QStringLiteral("Jubilee Crown"), {}, {}, 0, to + "/pictures/crown.png")}));
        QVERIFY(d.startOn(path_));
        const QString nickel = QDir::cleanPath(from + "/pictures/nickel.png");
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel ()")));
        QCOMPARE(d.b().pictureFile(), nickel);

        const QString copy = to + "/copy.tvl";
        FileDialog::queueAnswer(copy);
        d.w->action(QStringLiteral("FileSaveAs"))->trigger();
        QCOMPARE(CollectionFileName, copy);
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel ()")));
        QCOMPARE(d.b().pictureFile(), nickel);
        QCOMPARE(stored(copy, QStringLiteral("Buffalo Nickel"), F::GraphicFile), nickel);
        // A full path is left as it is.
        QCOMPARE(stored(copy, QStringLiteral("Jubilee Crown"), F::GraphicFile),
                 to + "/pictures/crown.png");
        // The original is as it was.
        QCOMPARE(stored(path_, QStringLiteral("Buffalo Nickel"), F::GraphicFile),
                 QStringLiteral("pictures/nickel.png"));
        QVERIFY(d.messages->shown.isEmpty());
    }

    // A full path that would not fit the picture's 120 characters: the copy
    // stores the path relative to its own folder; one that fits neither way
    // stays as it was, and the status line says so.
    void saveAsElsewhereWithLongPaths() {
        const QString deep = d.home->file(QString(90, QLatin1Char('d')));
        const QString deeper = deep + QLatin1Char('/') + QString(60, QLatin1Char('e'));
        QVERIFY(QDir().mkpath(deep + "/pictures") && QDir().mkpath(deeper + "/pictures"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(deep + "/pictures/n.png"));
        path_ = deep + "/coins.tvl";
        QVERIFY(test::writeCollection(
            path_,
            {Coin(QStringLiteral("Buffalo Nickel"), {}, {}, 0, QStringLiteral("pictures/n.png")),
             Coin(QStringLiteral("Jubilee Crown"), {}, {}, 0,
                  QString(60, QLatin1Char('e')) + "/pictures/n.png")}));
        QVERIFY(image.save(deeper + "/pictures/n.png"));
        QVERIFY(d.startOn(path_));
        const QString copy = d.home->file(QStringLiteral("b/copy.tvl"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        FileDialog::queueAnswer(copy);
        d.w->action(QStringLiteral("FileSaveAs"))->trigger();
        const QString relative = QStringLiteral("../") + QString(90, QLatin1Char('d')) +
                                 QStringLiteral("/pictures/n.png");
        QCOMPARE(stored(copy, QStringLiteral("Buffalo Nickel"), F::GraphicFile), relative);
        QCOMPARE(resolvePicture(relative, copy), QDir::cleanPath(deep + "/pictures/n.png"));
        QCOMPARE(stored(copy, QStringLiteral("Jubilee Crown"), F::GraphicFile),
                 QString(60, QLatin1Char('e')) + "/pictures/n.png");
        QCOMPARE(status(), QStringLiteral("1 pictures of the copy could not be linked again: "
                                          "their paths from %1 are longer than 120 characters")
                               .arg(QFileInfo(copy).absolutePath()));
    }
};

QTEST_MAIN(TestKeptEdits)
#include "tst_keptedits.moc"
