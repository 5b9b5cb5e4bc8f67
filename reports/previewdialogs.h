#pragma once
// The two small dialogs of the print preview: "Jump to a Report Page" and
// "Change the Report Display".
#include <QDialog>
#include <functional>

class QSpinBox;

namespace tv {

// The two small dialogs of the preview. JumpToPage returns the chosen page,
// or CurrentPage when cancelled; SelectDisplay edits the grid in place.
int PreviewJumpToPage(int CurrentPage, int TotalPages, QWidget* parent = nullptr);
void PreviewSelectDisplay(int& PagesAcross, int& PagesDown, QWidget* parent = nullptr);

// Hooks that answer the dialogs in place of the user (nullptr restores the
// real ones).
void setJumpToPageHook(std::function<int(int CurrentPage, int TotalPages)> hook);
void setSelectDisplayHook(std::function<void(int& PagesAcross, int& PagesDown)> hook);

// "Jump to a Report Page": spin box Preview:JumpPage, buttons Preview:JumpOK
// and Preview:JumpCancel.
class JumpToPageDialog : public QDialog {
    Q_OBJECT
  public:
    JumpToPageDialog(int CurrentPage, int TotalPages, QWidget* parent = nullptr);
    int ReturnPage = 1;

  private:
    QSpinBox* jumpPage_;
};

// "Change the Report Display": spin boxes Preview:PagesAcross and
// Preview:PagesDown bound to the caller's variables, button Preview:DisplayOK.
class SelectDisplayDialog : public QDialog {
    Q_OBJECT
  public:
    SelectDisplayDialog(int& PagesAcross, int& PagesDown, QWidget* parent = nullptr);
};

}  // namespace tv
