#pragma once
// "Set Custom Report Options": the fields to print, the Sort By field and
// the range of its values; Print runs CustomReport2, Cancel sets CancelPrint.
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;

namespace tv {

namespace reports {
struct CustomField;
}

// Runs the dialog modally (the globals of reports/core/customreport.h).
void CustomOptions(QWidget* parent = nullptr);

// The custom report on the report frame with its windows.
void CustomReport2(QWidget* parent = nullptr);

// The dialog itself. Controls by object name: the check boxes PrintTitle ...
// PrintCast, the drop-downs CustomKey, RangeLow and RangeHigh, the buttons
// Print2 and Cancel.
class CustomOptionsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CustomOptionsDialog(QWidget* parent = nullptr);

    // CustomQueue rebuilt for the Sort By text now shown, and both range
    // lists filled from it; the range boxes keep their text.
    void rebuildRangeLists();

  signals:
    // After every rebuild of the range lists.
    void rangeListsRebuilt();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The Sort By text changed, gained the focus or was accepted: the lists
    // are rebuilt when it names another field than the one they hold (the
    // collection does not change while the dialog is open).
    void sortByChanged();
    void takeChoices();
    void print();
    void cancel();

    QComboBox* customKey_;
    QComboBox* rangeLow_;
    QComboBox* rangeHigh_;
    QList<QCheckBox*> boxes_;                          // in the order of customFields()
    bool listed_ = false;                              // the lists have been built...
    const reports::CustomField* listedFor_ = nullptr;  // ...for this field (none: empty)
};

}  // namespace tv
