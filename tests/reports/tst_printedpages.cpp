// Every report and label layout printed over entries whose texts are empty,
// short, long and longer than a page, checked word by word from the PDF
// (pdftotext -bbox): no two words overlap, every word lies inside the page
// area, its header or footer (a label's word inside its label), no word of
// a printed entry is lost, no word of an entry left out is printed, and no
// page is left more than half empty while an entry that would fit there
// starts on the next page.
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "reports/core/customreport.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/fixedtext.h"
#include "runtime/report/report.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/pdfwords.h"
#include "tests/fixtures/reports/unattended.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Entry;
using tv::test::PdfWord;

namespace {

// The text fields of the fixture, each with the letter its words start with.
struct Coded {
    int field;
    char code;
};
const QList<Coded>& codedFields() {
    static const QList<Coded> table = {
        {F::Title, 'T'},    {F::Artist, 'A'},    {F::Location, 'L'}, {F::Media, 'M'},
        {F::Category, 'C'}, {F::Condition, 'N'}, {F::Producer, 'P'}, {F::LentTo, 'O'},
        {F::Rating, 'R'},   {F::Engineer, 'E'},  {F::Length, 'G'},   {F::Label, 'B'},
        {F::CopyDate, 'D'}, {F::Custom1, 'U'},   {F::Custom2, 'V'},  {F::Contents, 'H'},
        {F::Songs, 'S'},
    };
    return table;
}

// Every printed word of an entry: its field's letter, the entry's number,
// "x" and the word's place in the field ("H04x17"); nothing else the
// layouts print looks like this.
const QRegularExpression& wordPattern() {
    static const QRegularExpression re(QStringLiteral("^([A-Z])(\\d\\d)x(\\d+)$"));
    return re;
}

QString word(char code, int entry, int n) {
    return QStringLiteral("%1%2x%3")
        .arg(QLatin1Char(code))
        .arg(entry, 2, 10, QLatin1Char('0'))
        .arg(n);
}

// Words `code entry x1`, `x2`... joined by `separator` up to `length` characters.
QString words(char code, int entry, int length, QChar separator = QLatin1Char(' ')) {
    QString s;
    for (int n = 1;; ++n) {
        const QString w = word(code, entry, n);
        if (s.size() + w.size() + 1 > length) break;
        if (!s.isEmpty()) s += separator;
        s += w;
    }
    return s;
}

enum Kind { Empty, Short, Long, PageLong };

// An entry of each kind, one after the other, so that every kind follows
// every other; the last one deleted.
const QList<Kind>& kinds() {
    static const QList<Kind> table = {Short,    PageLong, Short, Long,  Empty, Long,
                                      PageLong, Short,    Long,  Short, Empty, Short};
    return table;
}
constexpr int kDeleted = 99;

int fieldWidth(int field) {
    return collectionLayout().fields[field].width;
}

Entry makeEntry(int n, Kind kind) {
    Entry e = tv::test::entry(QString());
    for (const Coded& c : codedFields()) {
        QString text;
        const bool longText = c.field == F::Contents || c.field == F::Songs;
        switch (kind) {
            case Empty:
                if (c.field == F::Title) text = word(c.code, n, 1);
                break;
            case Short:
                text = words(c.code, n, longText ? 60 : 14);
                break;
            case Long:
                // Every field full to its width (cut at its box), the long
                // texts wrapped over many lines.
                text = words(c.code, n, fieldWidth(c.field));
                break;
            case PageLong:
                // One word a line: far more lines than a page holds.
                text = longText ? words(c.code, n, c.field == F::Contents ? 800 : 1300,
                                        QLatin1Char('\n'))
                                : words(c.code, n, 30);
                break;
        }
        e.texts[c.field] = text;
    }
    if (kind != Empty) {
        e.value = 1000 + n;
        e.buyPrice = 500 + n;
        e.texts[F::LendDate] = tv::test::lendDate(2020, 1, n);
    }
    return e;
}

QList<Entry> fixture() {
    QList<Entry> entries;
    for (int i = 0; i < kinds().size(); ++i) entries.append(makeEntry(i + 1, kinds()[i]));
    Entry gone = makeEntry(kDeleted, Short);
    gone.deleted = 1;
    entries.insert(3, gone);
    return entries;
}

// Two boxes overlap when they share more than a sliver: neighbouring lines'
// boxes may touch.
bool overlap(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    return i.width() > 2 && i.height() > 0.3 * std::min(a.height(), b.height());
}

bool inside(const QRectF& outer, const QRectF& box) {
    return outer.adjusted(-3, -3, 3, 3).contains(box);
}

QString describe(const PdfWord& w) {
    return QStringLiteral("\"%1\" on page %2 at %3,%4-%5,%6")
        .arg(w.text)
        .arg(w.page)
        .arg(qRound(w.box.left()))
        .arg(qRound(w.box.top()))
        .arg(qRound(w.box.right()))
        .arg(qRound(w.box.bottom()));
}

}  // namespace

class TestPrintedPages : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void everyLayout_data();
    void everyLayout();

  private:
    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    QList<Entry> entries_;
    int runs_ = 0;
};

void TestPrintedPages::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("pages.tvl"));
    entries_ = fixture();
    QVERIFY(tv::test::writeCollection(collection_, entries_));
}

void TestPrintedPages::init() {
    test::resetReportState(collection_);
}

void TestPrintedPages::everyLayout_data() {
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("sortBy");   // the custom report's Sort By
    QTest::addColumn<bool>("wideLabels");  // every field label renamed to its full width
    for (const QString& p : reports::reportProcedures()) {
        QTest::newRow(qPrintable(p)) << p << "" << false;
        QTest::newRow(qPrintable(p + QStringLiteral(" wide labels"))) << p << "" << true;
    }
    QTest::newRow("CustomReport2 by Coin") << "CustomReport2"
                                           << "Coin" << false;
    QTest::newRow("CustomReport2 by Est Value") << "CustomReport2"
                                                << "Est Value" << false;
    QTest::newRow("CustomReport2 by no field") << "CustomReport2"
                                               << "Buy Price" << false;
    QTest::newRow("CustomReport2 wide labels") << "CustomReport2"
                                               << "Coin" << true;
}

void TestPrintedPages::everyLayout() {
    QFETCH(QString, procedure);
    QFETCH(QString, sortBy);
    QFETCH(bool, wideLabels);
    if (wideLabels)  // the Sort By text is then the new label
        for (int n = 1; n <= 18; ++n) Field[n] = QString(labelWidth(n), QLatin1Char('W'));

    reports::ReportDefinition definition;
    if (procedure == QLatin1String("CustomReport2")) {
        for (const reports::CustomField& f : reports::customFields()) *f.flag = 1;
        CustomKey = sortBy;
        RangeLow.clear();
        RangeHigh.clear();
        definition = reports::customDefinition();
    } else {
        definition = *reports::findReport(procedure);
    }
    const QString pdf = home_->file(QStringLiteral("pages%1.pdf").arg(++runs_));
    const test::UnattendedRun run = test::runUnattended(definition, pdf);
    QFile::copy(pdf, "/tmp/dbg.pdf");
    QVERIFY(run.viewOpened);
    QVERIFY(run.pdfWritten);
    QVERIFY2(run.messages.isEmpty(), qPrintable(run.messages.join('\n')));
    report::Layout layout;
    QVERIFY(report::loadLayout(definition.layout, &layout));

    const QList<PdfWord> all = tv::test::pdfWords(pdf);
    QVERIFY(!all.isEmpty());
    QCOMPARE(all.last().page, run.pages);

    // Where words may lie: the page area, the header and the footer; a band
    // narrower than the page area is a label, and its words stay in it.
    const QRectF paper(QPointF(0, 0), QSizeF(layout.paperSize()));
    const QRectF area = QRectF(layout.pageArea).intersected(paper);
    const report::Band& band = layout.details.first();
    const bool labels = band.rect.width() > 0 && band.rect.width() < layout.pageArea.width();
    const QSizeF slot(band.rect.width(), band.rect.height());
    auto slotOf = [&](const QRectF& box) {
        const int col = int((box.left() - area.left()) / slot.width());
        const int row = int((box.top() - area.top()) / slot.height());
        return QRectF(area.left() + col * slot.width(), area.top() + row * slot.height(),
                      slot.width(), slot.height());
    };

    // The entries the report prints and, for each, the words that must be
    // there: the first word of every text field the bands show (the rest
    // may be cut at its box) and every word of every text block.
    QHash<int, QSet<QString>> expected;  // entry number -> words
    const QStringList bands =
        definition.bands.isEmpty() ? QStringList{QStringLiteral("detail")} : definition.bands;
    for (int i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const int n = e.texts.value(F::Title).mid(1, 2).toInt();
        if (e.deleted) continue;
        if (definition.field == F::Value && e.value == 0) continue;
        if (definition.field >= 0 && definition.field != F::Value &&
            isBlank(e.texts.value(definition.field)))
            continue;
        QSet<QString>& want = expected[n];
        for (const QString& name : bands) {
            const report::Band* b = layout.detail(name);
            QVERIFY2(b, qPrintable(name));
            for (const report::Control& c : b->controls) {
                if (c.type != report::ControlType::Variable &&
                    c.type != report::ControlType::TextBlock)
                    continue;
                if (c.type == report::ControlType::Variable && c.format != report::Format::Text)
                    continue;
                const int field = collectionLayout().fieldIndex(c.name);
                const QString text = e.texts.value(field);
                if (field < 0 || isBlank(text)) continue;
                const QStringList ws =
                    text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
                if (c.type == report::ControlType::Variable)
                    want.insert(ws.first());
                else
                    for (const QString& w : ws) want.insert(w);
            }
        }
    }
    QVERIFY(!expected.isEmpty());

    QHash<QString, int> seen;                 // entry word -> times printed
    QHash<int, QList<const PdfWord*>> pages;  // page -> its words
    for (const PdfWord& w : all) {
        pages[w.page].append(&w);
        if (labels) {
            QVERIFY2(inside(slotOf(w.box), w.box) && inside(area, w.box),
                     qPrintable(describe(w) + QStringLiteral(" lies outside its label")));
        } else {
            // A header's or footer's text may reach a little below the
            // band's declared height (the footer's "Page #").
            const bool placed = inside(area, w.box) ||
                                (layout.hasHeader &&
                                 inside(QRectF(layout.header.rect).adjusted(0, 0, 0, 30), w.box)) ||
                                (layout.hasFooter &&
                                 inside(QRectF(layout.footer.rect).adjusted(0, 0, 0, 30), w.box));
            QVERIFY2(placed && inside(paper, w.box),
                     qPrintable(describe(w) + QStringLiteral(" lies outside the page area")));
        }
        const auto m = wordPattern().match(w.text);
        if (!m.hasMatch()) continue;
        const int n = m.captured(2).toInt();
        QVERIFY2(expected.contains(n),
                 qPrintable(describe(w) + QStringLiteral(": its entry is not in this report")));
        ++seen[w.text];
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        for (const QString& w : it.value()) {
            QVERIFY2(seen.contains(w), qPrintable(QStringLiteral("\"%1\" was lost").arg(w)));
            if (w.at(0) == QLatin1Char('H') || w.at(0) == QLatin1Char('S'))
                QVERIFY2(seen.value(w) == 1,
                         qPrintable(
                             QStringLiteral("\"%1\" printed %2 times").arg(w).arg(seen.value(w))));
        }

    // No two words overlap.
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        QList<const PdfWord*> ws = it.value();
        std::sort(ws.begin(), ws.end(),
                  [](const PdfWord* a, const PdfWord* b) { return a->box.top() < b->box.top(); });
        for (int i = 0; i < ws.size(); ++i)
            for (int j = i + 1; j < ws.size() && ws[j]->box.top() < ws[i]->box.bottom(); ++j)
                QVERIFY2(
                    !overlap(ws[i]->box, ws[j]->box),
                    qPrintable(describe(*ws[i]) + QStringLiteral(" overlaps ") + describe(*ws[j])));
    }

    // Pages as full as the entries allow. Where each entry's words lie:
    struct Extent {
        int firstPage = 1 << 30, lastPage = 0;
        double top = 1e9, bottom = 0;  // on its first page
    };
    QMap<int, Extent> extents;
    for (const PdfWord& w : all) {
        const auto m = wordPattern().match(w.text);
        if (!m.hasMatch()) continue;
        Extent& x = extents[m.captured(2).toInt()];
        if (w.page < x.firstPage) {
            x.firstPage = w.page;
            x.top = 1e9;
            x.bottom = 0;
        }
        x.lastPage = std::max(x.lastPage, w.page);
        if (w.page == x.firstPage) {
            x.top = std::min(x.top, w.box.top());
            x.bottom = std::max(x.bottom, w.box.bottom());
        }
    }
    if (labels) {
        // Labels fill every sheet before the next one starts.
        QMap<int, int> perPage;
        for (const Extent& x : extents) ++perPage[x.firstPage];
        for (auto it = perPage.cbegin(); it != perPage.cend(); ++it)
            if (it.key() < run.pages)
                QVERIFY2(it.value() == perPage.value(1),
                         qPrintable(QStringLiteral("page %1 holds %2 labels, page 1 %3")
                                        .arg(it.key())
                                        .arg(it.value())
                                        .arg(perPage.value(1))));
        return;
    }
    const double areaHeight = area.height();
    for (int p = 1; p < run.pages; ++p) {
        double lowest = area.top();
        for (const PdfWord* w : pages.value(p))
            if (inside(area, w->box)) lowest = std::max(lowest, w->box.bottom());
        const double free = area.bottom() - lowest;
        if (free <= areaHeight / 2) continue;
        // The entry that starts the next page (the first of those whose
        // words begin there): it would have fitted when it ends on that
        // page within the free space (with room for its captions and
        // lines), or when it is split anyway.
        int next = -1;
        for (auto it = extents.cbegin(); it != extents.cend(); ++it)
            if (it->firstPage == p + 1 && (next < 0 || it->top < extents[next].top))
                next = it.key();
        if (next < 0) continue;
        const Extent& x = extents[next];
        const bool split = x.lastPage > x.firstPage;
        const bool wouldFit = x.bottom - x.top + 600 < free;
        QVERIFY2(!split && !wouldFit,
                 qPrintable(QStringLiteral("page %1 is left %2 of %3 empty, yet entry %4 "
                                           "(%5 high%6) starts on page %7")
                                .arg(p)
                                .arg(qRound(free))
                                .arg(qRound(areaHeight))
                                .arg(next)
                                .arg(qRound(x.bottom - x.top))
                                .arg(split ? QStringLiteral(", split") : QString())
                                .arg(p + 1)));
    }
}

QTEST_MAIN(TestPrintedPages)
#include "tst_printedpages.moc"
