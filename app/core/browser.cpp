// The browse lists, the tab sheet, the display of the chosen entry, and the
// handlers of the entry list, the tabs, the letters and the sort switch.
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/core/browser_p.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/ui/pictures/picturefile.h"

namespace tv {

namespace {
const QString kAll = QStringLiteral("ALL");

bool sameText(const QString& a, const QString& b) {
    // Shared copies of one text (the categories are) and equal texts are
    // the same at once; texts of other lengths differ unless blanks end one.
    if (a.size() == b.size() && (a.constData() == b.constData() || a == b)) return true;
    const auto endsBlank = [](const QString& s) {
        return !s.isEmpty() && s.back() == QLatin1Char(' ');
    };
    if (a.size() != b.size() && !endsBlank(a) && !endsBlank(b)) return false;
    return compareListText(a, b) == 0;
}

// A text copied into storage of its own size: a text read from the file
// shares the reading buffer, which would otherwise be held with its spare
// room by the list.
QString ownCopy(const QString& s) {
    return s.isEmpty() ? QString() : QString(s.constData(), s.size());
}

// The first character (code point) of a list text and the smallest text
// that sorts after every text starting with it; -1 for an empty text.
char32_t firstCharacter(const QString& s) {
    if (trimmedLength(s) == 0) return char32_t(-1);
    const char16_t u = s.at(0).unicode();
    if (QChar::isHighSurrogate(u) && s.size() > 1 && s.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(u, s.at(1).unicode());
    return QChar::isSurrogate(u) ? char32_t(0xFFFD) : char32_t(u);
}
QString textAfterCharacter(char32_t c) {
    if (c == char32_t(-1)) return QString(QChar(0));
    char32_t next = c + 1;
    if (next >= 0xD800 && next <= 0xDFFF) next = 0xE000;
    return QString::fromUcs4(&next, 1);
}
}  // namespace

QString windowTitlePrefix() {
    return QStringLiteral("'Trovella'").leftJustified(40, QLatin1Char(' '));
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
      AllQueue(&EntryRow::TitleKey),
      TabQueue(&EntryRow::TitleKey),
      CategoryQueue(&NameRow::Name),
      ArtistQueue(&NameRow::Name) {
    AllQueue.setIdField(&EntryRow::Pointer);
    TabQueue.setIdField(&EntryRow::Pointer);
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
    return row.*displayedField();
}

QString EntryRow::*Browser::displayedField() const {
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
    const int line = AllQueue.upperBound(row);
    if (!tabActive_) listModel_->beginInsert(line);
    AllQueue.add(row);
    if (!tabActive_) listModel_->endInsert();
}

void Browser::InsertQueue() {
    const kf::Record& r = Collection();
    EntryRow row;
    row.Pointer = r.position();
    row.TitleKey = ownCopy(r.text(F::TitleKey));
    row.StarKey = ownCopy(r.text(F::ArtistKey));
    row.Category = internCategory(r.text(F::Category));
    insertRow(row);
}

void Browser::removeFromLists(qint64 position) {
    for (int i = AllQueue.findId(position); i != 0; i = AllQueue.findId(position, i)) {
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
    // Rows taken from AllQueue's ordered run stay in order: no comparison.
    const bool sameOrder = TabQueue.textOrder() == AllQueue.textOrder();
    const int ordered = AllQueue.orderedRecords();
    int line = 0;
    for (const EntryRow& row : AllQueue.rows()) {
        ++line;
        if (!sameText(row.Category, CurrentText)) continue;
        EntryRow copy{row.Pointer, row.SortKey, row.StarKey, row.TitleKey, row.KeyType, {}};
        if (sameOrder && line <= ordered)
            TabQueue.appendInOrder(std::move(copy));
        else
            TabQueue.append(std::move(copy));
    }
    if (tabActive_) listModel_->endReset();
    if (tabActive_ && selected_ > TabQueue.records()) selectLine(0);
    if (TabQueue.isEmpty()) {
        selectTab(1);
        postSheetSelection();
    }
}

void Browser::resetListOrder() {
    AllQueue.setTextOrder(ListByStars ? &EntryRow::StarKey : &EntryRow::TitleKey);
    TabQueue.setTextOrder(ListByStars ? &EntryRow::StarKey : &EntryRow::TitleKey);
}

int Browser::firstLineShowing(const QString& text) const {
    const Queue<EntryRow>& act = ActQueue();
    const auto field = displayedField();
    int from = 1;
    if (act.textOrder() == field) {
        // The lines in order are searched by halves; the rest one by one.
        EntryRow probe;
        probe.*field = text;
        const int at = act.lowerBound(probe);
        if (at <= act.orderedRecords() && sameText(act.get(at).*field, text)) return at;
        from = act.orderedRecords() + 1;
    }
    for (int i = from; i <= act.records(); ++i)
        if (sameText(act.get(i).*field, text)) return i;
    return 0;
}

int Browser::firstLineFromLetter(int letter) const {
    const Queue<EntryRow>& act = ActQueue();
    const auto field = displayedField();
    int i = 1;
    if (act.textOrder() == field) {
        // Lines in order come in runs of one first character: the first
        // line of each run decides for the run, and the next run starts at
        // the first text after every text beginning with that character.
        EntryRow probe;
        while (i <= act.orderedRecords()) {
            const QString& text = act.get(i).*field;
            if (letterOf(text) >= letter) return i;
            probe.*field = textAfterCharacter(firstCharacter(text));
            i = act.lowerBound(probe);
        }
    }
    for (; i <= act.records(); ++i)
        if (letterOf(act.get(i).*field) >= letter) return i;
    return 0;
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
        if (probePicture(resolved).loaded()) file = resolved;
    }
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
    const int line = firstLineFromLetter(letter);
    selectLine(line ? line : act.records());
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
                row.TitleKey = ownCopy(r.text(F::TitleKey));
                row.StarKey = ownCopy(r.text(F::ArtistKey));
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
#ifdef __GLIBC__
    // The load's scratch memory (reading, purge list, sort) goes back to the
    // system rather than staying with the program.
    malloc_trim(0);
#endif
    clearError();
    return true;
}

}  // namespace tv
