// The enlarged layout of the main window: the size the window opens at, the
// places the controls get on a wide window, the picture thumbnail and its
// buttons under the shortened entry list, and the design layout kept on a
// small screen.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <memory>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/dialogunits.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

constexpr double kScale = 1.55;
constexpr double kKept = -1;  // a value the enlarged layout leaves alone

// A control of the enlarged layout and where it lands, in exact decimal
// dialog units (design value x 1.55); `slack` is how far the whole units may
// lie from that: half a unit of rounding, and for the toolbar buttons after
// the first, whose x starts from the whole part of the first button's x, up
// to three quarters more.
struct Place {
    QString name;
    double x, y, w, h;
    double slack = 0.5;
};

QList<Place> enlargedTable() {
    QList<Place> t;
    t.append({"Sheet", 3 * kScale, 3 * kScale, 417 * kScale, 249 * kScale});
    static const char* const letters[26] = {"A", "B",  "C", "D", "E", "F", "G", "H", "I",
                                            "J", "KA", "L", "M", "N", "O", "P", "Q", "R",
                                            "S", "T",  "U", "V", "W", "X", "Y", "Z"};
    for (int i = 0; i < 26; ++i)
        t.append({letters[i], (19 + 13 * i) * kScale, 235 * kScale, kKept, kKept});
    const char* const buttons[8] = {"New",  "Duplicate", "Delete",  "Save",
                                    "Undo", "Find",      "Comment", "SongsWindow"};
    for (int i = 0; i < 8; ++i)
        t.append(
            {buttons[i], (205 + 25 * i) * kScale, 22 * kScale, kKept, kKept, i == 0 ? 0.5 : 1.25});
    const char* const captions[8] = {"AddPic",  "CopyPic", "DeletePic", "SavePic",
                                     "UndoPic", "FindPic", "ReviewPic", "CastPic"};
    const int captionX[8] = {207, 230, 254, 281, 305, 332, 352, 379};
    for (int i = 0; i < 8; ++i)
        t.append({captions[i], captionX[i] * kScale, 42 * kScale, kKept, kKept});
    t.append({"EntryList", 9 * kScale, 21 * kScale, 185 * kScale, 150 * kScale});
    t.append({"PanelUse", 199 * kScale, 58 * kScale, 213 * kScale, 173 * kScale});
    t.append({"Image", 130 * kScale, 175 * kScale, kKept, kKept});
    t.append({"ListByStars", 15 * kScale, 180 * kScale, kKept, kKept});
    t.append({"TotMov", 15 * kScale, 195 * kScale, kKept, kKept});
    t.append({"TotalEntries", 80 * kScale, 195 * kScale, kKept, kKept});
    t.append({"ImageButton", 15 * kScale, 210 * kScale, kKept, kKept});
    t.append({"AddButton", 70 * kScale, 210 * kScale, kKept, kKept});
    // The edit rows: field, caption, x, y, w of the field; captions 2 below.
    struct Row {
        const char* field;
        int caption;
        int x, y, w;
    };
    const Row rows[] = {
        {"Title", 1, 239, 63, 150},      {"Category", 2, 239, 80, 100},
        {"Artist", 3, 239, 96, 70},      {"Rating", 6, 355, 96, 50},
        {"Location", 4, 239, 113, 70},   {"Length", 7, 355, 113, 50},
        {"Media", 5, 239, 130, 70},      {"Value", 8, 355, 130, 50},
        {"Label", 9, 239, 147, 70},      {"CopyDate", 10, 375, 147, 30},
        {"Engineer", 11, 239, 164, 70},  {"Custom1", 17, 355, 164, 50},
        {"Producer", 12, 239, 181, 70},  {"Custom2", 18, 355, 181, 50},
        {"Condition", 13, 239, 198, 70}, {"BuyPrice", 14, 355, 198, 50},
        {"LentTo", 15, 239, 214, 70},    {"LendDate", 16, 355, 214, 50},
    };
    for (const Row& r : rows) {
        t.append({r.field, r.x * kScale, r.y * kScale, r.w * kScale, 12 * kScale});
        const int captionX = r.x < 317 ? 203 : 317;
        t.append({QStringLiteral("FC%1").arg(r.caption), captionX * kScale, (r.y + 2) * kScale,
                  kKept, 12 * kScale});
    }
    return t;
}

// The controls of the lower left corner, which must not overlap.
const char* const kLowerLeft[] = {"EntryList", "ListByStars", "TotMov",   "TotalEntries",
                                  "Image",     "ImageButton", "AddButton"};

}  // namespace

class TestResolution : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<ScriptedMessages> messages_;
    QString picture_;
    int beeps_ = 0;

    // The window at its design size, never shown: the reference for the
    // values the enlarged layout leaves alone.
    std::unique_ptr<tv::MainWindow> design_;

    std::unique_ptr<tv::MainWindow> start(const QSize& screen) {
        tv::MainWindow::availableScreen = screen;
        beeps_ = 0;
        auto w = std::make_unique<tv::MainWindow>();
        w->startUp();
        return w;
    }
    // A screen just large enough for the enlarged window, or a little short.
    QSize screenFor(bool enlarged) const {
        const QSize d = design_->size();
        const QSize needed(int(std::ceil(d.width() * kScale)), int(std::ceil(d.height() * kScale)));
        return enlarged ? needed : needed - QSize(0, 2);
    }
    static QWidget* control(tv::MainWindow& w, const QString& name) {
        return w.centralWidget()->findChild<QWidget*>(name);
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        messages_ = std::make_unique<ScriptedMessages>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
        installBeep([this] { ++beeps_; });

        // One coin with a picture of its own, as the current collection.
        picture_ = home_->file("thumb.png");
        QImage img(30, 40, QImage::Format_RGB32);
        img.fill(Qt::darkYellow);
        QVERIFY(img.save(picture_));
        const QString path = home_->file("coins.tvl");
        QVERIFY(test::writeCollection(
            path, {Coin("Morgan Dollar", "1921", "United States", 0, picture_)}));
        PutIni("CurrentFile", "MarlwoodFile", path, IniFile);

        design_ = std::make_unique<tv::MainWindow>();
    }
    void cleanup() { tv::MainWindow::availableScreen = {}; }
    void cleanupTestCase() {
        installBeep(nullptr);
        design_.reset();
        CollectionFile().close();
    }

    void openingSize_data() {
        QTest::addColumn<double>("screenWidth");  // times the design size
        QTest::addColumn<double>("screenHeight");
        QTest::addColumn<bool>("enlarged");
        QTest::newRow("room for 1.55 times") << 1.56 << 1.56 << true;
        QTest::newRow("a large desktop") << 4.0 << 3.0 << true;
        QTest::newRow("too narrow") << 1.5 << 2.0 << false;
        QTest::newRow("too low") << 2.0 << 1.5 << false;
        QTest::newRow("the design size") << 1.0 << 1.0 << false;
        QTest::newRow("no screen") << 0.0 << 0.0 << false;
    }
    void openingSize() {
        QFETCH(double, screenWidth);
        QFETCH(double, screenHeight);
        QFETCH(bool, enlarged);
        const QSize design = design_->size();
        const int menu = design_->menuBar()->sizeHint().height();
        const QSize screen(int(design.width() * screenWidth), int(design.height() * screenHeight));
        const QSize size = tv::MainWindow::openingSize(design, menu, screen);
        if (!enlarged) {
            QCOMPARE(size, design);
            return;
        }
        // The client area grows by 1.55; the menu bar keeps its height.
        QVERIFY(std::abs(size.width() - design.width() * kScale) <= 1);
        QVERIFY(std::abs(size.height() - menu - (design.height() - menu) * kScale) <= 1);
    }

    void wideWindowGetsTheEnlargedLayout() {
        auto w = start(screenFor(true));
        QCOMPARE(beeps_, 2);  // at start, and for the enlarged layout
        const QSize client = sizeInUnits(w->centralWidget());
        QVERIFY2(client.width() > 429, qPrintable(QString::number(client.width())));
        const DialogUnitScale s = dialogUnitScale(w->font());

        for (const Place& p : enlargedTable()) {
            const char* name = qPrintable(p.name);
            QWidget* c = control(*w, p.name);
            QVERIFY2(c, name);
            QWidget* before = control(*design_, p.name);
            const QRect u = unitsRect(c);
            auto near = [&p](int units, double exact) {
                return std::abs(units - exact) <= p.slack;
            };
            QVERIFY2(near(u.x(), p.x) && near(u.y(), p.y), name);
            QVERIFY2(c->pos() == QPoint(unitsToPixelsX(u.x(), s), unitsToPixelsY(u.y(), s)), name);
            if (p.w != kKept) {
                QVERIFY2(near(u.width(), p.w), name);
                QVERIFY2(c->width() == unitsToPixelsX(u.width(), s), name);
            } else {
                QVERIFY2(c->width() == before->width(), name);
            }
            if (p.h != kKept) {
                QVERIFY2(near(u.height(), p.h), name);
                QVERIFY2(c->height() == unitsToPixelsY(u.height(), s), name);
            } else {
                QVERIFY2(c->height() == before->height(), name);
            }
            QVERIFY2(c->font() == before->font(), name);
            // Everything stays inside the window.
            QVERIFY2(w->centralWidget()->rect().contains(c->geometry()), name);
        }
        // The option group, the window font and the menus keep their design.
        QCOMPARE(unitsRect(control(*w, "Letter")), QRect(9, 14, 347, 22));
        QCOMPARE(w->font(), design_->font());
        QCOMPARE(w->menuBar()->actions().size(), design_->menuBar()->actions().size());
    }

    // What a user sees of the enlarged layout: nothing overlaps, the rows
    // line up, the picture has its place.
    void enlargedLayoutHangsTogether() {
        auto w = start(screenFor(true));
        auto geometry = [&w](const char* name) { return control(*w, name)->geometry(); };
        const DialogUnitScale s = dialogUnitScale(w->font());

        // Letters: 13 x 13, about 20 units apart, from about 29.45 to 533.2,
        // in one row at about 364.
        QAbstractButton* a = w->ui.LetterButtons->button(1);
        QAbstractButton* z = w->ui.LetterButtons->button(26);
        QCOMPARE(unitsRect(a).size(), QSize(13, 13));
        QCOMPARE(unitsRect(z).topLeft(), QPoint(533, 364));
        QCOMPARE(unitsRect(a).topLeft(), QPoint(29, 364));
        for (int i = 2; i <= 26; ++i) {
            const QRect left = unitsRect(w->ui.LetterButtons->button(i - 1));
            const QRect right = unitsRect(w->ui.LetterButtons->button(i));
            QVERIFY(right.x() - left.x() == 20 || right.x() - left.x() == 21);
            QCOMPARE(right.y(), left.y());
        }
        // The list ends above the check box, the check box above the total
        // line, the total line above the picture buttons.
        QVERIFY(geometry("EntryList").bottom() < geometry("ListByStars").top());
        QCOMPARE(geometry("ListByStars").top(), unitsToPixelsY(279, s));
        QVERIFY(geometry("ListByStars").bottom() < geometry("TotMov").top());
        QVERIFY(geometry("TotMov").bottom() < geometry("ImageButton").top());
        QCOMPARE(geometry("ImageButton").top(), geometry("AddButton").top());
        // The thumbnail sits to the right of the total line, under the list
        // and above the letters.
        const QRect image = geometry("Image");
        QVERIFY(image.left() > geometry("TotalEntries").right());
        QVERIFY(image.top() > geometry("EntryList").bottom());
        QVERIFY(image.bottom() < a->geometry().top());
        for (const char* first : kLowerLeft)
            for (const char* second : kLowerLeft)
                if (qstrcmp(first, second) < 0)
                    QVERIFY2(!geometry(first).intersects(geometry(second)),
                             qPrintable(QStringLiteral("%1 / %2").arg(first, second)));
        for (const char* name : kLowerLeft) {
            QVERIFY2(!geometry(name).intersects(a->geometry().united(z->geometry())), name);
            QVERIFY2(!geometry(name).intersects(geometry("PanelUse")), name);
        }
        for (QWidget* picture :
             {static_cast<QWidget*>(w->ui.Image), static_cast<QWidget*>(w->ui.ImageButton),
              static_cast<QWidget*>(w->ui.AddButton)})
            QVERIFY2(picture->isVisible(), qPrintable(picture->objectName()));

        // The edit panel: every field inside the panel, right of its caption,
        // and Condition and BuyPrice in line with their captions.
        const QRect panel = geometry("PanelUse");
        for (int n = 1; n <= 18; ++n) {
            QLabel* caption = w->ui.FC[n];
            QWidget* field = caption->buddy();
            QVERIFY2(panel.contains(field->geometry()), qPrintable(field->objectName()));
            QVERIFY2(caption->geometry().right() < field->x(), qPrintable(caption->objectName()));
            QCOMPARE(unitsRect(caption).y() - unitsRect(field).y(), 3);  // 2 x 1.55
        }
        QCOMPARE(geometry("Condition").top(), geometry("BuyPrice").top());
        QVERIFY(geometry("Producer").bottom() < geometry("Condition").top());
        QVERIFY(geometry("Condition").bottom() < geometry("LentTo").top());
        // The toolbar: 25 x 25, about 38.75 apart from about 317.75.
        QCOMPARE(unitsRect(w->ui.New), QRect(318, 34, 25, 25));
        QToolButton* const buttons[] = {w->ui.New,     w->ui.Duplicate,  w->ui.Delete,
                                        w->ui.Save,    w->ui.Undo,       w->ui.Find,
                                        w->ui.Comment, w->ui.SongsWindow};
        for (int i = 1; i < 8; ++i) {
            const int step = unitsRect(buttons[i]).x() - unitsRect(buttons[i - 1]).x();
            QVERIFY2(step == 38 || step == 39, qPrintable(buttons[i]->objectName()));
            QVERIFY(!buttons[i]->geometry().intersects(buttons[i - 1]->geometry()));
        }
    }

    // The consequences of the layout table, one row each, in exact decimal
    // units; whole units may lie half a unit away (spacings: that, shared
    // among the steps).
    void checkableConsequences() {
        auto w = start(screenFor(true));
        auto at = [&w](const char* name) { return unitsRect(control(*w, name)); };
        const QRect a = unitsRect(w->ui.LetterButtons->button(1));
        const QRect z = unitsRect(w->ui.LetterButtons->button(26));
        const QRect first = unitsRect(w->ui.New), last = unitsRect(w->ui.SongsWindow);
        struct Consequence {
            const char* what;
            double actual, expected, slack;
        };
        const Consequence table[] = {
            {"letter size: width", double(a.width()), 13, 0},
            {"letter size: height", double(z.height()), 13, 0},
            {"letter spacing", (z.x() - a.x()) / 25.0, 20.15, 0.04},
            {"letter A at x", double(a.x()), 29.45, 0.5},
            {"letter Z at x", double(z.x()), 533.2, 0.5},
            {"letters at y", double(a.y()), 364.25, 0.5},
            {"letter Z at y", double(z.y()), 364.25, 0.5},
            {"toolbar button size: width", double(last.width()), 25, 0},
            {"toolbar button size: height", double(first.height()), 25, 0},
            // Buttons 1 to 7 start from the whole part of 205 x 1.55 and are
            // exactly 38.75 apart; button 0 keeps the fraction of its own.
            {"toolbar spacing", (last.x() - unitsRect(w->ui.Duplicate).x()) / 6.0, 38.75, 0.17},
            {"toolbar starts at x", double(first.x()), 317.75, 0.5},
            {"entry list width", double(at("EntryList").width()), 286.75, 0.5},
            {"entry list height", double(at("EntryList").height()), 232.5, 0.5},
            {"check box at y", double(at("ListByStars").y()), 279, 0},
            {"thumbnail at x", double(at("Image").x()), 201.5, 0.5},
            {"thumbnail at y", double(at("Image").y()), 271.25, 0.5},
            {"View Graphic at x", double(at("ImageButton").x()), 23.25, 0.5},
            {"View Graphic at y", double(at("ImageButton").y()), 325.5, 0.5},
            {"Add Graphic at x", double(at("AddButton").x()), 108.5, 0.5},
            {"Add Graphic at y", double(at("AddButton").y()), 325.5, 0.5},
        };
        for (const Consequence& c : table)
            QVERIFY2(std::abs(c.actual - c.expected) <= c.slack,
                     qPrintable(QStringLiteral("%1: %2, not %3")
                                    .arg(QLatin1String(c.what))
                                    .arg(c.actual)
                                    .arg(c.expected)));
        // The list ends above the check box.
        QVERIFY(at("EntryList").bottom() < at("ListByStars").y());
        QVERIFY(w->ui.EntryList->geometry().bottom() < w->ui.ListByStars->geometry().top());

        // Controls outside the table keep their values: the option group of
        // the letters, the tabs, the menus, the window itself.
        const QSize windowBefore = w->size();
        const int tabsBefore = w->ui.Sheet->count();
        const QString tabText = w->ui.Sheet->tabText(0);
        QStringList menusBefore;
        for (QAction* m : w->menuBar()->actions()) menusBefore << m->text();
        w->Resolution();  // again: the same values, nothing else moves
        QCOMPARE(w->size(), windowBefore);
        QCOMPARE(unitsRect(control(*w, "Letter")), QRect(9, 14, 347, 22));
        QCOMPARE(w->ui.Sheet->count(), tabsBefore);
        QCOMPARE(w->ui.Sheet->tabText(0), tabText);
        QStringList menusAfter;
        for (QAction* m : w->menuBar()->actions()) menusAfter << m->text();
        QCOMPARE(menusAfter, menusBefore);
        QCOMPARE(unitsRect(w->ui.New), first);
        QCOMPARE(unitsRect(w->ui.LetterButtons->button(26)), z);
    }

    void thumbnailShowsTheEntrysPicture() {
        auto w = start(screenFor(true));
        QCOMPARE(w->lineEdit(F::Title)->text(), QStringLiteral("Morgan Dollar"));
        QVERIFY(w->ui.Image->isVisible());
        QTRY_COMPARE(w->ui.Image->property("pictureFile").toString(), picture_);
        const QPixmap shown = w->ui.Image->pixmap();
        QVERIFY(!shown.isNull());
        // The picture fits its control, which stays where the layout put it.
        QVERIFY(shown.width() <= w->ui.Image->width() && shown.height() <= w->ui.Image->height());
        QVERIFY(!w->ui.Image->geometry().intersects(w->ui.EntryList->geometry()));
        QVERIFY(w->centralWidget()->rect().contains(w->ui.Image->geometry()));
    }

    void smallScreenKeepsTheDesignLayout() {
        auto w = start(screenFor(false));
        QCOMPARE(beeps_, 1);
        QCOMPARE(w->size(), design_->size());
        QVERIFY(sizeInUnits(w->centralWidget()).width() <= 429);
        for (QWidget* c : w->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QWidget* before = control(*design_, c->objectName());
            QVERIFY2(before, qPrintable(c->objectName()));
            QVERIFY2(unitsRect(c) == unitsRect(before), qPrintable(c->objectName()));
            QVERIFY2(c->pos() == before->pos(), qPrintable(c->objectName()));
        }
        // The picture and its buttons stay at the origin, out of sight.
        for (QWidget* picture :
             {static_cast<QWidget*>(w->ui.Image), static_cast<QWidget*>(w->ui.ImageButton),
              static_cast<QWidget*>(w->ui.AddButton)}) {
            QCOMPARE(picture->pos(), QPoint(0, 0));
            QVERIFY2(!picture->isVisible(), qPrintable(picture->objectName()));
        }
    }
};

QTEST_MAIN(TestResolution)
#include "tst_resolution.moc"
