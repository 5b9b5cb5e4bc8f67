#pragma once
// What the engine's own files share: fonts with their metrics, the items a
// band is laid out into, a page's stored content and the state of a run.
// Not for use outside runtime/report.
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QTemporaryDir>
#include <memory>

#include "runtime/base/messagebox.h"
#include "runtime/report/report.h"

namespace tv::report {

namespace detail {

// Fonts are sized in the layout's own unit (a thousandth of an inch) as a
// pixel size, so that no device resolution enters the text size. A page
// file keeps these four attributes of each font and rebuilds it the same way.
QFont makeFont(const QString& family, int pixelSize, int weight, bool italic);

QFont makeFont(const FontSpec& spec);

// A font with its metrics, made once per distinct description.
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    qreal maxAdvance;  // no character is wider
    explicit FontEntry(const QFont& f) : font(f), metrics(f), maxAdvance(metrics.maxWidth()) {}

    // True when `s` surely fits in `width`: the sum of its characters'
    // own advances, with room to spare for kerning, is within it.
    bool surelyFits(const QString& s, qreal width) const {
        if (s.size() * maxAdvance <= width) return true;
        qreal sum = 0;
        for (QChar ch : s) {
            if (ch.isSurrogate()) return false;
            auto it = advances.constFind(ch.unicode());
            if (it == advances.constEnd())
                it = advances.insert(ch.unicode(), metrics.horizontalAdvance(ch));
            sum += it.value();
            if (sum * 1.05 > width) return false;
        }
        return true;
    }
    mutable QHash<char16_t, qreal> advances;
};

const FontEntry* fontFor(const FontSpec& spec);

// One thing to draw, positioned relative to the top of its band.
struct Item {
    enum Kind { Fill, Frame, Line, Text } kind;
    QRectF rect;  // Text: the box the text sits in (top = top of the line)
    QColor color;
    qreal penWidth = 0;
    const FontEntry* font = nullptr;
    QString text;
    Align align = Align::Left;
    qreal advance = 0;  // Text: its width
};

}  // namespace detail

// ---------------------------------------------------------------------------
// A page as stored: its paper size, a table of the fonts it uses and its
// drawing operations in order, every position already resolved (aligned
// text starts where it was placed). The file is a QDataStream:
//
//   quint32 magic, quint16 version, qint32 paper width, height,
//   quint32 font count, per font: QString family, qint32 pixel size,
//     qint32 weight, bool italic,
//   quint32 operation count, per operation: quint8 kind, quint32 colour
//     (#AARRGGBB), then
//       Fill:  x, y, width, height
//       Frame: x, y, width, height, pen width   (the pen's centre line)
//       Line:  x1, y1, x2, y2, pen width        (flat caps)
//       Text:  quint16 font, x, y of the baseline start, QString text
//     (coordinates and widths as doubles, in thousandths of an inch),
//   quint32 magic again.
struct PageImage::Content {
    enum Kind : quint8 { Fill = 1, Frame, Line, Text };
    struct Font {
        QString family;
        qint32 pixelSize = 0;
        qint32 weight = 0;
        bool italic = false;
    };
    struct Op {
        Kind kind = Fill;
        QRgb color = 0;
        quint16 font = 0;
        qreal penWidth = 0;
        QRectF rect;  // Line: from the top-left to the bottom-right; Text: the baseline start
        QString text;
    };
    QSize paper;
    QList<Font> fontTable;
    QList<QFont> fonts;  // built from the table on load
    QList<Op> ops;

    bool save(const QString& file) const;
    bool load(const QString& file);
    void paint(QPainter* p) const;
};

struct Report::Impl {
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<PageImage::Content> page;  // the open page
    QHash<const void*, quint16> fontIndex;     // font entry -> index in the page's table
    int closer = 0;
    int pageNumber = 0;  // number of the open page
    qreal rowTop = 0;    // top of the current row of bands (paper coordinates)
    qreal rowHeight = 0;
    qreal cursorX = 0;  // next free x in the current row, relative to the page area
    bool pageHasBands = false;

    ~Impl() {
        if (closer) unregisterCloser(closer);
    }
};

namespace detail {

// Lays out one band's controls as items relative to the band's top-left
// corner; returns the band's height after its text blocks have grown.
qreal layoutBand(const Band& band, const Report& report, int pageNumber, QList<Item>* items);

// Appends an item, placed at `origin`, to the page's operations.
void drawItem(PageImage::Content* page, QHash<const void*, quint16>* fontIndex, const Item& item,
              QPointF origin);

// The lowest point an item draws, relative to its band.
qreal itemBottom(const Item& item);

}  // namespace detail

}  // namespace tv::report
