#pragma once
// Item models over the in-memory lists, so that views show 100,000 entries
// without a widget item per entry.
#include <QAbstractListModel>

#include "app/core/browser.h"

namespace tv {

// The entry list: the active list (AllQueue or TabQueue), one line per row.
class EntryListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit EntryListModel(Browser* browser);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Called by the browser around its changes of the active list.
    void beginInsert(int line) { beginInsertRows({}, line - 1, line - 1); }
    void endInsert() { endInsertRows(); }
    void beginRemove(int line) { beginRemoveRows({}, line - 1, line - 1); }
    void endRemove() { endRemoveRows(); }
    // The line `from` goes before the line `before` (numbered as the lines
    // are before the move; records() + 1 for the end).
    void beginMove(int from, int before) { beginMoveRows({}, from - 1, from - 1, {}, before - 1); }
    void endMove() { endMoveRows(); }
    // The line shows another text in its place.
    void changed(int line) {
        const QModelIndex i = index(line - 1);
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::AccessibleTextRole});
    }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

  private:
    Browser* browser_;
};

// The drop-down list of a combo: CategoryQueue or ArtistQueue.
class NameListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    NameListModel(const Queue<NameRow>* queue, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void beginInsert(int row) { beginInsertRows({}, row - 1, row - 1); }
    void endInsert() { endInsertRows(); }
    void beginRemove(int row) { beginRemoveRows({}, row - 1, row - 1); }
    void endRemove() { endRemoveRows(); }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

  private:
    const Queue<NameRow>* queue_;
};

}  // namespace tv
