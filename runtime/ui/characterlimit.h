#pragma once
// Limits of text controls counted in characters (code points), as the
// fields they edit count them: a character above U+FFFF (an emoji) counts
// once, and no text is ever cut inside a character. What goes past the
// limit is cut before it is inserted, so a huge paste costs no more than
// the text that fits.
#include <QPlainTextEdit>
#include <QString>

class QLineEdit;

namespace tv {

// The first `count` characters of s (all of it when it is shorter).
QString leftCharacters(const QString& s, int count);

// `edit` holds at most `characters` characters, however the text comes in.
void limitCharacters(QLineEdit* edit, int characters);
// The limit set above; 0 when none.
int characterLimit(const QLineEdit* edit);

// A multi-line text box that holds at most `characters` characters: what
// a paste, a drop or typing would add past the limit is left out, with a
// beep (anything else that brings in too much, an input method's text, is
// cut where it went in).
class LimitedTextBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    LimitedTextBox(int characters, QWidget* parent = nullptr);
    int limit() const { return limit_; }

  protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int room() const;  // characters that fit in place of the selection
    void cutAfter(int position, int added);

    int limit_;
    bool cutting_ = false;
};

}  // namespace tv
