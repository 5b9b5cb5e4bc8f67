#include "reports/progress.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "reports/core/reportrun.h"
#include "reports/pagerange.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"

namespace tv::reports {

ProgressWindow::ProgressWindow(ReportRun& run, QWidget* parent)
    : QDialog(parent), run_(run), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("Generating Report"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    const QFont font = namedFont(QStringLiteral("MS Sans Serif"), 8);
    setFont(font);

    userString_ = new QLabel(QString(), this);
    userString_->setObjectName(QStringLiteral("Progress:UserString"));
    userString_->setAlignment(Qt::AlignCenter);
    placeInUnits(userString_, QRect(0, 3, 141, 10), font);

    thermometer_ = new QProgressBar(this);
    thermometer_->setObjectName(QStringLiteral("Progress:Thermometer"));
    thermometer_->setRange(0, 100);
    thermometer_->setValue(0);
    thermometer_->setTextVisible(false);
    thermometer_->setAccessibleName(QStringLiteral("Progress"));
    placeInUnits(thermometer_, QRect(15, 15, 111, 12), font);

    pctText_ = new QLabel(QStringLiteral("0% Completed"), this);
    pctText_->setObjectName(QStringLiteral("Progress:PctText"));
    pctText_->setAlignment(Qt::AlignCenter);
    placeInUnits(pctText_, QRect(0, 30, 141, 10), font);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Progress:Cancel"));
    cancel_->setAutoDefault(false);
    placeInUnits(cancel_, QRect(45, 42, 50, 15), font);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::cancelRun);

    const DialogUnitScale scale = dialogUnitScale(font);
    setFixedSize(unitsToPixelsX(142, scale), unitsToPixelsY(59, scale));

    timer_->setInterval(TickMilliseconds);
    connect(timer_, &QTimer::timeout, this, &ProgressWindow::tick);
    run_.onProgress = [this] { showProgress(); };
}

ProgressWindow::~ProgressWindow() {
    run_.onProgress = nullptr;
}

void ProgressWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (!begun_) {
        begun_ = true;
        // Once the window is up: the view, the first record, the page range.
        QTimer::singleShot(0, this, &ProgressWindow::begin);
    }
}

void ProgressWindow::begin() {
    if (!run_.openView()) {
        accept();
        return;
    }
    // A dialog closed without Print or Cancel counts as Cancel.
    PrintOK = 0;
    PrintPages(this);
    if (!PrintOK) {
        run_.cancel();
        accept();
        return;
    }
    run_.setPageRange(PrintPropFrom, PrintPropTo);
    generating_ = true;
    timer_->start();
}

void ProgressWindow::tick() {
    if (run_.cycle()) {
        timer_->stop();
        accept();
    }
}

void ProgressWindow::showProgress() {
    thermometer_->setValue(run_.thermometer());
    pctText_->setText(run_.progressText());
    repaint();
}

void ProgressWindow::cancelRun() {
    timer_->stop();
    run_.cancel();
    accept();
}

void ProgressWindow::reject() {
    cancelRun();
}

}  // namespace tv::reports
