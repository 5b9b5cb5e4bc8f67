// Laying out a band: its controls as items, text blocks wrapped and grown,
// values cut at their boxes; and placing bands on the pages: across while
// they fit, down, to a new page, split between pages when taller than one.
#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>

#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/report/engine.h"
#include "runtime/report/report.h"

namespace tv::report {

namespace detail {

const FontEntry* fontFor(const FontSpec& spec) {
    static QHash<QString, std::shared_ptr<FontEntry>> cache;
    const QString key = spec.family + QLatin1Char('|') + QString::number(spec.size) +
                        QLatin1Char('|') + QString::number(spec.bold) +
                        QString::number(spec.italic) + QLatin1Char('|') +
                        QString::number(spec.weight);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return it->get();
    auto entry = std::make_shared<FontEntry>(makeFont(spec));
    cache.insert(key, entry);
    return entry.get();
}

namespace {

// The longest prefix of s that fits in `width` (no ellipsis: cut at the edge).
// `advance` gets the width of what is kept.
QString cutToWidth(const QString& s, const QFontMetricsF& fm, qreal width, qreal* advance) {
    *advance = fm.horizontalAdvance(s);
    if (*advance <= width) return s;
    int lo = 0, hi = int(s.size());
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(s.left(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo > 0 && s.at(lo - 1).isHighSurrogate()) --lo;
    *advance = fm.horizontalAdvance(s.left(lo));
    return s.left(lo);
}

// Breaks text into lines at word boundaries to fit `width`.
QStringList wrapText(const QString& text, const QFont& font, qreal width) {
    QStringList lines;
    const QStringList paragraphs =
        QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
    for (const QString& para : paragraphs) {
        const QString p = rtrim(para);
        if (p.isEmpty()) {
            lines.append(QString());
            continue;
        }
        QTextLayout tl(p, font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            lines.append(rtrim(p.mid(line.textStart(), line.textLength())));
        }
        tl.endLayout();
    }
    // Trailing empty lines print nothing and would only grow the band.
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

// Lays out one band's controls as items relative to the band's top-left
// corner; returns the band's height after its text blocks have grown.
//
// A text block grows downwards from its top by what its lines need beyond
// its declared height. Every other control that starts at or below the
// block's declared bottom, and below the block's top, moves down by that
// growth; so does the band's bottom. A block never moves for its own
// growth, and a control beside a block (at its top) stays where it is,
// whatever height the layout declares for the block.
qreal layoutBand(const Band& band, const Report& report, int pageNumber, QList<Item>* items) {
    struct Block {
        int control;  // index in the band
        int top;
        int declaredBottom;
        qreal needed;  // height of its lines
        qreal growth;
    };
    QList<Block> blocks;
    QHash<int, QStringList> blockLines;  // control index -> lines
    for (int i = 0; i < band.controls.size(); ++i) {
        const Control& c = band.controls[i];
        if (c.type != ControlType::TextBlock) continue;
        QString text = report.value(c.name).toString();
        if (c.chars > 0) text = fitText(text, c.chars);
        const FontEntry* font = fontFor(c.font);
        const QStringList lines = wrapText(text, font->font, c.rect.width());
        const qreal needed = lines.size() * font->metrics.lineSpacing();
        blocks.append({i, c.rect.y(), c.rect.y() + std::max(c.rect.height(), 0), needed,
                       std::max<qreal>(0, needed - c.rect.height())});
        blockLines.insert(i, lines);
    }
    auto shiftOf = [&](int control, int y) {
        qreal shift = 0;
        for (const Block& b : blocks)
            if (b.control != control && y >= b.declaredBottom && y > b.top) shift += b.growth;
        return shift;
    };
    qreal totalGrowth = 0;
    for (const Block& b : blocks) totalGrowth += b.growth;

    for (int i = 0; i < band.controls.size(); ++i) {
        const Control& c = band.controls[i];
        QRectF r = c.rect;
        r.translate(0, shiftOf(i, c.rect.y()));
        switch (c.type) {
            case ControlType::Box:
                if (c.fill.isValid()) items->append({Item::Fill, r, c.fill, 0, {}, {}, {}});
                if (c.border.isValid() && c.penWidth > 0)
                    items->append({Item::Frame, r, c.border, qreal(c.penWidth), {}, {}, {}});
                break;
            case ControlType::Line:
                items->append({Item::Line, r, c.color, qreal(std::max(c.penWidth, 1)), {}, {}, {}});
                break;
            case ControlType::TextBlock: {
                const FontEntry* font = fontFor(c.font);
                const qreal ls = font->metrics.lineSpacing();
                const QStringList& lines = blockLines[i];
                if (c.fill.isValid())
                    items->append(
                        {Item::Fill,
                         QRectF(r.x(), r.y(), r.width(), std::max(r.height(), lines.size() * ls)),
                         c.fill,
                         0,
                         {},
                         {},
                         {}});
                for (int n = 0; n < lines.size(); ++n) {
                    if (lines[n].isEmpty()) continue;
                    const qreal advance =
                        c.align == Align::Left ? 0 : font->metrics.horizontalAdvance(lines[n]);
                    items->append({Item::Text, QRectF(r.x(), r.y() + n * ls, r.width(), ls),
                                   c.color, 0, font, lines[n], c.align, advance});
                }
                break;
            }
            case ControlType::Text:
            case ControlType::Variable:
            case ControlType::PageNumber: {
                QString text;
                if (c.type == ControlType::Text)
                    text = c.text;
                else if (c.type == ControlType::PageNumber)
                    text = QString::number(pageNumber);
                else
                    text = formatValue(report.value(c.name), c.format);
                if (c.chars > 0) text = fitText(text, c.chars);
                text = rtrim(text);
                const FontEntry* font = fontFor(c.font);
                const QFontMetricsF& fm = font->metrics;
                qreal advance = 0;
                if (r.width() > 0) {
                    // Left-aligned text that surely fits needs no measuring.
                    if (c.align != Align::Left || !font->surelyFits(text, r.width()))
                        text = cutToWidth(text, fm, r.width(), &advance);
                } else {
                    advance = fm.horizontalAdvance(text);
                    r.setWidth(advance);
                }
                if (r.height() <= 0) r.setHeight(fm.height());
                if (c.fill.isValid()) items->append({Item::Fill, r, c.fill, 0, {}, {}, {}});
                if (!text.isEmpty())
                    items->append({Item::Text, r, c.color, 0, font, text, c.align, advance});
                break;
            }
        }
    }
    // A block declared past the band's bottom still ends inside the band.
    qreal height = band.rect.height() + totalGrowth;
    for (const Block& b : blocks)
        height = std::max(height, b.top + shiftOf(b.control, b.top) +
                                      std::max<qreal>(b.declaredBottom - b.top, b.needed));
    return height;
}

// Appends an item, placed at `origin`, to the page's operations.
void drawItem(PageImage::Content* page, QHash<const void*, quint16>* fontIndex, const Item& item,
              QPointF origin) {
    using Content = PageImage::Content;
    const QRectF r = item.rect.translated(origin);
    Content::Op op;
    op.color = item.color.rgba();
    switch (item.kind) {
        case Item::Fill:
            op.kind = Content::Fill;
            op.rect = r;
            break;
        case Item::Frame: {
            op.kind = Content::Frame;
            op.penWidth = item.penWidth;
            // Keep the border inside the box.
            const qreal h = item.penWidth / 2;
            op.rect = r.adjusted(h, h, -h, -h);
            break;
        }
        case Item::Line:
            op.kind = Content::Line;
            op.penWidth = item.penWidth;
            if (r.height() <= 0)
                op.rect = QRectF(r.topLeft(), QPointF(r.right(), r.top()));
            else if (r.width() <= 0)
                op.rect = QRectF(r.topLeft(), QPointF(r.left(), r.bottom()));
            else
                op.rect = r;
            break;
        case Item::Text: {
            op.kind = Content::Text;
            auto it = fontIndex->constFind(item.font);
            if (it == fontIndex->constEnd()) {
                const QFont& f = item.font->font;
                page->fontTable.append(
                    {f.family(), qint32(f.pixelSize()), qint32(f.weight()), f.italic()});
                it = fontIndex->insert(item.font, quint16(page->fontTable.size() - 1));
            }
            op.font = it.value();
            const qreal w = item.advance;
            qreal x = r.x();
            if (item.align == Align::Right)
                x = r.right() - w;
            else if (item.align == Align::Center)
                x = r.x() + (r.width() - w) / 2;
            op.rect = QRectF(x, r.y() + item.font->metrics.ascent(), 0, 0);
            op.text = item.text;
            break;
        }
    }
    page->ops.append(std::move(op));
}

qreal itemBottom(const Item& item) {
    return item.rect.bottom() + (item.kind == Item::Line ? item.penWidth / 2 : 0);
}

}  // namespace detail

using namespace detail;

bool Report::print(const QString& bandName) {
    if (!open_) {
        setError(BadRecErr, QStringLiteral("No report layout is open"));
        return false;
    }
    const Band* band = layout_.detail(bandName);
    if (!band) {
        setError(BadRecErr, QStringLiteral("The layout has no band \"") + bandName + '"');
        return false;
    }
    if (!pageOpen_ && !startPage()) return false;

    const QRect& area = layout_.pageArea;
    const qreal declaredBottom = area.y() + area.height();
    const qreal paperBottom = layout_.paperSize().height();
    // Bands stack inside the page area; what they draw must also be on the
    // paper (a label band's empty lower part may reach past the edge).
    const qreal areaBottom = std::min(declaredBottom, paperBottom);
    const qreal width = band->rect.width() > 0 ? band->rect.width() : area.width();

    QList<Item> items;
    const qreal height = layoutBand(*band, *this, d_->pageNumber, &items);
    qreal drawnBottom = 0;
    for (const Item& it : items) drawnBottom = std::max(drawnBottom, itemBottom(it));
    drawnBottom += band->rect.y();
    auto fits = [&](qreal top) {
        return top + height <= declaredBottom && top + drawnBottom <= paperBottom;
    };

    // Across while it fits, else the start of the next row.
    qreal x = d_->cursorX;
    qreal top = d_->rowTop;
    if (!(d_->cursorX > 0 && d_->cursorX + width <= area.width())) {
        x = 0;
        top = d_->rowTop + d_->rowHeight;
    }
    // A band taller than a whole page area is split across pages; it starts
    // where it is when its fixed part (the band as declared, before its text
    // blocks grew) still fits, so long texts leave no half-empty pages.
    const bool mustSplit = height > areaBottom - area.y();
    const bool startsHere = mustSplit && top + band->rect.height() <= areaBottom;
    if (!fits(top) && d_->pageHasBands && !startsHere) {
        if (!endPage() || !startPage()) return false;
        x = 0;
        top = d_->rowTop;
    }

    const QPointF origin(area.x() + x + band->rect.x(), top + band->rect.y());
    if (fits(top)) {
        for (const Item& it : items) drawItem(d_->page.get(), &d_->fontIndex, it, origin);
        d_->pageHasBands = true;
        d_->cursorX = x + width;
        d_->rowTop = top;
        d_->rowHeight = height;
        return true;
    }

    // Taller than a whole page area: split between lines, in their order
    // down the band; each page takes what fits and the rest moves up to the
    // next. Items that share a line (their boxes overlap in height) move
    // together; an item taller than half a page area (the fill behind a
    // whole text block) counts as a line of its own.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.rect.top() < b.rect.top(); });
    const qreal tall = (areaBottom - area.y()) / 2;
    qreal offset = origin.y();  // paper y of the band's top on the current page
    qreal lastBottom = 0;       // lowest point drawn on the current page
    for (qsizetype i = 0; i < items.size();) {
        const qreal lineTop = items[i].rect.top();
        qreal lineBottom = itemBottom(items[i]);
        qsizetype end = i + 1;
        if (items[i].rect.height() <= tall) {
            while (end < items.size() && items[end].rect.height() <= tall &&
                   items[end].rect.top() < lineBottom - 0.5) {
                lineBottom = std::max(lineBottom, itemBottom(items[end]));
                ++end;
            }
        }
        if (offset + lineBottom > areaBottom && offset + lineTop > area.y()) {
            if (!endPage() || !startPage()) return false;
            offset = d_->rowTop - lineTop;
            lastBottom = 0;
        }
        for (; i < end; ++i)
            drawItem(d_->page.get(), &d_->fontIndex, items[i], QPointF(origin.x(), offset));
        d_->pageHasBands = true;
        lastBottom = std::max(lastBottom, offset + lineBottom);
    }
    const qreal bandBottom = std::max(lastBottom, offset + height);
    d_->cursorX = area.width();  // nothing goes beside a split band
    d_->rowTop = std::min(bandBottom, areaBottom);
    d_->rowHeight = 0;
    return true;
}

}  // namespace tv::report
