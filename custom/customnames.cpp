#include "custom/customnames.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "data/globals.h"
#include "data/labels.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/ui/characterlimit.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"

namespace tv {
namespace {

// Label 10 holds 15 characters, the others 9.
int labelWidth(int n) {
    return n == 10 ? 15 : 9;
}

class NamesDialog : public QDialog {
  public:
    NamesDialog() : QDialog(QApplication::activeWindow()) {
        setObjectName(QStringLiteral("CustomNames"));
        setWindowTitle(QStringLiteral("Set Field Names"));
        setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
        setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
        QFont bold = font();
        bold.setBold(true);
        auto place = [this](QWidget* w, int x, int y, int width = -1, int height = -1) {
            placeInUnits(w, QRect(x, y, width, height), font());
        };
        auto text = [this](const QString& name, const QString& t, const QFont& f) {
            auto* label = new QLabel(t, this);
            label->setObjectName(name);
            label->setFont(f);
            label->setAccessibleName(t);
            return label;
        };

        QLabel* heading = text(QStringLiteral("Heading"), QStringLiteral("Set Field Names"),
                               namedFont(QStringLiteral("MS Sans Serif"), 14, true));
        QPalette navy = heading->palette();
        navy.setColor(QPalette::WindowText, navyColor());
        heading->setPalette(navy);
        place(heading, 123, 4);
        const int headingX[] = {10, 85, 195, 272};
        for (int i = 0; i < 4; ++i)
            place(
                text(QStringLiteral("ColumnHeading%1").arg(i + 1),
                     i % 2 ? QStringLiteral("Custom Name") : QStringLiteral("Default Name"), bold),
                headingX[i], 29);

        for (int n = 1; n <= 18; ++n) {
            const bool left = n <= 9;
            const int y = 43 + 16 * (left ? n - 1 : n - 10);
            QLabel* def = text(QStringLiteral("Def%1").arg(n), rtrim(Def[n]), font());
            place(def, left ? 16 : 195, y);
            auto* entry = new QLineEdit(this);
            entry->setObjectName(QStringLiteral("Field%1").arg(n));
            entry->setAccessibleName(QStringLiteral("Custom name for %1").arg(rtrim(Def[n])));
            limitCharacters(entry, labelWidth(n));
            entry->installEventFilter(this);
            place(entry, left ? 81 : 269, y, 60, 10);
            def->setBuddy(entry);
            // The label changes as soon as the user leaves its entry.
            connect(entry, &QLineEdit::editingFinished, this, [n, entry] { store(n, entry); });
            entries_[n] = entry;
        }

        auto button = [&](const QString& name, const QString& caption, int x, int y, int w) {
            auto* b = new QPushButton(caption, this);
            b->setObjectName(name);
            b->setAccessibleName(caption);
            b->setAutoDefault(false);
            place(b, x, y, w, 14);
            return b;
        };
        QPushButton* cancel =
            button(QStringLiteral("Cancel"), QStringLiteral("Cancel"), 103, 202, 36);
        QPushButton* reset = button(QStringLiteral("ResetToDefaults"),
                                    QStringLiteral("Reset to Defaults"), 152, 201, 67);
        QPushButton* ok = button(QStringLiteral("OK"), QStringLiteral("OK"), 236, 201, 35);
        ok->setDefault(true);

        // Keyboard order: the entries, then OK, Reset to Defaults, Cancel.
        QWidget* previous = entries_[1];
        for (QWidget* w :
             QList<QWidget*>{entries_[2],  entries_[3],  entries_[4],  entries_[5],  entries_[6],
                             entries_[7],  entries_[8],  entries_[9],  entries_[10], entries_[11],
                             entries_[12], entries_[13], entries_[14], entries_[15], entries_[16],
                             entries_[17], entries_[18], ok,           reset,        cancel}) {
            setTabOrder(previous, w);
            previous = w;
        }

        connect(ok, &QPushButton::clicked, this, [this] {
            storeAll();
            SaveFieldLabels();
            accept();
        });
        connect(reset, &QPushButton::clicked, this, [this] {
            for (int n = 1; n <= 18; ++n) Field[n] = fitText(Def[n], labelWidth(n));
            showLabels();
        });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        showLabels();
        const DialogUnitScale s = dialogUnitScale(font());
        setFixedSize(unitsToPixelsX(350, s), unitsToPixelsY(224, s));
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        entries_[1]->setFocus();
    }

    // Closing the window by its frame or Escape writes nothing, but the entry
    // being left still changes its label, as with Cancel.
    void done(int r) override {
        storeAll();
        QDialog::done(r);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Input the entry refuses (past its width) beeps.
        if (event->type() == QEvent::KeyPress) {
            auto* entry = qobject_cast<QLineEdit*>(watched);
            const auto* key = static_cast<QKeyEvent*>(event);
            if (entry && !key->text().isEmpty() && key->text().at(0).isPrint() &&
                !entry->hasSelectedText() && charCount(entry->text()) >= characterLimit(entry))
                Beep();
        }
        return QDialog::eventFilter(watched, event);
    }
    void changeEvent(QEvent* event) override {
        // Regaining the focus redraws the window from the labels.
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) showLabels();
        QDialog::changeEvent(event);
    }

  private:
    static void store(int n, QLineEdit* entry) { Field[n] = fitText(entry->text(), labelWidth(n)); }
    void storeAll() {
        for (int n = 1; n <= 18; ++n)
            if (entries_[n]->isModified()) {
                store(n, entries_[n]);
                entries_[n]->setModified(false);
            }
    }
    void showLabels() {
        for (int n = 1; n <= 18; ++n) {
            entries_[n]->setText(rtrim(Field[n]));
            entries_[n]->setModified(false);
        }
    }

    QLineEdit* entries_[19] = {};
};

}  // namespace

void CustomNames() {
    NamesDialog dialog;
    runModalWindow(dialog);
}

}  // namespace tv
