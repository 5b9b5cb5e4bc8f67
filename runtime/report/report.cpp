// Rendering bands into page images, and sending the stored pages to a device.
#include "runtime/report/report.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>

#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"

namespace tv::report {

namespace {

// Fonts are sized in the layout's own unit (a thousandth of an inch) as a
// pixel size, so that no device resolution enters the text size. A page
// file keeps these four attributes of each font and rebuilds it the same way.
QFont makeFont(const QString& family, int pixelSize, int weight, bool italic) {
    QFont f(family);
    f.setPixelSize(std::max(1, pixelSize));
    f.setItalic(italic);
    f.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

QFont makeFont(const FontSpec& spec) {
    const int weight = spec.weight > 0 ? std::clamp(spec.weight, 100, 900)
                                       : (spec.bold ? QFont::Bold : QFont::Normal);
    return makeFont(spec.family, qRound(spec.size * 1000.0 / 72.0), weight, spec.italic);
}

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

namespace {

constexpr quint32 PageMagic = 0x54565047;  // "TVPG"
constexpr quint16 PageVersion = 1;

// Fonts rebuilt from page files, shared by every page of the process.
QFont cachedFont(const PageImage::Content::Font& spec) {
    static QHash<QString, QFont> cache;
    const QString key = spec.family + QLatin1Char('|') + QString::number(spec.pixelSize) +
                        QLatin1Char('|') + QString::number(spec.weight) +
                        QLatin1Char(spec.italic ? 'i' : 'n');
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return it.value();
    const QFont f = makeFont(spec.family, spec.pixelSize, spec.weight, spec.italic);
    cache.insert(key, f);
    return f;
}

}  // namespace

bool PageImage::Content::save(const QString& file) const {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << PageMagic << PageVersion << qint32(paper.width()) << qint32(paper.height());
        out << quint32(fontTable.size());
        for (const Font& f : fontTable) out << f.family << f.pixelSize << f.weight << f.italic;
        out << quint32(ops.size());
        for (const Op& op : ops) {
            out << quint8(op.kind) << quint32(op.color);
            switch (op.kind) {
                case Fill:
                    out << op.rect.x() << op.rect.y() << op.rect.width() << op.rect.height();
                    break;
                case Frame:
                    out << op.rect.x() << op.rect.y() << op.rect.width() << op.rect.height()
                        << op.penWidth;
                    break;
                case Line:
                    out << op.rect.left() << op.rect.top() << op.rect.right() << op.rect.bottom()
                        << op.penWidth;
                    break;
                case Text:
                    out << op.font << op.rect.x() << op.rect.y() << op.text;
                    break;
            }
        }
        out << PageMagic;
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(bytes) != bytes.size()) return false;
    f.close();
    return f.error() == QFileDevice::NoError;
}

bool PageImage::Content::load(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, fontCount = 0, opCount = 0;
    quint16 version = 0;
    qint32 width = 0, height = 0;
    in >> magic >> version >> width >> height >> fontCount;
    if (in.status() != QDataStream::Ok || magic != PageMagic || version != PageVersion ||
        width <= 0 || height <= 0 || fontCount > 0xffff)
        return false;
    paper = QSize(width, height);
    fontTable.clear();
    fonts.clear();
    for (quint32 i = 0; i < fontCount && in.status() == QDataStream::Ok; ++i) {
        Font font;
        in >> font.family >> font.pixelSize >> font.weight >> font.italic;
        fontTable.append(font);
    }
    in >> opCount;
    if (in.status() != QDataStream::Ok) return false;
    ops.clear();
    // Each operation takes at least 21 bytes: a count beyond what the file
    // holds is damage, not a reason to reserve memory.
    if (opCount > quint32(bytes.size()) / 21) return false;
    ops.reserve(opCount);
    for (quint32 i = 0; i < opCount; ++i) {
        Op op;
        quint8 kind = 0;
        quint32 color = 0;
        in >> kind >> color;
        op.kind = Kind(kind);
        op.color = color;
        qreal a = 0, b = 0, c = 0, d = 0;
        switch (kind) {
            case Fill:
                in >> a >> b >> c >> d;
                op.rect = QRectF(a, b, c, d);
                break;
            case Frame:
                in >> a >> b >> c >> d >> op.penWidth;
                op.rect = QRectF(a, b, c, d);
                break;
            case Line:
                in >> a >> b >> c >> d >> op.penWidth;
                op.rect = QRectF(QPointF(a, b), QPointF(c, d));
                break;
            case Text:
                in >> op.font >> a >> b >> op.text;
                if (op.font >= fontCount) return false;
                op.rect = QRectF(a, b, 0, 0);
                break;
            default:
                return false;
        }
        if (in.status() != QDataStream::Ok) return false;
        ops.append(std::move(op));
    }
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != PageMagic || !in.atEnd()) return false;
    fonts.reserve(fontTable.size());
    for (const Font& font : fontTable) fonts.append(cachedFont(font));
    return true;
}

void PageImage::Content::paint(QPainter* p) const {
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setBrush(Qt::NoBrush);
    // The pen last set, so that runs of the same kind set it once.
    int penKind = -1;
    QRgb penColor = 0;
    qreal penWidth = -1;
    int font = -1;
    for (const Op& op : ops) {
        switch (op.kind) {
            case Fill:
                p->fillRect(op.rect, QColor::fromRgba(op.color));
                break;
            case Frame:
            case Line:
                if (penKind != op.kind || penColor != op.color || penWidth != op.penWidth) {
                    QPen pen(QColor::fromRgba(op.color), op.penWidth);
                    if (op.kind == Frame)
                        pen.setJoinStyle(Qt::MiterJoin);
                    else
                        pen.setCapStyle(Qt::FlatCap);
                    p->setPen(pen);
                    penKind = op.kind;
                    penColor = op.color;
                    penWidth = op.penWidth;
                }
                if (op.kind == Frame)
                    p->drawRect(op.rect);
                else
                    p->drawLine(op.rect.topLeft(), op.rect.bottomRight());
                break;
            case Text:
                if (font != op.font) {
                    p->setFont(fonts[op.font]);
                    font = op.font;
                }
                if (penKind != Text || penColor != op.color) {
                    p->setPen(QColor::fromRgba(op.color));
                    penKind = Text;
                    penColor = op.color;
                }
                p->drawText(op.rect.topLeft(), op.text);
                break;
        }
    }
}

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

Report::Report() : d_(std::make_unique<Impl>()) {}

Report::~Report() {
    close();
}

bool Report::open(const Layout& layout) {
    close();
    layout_ = layout;
    open_ = true;
    clearError();
    return true;
}

bool Report::open(const QString& layoutPath) {
    Layout l;
    if (!loadLayout(layoutPath, &l)) return false;
    return open(l);
}

void Report::setPageRange(int first, int last) {
    first_ = first;
    last_ = last;
}

QList<int> Report::pagesToSend() const {
    int from = first_ > 0 ? first_ : 1;
    int to = last_ > 0 ? last_ : pageCount();
    // Two numbers typed the wrong way round name the pages between them; an
    // open end that starts past the last page names none.
    if (first_ > 0 && last_ > 0 && from > to) std::swap(from, to);
    QList<int> pages;
    for (int p = std::max(from, 1); p <= std::min(to, pageCount()); ++p) pages.append(p);
    return pages;
}

QVariant Report::value(const QString& name) const {
    auto it = values_.constFind(name);
    if (it != values_.constEnd()) return it.value();
    if (resolver_) return resolver_(name);
    return QVariant();
}

QString Report::folder() const {
    return d_->dir ? d_->dir->path() : QString();
}

bool Report::ensureFolder() {
    if (d_->dir) return true;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/trovella-pages-XXXXXX"));
    if (!dir->isValid()) {
        setFileSystemError(QString(), QStringLiteral("Cannot create a folder for the pages: ") +
                                          dir->errorString());
        return false;
    }
    d_->dir = std::move(dir);
    // A halt ends the process without unwinding: remove the pages then too.
    const QString path = d_->dir->path();
    d_->closer = registerCloser([path] { QDir(path).removeRecursively(); });
    return true;
}

namespace {

// Lays out one band's controls as items relative to the band's top-left
// corner; returns the band's height after its text blocks have grown.
qreal layoutBand(const Band& band, const Report& report, int pageNumber, QList<Item>* items) {
    struct Block {
        int declaredBottom;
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
        blocks.append({c.rect.y() + c.rect.height(), std::max<qreal>(0, needed - c.rect.height())});
        blockLines.insert(i, lines);
    }
    auto shiftOf = [&](int y) {
        qreal shift = 0;
        for (const Block& b : blocks)
            if (b.declaredBottom <= y) shift += b.growth;
        return shift;
    };
    qreal totalGrowth = 0;
    for (const Block& b : blocks) totalGrowth += b.growth;

    for (int i = 0; i < band.controls.size(); ++i) {
        const Control& c = band.controls[i];
        QRectF r = c.rect;
        r.translate(0, shiftOf(c.rect.y()));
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
    return band.rect.height() + totalGrowth;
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

}  // namespace

bool Report::startPage() {
    if (!ensureFolder()) return false;
    d_->page = std::make_shared<PageImage::Content>();
    d_->page->paper = layout_.paperSize();
    d_->fontIndex.clear();
    d_->pageNumber = pageCount() + 1;
    pageOpen_ = true;
    d_->pageHasBands = false;
    d_->rowTop = layout_.pageArea.y();
    d_->rowHeight = 0;
    d_->cursorX = 0;
    if (layout_.hasHeader) {
        QList<Item> items;
        layoutBand(layout_.header, *this, d_->pageNumber, &items);
        for (const Item& it : items)
            drawItem(d_->page.get(), &d_->fontIndex, it, layout_.header.rect.topLeft());
    }
    return true;
}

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

    // Taller than a whole page area: split between items, in their order down
    // the band; each page takes what fits and the rest moves up to the next.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.rect.top() < b.rect.top(); });
    qreal offset = origin.y();  // paper y of the band's top on the current page
    qreal lastBottom = 0;
    for (const Item& it : items) {
        if (offset + itemBottom(it) > areaBottom && offset + it.rect.top() > layout_.pageArea.y()) {
            if (!endPage() || !startPage()) return false;
            offset = d_->rowTop - it.rect.top();
        }
        drawItem(d_->page.get(), &d_->fontIndex, it, QPointF(origin.x(), offset));
        d_->pageHasBands = true;
        lastBottom = std::max(lastBottom, offset + itemBottom(it));
    }
    const qreal bandBottom = std::max(lastBottom, offset + height);
    d_->cursorX = area.width();  // nothing goes beside a split band
    d_->rowTop = std::min(bandBottom, areaBottom);
    d_->rowHeight = 0;
    return true;
}

bool Report::endPage() {
    if (!pageOpen_) return true;
    if (layout_.hasFooter) {
        QList<Item> items;
        layoutBand(layout_.footer, *this, d_->pageNumber, &items);
        for (const Item& it : items)
            drawItem(d_->page.get(), &d_->fontIndex, it, layout_.footer.rect.topLeft());
    }
    pageOpen_ = false;
    const QString file =
        QDir(d_->dir->path())
            .filePath(QStringLiteral("page%1.tvp").arg(d_->pageNumber, 5, 10, QLatin1Char('0')));
    const bool saved = d_->page->save(file);
    d_->page.reset();
    if (!saved) {
        setFileSystemError(QString(), QStringLiteral("Cannot write the page image ") + file);
        return false;
    }
    pages_.append(file);
    if (queue_) queue_->append(file);
    return true;
}

void Report::close() {
    d_->page.reset();
    pageOpen_ = false;
    pages_.clear();
    if (d_->closer) {
        unregisterCloser(d_->closer);
        d_->closer = 0;
    }
    d_->dir.reset();  // removes the folder and every page in it
    open_ = false;
}

bool Report::send(QPagedPaintDevice* device) const {
    const QList<int> pages = pagesToSend();
    if (pages.isEmpty()) {
        setError(NoRecErr, QStringLiteral("There are no pages to print in the chosen range"));
        return false;
    }
    device->setPageLayout(QPageLayout(
        QPageSize(QPageSize::Letter),
        layout_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(device)) {
        setFileSystemError(QString(), QStringLiteral("Cannot start printing"));
        return false;
    }
    const QSize paper = layout_.paperSize();
    const QRectF target(0, 0, paper.width() / 1000.0 * device->logicalDpiX(),
                        paper.height() / 1000.0 * device->logicalDpiY());
    bool first = true;
    for (int p : pages) {
        if (!first && !device->newPage()) {
            painter.end();
            setFileSystemError(QString(), QStringLiteral("Cannot start a new page"));
            return false;
        }
        first = false;
        PageImage image;
        if (!image.load(pages_[p - 1])) {
            painter.end();
            setFileSystemError(QString(),
                               QStringLiteral("Cannot read the page image ") + pages_[p - 1]);
            return false;
        }
        image.paint(&painter, target);
    }
    if (!painter.end()) {
        setFileSystemError(QString(), QStringLiteral("Cannot finish printing"));
        return false;
    }
    clearError();
    return true;
}

bool Report::writePdf(const QString& path, const QString& title) const {
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) {
            setFileSystemError(QString::number(int(probe.error())),
                               probe.errorString() + QStringLiteral(": ") + path);
            return false;
        }
    }
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("Trovella"));
    writer.setTitle(title.isEmpty() ? layout_.name : title);
    // The layout's own unit: pages are painted without scaling.
    writer.setResolution(1000);
    return send(&writer);
}

// ---------------------------------------------------------------------------

PageImage::PageImage() = default;
PageImage::~PageImage() = default;

bool PageImage::load(const QString& file) {
    auto content = std::make_shared<Content>();
    if (!content->load(file)) {
        content_.reset();
        size_ = QSize();
        return false;
    }
    size_ = content->paper;
    content_ = std::move(content);
    return true;
}

bool PageImage::isNull() const {
    return !content_;
}

QSize PageImage::pixelSize() const {
    return QSize(qRound(size_.width() * 96.0 / 1000.0), qRound(size_.height() * 96.0 / 1000.0));
}

void PageImage::paint(QPainter* painter, const QRectF& target) const {
    if (!content_ || size_.isEmpty()) return;
    painter->save();
    painter->translate(target.topLeft());
    painter->scale(target.width() / size_.width(), target.height() / size_.height());
    content_->paint(painter);
    painter->restore();
}

bool paintPageImage(QPainter* painter, const QString& file, const QRectF& target) {
    PageImage image;
    if (!image.load(file)) return false;
    image.paint(painter, target);
    return true;
}

QSize pageImageSize(const QString& file) {
    PageImage image;
    if (!image.load(file)) return QSize();
    return image.size();
}

}  // namespace tv::report
