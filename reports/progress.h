#pragma once
// The progress window of a report run ("Generating Report"): a percentage
// bar, its text and a Cancel button. It drives a ReportRun: once open it
// looks for the first record, asks for the pages to print and then runs one
// slice of records on every tick of its timer until the run ends, Cancel is
// pressed or the window is closed.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tv::reports {

class ReportRun;

class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int TickMilliseconds = 10;  // one hundredth of a second

    ProgressWindow(ReportRun& run, QWidget* parent = nullptr);
    ~ProgressWindow() override;

    // Ran the first record through the page range dialog and started the loop.
    bool generating() const { return generating_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape, the close button: the run is cancelled

  private:
    void begin();
    void tick();
    void showProgress();
    void cancelRun();

    ReportRun& run_;
    QLabel* userString_;
    QProgressBar* thermometer_;
    QLabel* pctText_;
    QPushButton* cancel_;
    QTimer* timer_;
    bool begun_ = false;
    bool generating_ = false;
};

}  // namespace tv::reports
