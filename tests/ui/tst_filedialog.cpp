// The file dialog wrapper: filter texts, the test hook, and the real dialog
// (answered from a timer) for titles, filters, folders and saved names, and
// the folder dialog.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>
#include <functional>

#include "runtime/ui/filedialog.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

// Runs `answer` on the file dialog while it shows, again on every tick until
// it closes (the dialog may ignore an answer given while it still reads the
// folder). Ends with the returned timer.
std::unique_ptr<QTimer> whenShown(std::function<void(QFileDialog*)> answer) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QObject::connect(timer.get(), &QTimer::timeout, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) answer(dialog);
    });
    timer->start();
    return timer;
}

// Types a name into the dialog's name box as the user would: selectFile
// leaves the box alone while it has the focus, and typing drops the file
// selected in the list.
void typeName(QFileDialog* d, const QString& name) {
    auto* box = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = d->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QVERIFY(box && list);
    list->clearSelection();
    box->setText(name);
}

}  // namespace

class TestFileDialog : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() { FileDialog::clearQueue(); }

    void nameFilters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("collection")
            << "Trovella|*.tvl|ALL|*.*" << QStringList{"Trovella (*.tvl *.TVL)", "ALL (*)"};
        QTest::newRow("upper-case pattern") << "Gif|*.GIF" << QStringList{"Gif (*.GIF *.gif)"};
        QTest::newRow("mixed case kept")
            << "Pictures|*.Jpg" << QStringList{"Pictures (*.Jpg *.jpg *.JPG)"};
        QTest::newRow("several patterns")
            << "Pictures|*.jpg;*.png" << QStringList{"Pictures (*.jpg *.JPG *.png *.PNG)"};
        QTest::newRow("label without pattern dropped")
            << "CSV|*.csv|Other" << QStringList{"CSV (*.csv *.CSV)"};
        QTest::newRow("empty pattern dropped")
            << "None||CSV|*.csv" << QStringList{"CSV (*.csv *.CSV)"};
        QTest::newRow("no label") << "|*.tvl" << QStringList{"*.tvl (*.tvl *.TVL)"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("picture chooser") << "Gif|*.GIF|JPEG|*.jpg|Bitmap|*.BMP|Paintbrush|*.PCX|"
                                            "Windows Metafile|*.WMF|Icon|*.ICO|"
                                            "ALL|*.*"
                                         << QStringList{"Gif (*.GIF *.gif)",
                                                        "JPEG (*.jpg *.JPG)",
                                                        "Bitmap (*.BMP *.bmp)",
                                                        "Paintbrush (*.PCX *.pcx)",
                                                        "Windows Metafile (*.WMF *.wmf)",
                                                        "Icon (*.ICO *.ico)",
                                                        "ALL (*)"};
    }
    void nameFilters() {
        QFETCH(QString, text);
        QFETCH(QStringList, filters);
        QCOMPARE(FileDialog::nameFilters(text), filters);
    }

    void defaultSuffix_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("tvl") << "Trovella (*.tvl *.TVL)"
                             << "tvl";
        QTest::newRow("all") << "ALL (*)"
                             << "";
        QTest::newRow("two kinds") << "Pictures (*.jpg *.JPG *.png *.PNG)"
                                   << "";
        QTest::newRow("wildcard suffix") << "Old (*.tv?)"
                                         << "";
        QTest::newRow("double suffix") << "Archive (*.tar.gz)"
                                       << "";
    }
    void defaultSuffix() {
        QFETCH(QString, filter);
        QFETCH(QString, suffix);
        QCOMPARE(FileDialog::defaultSuffix(filter), suffix);
    }

    void queuedAnswers() {
        FileDialog::queueAnswer(QStringLiteral("/data/coins.tvl"));
        FileDialog::queueCancel();
        QCOMPARE(FileDialog::queuedAnswers(), 2);

        QString name = QStringLiteral("/start/here.tvl");
        QVERIFY(FileDialog::choose("Open", "Trovella|*.tvl", name, FileDialog::Open));
        QCOMPARE(name, QStringLiteral("/data/coins.tvl"));

        QVERIFY(!FileDialog::choose("Save As", "CSV|*.csv", name, FileDialog::Save));
        QCOMPARE(name, QStringLiteral("/data/coins.tvl"));  // untouched by a cancel

        QCOMPARE(FileDialog::requests.size(), 2);
        QCOMPARE(FileDialog::requests[0].title, QStringLiteral("Open"));
        QCOMPARE(FileDialog::requests[0].name, QStringLiteral("/start/here.tvl"));
        QCOMPARE(FileDialog::requests[0].mode, FileDialog::Open);
        QCOMPARE(FileDialog::requests[1].filterText, QStringLiteral("CSV|*.csv"));
        QCOMPARE(FileDialog::requests[1].mode, FileDialog::Save);
        QCOMPARE(FileDialog::queuedAnswers(), 0);
    }

    void realOpenDialog() {
        const QString folder = home_->file("pictures");
        QDir().mkpath(folder);
        QVERIFY(test::writeBytes(folder + "/Penny.GIF", {}));
        QVERIFY(test::writeBytes(folder + "/README", {}));

        QString title;
        QStringList filters;
        QString directory;
        auto answering = whenShown([&](QFileDialog* d) {
            title = d->windowTitle();
            filters = d->nameFilters();
            directory = d->directory().absolutePath();
            typeName(d, folder + "/README");  // no dot: still an ALL file
            QMetaObject::invokeMethod(d, "accept");
        });
        QString name = folder + "/Penny.GIF";
        QVERIFY(
            FileDialog::choose("Pick a Graphic File", "Gif|*.GIF|ALL|*.*", name, FileDialog::Open));
        QCOMPARE(title, QStringLiteral("Pick a Graphic File"));
        QCOMPARE(filters, (QStringList{"Gif (*.GIF *.gif)", "ALL (*)"}));
        QCOMPARE(directory, folder);
        QCOMPARE(name, folder + "/README");

        answering = whenShown([](QFileDialog* d) { d->reject(); });
        QVERIFY(!FileDialog::choose("Pick a Graphic File", "Gif|*.GIF", name, FileDialog::Open));
        QCOMPARE(name, folder + "/README");
    }

    void realSaveDialogAddsTheFilterSuffix() {
        const QString folder = home_->file("collections");
        QDir().mkpath(folder);
        auto answering = whenShown([&](QFileDialog* d) {
            QVERIFY(d->acceptMode() == QFileDialog::AcceptSave);
            typeName(d, folder + "/My Coins");
            QMetaObject::invokeMethod(d, "accept");
        });
        QString name = folder;
        QVERIFY(FileDialog::choose("Save Trovella File As", "Trovella|*.tvl|ALL|*.*", name,
                                   FileDialog::Save));
        QCOMPARE(name, folder + "/My Coins.tvl");

        // With ALL chosen the name is taken as typed.
        answering = whenShown([&](QFileDialog* d) {
            d->selectNameFilter(QStringLiteral("ALL (*)"));
            typeName(d, folder + "/notes");
            QMetaObject::invokeMethod(d, "accept");
        });
        QVERIFY(FileDialog::choose("Save", "Trovella|*.tvl|ALL|*.*", name, FileDialog::Save));
        QCOMPARE(name, folder + "/notes");
    }

    // A folder is chosen among folders only, starting at the nearest
    // folder that is there when the one given is not made yet.
    void realFolderDialog() {
        const QString parent = home_->file("backups parent");
        QDir().mkpath(parent + "/chosen");
        QVERIFY(test::writeBytes(parent + "/a file.tvl", {}));
        QString directory;
        bool foldersOnly = false;
        auto answering = whenShown([&](QFileDialog* d) {
            directory = d->directory().absolutePath();
            foldersOnly =
                d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly);
            typeName(d, parent + "/chosen");
            QMetaObject::invokeMethod(d, "accept");
        });
        QString name = parent + "/not yet/backups";
        QVERIFY(FileDialog::choose("Backups Folder", QString(), name, FileDialog::Folder));
        QCOMPARE(directory, parent);
        QVERIFY(foldersOnly);
        QCOMPARE(name, parent + "/chosen");
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
