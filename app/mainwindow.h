#pragma once
// The main window: its controls at their places in dialog units, its menus,
// the start-up sequence and the dispatch of every command to a routine.
//
// The window's construction lives in mainwindow.cpp, its menus and the
// dispatch in menus.cpp; the routines are spread over files by subject:
//   browse.cpp   the entry list, the tabs, the letter buttons, the sort switch
//   editing.cpp  new, duplicate, delete, save, undo, the edit fields
//   files.cpp    choosing, opening, creating and copying collection files
//   resolution.cpp  the enlarged layout of a wide window, the opening size
//   find.cpp     the find dialog and command, the marks of the found text
//   detail/graphics.cpp  the picture and the history and details pages
//   commands.cpp  start-up and the end of the run, the field label routines,
//                 and the rest (reports, labels, conversions, help)
//
// Every control bears the name of the variable it edits or of its command
// (objectName), and an accessible name: its caption, for icon-only buttons
// its tip, for edit fields its label.
#include <QList>
#include <QMainWindow>
#include <QString>

#include "data/record.h"

class QAbstractItemModel;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStatusBar;
class QStringListModel;
class QTabWidget;
class QToolButton;

namespace tv {

class AutoBackup;
class Browser;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up steps 1 to 14: everything before the event loop.
    void startUp();
    // True once the run has ended (FileExit, or the window was closed).
    bool ended() const { return ended_; }

    // Tests leave the splash window out of the start-up.
    static inline bool splashEnabled = true;
    // The collection named on the command line (absolute), opened at
    // start-up instead of the one the settings name; empty for the usual
    // start.
    QString startFile;

    // The controls, named as their variables and commands.
    struct Controls {
        QTabWidget* Sheet = nullptr;
        QWidget* All = nullptr;                 // the first tab, "ALL"
        QWidget* Letter = nullptr;              // the option group's frame
        QButtonGroup* LetterButtons = nullptr;  // A..Z, ids 1..26
        QListView* EntryList = nullptr;
        QCheckBox* ListByStars = nullptr;
        QLabel* TotMov = nullptr;
        QLabel* TotalEntries = nullptr;
        QToolButton* New = nullptr;
        QToolButton* Duplicate = nullptr;
        QToolButton* Delete = nullptr;
        QToolButton* Save = nullptr;
        QToolButton* Undo = nullptr;
        QToolButton* Find = nullptr;
        QToolButton* Comment = nullptr;
        QToolButton* SongsWindow = nullptr;
        QLabel* Image = nullptr;
        QPushButton* ImageButton = nullptr;
        QPushButton* AddButton = nullptr;
        QFrame* PanelUse = nullptr;
        QLabel* FC[19] = {};  // FC[1]..FC[18]
        // The edit control of each record field that has one (nullptr
        // otherwise); Category and Artist are combo boxes, the rest entries.
        QWidget* field[F::Count] = {};
        QComboBox* Category = nullptr;
        QComboBox* Artist = nullptr;
        // The status line under the window: the notices of tv::showStatus.
        QStatusBar* StatusLine = nullptr;
    } ui;

    // Menu commands by control name ("CoinNew", "JustTitleReport", ...).
    QAction* action(const QString& name) const;
    QList<QAction*> actions() const { return actions_; }
    QLineEdit* lineEdit(int field) const;  // the entry of a field (a combo's own entry)

    // Shows `model` in EntryList (the placeholder model until one is given)
    // and sends its selection changes to EntryListNewSelection.
    void setEntryModel(QAbstractItemModel* model);

    // The global Letter: the letter button last chosen, 1 = A ... 26 = Z.
    int Letter = 0;
    // Set when start-up created a new collection file.
    bool NewFile = false;

    // Field labels on the window: captions beside the edit fields (and
    // their accessible names), the report menu texts, FieldQueue.
    void FieldComma();
    void FieldPrintMenu();
    void BuildFieldQueue();

    // ---- browse.cpp
    void ListByStarsAccepted();
    void SheetNewSelection();
    void LetterAccepted();
    void EntryListNewSelection();

    // ---- editing.cpp
    void CoinNew();
    void CoinDuplicate();
    void CoinDelete();
    void CoinSave();
    void CoinUndo();
    void SaveRecord();
    void FieldSelected(int field);  // an edit field received the focus
    // Before a command: the amount or date typed and not yet written is
    // written, or refused with its reason (false: the command does not run).
    bool commitTyping();
    // Before an action that leaves the displayed entry or reloads the lists:
    // commitTyping, then the entry's edits saved (Browser::keepShownEntry).
    // False: the action does not happen, and the edits stay on screen.
    bool keepEdits();

    // ---- files.cpp
    void FindCollectionFile();  // start-up: CollectionFileName, NewFile
    void OpenCollection();
    void NewFileOpened();
    void FileNew();
    void FileOpen();
    void FileSaveAs();
    // ---- restorebackup.cpp
    void RestoreFromBackup();
    AutoBackup* autoBackup() const { return autoBackup_; }
    // ---- backupsettings.cpp
    void FileBackupSettings();

    // ---- resolution.cpp
    // The enlarged layout, for a window wider than the 429 units the
    // description is drawn for.
    void Resolution();
    // The size the window opens at, from its size at the design layout (the
    // client area plus the menu bar and the status line, `menuHeight` high
    // together): 1.55 times the client
    // area when `available` is at least 1.55 times the design size, so that
    // the enlarged layout applies; the design size otherwise.
    static QSize openingSize(const QSize& design, int menuHeight, const QSize& available);
    // Tests set the screen area start-up counts on; empty: the screen's own.
    static inline QSize availableScreen;

    // ---- find.cpp
    void CoinFind();

    // ---- detail/graphics.cpp, then commands.cpp
    void ImageButtonAccepted();
    void GraphicNewAccepted();  // also AddButton
    void GraphicViewAccepted();
    void CommentAccepted();
    void SongsWindowAccepted();
    void CustomReportAccepted();
    void CustomFieldsAccepted();
    void LabelAccepted(const QString& procedure);
    void ReportAccepted(const QString& procedure);
    void ConvertToCsvAccepted();
    void ConvertFromCsvAccepted();
    void ImportFromCatalogueAccepted();
    void ExportForSpreadsheetAccepted();
    void HelpContents();
    void HelpSearch();
    void HelpHomePage();
    void HelpMakerPage();
    void HelpAbout();
    void FileExit();

    // ---- The window's logic without widgets (app/core/browser.h); the
    // window follows its signals (browse.cpp).
    Browser* browser() const { return browser_; }

  signals:
    void runEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void buildStatusLine();
    void connectDispatch();
    QAction* addAction(QMenu* menu, const QString& name, const QString& text,
                       const QString& shortcut = {});
    void endRun();
    bool mayEndRun();
    int chromeHeight() const;  // the menu bar and the status line
    bool isMenuShortcut(const QKeyEvent& key) const;

    // browse.cpp: the browser, and the link between it and the controls.
    void connectBrowser();
    Browser* browser_ = nullptr;
    // restorebackup.cpp: the automatic backups of the open collection.
    void connectBackups();
    AutoBackup* autoBackup_ = nullptr;
    int following_ = 0;  // > 0 while the controls follow the browser

    QList<QAction*> actions_;
    QStringListModel* placeholderModel_ = nullptr;
    QAbstractItemModel* entryModel_ = nullptr;
    bool ended_ = false;
};

}  // namespace tv
