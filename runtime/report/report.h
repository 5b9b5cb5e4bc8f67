#pragma once
// The report engine: layouts described as data, bands rendered into page
// images (one display-list file per page: a font table and the drawing
// operations, replayed as vector drawing), and output of the stored pages to any
// paged device (a PDF writer, a printer).
//
// All coordinates are thousandths of an inch. Letter paper is 8500 x 11000
// (portrait) or 11000 x 8500 (landscape). Text sizes are points (1/72 inch).
//
// ---------------------------------------------------------------------------
// Layout description (JSON, one file per report):
//
// {
//   "name": "JustCategoryReport",
//   "orientation": "portrait",                    // or "landscape"
//   "pageArea": {"x": 1000, "y": 2000, "width": 6000, "height": 8000},
//   "font": {"family": "Arial", "size": 9},       // default font of every control
//   "header": {"x": 1000, "y": 600, "width": 6000, "height": 1406, "controls": [...]},
//   "footer": {"x": 1000, "y": 10005, "width": 6000, "height": 167, "controls": [...]},
//   "details": [
//     {"name": "detail", "height": 469, "controls": [...]},
//     {"name": "label", "x": 10, "y": 10, "width": 2802, "height": 1000, "controls": [...]}
//   ]
// }
//
// Header and footer positions are on the paper; they are printed at the top
// and the bottom of every page. Detail bands are placed inside the page area:
// "x"/"y" are an offset from the band's slot (default 0), "width" defaults to
// the page area's width. A band narrower than the page area flows across:
// the next band goes directly to the right of the previous one while it fits
// in the page area's width, else to the start of the next row (labels). A
// band that does not fit in the page area's remaining height, or whose
// drawing would pass the paper's bottom edge, starts a new page (the empty
// lower part of a band may reach past the edge).
//
// Controls (positions relative to their band; "width"/"height" 0 = natural):
//   {"type": "text", "text": "Page #", "x": 5177, "y": 21}
//   {"type": "variable", "name": "Category", "x": 52, "y": 52, "width": 3000, "height": 198,
//    "chars": 30, "format": "text"}   // format: text | amount | date | integer
//   {"type": "pagenumber", "x": 5552, "y": 10, "width": 375, "height": 208, "align": "right"}
//   {"type": "box", "x": 10, "y": 813, "width": 5979, "height": 521,
//    "border": "#000000", "fill": "#ffff80", "penWidth": 10}
//   {"type": "line", "x": 10, "y": 10, "width": 5979, "height": 0, "color": "#000000"}
//   {"type": "textblock", "name": "Contents", "x": 208, "y": 1135, "width": 5615,
//    "height": 52, "chars": 3000}
// Common keys of text-bearing controls:
//   "font": {"family": "Arial", "size": 16, "bold": true, "italic": true, "weight": 700},
//   "color": "#800000" (or [128, 0, 0]), "fill": background colour (default none),
//   "align": "left" | "center" | "right".
// A text or variable with a width is cut at its box's right edge (never
// wrapped); "chars" cuts the value to that many characters first.
// Formats: text as is; amount = integer cents as "$1,234.50" (blank when
// zero); date = day number as mm/dd/yyyy (blank for 0); integer = plain.
// A text block is word-wrapped at its width and grows downwards from its own
// top as far as the text needs, whatever height the layout declares for it:
// the other controls of the band that start at or below the block's declared
// bottom (and below its top) move down by the growth, and the band grows
// with them; a block never moves for its own growth. A band taller than a
// whole page area is split across pages between lines (the items of one
// line stay together): it starts on the current page when its declared
// height still fits there (else on the next), each continuation starts at
// the top of the page area, and the next band goes below its last line, on
// the same page when it fits there.
// ---------------------------------------------------------------------------
#include <QColor>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QPainter;
class QPagedPaintDevice;

namespace tv::report {

// Letter paper in thousandths of an inch (portrait).
constexpr int PaperWidth = 8500;
constexpr int PaperHeight = 11000;

enum class ControlType { Text, Variable, PageNumber, Box, Line, TextBlock };
enum class Format { Text, Amount, Date, Integer };
enum class Align { Left, Center, Right };

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 9;  // points
    bool bold = false;
    bool italic = false;
    int weight = 0;  // 0: from `bold`; else 100..900 (700 bold; above 900 taken as 900)
};

struct Control {
    ControlType type = ControlType::Text;
    QRect rect;    // relative to the band; width/height 0 = natural size
    QString text;  // Text: the constant
    QString name;  // Variable, TextBlock: the bound variable
    Format format = Format::Text;
    int chars = 0;  // characters printed, 0 = all
    FontSpec font;
    QColor color = Qt::black;   // text, line and default border colour
    QColor fill;                // invalid = none
    QColor border = Qt::black;  // Box
    int penWidth = 10;          // Box, Line
    Align align = Align::Left;
};

struct Band {
    QString name;
    QRect rect;  // header/footer: on the paper; detail: offset x/y, width (0 = page area), height
    QList<Control> controls;
};

struct Layout {
    QString name;
    bool landscape = false;
    QRect pageArea{1000, 1000, 6500, 9000};
    bool hasHeader = false;
    bool hasFooter = false;
    Band header;
    Band footer;
    QList<Band> details;

    QSize paperSize() const {
        return landscape ? QSize(PaperHeight, PaperWidth) : QSize(PaperWidth, PaperHeight);
    }
    const Band* detail(const QString& name) const;  // nullptr when absent
};

// Reads a layout description (a file or a ":/" resource). On failure leaves
// the pending error (2 when the file is missing, 47 with a text naming the
// fault when the description is malformed) and returns false.
bool loadLayout(const QString& path, Layout* layout);
// The same from JSON text; `error` gets the fault.
bool parseLayout(const QByteArray& json, Layout* layout, QString* error);

// The displayed form of a value under a format.
QString formatValue(const QVariant& value, Format format);
QString formatAmount(qint64 cents);  // "$1,234.50"; "" for 0; "-$3.00" below 0

// One stored page image.
class PageImage {
  public:
    PageImage();
    ~PageImage();
    bool load(const QString& file);  // false when missing or unreadable
    bool isNull() const;
    // Natural size of the page in thousandths of an inch (the paper).
    QSize size() const { return size_; }
    // Natural size in screen pixels at 96 per inch.
    QSize pixelSize() const;
    // Paints the whole page into `target` (any painter, any scale).
    void paint(QPainter* painter, const QRectF& target) const;

    struct Content;  // the page's fonts and drawing operations

  private:
    std::shared_ptr<const Content> content_;
    QSize size_;
};

// Convenience: loads `file` and paints it into `target`; false when unreadable.
bool paintPageImage(QPainter* painter, const QString& file, const QRectF& target);
// Paper size of a stored page image (thousandths); empty when unreadable.
QSize pageImageSize(const QString& file);

// A report run: open a layout, print bands, keep the finished pages.
//
//   Report r;
//   r.open(layout);                      // or r.open(":/reports/x.json")
//   r.setPageRange(PrintPropFrom, PrintPropTo);
//   r.setPageImageMode(&PrintPreviewQueue);
//   r.setValue("Title", ...); r.print("detail");   // per record
//   r.endPage();                         // the last page joins the images
//   ... ReportPreview(PrintPreviewQueue) ... r.send(&printer);
//   r.close();                           // pages and their folder removed
//
// The page images live in a temporary folder owned by the run; it is removed
// by close() and by the destructor, whichever comes first.
class Report {
  public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool open(const Layout& layout);
    bool open(const QString& layoutPath);  // loadLayout() then open()
    bool isOpen() const { return open_; }
    const Layout& layout() const { return layout_; }

    // First and last page to send: -1/-1 (or 0) = all; a value of 0 or less
    // leaves that end open; a first page typed after the last is taken as the
    // range between them; pages past the end are left out.
    void setPageRange(int first, int last);
    int firstPage() const { return first_; }
    int lastPage() const { return last_; }

    // Every finished page's file name is also appended to `queue`
    // (nullptr: pages are only kept by the run).
    void setPageImageMode(QStringList* queue) { queue_ = queue; }

    // Bound variables: a value set here stays until set again. Names not set
    // are asked of the resolver (when there is one); otherwise they are blank.
    void setValue(const QString& name, const QVariant& value) { values_.insert(name, value); }
    void setResolver(std::function<QVariant(const QString&)> resolver) {
        resolver_ = std::move(resolver);
    }
    QVariant value(const QString& name) const;

    // Prints a detail band with the current values; starts a page (and its
    // header) when none is open, breaks to a new page when the band does not
    // fit. False (pending error 47) when the layout has no such band or no
    // layout is open, or (90) when a page image cannot be written.
    bool print(const QString& bandName);
    // Finishes the open page (footer, page image); nothing when none is open.
    bool endPage();

    int pageCount() const { return int(pages_.size()); }  // finished pages
    int currentPage() const { return pageOpen_ ? pageCount() + 1 : pageCount(); }
    QStringList pages() const { return pages_; }
    // Page numbers (1-based) that the range lets through, in order.
    QList<int> pagesToSend() const;

    // Paints the pages within the range onto `device`, one sheet each, at
    // the layout's paper size and orientation. QPrinter and QPdfWriter are
    // both QPagedPaintDevice. False when there is nothing to send or the
    // device cannot be painted.
    bool send(QPagedPaintDevice* device) const;
    // Writes the pages within the range to a PDF file.
    bool writePdf(const QString& path, const QString& title = {}) const;

    // Discards everything not sent: pages, their files and folder. The
    // queue given to setPageImageMode is left to its owner.
    void close();

    // The folder holding this run's page images (empty before the first page).
    QString folder() const;

  private:
    bool startPage();
    bool ensureFolder();
    struct Impl;
    std::unique_ptr<Impl> d_;
    Layout layout_;
    bool open_ = false;
    bool pageOpen_ = false;
    int first_ = -1;
    int last_ = -1;
    QStringList* queue_ = nullptr;
    QStringList pages_;
    QHash<QString, QVariant> values_;
    std::function<QVariant(const QString&)> resolver_;
};

}  // namespace tv::report
