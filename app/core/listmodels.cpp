#include "app/core/listmodels.h"

namespace tv {

EntryListModel::EntryListModel(Browser* browser) : QAbstractListModel(browser), browser_(browser) {}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : browser_->ActQueue().records();
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= browser_->ActQueue().records()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    return browser_->displayedText(browser_->ActQueue().get(index.row() + 1));
}

NameListModel::NameListModel(const Queue<NameRow>* queue, QObject* parent)
    : QAbstractListModel(parent), queue_(queue) {}

int NameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : queue_->records();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= queue_->records()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return queue_->get(index.row() + 1).Name;
}

}  // namespace tv
