// The enlarged layout of the main window, for a window that opens wider than
// the 429 dialog units its description is drawn for, and the size the window
// opens at.
//
// The layout is one fixed alternative, not a scaling to the window's size:
// most controls move to 1.55 times their design place, some grow by the same
// factor, and the lower left corner is rearranged so that the picture
// thumbnail and its two buttons find room under a shorter entry list.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <optional>

#include "app/mainwindow.h"
#include "data/labels.h"
#include "runtime/ui/dialogunits.h"

namespace tv {
namespace {

// The scale factor, K = 1.55: a decimal of three places, in thousandths so the
// products stay exact (3 x 1.55 is 4.65, not 4.6499...).
constexpr int kScale = 1550;

// A length in millionths of a unit to whole dialog units, halves rounded up.
int wholeUnits(qint64 micro) {
    return int((micro + 500000) / 1000000);
}
// base x K in whole dialog units.
int scaled(int base) {
    return wholeUnits(qint64(base) * kScale * 1000);
}
// The toolbar buttons: the first at 205 x K; each further one adds its step,
// 25 x K a button, to the whole part of that.
int toolButtonX(int i) {
    if (i == 0) return scaled(205);
    const qint64 first = 205LL * kScale / 1000;  // whole part of 205 x K
    return wholeUnits(first * 1000000 + qint64(25 * i) * kScale * 1000);
}

using Value = std::optional<int>;
constexpr std::nullopt_t kept = std::nullopt;

// Gives `w` the values that are set, in dialog units of the window font;
// a value left out keeps what the control has: its place in units and, for
// the size, its size on the screen (a natural size stays natural).
void setUnits(QWidget* w, Value x, Value y, Value width, Value height, const QFont& font) {
    const QRect before = unitsRect(w);
    const QSize pixels = w->size();
    placeInUnits(w,
                 QRect(x.value_or(before.x()), y.value_or(before.y()),
                       width.value_or(before.width()), height.value_or(before.height())),
                 font);
    if (!width || !height)
        w->resize(width ? w->width() : pixels.width(), height ? w->height() : pixels.height());
}

// The edit rows: each field's entry and its caption, by label number.
struct EditRow {
    int label;       // FC number
    int x, y, w, h;  // the edit control
    int captionX, captionY;
};
// Condition and BuyPrice (labels 13 and 14) sit one unit lower than in the
// design, at 198 and their captions at 200, in line with the rows above.
const EditRow kEditRows[] = {
    {1, 239, 63, 150, 12, 203, 65},   {2, 239, 80, 100, 12, 203, 82},
    {3, 239, 96, 70, 12, 203, 98},    {6, 355, 96, 50, 12, 317, 98},
    {4, 239, 113, 70, 12, 203, 115},  {7, 355, 113, 50, 12, 317, 115},
    {5, 239, 130, 70, 12, 203, 132},  {8, 355, 130, 50, 12, 317, 132},
    {9, 239, 147, 70, 12, 203, 149},  {10, 375, 147, 30, 12, 317, 149},
    {11, 239, 164, 70, 12, 203, 166}, {17, 355, 164, 50, 12, 317, 166},
    {12, 239, 181, 70, 12, 203, 183}, {18, 355, 181, 50, 12, 317, 183},
    {13, 239, 198, 70, 12, 203, 200}, {14, 355, 198, 50, 12, 317, 200},
    {15, 239, 214, 70, 12, 203, 216}, {16, 355, 214, 50, 12, 317, 216},
};

// The captions under the toolbar buttons, left to right.
const char* const kCaptions[] = {"AddPic",  "CopyPic", "DeletePic", "SavePic",
                                 "UndoPic", "FindPic", "ReviewPic", "CastPic"};
const int kCaptionX[] = {207, 230, 254, 281, 305, 332, 352, 379};

}  // namespace

void MainWindow::Resolution() {
    const QFont f = font();
    auto set = [&f](QWidget* w, Value x, Value y, Value width = kept, Value height = kept) {
        if (w) setUnits(w, x, y, width, height, f);
    };
    auto s = [](int base) { return Value(scaled(base)); };

    set(ui.Sheet, s(3), s(3), s(417), s(249));

    for (int i = 0; i < 26; ++i) set(ui.LetterButtons->button(i + 1), s(19 + 13 * i), s(235));

    QToolButton* const buttons[] = {ui.New,  ui.Duplicate, ui.Delete,  ui.Save,
                                    ui.Undo, ui.Find,      ui.Comment, ui.SongsWindow};
    for (int i = 0; i < 8; ++i) set(buttons[i], toolButtonX(i), s(22));
    for (int i = 0; i < 8; ++i)
        set(findChild<QLabel*>(QString::fromLatin1(kCaptions[i])), s(kCaptionX[i]), s(42));

    set(ui.EntryList, s(9), s(21), s(185), s(150));
    set(ui.PanelUse, s(199), s(58), s(213), s(173));
    set(ui.Image, s(130), s(175));
    set(ui.ListByStars, s(15), s(180));
    set(ui.TotMov, s(15), s(195));
    set(ui.TotalEntries, s(80), s(195));
    set(ui.ImageButton, s(15), s(210));
    set(ui.AddButton, s(70), s(210));

    // The captions keep their width; their fields grow.
    for (const EditRow& r : kEditRows) {
        set(ui.FC[r.label], s(r.captionX), s(r.captionY), kept, s(12));
        set(ui.field[fieldOfLabel(r.label)], s(r.x), s(r.y), s(r.w), s(r.h));
    }

    // The picture and its buttons have a place now.
    ui.Image->show();
    ui.ImageButton->show();
    ui.AddButton->show();
}

QSize MainWindow::openingSize(const QSize& design, int menuHeight, const QSize& available) {
    auto times = [](int pixels) { return int((qint64(pixels) * kScale + 500) / 1000); };
    if (available.width() < times(design.width()) || available.height() < times(design.height()))
        return design;
    return QSize(times(design.width()), times(design.height() - menuHeight) + menuHeight);
}

}  // namespace tv
