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
    if (PendingFind != 0) {
        setEnabled(QStringLiteral("Save"), false);
        setEnabled(QStringLiteral("CoinSave"), false);
    } else if (!AllQueue.isEmpty()) {
        setEnabled(QStringLiteral("Save"), true);
        setEnabled(QStringLiteral("CoinSave"), true);
        RecordChanged = true;
    } else {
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
    Queue<EntryRow>& act = tabActive_ ? TabQueue : AllQueue;
    listModel_->beginInsert(act.records() + 1);
    act.append(row);
    listModel_->endInsert();
    selectLine(act.records());
    DisplaySelection();
    emit focusRequested(QStringLiteral("Title"));
}

// New (blank record, category of the tab) or Duplicate (the record as
// shown): the add and its undo entry, naming the entry shown before.
bool Browser::AddWithUndo(bool blank) {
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
    AddWithUndo(true);
}

void Browser::coinDuplicate() {
    Handler h(this);
    if (!AddWithUndo(false)) return;
    setEnabled(QStringLiteral("CoinNew"), true);
    setEnabled(QStringLiteral("CoinDuplicate"), true);
}

void Browser::DeletePendingAdd() {
    if (PendingAdd == 0) return;
    auto& file = CollectionFile();
    const qint64 position = PendingAdd;
    const bool began = file.begin();
    const bool fetched = file.fetch(position, Collection());
    removeFromLists(position);
    if (!sameText(CurrentText, kAll)) BuildTabQueue();
    // Only a record that is still provisional goes.
    if (fetched && Collection().number(F::Deleted) != 0) file.erase(position);
    if (began) file.commit();
    clearError();
    PendingAdd = 0;
    enableAddCommands();
}

// --- delete ---

void Browser::coinDelete() {
    Handler h(this);
    if (PendingAdd != 0) {
        DeletePendingAdd();
        return;
    }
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
    if (!sameText(CurrentText, kAll)) BuildTabQueue();
    setEnabled(QStringLiteral("Undo"), true);
    setEnabled(QStringLiteral("CoinUndo"), true);
    if (selected_ == 0 || selected_ > ActQueue().records()) selectLine(ActQueue().records());
    setTotal(AllQueue.records());
    DisplaySelection();
    emit focusRequested(QStringLiteral("EntryList"));
}

// --- save ---

void Browser::coinSave() {
    Handler h(this);
    if (PendingAdd != 0 && isBlank(Collection().text(F::Title))) {
        DeletePendingAdd();
        setTotal(AllQueue.records());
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

void Browser::saveAfterDetail() {
    Handler h(this);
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
    // The displayed version, as it was displayed, is no longer live.
    kf::Record old = CurrentRecord;
    old.setNumber(F::Deleted, 1);
    if (!file.put(old)) {
        // A version that is gone (a discarded add) leaves nothing to save and
        // nothing to say; any other failure is reported.
        if (errorCode() != kRecordNotFound) {
            CheckError(QStringLiteral("Can't Add Saved Record"));
            saveRefused_ = true;
        }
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
    removeFromLists(oldPosition);
    InsertQueue();
    InsertCategory();
    InsertArtist();
    if (!sameText(tabs_.value(CurrentTab - 1), CurrentText)) {
        ++CurrentTab;
        selectTab(CurrentTab);
    }
    CurrentPointer = buffer.position();
    CurrentSortKey = ListByStars ? buffer.text(F::ArtistKey) : buffer.text(F::TitleKey);
    u.Pointer = CurrentPointer;
    UndoQueue.append(u);
    PendingAdd = 0;
    if (!sameText(CurrentText, kAll)) BuildTabQueue();
    enableAddCommands();
    setEnabled(QStringLiteral("Undo"), true);
    setEnabled(QStringLiteral("CoinUndo"), true);
    // The version now displayed is the one just written.
    CurrentRecord = buffer;
    SelectCurrentEntry();
    return true;
}

// --- undo ---

void Browser::coinUndo() {
    Handler h(this);
    if (UndoQueue.isEmpty()) return;
    const UndoRow u = UndoQueue.last();
    auto& file = CollectionFile();
    kf::Record& r = Collection();
    auto restored = [&] {
        InsertQueue();
        InsertCategory();
        InsertArtist();
        if (!sameText(CurrentText, kAll)) BuildTabQueue();
        CurrentSortKey = u.SortKey;
        CurrentKeyType = u.KeyType;
        SelectCurrentEntry();
        DisplaySelection();
    };
    switch (u.Action) {
        case UndoRow::Add:
            DeletePendingAdd();
            if (u.OldPointer == 0) {
                clearBuffer();  // nothing was displayed before the add
            } else if (!fetchRecord(u.OldPointer)) {
                clearError();
                return;
            }
            CurrentSortKey = u.SortKey;
            CurrentKeyType = u.KeyType;
            SelectCurrentEntry();
            DisplaySelection();
            break;
        case UndoRow::Change: {
            kf::Record previous(collectionLayout());
            if (!fetchRecord(u.Pointer)) return;
            // The previous version must still be there before the new one goes.
            if (!file.fetch(u.OldPointer, previous)) {
                CheckError(QStringLiteral("Can't Get Undo Old Record"));
                break;
            }
            r.setNumber(F::Deleted, 1);
            if (!file.put(r)) {
                CheckError(QStringLiteral("Can't Put Undo Save Record"));
                return;
            }
            removeFromLists(u.Pointer);
            r = previous;
            r.setNumber(F::Deleted, 0);
            file.put(r);
            CurrentPointer = u.OldPointer;
            restored();
            break;
        }
        case UndoRow::Delete:
            if (!fetchRecord(u.Pointer)) return;
            r.setNumber(F::Deleted, 0);
            if (!file.put(r)) {
                CheckError(QStringLiteral("Can't Put Undo Save Record"));
                return;
            }
            restored();
            break;
        default:
            break;
    }
    UndoQueue.removeLast();
    if (UndoQueue.isEmpty()) {
        setEnabled(QStringLiteral("Undo"), false);
        setEnabled(QStringLiteral("CoinUndo"), false);
    }
    emit focusRequested(QStringLiteral("EntryList"));
}

}  // namespace tv
