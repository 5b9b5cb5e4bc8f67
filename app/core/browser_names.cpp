// The category and date lists, and the category tabs that follow the first.
#include "app/core/browser.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

namespace tv {

void Browser::InsertCategory() {
    const QString category = Collection().text(F::Category);
    if (isBlank(category)) return;
    if (CategoryQueue.find({category})) return;
    const int at = CategoryQueue.upperBound({category});
    categoryModel_->beginInsert(at);
    CategoryQueue.add({category});
    categoryModel_->endInsert();
    // One more tab after the last category tab (a find tab moves right).
    const int n = CategoryQueue.records();
    tabs_.insert(n, category);
    emit tabInserted(n + 1, category);
    if (PendingFind != 0) {
        if (CurrentTab == PendingFind) ++CurrentTab;
        if (sheet_ == PendingFind) ++sheet_;
        ++PendingFind;
    }
    RenameCategories();
}

void Browser::RenameCategories() {
    for (int i = 1; i <= CategoryQueue.records(); ++i) {
        const QString& name = CategoryQueue.get(i).Name;
        if (tabs_.at(i) == name) continue;
        tabs_[i] = name;
        emit tabRenamed(i + 1, name);
    }
}

void Browser::DeleteCategory() {
    // The category of the tab being left: CurrentTab, which the tab sheet's
    // handler has not moved yet even when ALL is already shown as selected.
    const int row = CurrentTab - 1;
    const int n = CategoryQueue.records();
    if (row < 1 || row > n) {
        setError(NoRecErr);
        CheckError(QStringLiteral("Can't Get Sheet Choice"));
        return;
    }
    categoryModel_->beginRemove(row);
    CategoryQueue.remove(row);
    categoryModel_->endRemove();
    tabs_.removeAt(n);  // the last category tab
    emit tabRemoved(n + 1);
    if (PendingFind != 0) --PendingFind;
    if (sheet_ > tabs_.size()) sheet_ = 1;
    RenameCategories();
}

void Browser::InsertArtist() {
    const QString artist = Collection().text(F::Artist);
    if (isBlank(artist)) return;
    if (ArtistQueue.find({artist})) return;
    const int at = ArtistQueue.upperBound({artist});
    artistModel_->beginInsert(at);
    ArtistQueue.add({artist});
    artistModel_->endInsert();
}

}  // namespace tv
