#pragma once
// The progress window of a conversion: "Converting Record #:" and the
// number of records written so far. No buttons; it cannot be closed while
// the run goes on.
#include <QDialog>
#include <QElapsedTimer>

class QLabel;

namespace tv {

class ConversionProgress : public QDialog {
    Q_OBJECT
  public:
    explicit ConversionProgress(const QString& title, QWidget* parent = nullptr);

    // Shows the window (centred, modal) once both files are open.
    void start();
    // Shows the new count; the window is repainted a few times a second.
    void setCount(quint32 count);
    // Shows the count and repaints at once (the end of a phase).
    void showCount(quint32 count);

  protected:
    void reject() override {}  // Escape and the window's close button do nothing

  private:
    QLabel* count_;
    QElapsedTimer sinceRepaint_;
};

}  // namespace tv
