#pragma once
// The main window's logic without widgets: the browse lists and tabs, the
// display of the chosen entry, editing and undo, and the collection file in
// use. The window forwards its events to the handlers below and follows the
// signals; the record buffer is tv::Collection() and the file
// tv::CollectionFile().
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

#include "data/globals.h"
#include "data/queue.h"
#include "runtime/base/listtext.h"

class QTimer;

namespace tv {

class EntryListModel;
class NameListModel;

// A row of AllQueue (every listed entry), of the lists of the category tabs
// and of TabQueue (a find result). The list texts are held as compact UTF-8
// (ListText), a QString made only for a line shown.
struct EntryRow {
    using Text = ListText;
    qint64 Pointer = 0;    // record position
    ListText SortKey;      // list text of a find result
    ListText StarKey;      // the record's ArtistKey
    ListText TitleKey;     // the record's TitleKey
    quint32 Category = 0;  // the Browser's number of the record's Category (0: none)
    quint8 KeyType = 0;    // 1 title first, 2 date first (find results)
};

struct UndoRow {
    enum : quint8 { Add = 1, Change = 3, Delete = 4 };
    quint8 Action = 0;
    QString SortKey;  // displayed text of the entry to select after the undo
    quint8 KeyType = 0;
    qint64 Pointer = 0;     // the record the operation wrote
    qint64 OldPointer = 0;  // add: the entry displayed before; change: the previous version
};

// A row of CategoryQueue or ArtistQueue.
struct NameRow {
    QString Name;
};

class Browser : public QObject {
    Q_OBJECT
  public:
    explicit Browser(QObject* parent = nullptr);
    ~Browser() override;

    // The commands whose enabled state the model keeps.
    static const QStringList& commandNames();
    bool isEnabled(const QString& command) const { return enabled_.value(command, true); }

    // --- State (globals of the main window) ---
    bool ListByStars = false;
    int CurrentTab = 1;         // selected tab, 1 = ALL
    QString CurrentText;        // caption of the selected tab
    qint64 CurrentPointer = 0;  // record position of the displayed entry
    QString CurrentSortKey;     // displayed text of the displayed entry's line
    QString NewSortKey;         // displayed text of the line just chosen, during a save
    quint8 CurrentKeyType = 0;
    int Letter = 0;           // 1 = A ... 26 = Z; anything else: no letter chosen
    qint64 TotalEntries = 0;  // entries in AllQueue
    qint64 PendingAdd = 0;    // record position of the pending add, 0 = none
    bool RecordChanged = false;
    int PendingFind = 0;       // tab number of the find results, 0 = none
    kf::Record CurrentRecord;  // the record as last displayed
    kf::Record Change;         // scratch copy of the edited record during a save

    Queue<EntryRow> AllQueue;
    // A find result. A category tab shows the category's own list, which
    // every change keeps in order beside AllQueue (tabList()).
    Queue<EntryRow> TabQueue;
    Queue<NameRow> CategoryQueue;
    Queue<NameRow> ArtistQueue;
    QList<UndoRow> UndoQueue;

    // The list the entry list shows (ActQueue): AllQueue, or while a tab
    // is selected the tab's list (a category's list or TabQueue).
    bool tabActive() const { return tabActive_; }
    const Queue<EntryRow>& ActQueue() const { return tabActive_ ? *tabList_ : AllQueue; }
    const Queue<EntryRow>& tabList() const { return *tabList_; }
    // The list of the entries of a category (trailing blanks ignored), in
    // AllQueue's order; nullptr when no entry has that category.
    const Queue<EntryRow>* categoryList(const QString& category) const;
    // The category text of a row's Category number.
    const QString& categoryName(quint32 category) const;
    // The text a row of the active list shows, and its field.
    QString displayedText(const EntryRow& row) const;
    ListText EntryRow::*displayedField() const;

    // The tab sheet: captions in order, tab 1 = "ALL".
    const QStringList& tabs() const { return tabs_; }
    int sheetSelection() const { return sheet_; }  // the tab shown as selected
    // The line of the entry list shown as selected (1-based, 0 = none).
    int selectedLine() const { return selected_; }
    // Whether the edit fields take typing: an entry (or a pending add) is
    // displayed and the file can be written.
    bool editable() const { return editable_; }
    // The collection is held by another window: it is shown read-only.
    bool heldElsewhere() const { return heldElsewhere_; }
    // While entryDisplayed is signalled: the entry is the one displayed
    // before, in the version last displayed or just saved, so an edit field
    // that already shows its value's text may be left as it is (its cursor
    // and its own undo kept).
    bool entryShownAgain() const { return shownAgain_; }

    QString caption() const { return caption_; }
    // The picture the thumbnail is to show: the entry's file (not read
    // here), or the fallback when it names none.
    QString pictureFile() const { return picture_; }
    static QString fallbackPicture();

    EntryListModel* listModel() const { return listModel_; }
    NameListModel* categoryModel() const { return categoryModel_; }
    NameListModel* artistModel() const { return artistModel_; }

    // --- Handlers: the events the window forwards ---
    // Start-up: choose the file (settings, example, new file). Returns true
    // when a new file had to be created (NewFile). A file named on the
    // command line (`startFile`, absolute) is taken instead, as File > Open
    // takes a chosen file: nothing else is looked at, copied or created.
    bool findCollectionFile(const QString& startFile = QString());
    // The choice, then OpenCollection.
    bool startUp();
    // Whether the first start copies the shipped example (tests turn it off).
    bool copyShippedExample = true;
    void listSelected(int line);     // EntryList, new selection
    void tabSelected(int tab);       // Sheet, new selection
    void letterChosen(int letter);   // Letter, accepted (1 = A)
    void sortSwitched(bool byDate);  // ListByStars, accepted
    void fieldFocused();             // one of the 18 edit fields received the focus
    void coinNew();
    void coinDuplicate();
    void coinDelete();
    void coinSave();
    void coinUndo();
    // File menu, with the path chosen in the dialog (the window asks).
    void fileNew(const QString& path);
    void fileOpen(const QString& path);
    void fileSaveAs(const QString& path);
    // After a detail page, the picture window or a new picture: run the save.
    void saveAfterDetail();
    // Before an action that leaves the displayed entry or reloads the lists
    // (a tab, a letter, the sort switch, Find, a report, a File command, the
    // end of the run): a changed entry is saved, as when another line is
    // chosen, and a titled add typed into is saved too. False when the file
    // refused the save (reported): the action must not happen, and the
    // edits stay in the buffer.
    bool keepShownEntry();
    // Whether an entry (or a pending add) is displayed.
    bool entryShown() const;

    // --- Find (its command and dialog live elsewhere) ---
    // Shows `rows` (in order of their SortKey, KeyType set) under the find
    // tab captioned `label`: the tab after the last category tab, made or
    // reused; Save and Undo disabled; the first result displayed.
    void showFindResults(const QString& label, const QList<EntryRow>& rows);
    // A search that found nothing: the find tab, if any, goes, and the tab
    // the sheet then shows is chosen (Undo stays disabled).
    void endFindWithoutResults();

    // --- Edit fields ---
    // The text an edit field shows for the buffer's value.
    static QString fieldText(int field);
    // Writes what the user typed into the buffer; false (nothing written)
    // when the field cannot take it (a malformed amount or date).
    static bool writeField(int field, const QString& text);
    // Input width of an edit field in characters (0 for amounts and dates).
    static int inputWidth(int field);
    // What an amount or date field takes, said when it refuses a text
    // ("type the date as mm/dd/yyyy, e.g. 03/15/2021"); empty for the rest.
    static QString inputRule(int field);

    // --- Routines ---
    void OpenCollection();
    void InsertQueue();
    void DeleteQueue();
    void BuildTabQueue();
    void DisplaySelection();
    void SelectCurrentEntry();
    void AddRecord();
    bool AddWithUndo(bool blank);
    // False when nothing was saved; saveRefused() tells whether the file
    // refused it (reported) rather than the displayed version being gone.
    bool SaveRecord();
    bool saveRefused() const { return saveRefused_; }
    void DeletePendingAdd();
    void InsertCategory();
    void RenameCategories();
    void DeleteCategory();
    void InsertArtist();
    void refreshPicture();

    // Creates CollectionFileName as an empty collection with its opening record.
    void createCollectionFile();

    // The records a load found superseded, deleted or without a title are
    // not listed, and leave the file after the list is shown: in steps of a
    // few milliseconds while the program is idle, then for at most a quarter
    // of a second when the collection closes (finishPurge). What a run
    // leaves (killed, or closed before the end) the next load finds again.
    void finishPurge();
    // How long finishPurge may remove records (milliseconds).
    double closePurgeMs = 250;
    bool purgePending() const { return purged_ < purge_.size(); }
    // Whether the record at `position` is still to be removed.
    bool awaitsPurge(qint64 position) const {
        return std::find(purge_.begin() + qsizetype(purged_), purge_.end(), position) !=
               purge_.end();
    }
    // The longest step so far (milliseconds), for the benchmarks.
    double longestPurgeStep() const { return longestPurgeStep_; }

  signals:
    void captionChanged(const QString& caption);
    void tabInserted(int tab, const QString& text);  // 1-based position
    void tabRemoved(int tab);
    void tabRenamed(int tab, const QString& text);
    void sheetSelected(int tab);
    void lineSelected(int line);  // 0 = none
    void entryDisplayed();  // refresh every edit field from the record buffer (entryShownAgain)
    void pictureChanged(const QString& file);
    void commandChanged(const QString& command, bool enabled);
    void totalChanged(qint64 total);
    void letterChanged(int letter);
    void sortSwitchChanged(bool byDate);
    void focusRequested(const QString& control);  // "Title", "EntryList", "New"
    void pressAddRequested();                     // the "How to Add Coin Entries" hint
    void findHighlightRequested();                // an entry was displayed while a find is shown
    void editableChanged(bool editable);
    // OpenCollection has loaded a file (the automatic backups start from here).
    void collectionOpened();

  private:
    friend class EntryListModel;
    class Handler;  // outermost-call guard: runs posted events at the end

    void setEnabled(const QString& command, bool on);
    void updateEditable();
    void chooseLine(int line);
    void discardShownAdd();
    void showAgain(const QString& sortKey, quint8 keyType);
    void followCurrentTab();
    void enableAddCommands();
    void setActive(bool tab);
    void selectLine(int line);
    void selectTab(int tab);
    void postSheetSelection() { sheetPosted_ = true; }
    void removeFindTab();  // the find tab goes and PendingFind becomes 0
    void runPosted();
    void changeTab();
    void setCaption(const QString& caption);
    void setTotal(qint64 total);
    void setLetter(int letter);
    void forgetHistory();
    // `version`: the record at `position` when the caller holds it (its
    // lines are then found by their text).
    void removeFromLists(qint64 position, const kf::Record* version = nullptr);
    // The list row of a record (its Category numbered, made when new).
    EntryRow listRow(const kf::Record& r);
    // Puts `row`, the new version of the record at `oldPosition`, in the
    // lists in place of the old one's lines, as removeFromLists and then
    // insertRow would; a line that stays in the shown list is moved there
    // (or changed where it is), so the view keeps its count of lines.
    void replaceInLists(qint64 oldPosition, const EntryRow& row,
                        const kf::Record* oldVersion = nullptr);
    // Removes the rows of the record at `position` from `list`, the shown
    // list with the view told; the Category of each goes to *categories.
    void removeRows(Queue<EntryRow>& list, qint64 position, std::vector<quint32>* categories,
                    const kf::Record* version = nullptr);
    // The line among the ordered lines of `list` of the record at
    // `position`, found by its list text; 0 when it cannot be found that way.
    int orderedLineOf(const Queue<EntryRow>& list, qint64 position,
                      const kf::Record* version = nullptr) const;
    void insertRow(const EntryRow& row);
    void addRow(Queue<EntryRow>& list, const EntryRow& row);
    // After a change of the lists: the tab shown follows, an emptied one
    // makes ALL selected.
    void followTabList();
    // Removes from the tab's list the lines of new entries made there that
    // are no longer pending (tabAdds_).
    void dropTabAdds();
    // The number of a category text, made when new (0 for a blank one).
    quint32 categoryNumber(const QString& category);
    Queue<EntryRow>* listOfCategory(quint32 category) const;
    void forgetCategories();
    void fillCategoryLists();
    // Sorts the lists again by the field of ListByStars, from the rows held.
    void resortLists();
    void resetListOrder();
    // First line of the active list showing `text`; 0 when none.
    int firstLineShowing(const QString& text) const;
    // First line of the active list whose letter (letterOf) is at least
    // `letter`; 0 when none.
    int firstLineFromLetter(int letter) const;
    bool fetchRecord(qint64 position);
    void clearBuffer();
    bool loadEntries(bool rebuildNames);
    QString resolvePicturePath(const QString& graphic) const;

    void startPurge(std::vector<qint64> positions);
    void purgeStep();
    // Removes purge_ from purged_ on in one transaction, until `budgetMs`
    // have gone (< 0: no limit); false when the file refused (reported).
    bool purgeUntil(double budgetMs);

    std::vector<qint64> purge_;
    size_t purged_ = 0;
    QString purgeFile_;
    QTimer* purgeTimer_ = nullptr;
    double longestPurgeStep_ = 0;

    // Category numbers: their texts, the number of each text (without
    // trailing blanks), and each one's list (none for 0).
    std::vector<QString> categoryNames_{QString()};
    QHash<QByteArray, quint32> categoryNumbers_;
    std::vector<std::unique_ptr<Queue<EntryRow>>> categoryLists_;  // [0] is none
    Queue<EntryRow>* tabList_ = &TabQueue;
    // Records of the lines new entries added to the category list of
    // tabList_ (AllQueue holds none of them).
    std::vector<qint64> tabAdds_;

    QHash<QString, bool> enabled_;
    QStringList tabs_{QStringLiteral("ALL")};
    int sheet_ = 1;
    int selected_ = 0;
    bool tabActive_ = false;
    bool sheetPosted_ = false;
    bool saveRefused_ = false;
    bool shownAgain_ = false;
    bool listQuiet_ = false;  // replaceInLists tells the view of the shown list's change itself
    bool editable_ = true;
    bool shown_ = true;
    bool heldElsewhere_ = false;
    int depth_ = 0;
    QString caption_;
    QString picture_;
    EntryListModel* listModel_ = nullptr;
    NameListModel* categoryModel_ = nullptr;
    NameListModel* artistModel_ = nullptr;
};

// The two information windows ("New File Opened", "How to Add Coin
// Entries"): tests have them recorded by name instead of shown.
struct InfoWindows {
    static inline bool scripted = false;
    static inline QStringList shown;
};

// The 40-character title that starts the window caption.
QString windowTitlePrefix();
// Letter number of a list text: its first character in capitals, minus 64.
int letterOf(const QString& text);
int letterOf(const ListText& text);
// The order of list texts is compareListText (runtime/base/fixedtext.h).

}  // namespace tv
