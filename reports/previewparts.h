#pragma once
// Pieces the print preview's window and dialogs share: a spin box that pulls
// a typed number to its bounds, the drawn tool-bar icons and the magnifier
// cursor.
#include <QCursor>
#include <QIcon>
#include <QSpinBox>
#include <algorithm>

namespace tv::preview {

// A spin box that takes any typed number and pulls it to the nearest bound,
// and leaves PgUp and PgDn to the window.
class ClampSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
    QValidator::State validate(QString& input, int& pos) const override {
        const QString t = input.trimmed();
        if (t.isEmpty()) return QValidator::Intermediate;
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (!ok) return QValidator::Invalid;
        if (v < minimum() || v > maximum()) return QValidator::Intermediate;
        return QSpinBox::validate(input, pos);
    }
    void fixup(QString& input) const override {
        bool ok = false;
        const qlonglong v = input.trimmed().toLongLong(&ok);
        if (!ok) {
            input = QString::number(value());
            return;
        }
        input = QString::number(std::clamp<qlonglong>(v, minimum(), maximum()));
    }
};

ClampSpinBox* makeSpin(QWidget* parent, const QString& name, int digits, int max,
                       const QString& tip);

// Icons of the tool bar, drawn so that they need no files.
QIcon drawnIcon(const QString& kind);

// A magnifying glass with a plus sign.
QCursor magnifierCursor();

}  // namespace tv::preview
