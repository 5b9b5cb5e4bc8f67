#include "runtime/ui/characterlimit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QValidator>
#include <algorithm>

#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"

namespace tv {
namespace {

const char kLimit[] = "tvCharacterLimit";

// UTF-16 units taken by the first `count` characters of s from `from`.
qsizetype unitsOf(const QString& s, qsizetype from, int count) {
    qsizetype i = from;
    while (i < s.size() && count > 0) {
        i += s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
        --count;
    }
    return i - from;
}

// Refuses a change that would take the text past the limit, as a maximum
// length does: a key that does not fit is dropped, the text stays whole.
class CharacterLimit : public QValidator {
  public:
    CharacterLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    State validate(QString& input, int&) const override {
        return charCount(input) <= limit_ ? Acceptable : Invalid;
    }

  private:
    int limit_;
};

// A paste by the keyboard or the middle button inserts what fits of the
// clipboard, cut before it goes in (any other way of pasting too much is
// refused whole by the limit).
class PasteWhatFits : public QObject {
  public:
    PasteWhatFits(QLineEdit* edit, int limit) : QObject(edit), edit_(edit), limit_(limit) {
        edit->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_ || edit_->isReadOnly()) return false;
        QClipboard::Mode mode;
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            mode = QClipboard::Clipboard;
        else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
                 QGuiApplication::clipboard()->supportsSelection())
            mode = QClipboard::Selection;
        else
            return false;
        QString text = QGuiApplication::clipboard()->text(mode);
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.remove(QLatin1Char('\r'));
        const int room = limit_ - charCount(edit_->text()) + charCount(edit_->selectedText());
        const QString kept = leftCharacters(text, std::max(room, 0));
        if (kept.size() < text.size()) Beep();
        if (mode == QClipboard::Selection) {
            edit_->setCursorPosition(
                edit_->cursorPositionAt(static_cast<QMouseEvent*>(event)->pos()));
            edit_->deselect();
        }
        if (!kept.isEmpty()) edit_->insert(kept);
        event->accept();
        return true;
    }

  private:
    QLineEdit* edit_;
    int limit_;
};

}  // namespace

QString leftCharacters(const QString& s, int count) {
    return s.left(unitsOf(s, 0, std::max(count, 0)));
}

void limitCharacters(QLineEdit* edit, int characters) {
    // Never more units than the characters could take.
    edit->setMaxLength(2 * characters);
    edit->setProperty(kLimit, characters);
    edit->setValidator(new CharacterLimit(characters, edit));
    new PasteWhatFits(edit, characters);
}

int characterLimit(const QLineEdit* edit) {
    return edit->property(kLimit).toInt();
}

LimitedTextBox::LimitedTextBox(int characters, QWidget* parent)
    : QPlainTextEdit(parent), limit_(characters) {
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { cutAfter(position, added); });
}

int LimitedTextBox::room() const {
    return limit_ - charCount(toPlainText()) + charCount(textCursor().selectedText());
}

void LimitedTextBox::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    const QString text = source->text();
    // Only what fits is taken from the paste: never the whole of a huge one.
    const int fits = std::max(room(), 0);
    const QString kept = leftCharacters(text, fits);
    if (kept.size() < text.size()) Beep();
    QTextCursor c = textCursor();
    if (kept.isEmpty() && !c.hasSelection()) return;
    c.insertText(kept);
    setTextCursor(c);
    ensureCursorVisible();
}

void LimitedTextBox::keyPressEvent(QKeyEvent* event) {
    QString text = event->text();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        text = QStringLiteral("\n");
    const bool inserts = !text.isEmpty() && (text.at(0).isPrint() || text == QLatin1String("\n")) &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (inserts && !isReadOnly() && room() < charCount(text)) {
        Beep();  // nothing fits: the key is refused
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LimitedTextBox::cutAfter(int position, int added) {
    if (added <= 0 || cutting_) return;
    const QString all = toPlainText();
    const int over = charCount(all) - limit_;
    if (over <= 0) return;
    // The document counts its final paragraph end, which the text leaves out.
    const int end = std::min<int>(position + added, int(all.size()));
    int start = end;
    for (int n = 0; n < over && start > position; ++n) {
        --start;
        if (start > position && all.at(start).isLowSurrogate() &&
            all.at(start - 1).isHighSurrogate())
            --start;
    }
    cutting_ = true;
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    cutting_ = false;
    Beep();
}

}  // namespace tv
