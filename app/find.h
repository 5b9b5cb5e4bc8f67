#pragma once
// The find dialog "Find Matching Entries" (GetFindString), and the window's
// part of Find: the command (MainWindow::CoinFind) and the marking of the
// found text in the edit fields. The search itself is app/core/find.h.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;

namespace tv {

class Browser;
class MainWindow;

// Runs the dialog modally and edits FindString and IgnoreCase in place: OK
// keeps the text as typed, Cancel (or Escape) blanks it, the close box
// leaves it; the check box keeps its state whichever way it closes.
void GetFindString(QWidget* parent = nullptr);

// Tests answer the real dialog: the hook runs once the dialog is shown,
// inside its modal loop. nullptr: the user answers.
using FindDialogHook = std::function<void(QDialog& dialog)>;
void setFindDialogHook(FindDialogHook hook);

// Controls by object name: FindString, IgnoreCase, OK, Cancel.
class FindDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FindDialog(QWidget* parent = nullptr);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ok();
    void cancel();
    void keepCheckBox();

    QLineEdit* text_;
    QCheckBox* ignoreCase_;
};

// Marks the found text in the edit fields whenever the browser displays an
// entry while a find is shown.
void connectFindMarks(MainWindow& window, Browser& browser, int& following);

}  // namespace tv
