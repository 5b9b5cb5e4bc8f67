// The tab sheet, the display of the chosen entry, and the handlers of the
// entry list, the tabs, the letters and the sort switch (the lists
// themselves: browser_lists.cpp).
#include "app/core/browser_p.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"

namespace tv {

namespace {
using lists::kAll;
using lists::sameText;
}  // namespace

QString windowTitlePrefix() {
    return QStringLiteral("'Trovella'").leftJustified(40, QLatin1Char(' '));
}

int letterOf(const QString& text) {
    const QChar c = text.isEmpty() ? QLatin1Char(' ') : text.at(0);
    return int(c.toUpper().unicode()) - 64;
}

int letterOf(const ListText& text) {
    // As the text's QString would give it: its first UTF-16 unit.
    const char32_t c = text.isBlank() ? U' ' : text.firstCharacter();
    const char16_t unit = c > 0xFFFF ? QChar::highSurrogate(c) : char16_t(c);
    return int(QChar(unit).toUpper().unicode()) - 64;
}

const QStringList& Browser::commandNames() {
    static const QStringList names = {
        QStringLiteral("New"),         QStringLiteral("Duplicate"),
        QStringLiteral("Delete"),      QStringLiteral("Save"),
        QStringLiteral("Undo"),        QStringLiteral("Find"),
        QStringLiteral("CoinNew"),     QStringLiteral("CoinDuplicate"),
        QStringLiteral("CoinDelete"),  QStringLiteral("CoinSave"),
        QStringLiteral("CoinUndo"),    QStringLiteral("CoinFind"),
        QStringLiteral("ListByStars"), QStringLiteral("Comment"),
        QStringLiteral("SongsWindow"), QStringLiteral("AddButton"),
        QStringLiteral("GraphicNew"),  QStringLiteral("GraphicView"),
        QStringLiteral("ImageButton")};
    return names;
}

Browser::Browser(QObject* parent)
    : QObject(parent),
      CurrentText(kAll),
      CurrentRecord(collectionLayout()),
      Change(collectionLayout()),
      AllQueue(&EntryRow::TitleKey),
      TabQueue(&EntryRow::TitleKey),
      CategoryQueue(&NameRow::Name),
      ArtistQueue(&NameRow::Name) {
    AllQueue.setIdField(&EntryRow::Pointer);
    TabQueue.setIdField(&EntryRow::Pointer);
    categoryLists_.resize(1);
    for (const QString& c : commandNames()) enabled_.insert(c, true);
    enabled_[QStringLiteral("Undo")] = false;
    enabled_[QStringLiteral("CoinUndo")] = false;
    picture_ = fallbackPicture();
    listModel_ = new EntryListModel(this);
    categoryModel_ = new NameListModel(&CategoryQueue, this);
    artistModel_ = new NameListModel(&ArtistQueue, this);
}

Browser::~Browser() {
    finishPurge();
}

QString Browser::fallbackPicture() {
    return QStringLiteral(":/icons/noimage.gif");
}

QString Browser::displayedText(const EntryRow& row) const {
    return (row.*displayedField()).toString();
}

ListText EntryRow::*Browser::displayedField() const {
    if (tabActive_ && PendingFind != 0 && CurrentTab == PendingFind) return &EntryRow::SortKey;
    return ListByStars ? &EntryRow::StarKey : &EntryRow::TitleKey;
}

// --- small state changes, each followed by its signal ---

void Browser::setEnabled(const QString& command, bool on) {
    if (enabled_.value(command) == on) return;
    enabled_[command] = on;
    emit commandChanged(command, on);
}

void Browser::enableAddCommands() {
    for (const char* c : {"New", "Duplicate", "CoinNew", "CoinDuplicate"})
        setEnabled(QString::fromLatin1(c), !heldElsewhere_);
}

bool Browser::entryShown() const {
    return PendingAdd != 0 || (!AllQueue.isEmpty() && Collection().position() > 0);
}

void Browser::updateEditable() {
    // Find results are only looked at: what is typed there could not be
    // saved (a new entry made there can be).
    const bool shown = entryShown();
    const bool on = !heldElsewhere_ && (PendingAdd != 0 || (shown && PendingFind == 0));
    // With no entry displayed, nothing can be typed into, copied, deleted or
    // given a page or a picture.
    if (!shown) {
        for (const char* c :
             {"Duplicate", "CoinDuplicate", "Delete", "CoinDelete", "Save", "CoinSave", "Comment",
              "SongsWindow", "AddButton", "GraphicNew", "GraphicView", "ImageButton"})
            setEnabled(QString::fromLatin1(c), false);
    } else if (!shown_) {
        for (const char* c :
             {"Comment", "SongsWindow", "AddButton", "GraphicNew", "GraphicView", "ImageButton"})
            setEnabled(QString::fromLatin1(c), true);
        for (const char* c : {"Delete", "CoinDelete"})
            setEnabled(QString::fromLatin1(c), !heldElsewhere_);
        if (PendingAdd == 0) enableAddCommands();
    }
    shown_ = shown;
    if (on == editable_) return;
    editable_ = on;
    emit editableChanged(on);
}

void Browser::setActive(bool tab) {
    listModel_->beginReset();
    tabActive_ = tab;
    listModel_->endReset();
    if (selected_ > ActQueue().records()) selectLine(0);
}

void Browser::selectLine(int line) {
    selected_ = line;
    emit lineSelected(line);
}

void Browser::selectTab(int tab) {
    sheet_ = tab;
    emit sheetSelected(tab);
}

void Browser::setCaption(const QString& caption) {
    caption_ = caption;
    emit captionChanged(caption);
}

void Browser::setTotal(qint64 total) {
    TotalEntries = total;
    emit totalChanged(total);
}

void Browser::setLetter(int letter) {
    Letter = letter;
    emit letterChanged(letter);
}

void Browser::removeFindTab() {
    const int findTab = PendingFind;
    PendingFind = 0;
    if (findTab >= 1 && findTab <= tabs_.size()) {
        tabs_.removeAt(findTab - 1);
        emit tabRemoved(findTab);
    }
}

void Browser::runPosted() {
    while (sheetPosted_) {
        sheetPosted_ = false;
        ++depth_;
        changeTab();
        --depth_;
    }
}

void Browser::forgetHistory() {
    PendingAdd = 0;
    RecordChanged = false;
    UndoQueue.clear();
    setEnabled(QStringLiteral("Undo"), false);
    setEnabled(QStringLiteral("CoinUndo"), false);
}

void Browser::clearBuffer() {
    Collection().clear();
    Collection().setPosition(0);
    CurrentRecord = Collection();
    CurrentPointer = 0;
    CurrentSortKey.clear();
    CurrentKeyType = 0;
    emit entryDisplayed();
}

bool Browser::fetchRecord(qint64 position) {
    if (position <= 0) {
        setError(NoRecErr);
        return false;
    }
    return CollectionFile().fetch(position, Collection());
}

// --- display ---

void Browser::DisplaySelection() {
    if (AllQueue.isEmpty()) return;
    setTotal(AllQueue.records());
    const Queue<EntryRow>& act = ActQueue();
    if (!act.isEmpty() && (selected_ < 1 || selected_ > act.records())) selectLine(act.records());
    EntryRow row;
    if (selected_ >= 1 && selected_ <= act.records()) {
        row = act.get(selected_);
        CurrentPointer = row.Pointer;
        setLetter(letterOf(row.*displayedField()));
    }
    if (act.isEmpty() && !sameText(CurrentText, kAll)) {
        // The selected category has no entries left: it goes, and ALL is shown.
        if (PendingFind == 0 || CurrentTab != PendingFind) DeleteCategory();
        selectTab(1);
        postSheetSelection();
        return;
    }
    shownAgain_ = CurrentPointer > 0 && CurrentPointer == CurrentRecord.position();
    if (!fetchRecord(CurrentPointer)) {
        shownAgain_ = false;
        CheckError(QStringLiteral("Can't Select Trovella"));
    }
    emit entryDisplayed();
    shownAgain_ = false;
    CurrentRecord = Collection();
    CurrentSortKey = displayedText(row);
    CurrentKeyType = row.KeyType;
    RecordChanged = false;
    setEnabled(QStringLiteral("Save"), false);
    setEnabled(QStringLiteral("CoinSave"), false);
    if (PendingFind != 0) emit findHighlightRequested();
    refreshPicture();
}

void Browser::refreshPicture() {
    // The file is not read here: the window's picture loader decodes it
    // away from this thread, and shows the fallback when it cannot.
    const QString graphic = rtrim(Collection().text(F::GraphicFile));
    const QString file = graphic.isEmpty() ? fallbackPicture() : resolvePicturePath(graphic);
    picture_ = file;
    emit pictureChanged(file);
}

void Browser::SelectCurrentEntry() {
    if (!isBlank(NewSortKey)) CurrentSortKey = NewSortKey;
    // The first line with that text; when none has it, the selection stays.
    const int line = firstLineShowing(CurrentSortKey);
    if (line) selectLine(line);
    refreshPicture();
}

// --- handlers ---

void Browser::listSelected(int line) {
    // While a handler runs, the list's own changes (the shown entry's line
    // removed by its save) move the view's current line: that is not the
    // user choosing a line, and saving then would add the entry twice.
    if (depth_ > 0) return;
    Handler h(this);
    chooseLine(line);
}

void Browser::chooseLine(int line) {
    const Queue<EntryRow>& act = ActQueue();
    if (line < 1 || line > act.records()) return;
    selected_ = line;
    NewSortKey = displayedText(act.get(line));
    if (PendingAdd != 0) {
        if (!isBlank(Collection().text(F::Title))) {
            // The add is no longer pending: it is saved below when it was
            // marked changed, and otherwise left behind for the next load.
            PendingAdd = 0;
            enableAddCommands();
        } else {
            // Its edits went with it.
            DeletePendingAdd();
            RecordChanged = false;
        }
    }
    if (RecordChanged && !SaveRecord() && saveRefused_) {
        // The file refused the save: the entry stays, with its edits, and
        // its line is chosen again.
        NewSortKey.clear();
        SelectCurrentEntry();
        return;
    }
    DisplaySelection();
    NewSortKey.clear();
}

void Browser::tabSelected(int tab) {
    if (depth_ > 0) return;  // a tab sheet following a handler's own change
    Handler h(this);
    if (tab < 1 || tab > tabs_.size()) return;
    if (tab != CurrentTab || PendingFind != 0) {
        // The save may add or remove category tabs: the chosen one is found
        // again by its caption.
        const bool findTab = PendingFind != 0 && tab == PendingFind;
        const QString caption = tabs_.value(tab - 1);
        const int before = int(tabs_.size());
        if (!keepShownEntry()) {
            selectTab(CurrentTab);
            return;
        }
        if (findTab) {
            tab = PendingFind != 0 ? PendingFind : 1;
        } else if (tab > 1 && int(tabs_.size()) != before) {
            tab = 1;
            for (int i = 2; i <= tabs_.size(); ++i)
                if (i != PendingFind && sameText(tabs_.value(i - 1), caption)) tab = i;
        }
    }
    sheet_ = tab;
    changeTab();
}

void Browser::changeTab() {
    if (PendingFind != 0) {
        removeFindTab();
        if (sheet_ > tabs_.size()) sheet_ = 1;
        if (!UndoQueue.isEmpty()) {
            setEnabled(QStringLiteral("Undo"), true);
            setEnabled(QStringLiteral("CoinUndo"), true);
        }
    }
    CurrentTab = sheet_;
    const QString caption = tabs_.value(CurrentTab - 1);
    if (sameText(caption, CurrentText)) return;
    DeletePendingAdd();
    if (sameText(caption, kAll)) {
        CurrentText = kAll;
        setActive(false);
    } else {
        CurrentText = caption;
        BuildTabQueue();
        if (ActQueue().isEmpty()) {
            DeleteCategory();
            selectTab(1);
            postSheetSelection();
            return;
        }
    }
    selectLine(ActQueue().isEmpty() ? 0 : 1);
    DisplaySelection();
    enableAddCommands();
}

void Browser::letterChosen(int letter) {
    Handler h(this);
    if (ActQueue().isEmpty()) {
        setLetter(Letter);  // nothing to choose: the buttons show what they showed
        return;
    }
    // A pending add never stays behind another entry: untitled it goes, and
    // titled it is saved when it was typed into, as when a line is clicked;
    // so is a changed entry.
    if (PendingAdd != 0 && isBlank(Collection().text(F::Title))) {
        DeletePendingAdd();
        RecordChanged = false;
    }
    if (!keepShownEntry()) {
        setLetter(Letter);
        return;
    }
    if (PendingAdd != 0) {
        PendingAdd = 0;
        enableAddCommands();
    }
    Letter = letter;
    const Queue<EntryRow>& act = ActQueue();
    if (act.isEmpty()) {
        DisplaySelection();
        return;
    }
    const int line = firstLineFromLetter(letter);
    selectLine(line ? line : act.records());
    DisplaySelection();
}

void Browser::sortSwitched(bool byDate) {
    Handler h(this);
    if (byDate != ListByStars && !keepShownEntry()) {
        emit sortSwitchChanged(ListByStars);
        return;
    }
    ListByStars = byDate;
    emit sortSwitchChanged(byDate);
    DeletePendingAdd();
    // The reload ends find mode: the results name records of the old order.
    if (PendingFind != 0) {
        removeFindTab();
        selectTab(1);
    }
    // The rows held are sorted again: the file is not read.
    resortLists();
    // The undo entries find their lines by the texts of the other order.
    forgetHistory();
    CurrentTab = sheet_;
    const QString caption = tabs_.value(CurrentTab - 1);
    if (sameText(caption, kAll) || PendingFind != 0) {
        CurrentText = kAll;
        setActive(false);
    } else {
        CurrentText = caption;
        BuildTabQueue();
    }
    const Queue<EntryRow>& act = ActQueue();
    if (!act.isEmpty()) {
        selectLine(1);
        const EntryRow row = act.get(1);
        CurrentPointer = row.Pointer;
        setLetter(letterOf(row.*displayedField()));
        if (!fetchRecord(CurrentPointer)) CheckError(QStringLiteral("Can't Select Trovella"));
        emit entryDisplayed();
        CurrentRecord = Collection();
        CurrentSortKey = displayedText(row);
        CurrentKeyType = row.KeyType;
    } else {
        // The records the buffer came from may be gone with the purge.
        selectLine(0);
        clearBuffer();
        setLetter(0);
    }
    RecordChanged = false;
    enableAddCommands();
    setEnabled(QStringLiteral("ListByStars"), true);
    refreshPicture();
}

void Browser::showFindResults(const QString& label, const QList<EntryRow>& found) {
    Handler h(this);
    // A record the load left out of the lists (untitled or superseded, still
    // to be purged) is no result either.
    QList<EntryRow> rows;
    {
        QSet<qint64> unlisted;
        if (purgePending())
            for (auto it = purge_.begin() + qsizetype(purged_); it != purge_.end(); ++it)
                unlisted.insert(*it);
        for (const EntryRow& row : found)
            if (!unlisted.contains(row.Pointer)) rows.append(row);
    }
    if (rows.isEmpty()) {
        Message(QStringLiteral("No Matching Albums Were Found"),
                QStringLiteral("Find Matching Coin Entries"), Icon::None, BUTTON_OK);
        endFindWithoutResults();
        return;
    }
    // A pending add goes, as on any change of tab. Whatever that leaves in
    // the list of the tab being left, the find tab is shown next.
    DeletePendingAdd();
    sheetPosted_ = false;
    const int findTab = CategoryQueue.records() + 2;
    if (tabs_.size() >= findTab) {
        tabs_[findTab - 1] = label;
        emit tabRenamed(findTab, label);
    } else {
        tabs_.append(label);
        emit tabInserted(findTab, label);
    }
    for (const char* c : {"Save", "CoinSave", "Undo", "CoinUndo"})
        setEnabled(QString::fromLatin1(c), false);
    PendingFind = findTab;
    CurrentTab = findTab;
    CurrentText = label;
    selectTab(findTab);
    dropTabAdds();
    listModel_->beginReset();
    TabQueue.free();
    for (const EntryRow& row : rows) TabQueue.append(row);
    tabList_ = &TabQueue;
    tabActive_ = true;
    listModel_->endReset();
    selectLine(TabQueue.isEmpty() ? 0 : 1);
    DisplaySelection();
}

void Browser::endFindWithoutResults() {
    Handler h(this);
    if (PendingFind == 0) return;
    removeFindTab();
    // The sheet shows the tab before the one that went.
    if (sheet_ > tabs_.size()) selectTab(int(tabs_.size()));
    postSheetSelection();
}

}  // namespace tv
