// Stored page files: what a run writes is what is painted back (positions,
// colours, fonts), a page file written by hand to the documented layout is
// read, and damaged files are refused, by loading and by sending.
#include <QDataStream>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "runtime/base/pendingerror.h"
#include "runtime/report/report.h"
#include "tests/testsupport.h"

using namespace tv::report;

namespace {

Control text(const QString& s, QRect r, QColor color, Align align = Align::Left) {
    Control c;
    c.type = ControlType::Text;
    c.text = s;
    c.rect = r;
    c.color = color;
    c.align = align;
    c.font.size = 24;
    return c;
}

// One band of every kind of drawing, each in its own colour and place.
Layout everyKind() {
    Layout l;
    l.name = QStringLiteral("EveryKind");
    l.pageArea = QRect(1000, 1000, 6500, 9000);
    Band b;
    b.name = QStringLiteral("detail");
    b.rect = QRect(0, 0, 0, 4000);
    Control box;
    box.type = ControlType::Box;
    box.rect = QRect(0, 0, 2000, 1000);
    box.fill = QColor(255, 255, 128);
    box.border = QColor(0, 0, 255);
    box.penWidth = 40;
    b.controls.append(box);
    Control hline;
    hline.type = ControlType::Line;
    hline.rect = QRect(0, 1500, 6000, 0);
    hline.color = QColor(255, 0, 0);
    hline.penWidth = 40;
    b.controls.append(hline);
    Control vline = hline;
    vline.rect = QRect(5000, 2000, 0, 1000);
    vline.color = QColor(0, 160, 0);
    b.controls.append(vline);
    b.controls.append(text(QStringLiteral("WWWW"), QRect(0, 2000, 3000, 0), QColor(200, 0, 200)));
    Control bold =
        text(QStringLiteral("MMMM"), QRect(0, 3000, 4000, 0), QColor(0, 0, 0), Align::Right);
    bold.font.bold = true;
    b.controls.append(bold);
    l.details.append(b);
    return l;
}

// Counts pixels of roughly `color` in the paper rectangle `paper` (thousandths).
int pixelsOf(const QImage& img, double scale, QRect paper, QColor color) {
    int n = 0;
    const QRect r(qRound(paper.x() * scale), qRound(paper.y() * scale),
                  qRound(paper.width() * scale), qRound(paper.height() * scale));
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 30 && std::abs(c.green() - color.green()) < 30 &&
                std::abs(c.blue() - color.blue()) < 30)
                ++n;
        }
    return n;
}

QImage paintPage(const PageImage& page, double scale) {
    QImage img(qRound(page.size().width() * scale), qRound(page.size().height() * scale),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    page.paint(&p, QRectF(0, 0, img.width(), img.height()));
    return img;
}

// A page file written field by field as the engine documents it: one font,
// a fill and a text; `damage` spoils it in one way.
enum class Damage { None, BadMagic, NewerVersion, BadKind, BadFontIndex, NoEndMarker, ExtraByte };

QByteArray handWritten(Damage damage) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(damage == Damage::BadMagic ? 0x12345678 : 0x54565047)
        << quint16(damage == Damage::NewerVersion ? 2 : 1) << qint32(8500) << qint32(11000);
    out << quint32(1) << QStringLiteral("Arial") << qint32(333) << qint32(400) << false;
    out << quint32(2);
    out << quint8(damage == Damage::BadKind ? 9 : 1) << quint32(0xff00ff00) << 1000.0 << 1000.0
        << 2000.0 << 2000.0;
    out << quint8(4) << quint32(0xff000000) << quint16(damage == Damage::BadFontIndex ? 1 : 0)
        << 1000.0 << 5000.0 << QStringLiteral("Handmade");
    if (damage != Damage::NoEndMarker) out << quint32(0x54565047);
    if (damage == Damage::ExtraByte) out << quint8(0);
    return bytes;
}

}  // namespace

class TestPageFile : public QObject {
    Q_OBJECT
    std::unique_ptr<tv::test::IsolatedHome> home_;

  private slots:
    void init() { home_ = std::make_unique<tv::test::IsolatedHome>(); }
    void cleanup() { home_.reset(); }

    // Each kind of drawing comes back in its colour and place, at a small
    // and a large scale; aligned text keeps the place it was given.
    void storedPagePaintsWhatWasDrawn_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("screen 100%") << 0.096;
        QTest::newRow("300%") << 0.288;
    }
    void storedPagePaintsWhatWasDrawn() {
        QFETCH(double, scale);
        Report r;
        QVERIFY(r.open(everyKind()));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        PageImage page;
        QVERIFY(page.load(r.pages().first()));
        const QImage img = paintPage(page, scale);
        // Box at paper (1000, 1000), 2000 x 1000: fill inside, blue border at its edge.
        QVERIFY(pixelsOf(img, scale, QRect(1500, 1300, 1000, 400), QColor(255, 255, 128)) > 0);
        QCOMPARE(pixelsOf(img, scale, QRect(1500, 1300, 1000, 400), QColor(0, 0, 255)), 0);
        QVERIFY(pixelsOf(img, scale, QRect(1000, 1400, 40, 200), QColor(0, 0, 255)) > 0);
        // Horizontal red line at y 2500, vertical green one at x 6000.
        QVERIFY(pixelsOf(img, scale, QRect(1000, 2480, 6000, 40), QColor(255, 0, 0)) > 0);
        QCOMPARE(pixelsOf(img, scale, QRect(1000, 2600, 6000, 300), QColor(255, 0, 0)), 0);
        QVERIFY(pixelsOf(img, scale, QRect(5980, 3000, 40, 1000), QColor(0, 160, 0)) > 0);
        QCOMPARE(pixelsOf(img, scale, QRect(5000, 3000, 900, 1000), QColor(0, 160, 0)), 0);
        // Left text from x 1000 on its line; right-aligned text ends at x 5000.
        QVERIFY(pixelsOf(img, scale, QRect(1000, 3000, 1500, 400), QColor(200, 0, 200)) > 0);
        QVERIFY(pixelsOf(img, scale, QRect(4000, 4000, 1000, 400), QColor(0, 0, 0)) > 0);
        QCOMPARE(pixelsOf(img, scale, QRect(5050, 4000, 2000, 400), QColor(0, 0, 0)), 0);
        QCOMPARE(pixelsOf(img, scale, QRect(1000, 4000, 1500, 400), QColor(0, 0, 0)), 0);
    }

    // A file holding exactly the documented fields is a page; the ways a file
    // can be spoilt (or cut short anywhere) are refused, by loading and by
    // sending the run's pages, and the refusal names the file.
    void handWrittenFile_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("cutBytes");  // bytes cut off the end
        QTest::newRow("sound") << int(Damage::None) << 0;
        QTest::newRow("other magic") << int(Damage::BadMagic) << 0;
        QTest::newRow("newer version") << int(Damage::NewerVersion) << 0;
        QTest::newRow("unknown operation") << int(Damage::BadKind) << 0;
        QTest::newRow("font not in the table") << int(Damage::BadFontIndex) << 0;
        QTest::newRow("no end marker") << int(Damage::NoEndMarker) << 0;
        QTest::newRow("a byte after the end") << int(Damage::ExtraByte) << 0;
        QTest::newRow("last byte cut") << int(Damage::None) << 1;
        QTest::newRow("cut in the text") << int(Damage::None) << 10;
        QTest::newRow("cut in the fill") << int(Damage::None) << 60;
        QTest::newRow("cut in the font table") << int(Damage::None) << 100;
        QTest::newRow("header only") << int(Damage::None) << 124;
        QTest::newRow("empty") << int(Damage::None) << 100000;
    }
    void handWrittenFile() {
        QFETCH(int, damage);
        QFETCH(int, cutBytes);
        QByteArray bytes = handWritten(Damage(damage));
        const bool sound = damage == int(Damage::None) && cutBytes == 0;
        bytes.chop(std::min<qsizetype>(cutBytes, bytes.size()));

        // Swapped in for the page a run has written.
        Report r;
        QVERIFY(r.open(everyKind()));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        const QString file = r.pages().first();
        QVERIFY(tv::test::writeBytes(file, bytes));

        PageImage page;
        QCOMPARE(page.load(file), sound);
        QCOMPARE(page.isNull(), !sound);
        QCOMPARE(pageImageSize(file), sound ? QSize(8500, 11000) : QSize());
        const QString pdf = home_->file(QStringLiteral("out.pdf"));
        QCOMPARE(r.writePdf(pdf), sound);
        if (sound) {
            const QImage img = paintPage(page, 0.096);
            QVERIFY(pixelsOf(img, 0.096, QRect(1000, 1000, 1000, 1000), QColor(0, 255, 0)) > 0);
            QVERIFY(tv::test::pdfText(pdf).contains(QLatin1String("Handmade")));
        } else {
            QCOMPARE(tv::errorCode(), int(tv::FileSystemErr));
            QVERIFY2(tv::fileErrorText().contains(file), qPrintable(tv::fileErrorText()));
        }
    }
};

QTEST_MAIN(TestPageFile)
#include "tst_pagefile.moc"
