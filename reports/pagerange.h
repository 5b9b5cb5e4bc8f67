#pragma once
// The page range dialog "Choose Pages to Print": asks for all pages or a
// range before a report makes its pages, and answers through three globals.
#include <QDialog>
#include <functional>

class QLineEdit;
class QRadioButton;

namespace tv {

// Print: PrintOK = 1 and the range (-1/-1 for All Pages, else the numbers
// typed). Cancel: PrintOK = 0, the range unchanged. Closed any other way:
// none of the three changes.
inline unsigned char PrintOK = 0;
inline int PrintPropFrom = -1;
inline int PrintPropTo = -1;

void PrintPages(QWidget* parent = nullptr);

// Tests and scripts replace the dialog: the hook sets the three globals as
// the user's answer would. nullptr restores the dialog.
using PrintPagesHook = std::function<void()>;
void setPrintPagesHook(PrintPagesHook hook);

// The dialog itself (PrintPages runs it modally). Controls by object name:
// AllPages, Range, FromPage, ToPage, OK, Cancel.
class PageRangeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PageRangeDialog(QWidget* parent = nullptr);
    bool allPages() const { return AllPages_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void selectAllPages();
    void selectRange();
    void print();
    void cancel();

    bool AllPages_ = true;
    QRadioButton* allPagesButton_;
    QRadioButton* rangeButton_;
    QLineEdit* fromPage_;
    QLineEdit* toPage_;
};

}  // namespace tv
