// A report run: its pages (started with their header, finished with their
// footer and stored as page images) and sending the stored pages to a device.
#include "runtime/report/report.h"

#include <QDir>
#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>

#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/report/engine.h"

namespace tv::report {

using namespace detail;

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

}  // namespace tv::report
