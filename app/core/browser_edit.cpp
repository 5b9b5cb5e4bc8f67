// Editing the displayed entry: the edit fields, add, duplicate, delete,
// save (every save writes a new version) and undo.
#include "app/core/browser_p.h"
#include "app/core/fieldformat.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

namespace tv {

namespace {
const QString kAll = QStringLiteral("ALL");
constexpr int kRecordNotFound = 35;  // the file layer's code for a position without a record
bool sameText(const QString& a, const QString& b) {
    return compareListText(a, b) == 0;
}

void stampChanged(kf::Record& r) {
    r.setNumber(F::ChangedDate, today());
    r.setNumber(F::ChangedTime, clockTime());
}
}  // namespace

// --- edit fields ---

int Browser::inputWidth(int field) {
    switch (field) {
        case F::Title:
            return 100;
        case F::Category:
        case F::Artist:
        case F::Location:
        case F::Media:
        case F::Producer:
        case F::Condition:
            return 80;
        case F::Rating:
            return 15;
        case F::Length:
            return 25;
        case F::Label:
        case F::CopyDate:
        case F::Engineer:
        case F::Custom1:
        case F::Custom2:
        case F::LentTo:
            return 50;
        default:
            return 0;
    }
}

QString Browser::inputRule(int field) {
    switch (field) {
        case F::Value:
        case F::BuyPrice:
            return QStringLiteral("type an amount of at most 99,999.99, e.g. 1,250.00");
        case F::LendDate:
            return QStringLiteral("type the date as mm/dd/yyyy, e.g. 03/15/2021");
        default:
            return {};
    }
}

QString Browser::fieldText(int field) {
    const kf::Record& r = Collection();
    switch (field) {
        case F::Value:
        case F::BuyPrice:
            return formatAmount(r.number(field));
        case F::LendDate:
            return formatDateField(r.text(field));
        default:
            return r.text(field);
    }
}

bool Browser::writeField(int field, const QString& text) {
    kf::Record& r = Collection();
    switch (field) {
        case F::Value:
        case F::BuyPrice: {
            qint64 cents = 0;
            if (!parseAmount(text, &cents)) return false;
            return r.setNumber(field, cents);
        }
        case F::LendDate: {
            QString stored;
            if (!parseDateField(text, &stored)) return false;
            r.setText(field, stored);
            return true;
        }
        default: {
            const int width = inputWidth(field);
            if (width == 0) return false;
            r.setText(field, fitText(text, width));
            return true;
        }
    }
}

void Browser::fieldFocused() {
    Handler h(this);
    if (heldElsewhere_) return;
    if (PendingFind != 0) {
        setEnabled(QStringLiteral("Save"), false);
        setEnabled(QStringLiteral("CoinSave"), false);
        // A new entry made from the find results is kept when left.
        if (PendingAdd != 0) RecordChanged = true;
    } else if (!AllQueue.isEmpty() && editable_) {
        setEnabled(QStringLiteral("Save"), true);
        setEnabled(QStringLiteral("CoinSave"), true);
        RecordChanged = true;
    } else if (AllQueue.isEmpty()) {
        emit pressAddRequested();
    }
}

// --- add ---

void Browser::AddRecord() {
    kf::Record& r = Collection();
    r.setNumber(F::Deleted, 1);
    const int d = today(), t = clockTime();
    r.setNumber(F::CreatedDate, d);
    r.setNumber(F::CreatedTime, t);
    r.setNumber(F::ChangedDate, d);
    r.setNumber(F::ChangedTime, t);
    if (!CollectionFile().add(r)) {
        // Nothing was added: no line, no pending add.
        r.setPosition(CurrentRecord.position());
        CheckError(QStringLiteral("Can't Add Coin"));
        return;
    }
    PendingAdd = r.position();
    for (const char* c : {"New", "Duplicate", "CoinNew", "CoinDuplicate"})
        setEnabled(QString::fromLatin1(c), false);
    EntryRow row;
    row.Pointer = PendingAdd;
    Queue<EntryRow>& act = tabActive_ ? *tabList_ : AllQueue;
    listModel_->beginInsert(act.records() + 1);
    act.append(row);
    listModel_->endInsert();
    if (tabActive_ && tabList_ != &TabQueue) tabAdds_.push_back(PendingAdd);
    selectLine(act.records());
    DisplaySelection();
    emit focusRequested(QStringLiteral("Title"));
}

// New (blank record, category of the tab) or Duplicate (the record as
// shown): the add and its undo entry, naming the entry shown before.
bool Browser::AddWithUndo(bool blank) {
    // An add still pending (the menu offers New and Duplicate again after a
    // Duplicate) ends first, as when another line is chosen: untitled it
    // goes, and typed into it is saved, never dropped unsaved.
    if (PendingAdd != 0) {
        if (isBlank(Collection().text(F::Title))) {
            const kf::Record kept = Collection();
            DeletePendingAdd();
            if (!blank) Collection() = kept;  // the copy of what was shown
        } else {
            PendingAdd = 0;
            if (RecordChanged && !SaveRecord() && saveRefused_) return false;
            RecordChanged = false;
        }
    }
    UndoRow u;
    u.SortKey = CurrentSortKey;
    u.KeyType = CurrentKeyType;
    u.OldPointer = CurrentPointer;
    if (blank) {
        Collection().clear();
        if (!sameText(CurrentText, kAll)) Collection().setText(F::Category, CurrentText);
    }
    AddRecord();
    if (PendingAdd == 0) return false;
    CurrentPointer = PendingAdd;
    u.Action = UndoRow::Add;
    u.Pointer = CurrentPointer;
    UndoQueue.append(u);
    setEnabled(QStringLiteral("Undo"), true);
    setEnabled(QStringLiteral("CoinUndo"), true);
    return true;
}

void Browser::coinNew() {
    Handler h(this);
    if (heldElsewhere_) return;
    // The entry shown is left for a blank one: its edits are kept. (A
    // pending add ends in AddWithUndo.)
    if (PendingAdd == 0 && !keepShownEntry()) return;
    AddWithUndo(true);
}

void Browser::coinDuplicate() {
    Handler h(this);
    if (heldElsewhere_ || !AddWithUndo(false)) return;
    setEnabled(QStringLiteral("CoinNew"), true);
    setEnabled(QStringLiteral("CoinDuplicate"), true);
}

void Browser::DeletePendingAdd() {
    if (PendingAdd == 0) return;
    auto& file = CollectionFile();
    const qint64 position = PendingAdd;
    PendingAdd = 0;
    removeFromLists(position);
    followTabList();
    // Read into a record of its own: the buffer keeps the entry displayed.
    kf::Record added(collectionLayout());
    bool ok = file.begin();
    // Only a record that is still provisional goes.
    if (ok && file.fetch(position, added) && added.number(F::Deleted) != 0)
        ok = file.erase(position);
    if (ok) ok = file.commit();
    if (!ok) {
        // The record stays provisional in the file, for the next load to remove.
        CheckError(QStringLiteral("Can't Delete Element"));
        file.rollback();
    }
    clearError();
    // The add's undo entry would name a record that is gone.
    UndoQueue.removeIf(
        [position](const UndoRow& u) { return u.Action == UndoRow::Add && u.Pointer == position; });
    if (UndoQueue.isEmpty()) {
        setEnabled(QStringLiteral("Undo"), false);
        setEnabled(QStringLiteral("CoinUndo"), false);
    }
    if (Collection().position() == position || CurrentRecord.position() == position) {
        // The add was on display: nothing of it is left to type into or save
        // until the caller shows another entry.
        clearBuffer();
        RecordChanged = false;
        setEnabled(QStringLiteral("Save"), false);
        setEnabled(QStringLiteral("CoinSave"), false);
    }
    enableAddCommands();
}

// Discards the pending add the window shows, and shows again the entry that
// was displayed before it (or, when there is none, an empty panel).
void Browser::discardShownAdd() {
    UndoRow before;
    for (const UndoRow& u : UndoQueue)
        if (u.Action == UndoRow::Add && u.Pointer == PendingAdd) before = u;
    DeletePendingAdd();
    showAgain(before.SortKey, before.KeyType);
}

void Browser::showAgain(const QString& sortKey, quint8 keyType) {
    setTotal(AllQueue.records());
    if (AllQueue.isEmpty()) {
        selectLine(0);
        clearBuffer();
        setLetter(0);
        refreshPicture();
        return;
    }
    CurrentSortKey = sortKey;
    CurrentKeyType = keyType;
    NewSortKey.clear();
    SelectCurrentEntry();
    DisplaySelection();
}

// --- delete ---

void Browser::coinDelete() {
    Handler h(this);
    if (heldElsewhere_) return;
    if (PendingAdd != 0 && CurrentPointer == PendingAdd) {
        discardShownAdd();
        emit focusRequested(QStringLiteral("EntryList"));
        return;
    }
    // An add that is not the entry shown is not what the user deletes.
    DeletePendingAdd();
    kf::Record& r = Collection();
    const qint64 position = r.position();
    // Only a displayed live entry can be deleted.
    if (position <= 0 || r.number(F::Deleted) != 0 || AllQueue.isEmpty()) return;
    // The edits typed since the last save go into the deleted version.
    r.setNumber(F::Deleted, 1);
    if (!CollectionFile().put(r)) {
        r.setNumber(F::Deleted, 0);
        CheckError(QStringLiteral("Can't Delete Element"));
        return;
    }
    UndoRow u;
    u.Action = UndoRow::Delete;
    u.Pointer = position;
    u.SortKey = CurrentSortKey;
    u.KeyType = CurrentKeyType;
    UndoQueue.append(u);
    removeFromLists(position);
    followTabList();
    setEnabled(QStringLiteral("Undo"), true);
    setEnabled(QStringLiteral("CoinUndo"), true);
    if (selected_ == 0 || selected_ > ActQueue().records()) selectLine(ActQueue().records());
    setTotal(AllQueue.records());
    if (AllQueue.isEmpty()) {
        // The last entry went: an empty panel, with nothing left to save.
        showAgain({}, 0);
        RecordChanged = false;
        setEnabled(QStringLiteral("Save"), false);
        setEnabled(QStringLiteral("CoinSave"), false);
    } else {
        DisplaySelection();
    }
    emit focusRequested(QStringLiteral("EntryList"));
}

// --- save ---

void Browser::coinSave() {
    Handler h(this);
    if (heldElsewhere_) return;
    if (PendingAdd != 0 && isBlank(Collection().text(F::Title))) {
        discardShownAdd();
        return;
    }
    PendingAdd = 0;
    SaveRecord();
    setTotal(AllQueue.records());
    // A save the file refused keeps the edits on screen, still to be saved.
    if (saveRefused_) return;
    RecordChanged = false;
    DisplaySelection();
}

bool Browser::keepShownEntry() {
    Handler h(this);
    saveRefused_ = false;
    if (heldElsewhere_ || !RecordChanged) return true;
    // An untitled add is not saved: whoever leaves it discards it.
    if (PendingAdd != 0 && isBlank(Collection().text(F::Title))) return true;
    const bool saved = SaveRecord();
    if (!saved && saveRefused_) return false;
    // Saved, or the displayed version is gone (reported): nothing is left
    // to save. As after Save, the line the save selected is displayed.
    RecordChanged = false;
    setEnabled(QStringLiteral("Save"), false);
    setEnabled(QStringLiteral("CoinSave"), false);
    // (An emptied category tab is left to the tab change the save posted.)
    if (saved && !ActQueue().isEmpty()) DisplaySelection();
    return true;
}

void Browser::saveAfterDetail() {
    Handler h(this);
    if (heldElsewhere_) return;
    SaveRecord();
}

bool Browser::SaveRecord() {
    auto& file = CollectionFile();
    kf::Record& buffer = Collection();
    const qint64 oldPosition = CurrentRecord.position();
    saveRefused_ = false;
    if (oldPosition <= 0) return false;  // nothing displayed
    if (!file.begin()) {
        CheckError(QStringLiteral("Can't Add Saved Record"));
        clearError();
        saveRefused_ = true;
        return false;
    }
    Change = buffer;
    // The displayed version is no longer live: only its mark is written.
    if (!file.putNumber(oldPosition, F::Deleted, 1)) {
        // Reported, a version that is gone included (nothing can be saved in
        // its place); only that case lets the user go on to another entry.
        CheckError(QStringLiteral("Can't Add Saved Record"));
        saveRefused_ = errorCode() != kRecordNotFound;
        file.rollback();
        clearError();
        return false;
    }
    UndoRow u;
    u.Action = UndoRow::Change;
    u.OldPointer = oldPosition;
    u.SortKey = CurrentSortKey;
    u.KeyType = CurrentKeyType;
    BuildKeys(buffer);
    buffer.setNumber(F::Deleted, 0);
    stampChanged(buffer);
    if (!file.add(buffer) || !file.commit()) {
        // Nothing of the save stays in the file; the edits stay in the buffer.
        CheckError(QStringLiteral("Can't Add Saved Record"));
        file.rollback();
        clearError();
        buffer = Change;
        saveRefused_ = true;
        return false;
    }
    replaceInLists(oldPosition, listRow(buffer));
    InsertCategory();
    InsertArtist();
    followCurrentTab();
    CurrentPointer = buffer.position();
    CurrentSortKey = ListByStars ? buffer.text(F::ArtistKey) : buffer.text(F::TitleKey);
    u.Pointer = CurrentPointer;
    UndoQueue.append(u);
    PendingAdd = 0;
    followTabList();
    enableAddCommands();
    setEnabled(QStringLiteral("Undo"), true);
    setEnabled(QStringLiteral("CoinUndo"), true);
    // The version now displayed is the one just written.
    CurrentRecord = buffer;
    SelectCurrentEntry();
    return true;
}

// --- undo ---

void Browser::followCurrentTab() {
    // A category tab inserted before the selected one moves its caption on.
    if (CurrentTab > 1 && !sameText(tabs_.value(CurrentTab - 1), CurrentText) &&
        sameText(tabs_.value(CurrentTab), CurrentText)) {
        ++CurrentTab;
        selectTab(CurrentTab);
    }
}

void Browser::coinUndo() {
    Handler h(this);
    if (heldElsewhere_ || UndoQueue.isEmpty()) return;
    // Taken off first: an undo that cannot be done is reported and dropped,
    // so the earlier entries can still be undone.
    const UndoRow u = UndoQueue.takeLast();
    auto& file = CollectionFile();
    kf::Record& r = Collection();
    kf::Record record(collectionLayout());
    auto fetch = [&](qint64 position) {
        if (position > 0 && file.fetch(position, record)) return true;
        if (position <= 0) setError(NoRecErr);
        CheckError(QStringLiteral("Can't Get Undo Old Record"));
        clearError();
        return false;
    };
    // `listed`: its line is in the lists already.
    auto restored = [&](bool listed) {
        r = record;
        if (!listed) InsertQueue();
        InsertCategory();
        InsertArtist();
        followCurrentTab();
        followTabList();
        CurrentSortKey = u.SortKey;
        CurrentKeyType = u.KeyType;
        SelectCurrentEntry();
        DisplaySelection();
    };
    switch (u.Action) {
        case UndoRow::Add:
            if (PendingAdd == u.Pointer) DeletePendingAdd();
            if (u.OldPointer == 0 || !fetch(u.OldPointer)) {
                showAgain(u.SortKey, u.KeyType);
                break;
            }
            CurrentPointer = u.OldPointer;
            CurrentSortKey = u.SortKey;
            CurrentKeyType = u.KeyType;
            SelectCurrentEntry();
            DisplaySelection();
            break;
        case UndoRow::Change: {
            kf::Record previous(collectionLayout());
            if (!fetch(u.Pointer)) break;
            if (!file.fetch(u.OldPointer, previous)) {
                CheckError(QStringLiteral("Can't Get Undo Old Record"));
                clearError();
                break;
            }
            // Both versions change together, or neither does; only their
            // marks are written.
            previous.setNumber(F::Deleted, 0);
            if (!file.begin() || !file.putNumber(u.Pointer, F::Deleted, 1) ||
                !file.putNumber(u.OldPointer, F::Deleted, 0) || !file.commit()) {
                CheckError(QStringLiteral("Can't Put Undo Save Record"));
                file.rollback();
                clearError();
                break;
            }
            replaceInLists(u.Pointer, listRow(previous), &record);
            record = previous;
            CurrentPointer = u.OldPointer;
            restored(true);
            break;
        }
        case UndoRow::Delete:
            if (!fetch(u.Pointer)) break;
            record.setNumber(F::Deleted, 0);
            if (!file.putNumber(u.Pointer, F::Deleted, 0)) {
                CheckError(QStringLiteral("Can't Put Undo Save Record"));
                clearError();
                break;
            }
            CurrentPointer = u.Pointer;
            restored(false);
            break;
        default:
            break;
    }
    if (UndoQueue.isEmpty()) {
        setEnabled(QStringLiteral("Undo"), false);
        setEnabled(QStringLiteral("CoinUndo"), false);
    }
    emit focusRequested(QStringLiteral("EntryList"));
}

}  // namespace tv
