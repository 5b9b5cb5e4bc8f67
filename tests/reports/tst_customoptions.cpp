// The dialog "Set Custom Report Options" driven by object names: its
// controls at their places, the choices kept from one use to the next, the
// range boxes cleared at each opening, the range lists rebuilt on every
// change of Sort By, Print running the report and Cancel setting CancelPrint.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/customreport.h"
#include "reports/customoptions.h"
#include "reports/pagerange.h"
#include "reports/preview.h"
#include "runtime/base/messagebox.h"
#include "runtime/ui/dialogunits.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

}  // namespace

class TestCustomOptions : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void controlsAtTheirPlaces();
    void choicesKeptRangesCleared();
    void sortByRebuildsTheRangeLists();
    void typingRebuildsOnceTheTextNamesAField();
    void cancelSetsCancelPrint();
    void printRunsTheReport();

  private:
    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    QStringList previewed_;
    int pageDialogs_ = 0;
};

void TestCustomOptions::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("options.tvl"));
    QVERIFY(tv::test::writeCollection(
        collection_,
        {tv::test::entry(QStringLiteral("Ducat"), QStringLiteral("1284"), QStringLiteral("Venice")),
         tv::test::entry(QStringLiteral("Florin"), QStringLiteral("1252"),
                         QStringLiteral("Florence")),
         tv::test::entry(QStringLiteral("Grosso"), QStringLiteral("1202"),
                         QStringLiteral("Venice"))}));
    SetDefaultLabels();
    for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
    BuildFieldQueue();
    setPrintPagesHook([this] {
        ++pageDialogs_;
        PrintOK = 1;
        PrintPropFrom = PrintPropTo = -1;
    });
    setReportPreviewHook([this](const QStringList& queue) {
        previewed_ = queue;
        return int(RequestCancelled);  // looked at, not printed
    });
}

void TestCustomOptions::init() {
    CollectionFile().close();
    CollectionFile().useCount = 0;
    CollectionFile().setName(collection_);
    for (const reports::CustomField& f : reports::customFields()) *f.flag = 0;
    CustomKey.clear();
    previewed_.clear();
    pageDialogs_ = 0;
}

void TestCustomOptions::controlsAtTheirPlaces() {
    CustomOptionsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Custom Report Options"));
    QCOMPARE(sizeInUnits(&dialog), QSize(320, 215));
    struct Place {
        const char* name;
        QRect units;
    };
    const Place places[] = {
        {"CustomOptions:Title", {80, 5, 200, 18}},
        {"PrintTitle", {15, 50, 12, 10}},
        {"PrintStar1", {15, 65, 12, 10}},
        {"PrintProducer", {15, 185, 12, 10}},
        {"PrintLength", {80, 50, 12, 10}},
        {"PrintCustom2", {80, 125, 12, 10}},
        {"PrintBigReview", {80, 170, 60, 10}},
        {"PrintCast", {80, 185, 60, 10}},
        {"CustomKey", {170, 45, 130, 12}},
        {"RangeLow", {170, 100, 130, 12}},
        {"RangeHigh", {170, 130, 130, 12}},
        {"Print2", {180, 165, 40, 20}},
        {"Cancel", {250, 165, 40, 20}},
    };
    for (const Place& p : places) {
        auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(p.name));
        QVERIFY2(w, p.name);
        QCOMPARE(unitsRect(w), p.units);
        QVERIFY2(!w->accessibleName().isEmpty(), p.name);
    }
    // The labels beside the check boxes are the user's field labels.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("PrintStar1:Label"))->text(),
             QStringLiteral("Date"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("PrintRating:Label"))->text(),
             QStringLiteral("Location"));
    QCOMPARE(dialog.findChild<QCheckBox*>(QStringLiteral("PrintBigReview"))->text(),
             QStringLiteral("History"));
    // Sort By offers every label.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("CustomKey"))->count(), 18);
}

void TestCustomOptions::choicesKeptRangesCleared() {
    PrintStar2 = 1;
    PrintCast = 1;
    CustomKey = QStringLiteral("Category");
    RangeLow = QStringLiteral("old low");
    RangeHigh = QStringLiteral("old high");
    CancelPrint = 1;
    CustomOptionsDialog dialog;
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("PrintStar2"))->isChecked());
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("PrintCast"))->isChecked());
    QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("PrintTitle"))->isChecked());
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("CustomKey"))->currentText(),
             QStringLiteral("Category"));
    QVERIFY(dialog.findChild<QComboBox*>(QStringLiteral("RangeLow"))->currentText().isEmpty());
    QVERIFY(dialog.findChild<QComboBox*>(QStringLiteral("RangeHigh"))->currentText().isEmpty());
    QVERIFY(RangeLow.isEmpty() && RangeHigh.isEmpty());
    QCOMPARE(CancelPrint, quint8(0));
    // A click on a check box is the run's choice.
    QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("PrintTitle")), Qt::LeftButton);
    QCOMPARE(PrintTitle, quint8(1));
}

void TestCustomOptions::sortByRebuildsTheRangeLists() {
    CustomKey = QStringLiteral("Category");
    CustomOptionsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* key = dialog.findChild<QComboBox*>(QStringLiteral("CustomKey"));
    auto* low = dialog.findChild<QComboBox*>(QStringLiteral("RangeLow"));
    auto* high = dialog.findChild<QComboBox*>(QStringLiteral("RangeHigh"));
    QCOMPARE(items(low), (QStringList{"Florence", "Venice"}));
    QCOMPARE(items(high), items(low));
    low->setFocus();
    QTest::keyClicks(low, QStringLiteral("Fl"));
    // Typing another Sort By rebuilds both lists; the typed range stays.
    key->lineEdit()->selectAll();
    key->setFocus();
    QTest::keyClicks(key->lineEdit(), QStringLiteral("Coin"));
    QCOMPARE(CustomKey.trimmed(), QStringLiteral("Coin"));
    QCOMPARE(items(low), (QStringList{"Ducat", "Florin", "Grosso"}));
    QCOMPARE(items(high), items(low));
    QCOMPARE(low->currentText(), QStringLiteral("Fl"));
    // A text that names no field gives empty lists.
    key->setEditText(QStringLiteral("Buy Price"));
    QVERIFY(items(low).isEmpty());
    QCOMPARE(low->currentText(), QStringLiteral("Fl"));
    QVERIFY(!CollectionFile().isOpen());
}

void TestCustomOptions::typingRebuildsOnceTheTextNamesAField() {
    CustomKey = QStringLiteral("Category");
    CustomOptionsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* key = dialog.findChild<QComboBox*>(QStringLiteral("CustomKey"));
    auto* low = dialog.findChild<QComboBox*>(QStringLiteral("RangeLow"));
    QSignalSpy rebuilt(&dialog, &CustomOptionsDialog::rangeListsRebuilt);
    key->setFocus();
    QCOMPARE(rebuilt.count(), 0);  // the lists already hold the categories
    key->lineEdit()->selectAll();
    // "C", "Co", "Coi" name no field: the lists empty once; "Coin" names the
    // title: one scan.
    QTest::keyClicks(key->lineEdit(), QStringLiteral("Coin"));
    QCOMPARE(rebuilt.count(), 2);
    QCOMPARE(items(low), (QStringList{"Ducat", "Florin", "Grosso"}));
    // Leaving and coming back, or accepting the same text, reads nothing.
    low->setFocus();
    key->setFocus();
    QTest::keyClick(key->lineEdit(), Qt::Key_Return);
    QCOMPARE(rebuilt.count(), 2);
    // Choosing another field from the list rebuilds at once.
    key->setCurrentIndex(key->findText(QStringLiteral("Category")));
    QCOMPARE(rebuilt.count(), 3);
    QCOMPARE(items(low), (QStringList{"Florence", "Venice"}));
}

void TestCustomOptions::cancelSetsCancelPrint() {
    CustomOptionsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(CancelPrint, quint8(1));
    QCOMPARE(pageDialogs_, 0);
}

void TestCustomOptions::printRunsTheReport() {
    ScriptedMessages messages;
    PrintTitle = 1;
    CustomKey = QStringLiteral("Coin");
    CustomOptionsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QComboBox*>(QStringLiteral("RangeLow"))->setEditText(QStringLiteral("e"));
    dialog.findChild<QComboBox*>(QStringLiteral("RangeHigh"))->setEditText(QStringLiteral("g"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Print2")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(CancelPrint, quint8(0));
    QCOMPARE(RangeLow, QStringLiteral("e"));
    QCOMPARE(RangeHigh, QStringLiteral("g"));
    QCOMPARE(pageDialogs_, 1);
    QCOMPARE(previewed_.size(), 1);  // Florin alone, on one page
    QCOMPARE(GlobalResponse, RequestCompleted);
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(CollectionFile().useCount, 0);
    QVERIFY(!CollectionFile().isOpen());
}

QTEST_MAIN(TestCustomOptions)
#include "tst_customoptions.moc"
