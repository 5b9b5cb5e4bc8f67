// Help viewer (the shipped help file, its topics and keyword search), the
// web page launcher and the shipped pictures.
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include "runtime/ui/helpviewer.h"
#include "runtime/ui/launcher.h"
#include "runtime/ui/pictures.h"
#include "tests/testsupport.h"

using namespace tv;

class TestUiServices : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        opened_ = std::make_unique<test::OpenedUrls>();
    }

    void cleanupTestCase() { opened_.reset(); }

    void shippedFilesByBareName() {
        QCOMPARE(shippedFile("cstack.ico"), QStringLiteral(":/icons/cstack.ico"));
        QCOMPARE(shippedFile("CSTACK.ICO"), QStringLiteral(":/icons/cstack.ico"));
        QCOMPARE(shippedFile("la.ico"), QStringLiteral(":/icons/LA.ICO"));
        QCOMPARE(shippedFile("trovella.hlp"), QStringLiteral(":/help/trovella.hlp"));
        QVERIFY(shippedFile("nothing.gif").isEmpty());
        QVERIFY(shippedIcon("nothing.gif").isNull());
        QVERIFY(shippedPicture("nothing.gif").isNull());
        // The program's icon comes in the sizes a desktop asks for.
        const QIcon icon = shippedIcon("cstack.ico");
        for (int size : {16, 32, 48}) QCOMPARE(icon.pixmap(size, size).width(), size);
    }

    void helpTopicsOfTheShippedFile() {
        QFile file(shippedFile("trovella.hlp"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        const QList<HelpTopic> topics = helpTopics(html);
        QVERIFY(topics.size() >= 15);
        QStringList anchors;
        for (const HelpTopic& t : topics) {
            QVERIFY2(!t.title.isEmpty(), qPrintable(t.anchor));
            QVERIFY2(!t.keywords.isEmpty(), qPrintable(t.anchor));
            // The contents list links to every topic.
            QVERIFY2(html.contains("href=\"#" + t.anchor + "\""), qPrintable(t.anchor));
            QVERIFY2(!anchors.contains(t.anchor), qPrintable(t.anchor));
            anchors << t.anchor;
        }
        for (const char* subject : {"browsing", "editing", "undo", "reports", "labels", "csv",
                                    "fields", "files", "find", "pictures"})
            QVERIFY2(anchors.contains(subject), subject);
    }

    void topicParsing() {
        const QString html = QStringLiteral(
            "<h2><a name=\"one\">First &amp; best</a></h2>\n<!-- keywords: alpha, Beta -->"
            "<p>x</p><H2 class=\"t\"><a name=\"two\">Second</a> topic</H2><p>no keywords</p>"
            "<h3><a name=\"three\">Not a topic</a></h3>");
        const QList<HelpTopic> topics = helpTopics(html);
        QCOMPARE(topics.size(), 2);
        QCOMPARE(topics[0].anchor, QStringLiteral("one"));
        QCOMPARE(topics[0].title, QStringLiteral("First & best"));
        QCOMPARE(topics[0].keywords, (QStringList{"alpha", "Beta"}));
        QCOMPARE(topics[1].title, QStringLiteral("Second topic"));
        QVERIFY(topics[1].keywords.isEmpty());  // the next topic's keywords are not taken

        const QList<HelpMatch> beta = searchHelp(topics, "BET");
        QCOMPARE(beta.size(), 1);
        QCOMPARE(beta[0].keyword, QStringLiteral("Beta"));
        QCOMPARE(beta[0].anchor, QStringLiteral("one"));
        QCOMPARE(searchHelp(topics, "second").value(0).anchor, QStringLiteral("two"));
        QCOMPARE(searchHelp(topics, "").size(), 4);  // two titles, two keywords
        QVERIFY(searchHelp(topics, "zebra").isEmpty());
        // Sorted by keyword whatever the letter case.
        const QList<HelpMatch> all = searchHelp(topics, "");
        QCOMPARE(all[0].keyword, QStringLiteral("alpha"));
        QCOMPARE(all[1].keyword, QStringLiteral("Beta"));
    }

    void viewerContentsAndSearch() {
        QVERIFY(!registerHelpFile("missing.hlp"));
        showHelpContents();  // nothing registered: nothing shown
        QVERIFY(!HelpViewer::instance());

        QVERIFY(registerHelpFile("TROVELLA.HLP"));
        showHelpContents();
        HelpViewer* v = HelpViewer::instance();
        QVERIFY(v && v->isVisible());
        auto* tabs = v->findChild<QTabWidget*>();
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(v->findChild<QListWidget*>("HelpContents")->count() >= 15);
        auto* page = v->findChild<QTextBrowser*>("HelpPage");
        QVERIFY(page->toPlainText().contains("Undo"));
        // A link of the contents moves within the file.
        v->resize(600, 300);
        QCOMPARE(page->verticalScrollBar()->value(), 0);
        page->setSource(QUrl("#undo"));
        QVERIFY(page->verticalScrollBar()->value() > 0);
        QVERIFY(page->toPlainText().contains("Getting started"));

        showHelpSearch();
        QCOMPARE(HelpViewer::instance(), v);  // one viewer
        QCOMPARE(tabs->currentIndex(), 1);
        auto* box = v->findChild<QLineEdit*>("HelpSearchBox");
        auto* matches = v->findChild<QListWidget*>("HelpMatches");
        QVERIFY(box->text().isEmpty());
        const int everything = matches->count();
        QTest::keyClicks(box, "avery");
        QVERIFY(matches->count() > 0);
        QVERIFY(matches->count() < everything);
        for (int i = 0; i < matches->count(); ++i)
            QVERIFY(matches->item(i)->text().contains("Avery", Qt::CaseInsensitive));
        v->close();

        // It closes by its button and by Escape, from wherever the focus is.
        showHelpContents();
        auto* close = v->findChild<QPushButton*>("HelpClose");
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!v->isVisible());
        showHelpSearch();
        QVERIFY(v->isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!v->isVisible());
    }

    void webPages_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://trovella.example/" << true;
        QTest::newRow("http, blanks around") << "  http://pellmarsh.example/coins  " << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("mail") << "mailto:someone@example.com" << false;
        QTest::newRow("no scheme") << "trovella.example" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("empty") << "" << false;
    }
    void webPages() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QList<QUrl>& opened = opened_->urls;
        opened.clear();
        QCOMPARE(openWebPage(address), opens);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens) QCOMPARE(opened[0], QUrl(address.trimmed()));
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<test::OpenedUrls> opened_;
};

QTEST_MAIN(TestUiServices)
#include "tst_uiservices.moc"
