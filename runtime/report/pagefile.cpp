// Page images: the stored file of one page (its fonts and drawing
// operations), reading it back and painting it at any scale.
#include <QDataStream>
#include <QFile>
#include <QPainter>
#include <algorithm>

#include "runtime/report/engine.h"
#include "runtime/report/report.h"

namespace tv::report {

namespace detail {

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

}  // namespace detail

using detail::makeFont;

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
