// The main window's start-up and the end of its run, the field label
// routines, and the commands of the Reports, Labels, Custom Fields and Help
// menus and of the conversions.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

#include "app/captionedcombo.h"
#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/detail/detailwindows.h"
#include "app/mainentry.h"
#include "app/mainwindow.h"
#include "custom/customnames.h"
#include "data/globals.h"
#include "data/labels.h"
#include "exchange/ui/catalogueprocedures.h"
#include "exchange/ui/csvprocedures.h"
#include "reports/core/customreport.h"
#include "reports/customoptions.h"
#include "reports/shortreports.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/helpviewer.h"
#include "runtime/ui/launcher.h"
#include "runtime/ui/pictures.h"

namespace tv {
namespace {
// The width in dialog units above which the enlarged layout applies.
constexpr int kDesignWidth = 429;
}  // namespace

// ---- Start-up and the end of the run

void MainWindow::startUp() {
    // 1. The window description is loaded (the constructor); the help file.
    registerHelpFile(QStringLiteral("trovella.hlp"));
    // 2.
    Beep();
    // 3, 4.
    SetDefaultLabels();
    LoadFieldLabels();
    // 5.
    if (splashEnabled) SplashWindow();
    // 6. Larger than its design where the screen has room for that.
    QSize available = availableScreen;
    if (available.isEmpty() && screen()) available = screen()->availableGeometry().size();
    resize(openingSize(size(), chromeHeight(), available));
    show();
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    // 7.
    if (sizeInUnits(centralWidget()).width() / double(kDesignWidth) > 1) {
        Resolution();
        Beep();
    }
    // 8.
    ui.Undo->setEnabled(false);
    action(QStringLiteral("CoinUndo"))->setEnabled(false);
    // 9.
    FieldPrintMenu();
    BuildFieldQueue();
    FieldComma();
    // 10.
    ui.Sheet->setCurrentWidget(ui.All);
    // 11, 12.
    FindCollectionFile();
    OpenCollection();
    // 13.
    ui.New->setFocus();
    update();
    // 14.
    if (NewFile) {
        NewFileOpened();
        NewFile = false;
    }
}

void MainWindow::endRun() {
    if (ended_) return;
    ended_ = true;
    browser_->finishPurge();
    CollectionFile().close();
    emit runEnded();
}

// The end of the run keeps the shown entry's edits. When they cannot be
// kept (the reason was shown), the user chooses between staying, to mend
// them, and leaving without them.
bool MainWindow::mayEndRun() {
    if (ended_ || keepEdits()) return true;
    return Message(QStringLiteral("The changes to the coin shown could not be saved.\n\n"
                                  "Quit all the same, and lose them?"),
                   QStringLiteral("Trovella"), Icon::Exclamation, BUTTON_YES + BUTTON_NO,
                   BUTTON_NO) == BUTTON_YES;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!mayEndRun()) {
        event->ignore();
        return;
    }
    endRun();
    event->accept();
}

void MainWindow::FileExit() {
    if (!mayEndRun()) return;
    endRun();
    close();
}

// ---- Field labels on the window

void MainWindow::FieldComma() {
    tv::FieldComma();
    for (int n = 1; n <= 18; ++n) {
        ui.FC[n]->setText(FC[n]);
        ui.FC[n]->setAccessibleName(FC[n]);
        ui.FC[n]->setToolTip(FC[n]);
        QWidget* control = ui.field[fieldOfLabel(n)];
        control->setAccessibleName(FC[n]);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->lineEdit()->setAccessibleName(FC[n]);
            nameByCaption(combo);
        }
    }
}

void MainWindow::FieldPrintMenu() {
    for (const QString& procedure : fieldPrintMenuProcedures())
        if (QAction* a = action(procedure)) a->setText(fieldPrintMenuText(procedure));
}

void MainWindow::BuildFieldQueue() {
    tv::BuildFieldQueue();
}

// ---- Routines of this file

void MainWindow::CustomReportAccepted() {
    // Reports read the file: the shown entry's edits are saved first.
    if (!keepEdits()) return;
    CustomOptions(this);
    if (!CancelPrint) OpenCollection();
}

void MainWindow::CustomFieldsAccepted() {
    CustomNames();
    FieldComma();
    FieldPrintMenu();
    BuildFieldQueue();
}

void MainWindow::LabelAccepted(const QString& procedure) {
    if (!keepEdits()) return;
    runReportProcedure(procedure, this);
    OpenCollection();
}

void MainWindow::ReportAccepted(const QString& procedure) {
    if (!keepEdits()) return;
    runReportProcedure(procedure, this);
    OpenCollection();
}

void MainWindow::ConvertToCsvAccepted() {
    if (!keepEdits()) return;
    ToCSV();
}

void MainWindow::ConvertFromCsvAccepted() {
    if (!keepEdits()) return;
    FromCSV();
}

void MainWindow::ExportForSpreadsheetAccepted() {
    if (!keepEdits()) return;
    ExportForSpreadsheet(resolveCollectionName(CollectionFileName));
}

void MainWindow::HelpContents() {
    showHelpContents();
}

void MainWindow::HelpSearch() {
    showHelpSearch(QString());
}

void MainWindow::HelpHomePage() {
    openWebPage(GetLink(QStringLiteral("HomePage")));
}

void MainWindow::HelpMakerPage() {
    openWebPage(GetLink(QStringLiteral("MakerPage")));
}

void MainWindow::HelpAbout() {
    AboutWindow();
}

}  // namespace tv

void MainWindow(const QString& startFile) {
    QApplication::setQuitOnLastWindowClosed(false);
    tv::MainWindow window;
    window.startFile = startFile;
    window.startUp();
    if (!window.ended()) {
        QEventLoop loop;
        QObject::connect(&window, &tv::MainWindow::runEnded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    window.hide();
}
