// The browse lists, the tab sheet, the display of the chosen entry, and the
// handlers of the entry list, the tabs, the letters and the sort switch.
#include <QImageReader>
#include <algorithm>

#include "app/core/browser_p.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

namespace tv {

namespace {
const QString kAll = QStringLiteral("ALL");

qsizetype trimmedSize(const QString& s) {
    qsizetype n = s.size();
    const QChar* d = s.constData();
    while (n > 0 && d[n - 1] == QLatin1Char(' ')) --n;
    return n;
}

bool sameText(const QString& a, const QString& b) {
    return compareListText(a, b) == 0;
}

bool byTitle(const EntryRow& a, const EntryRow& b) {
    return compareListText(a.TitleKey, b.TitleKey) < 0;
}
bool byDate(const EntryRow& a, const EntryRow& b) {
    return compareListText(a.StarKey, b.StarKey) < 0;
}
bool byName(const NameRow& a, const NameRow& b) {
    return compareListText(a.Name, b.Name) < 0;
}
}  // namespace

QString windowTitlePrefix() {
    return QStringLiteral("'Trovella'").leftJustified(40, QLatin1Char(' '));
}

int compareListText(const QString& a, const QString& b) {
    const qsizetype na = trimmedSize(a), nb = trimmedSize(b);
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i]) continue;
        // Characters above U+FFFF (surrogates) need the code-point order.
        if (pa[i].isSurrogate() || pb[i].isSurrogate()) return compareText(a, b);
        return pa[i].unicode() < pb[i].unicode() ? -1 : 1;
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

int letterOf(const QString& text) {
    const QChar c = text.isEmpty() ? QLatin1Char(' ') : text.at(0);
    return int(c.toUpper().unicode()) - 64;
}

const QStringList& Browser::commandNames() {
    static const QStringList names = {
        QStringLiteral("New"),        QStringLiteral("Duplicate"),     QStringLiteral("Delete"),
        QStringLiteral("Save"),       QStringLiteral("Undo"),          QStringLiteral("Find"),
        QStringLiteral("CoinNew"),    QStringLiteral("CoinDuplicate"), QStringLiteral("CoinDelete"),
        QStringLiteral("CoinSave"),   QStringLiteral("CoinUndo"),      QStringLiteral("CoinFind"),
        QStringLiteral("ListByStars")};
    return names;
}

Browser::Browser(QObject* parent)
    : QObject(parent),
      CurrentText(kAll),
      CurrentRecord(collectionLayout()),
      Change(collectionLayout()),
      AllQueue(byTitle),
      TabQueue(byTitle),
      CategoryQueue(byName),
      ArtistQueue(byName) {
    for (const QString& c : commandNames()) enabled_.insert(c, true);
    enabled_[QStringLiteral("Undo")] = false;
    enabled_[QStringLiteral("CoinUndo")] = false;
    picture_ = fallbackPicture();
    listModel_ = new EntryListModel(this);
    categoryModel_ = new NameListModel(&CategoryQueue, this);
    artistModel_ = new NameListModel(&ArtistQueue, this);
}

Browser::~Browser() = default;

QString Browser::fallbackPicture() {
    return QStringLiteral(":/icons/noimage.gif");
}

const QString& Browser::displayedText(const EntryRow& row) const {
    if (tabActive_ && PendingFind != 0 && CurrentTab == PendingFind) return row.SortKey;
    return ListByStars ? row.StarKey : row.TitleKey;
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

void Browser::updateEditable() {
    const bool on = !heldElsewhere_ &&
                    (PendingAdd != 0 || (!AllQueue.isEmpty() && Collection().position() > 0));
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

QString Browser::internCategory(const QString& category) const {
    const int at = CategoryQueue.find({category});
    return at ? CategoryQueue.get(at).Name : category;
}

// --- the lists ---

void Browser::insertRow(const EntryRow& row) {
    auto& rows = AllQueue.rows();
    const auto it = std::upper_bound(rows.begin(), rows.end(), row, ListByStars ? byDate : byTitle);
    const int line = int(it - rows.begin()) + 1;
    if (!tabActive_) listModel_->beginInsert(line);
    AllQueue.insert(line, row);
    if (!tabActive_) listModel_->endInsert();
}

void Browser::InsertQueue() {
    const kf::Record& r = Collection();
    EntryRow row;
    row.Pointer = r.position();
    row.TitleKey = r.text(F::TitleKey);
    row.StarKey = r.text(F::ArtistKey);
    row.Category = internCategory(r.text(F::Category));
    insertRow(row);
}

void Browser::removeFromLists(qint64 position) {
    for (int i = 1; i <= AllQueue.records();) {
        if (AllQueue.get(i).Pointer != position) {
            ++i;
            continue;
        }
        if (!tabActive_) listModel_->beginRemove(i);
        AllQueue.remove(i);
        if (!tabActive_) listModel_->endRemove();
    }
    if (!tabActive_ && selected_ > AllQueue.records()) selectLine(0);
}

void Browser::DeleteQueue() {
    removeFromLists(Collection().position());
    if (!sameText(CurrentText, kAll)) BuildTabQueue();
}

void Browser::BuildTabQueue() {
    if (tabActive_) listModel_->beginReset();
    TabQueue.free();
    for (const EntryRow& row : AllQueue.rows()) {
        if (!sameText(row.Category, CurrentText)) continue;
        EntryRow copy = row;
        copy.Category.clear();
        TabQueue.append(copy);
    }
    if (tabActive_) listModel_->endReset();
    if (tabActive_ && selected_ > TabQueue.records()) selectLine(0);
    if (TabQueue.isEmpty()) {
        selectTab(1);
        postSheetSelection();
    }
}

void Browser::resetListOrder() {
    AllQueue.setOrder(ListByStars ? byDate : byTitle);
    TabQueue.setOrder(ListByStars ? byDate : byTitle);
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
        setLetter(letterOf(displayedText(row)));
    }
    if (act.isEmpty() && !sameText(CurrentText, kAll)) {
        // The selected category has no entries left: it goes, and ALL is shown.
        if (PendingFind == 0 || CurrentTab != PendingFind) DeleteCategory();
        selectTab(1);
        postSheetSelection();
        return;
    }
    if (!fetchRecord(CurrentPointer)) CheckError(QStringLiteral("Can't Select Trovella"));
    emit entryDisplayed();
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
    const QString graphic = rtrim(Collection().text(F::GraphicFile));
    QString file = fallbackPicture();
    if (!graphic.isEmpty()) {
        const QString resolved = resolvePicturePath(graphic);
        // A picture that cannot be read shows the fallback too.
        if (QImageReader(resolved).canRead()) file = resolved;
    }
    picture_ = file;
    emit pictureChanged(file);
}

void Browser::SelectCurrentEntry() {
    if (!isBlank(NewSortKey)) CurrentSortKey = NewSortKey;
    const Queue<EntryRow>& act = ActQueue();
    // The first line with that text. The list is in the order of its texts
    // but for the blank lines an add appends, so a miss is looked for line
    // by line.
    const auto& rows = act.rows();
    const auto it = std::lower_bound(rows.begin(), rows.end(), CurrentSortKey,
                                     [this](const EntryRow& row, const QString& key) {
                                         return compareListText(displayedText(row), key) < 0;
                                     });
    int line = 0;
    if (it != rows.end() && sameText(displayedText(*it), CurrentSortKey)) {
        line = int(it - rows.begin()) + 1;
    } else {
        for (int i = 1; i <= act.records(); ++i) {
            if (sameText(displayedText(act.get(i)), CurrentSortKey)) {
                line = i;
                break;
            }
        }
    }
    if (line) selectLine(line);
    refreshPicture();
}

// --- handlers ---

void Browser::listSelected(int line) {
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
    Handler h(this);
    if (tab < 1 || tab > tabs_.size()) return;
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
        setActive(true);
        BuildTabQueue();
        if (TabQueue.isEmpty()) {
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
    Letter = letter;
    // A pending add never stays behind another entry: untitled it goes, and
    // titled it is saved when it was typed into, as when a line is clicked.
    // The edits of an entry that is not an add are not saved.
    if (PendingAdd != 0) {
        if (isBlank(Collection().text(F::Title))) {
            DeletePendingAdd();
            RecordChanged = false;
        } else {
            PendingAdd = 0;
            enableAddCommands();
            if (RecordChanged && !SaveRecord() && saveRefused_) return;
        }
    }
    const Queue<EntryRow>& act = ActQueue();
    if (act.isEmpty()) {
        DisplaySelection();
        return;
    }
    int line = act.records();
    for (int i = 1; i <= act.records(); ++i) {
        if (letterOf(displayedText(act.get(i))) >= letter) {
            line = i;
            break;
        }
    }
    selectLine(line);
    DisplaySelection();
}

void Browser::sortSwitched(bool byDate) {
    Handler h(this);
    ListByStars = byDate;
    emit sortSwitchChanged(byDate);
    DeletePendingAdd();
    // The reload ends find mode: the results name records of the old order.
    if (PendingFind != 0) {
        removeFindTab();
        selectTab(1);
    }
    loadEntries(false);
    // The purge removed the records the undo entries name.
    forgetHistory();
    CurrentTab = sheet_;
    const QString caption = tabs_.value(CurrentTab - 1);
    if (sameText(caption, kAll) || PendingFind != 0) {
        CurrentText = kAll;
        setActive(false);
    } else {
        CurrentText = caption;
        setActive(true);
        BuildTabQueue();
    }
    const Queue<EntryRow>& act = ActQueue();
    if (!act.isEmpty()) {
        selectLine(1);
        const EntryRow row = act.get(1);
        CurrentPointer = row.Pointer;
        setLetter(letterOf(displayedText(row)));
        if (!fetchRecord(CurrentPointer)) CheckError(QStringLiteral("Can't Select Trovella"));
        emit entryDisplayed();
        CurrentRecord = Collection();
        CurrentSortKey = displayedText(row);
        CurrentKeyType = row.KeyType;
    } else {
        selectLine(0);
    }
    RecordChanged = false;
    enableAddCommands();
    setEnabled(QStringLiteral("ListByStars"), true);
    refreshPicture();
}

void Browser::showFindResults(const QString& label, const QList<EntryRow>& rows) {
    Handler h(this);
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
    listModel_->beginReset();
    TabQueue.free();
    for (const EntryRow& row : rows) TabQueue.append(row);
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

// Reads the whole file in file order: removes the records that are not
// live and the live ones without a title (never the opening record), and
// fills AllQueue (and, for a full load, the category and date lists).
bool Browser::loadEntries(bool rebuildNames) {
    auto& file = CollectionFile();
    listModel_->beginReset();
    AllQueue.free();
    TabQueue.free();
    resetListOrder();

    QSet<QString> categories, artists;
    std::vector<qint64> purge;
    const bool began = file.isOpen() && file.begin();
    if (file.isOpen()) {
        kf::Record r(collectionLayout());
        AllQueue.reserve(int(std::min<qint64>(file.records(), 1 << 24)));
        bool first = true;
        // Only the fields the lists need: never the long texts.
        file.setScanFields(
            {F::Title, F::Category, F::Artist, F::Deleted, F::ArtistKey, F::TitleKey});
        if (file.set(0)) {
            while (file.next(r)) {
                if (first) {
                    first = false;  // the opening record
                    continue;
                }
                if (r.number(F::Deleted) != 0 || isBlank(r.text(F::Title))) {
                    purge.push_back(r.position());
                    continue;
                }
                EntryRow row;
                row.Pointer = r.position();
                row.TitleKey = r.text(F::TitleKey);
                row.StarKey = r.text(F::ArtistKey);
                const QString& category = r.text(F::Category);
                if (!category.isEmpty()) {
                    // One shared copy of each category text.
                    row.Category =
                        rebuildNames ? *categories.insert(category) : internCategory(category);
                }
                if (rebuildNames && !r.text(F::Artist).isEmpty()) artists.insert(r.text(F::Artist));
                AllQueue.append(row);
            }
        }
        file.setScanFields({});
        // A file held by another window is only read.
        if (heldElsewhere_) purge.clear();
        bool purged = began;
        for (qint64 p : purge) purged = purged && file.erase(p);
        if (began && purged) purged = file.commit();
        if (began && !purged) {
            // The records stay in the file, not listed, until a load that
            // can remove them.
            CheckError(QStringLiteral("Can't Delete Element"));
            file.rollback();
        }
    }
    AllQueue.sort();
    listModel_->endReset();

    if (rebuildNames) {
        auto fill = [](Queue<NameRow>& q, NameListModel* model, const QSet<QString>& values) {
            model->beginReset();
            q.free();
            q.reserve(int(values.size()));
            for (const QString& v : values) q.append({v});
            q.sort();
            model->endReset();
        };
        fill(CategoryQueue, categoryModel_, categories);
        fill(ArtistQueue, artistModel_, artists);
    }
    clearError();
    return true;
}

}  // namespace tv
