#pragma once
// The entry list of a collection file read by several threads at once: each
// reads one range of positions through a connection of its own, keeps the
// list rows of the live records with a title, and sorts them; the sorted
// ranges are then merged. The result is exactly that of one reading in file
// order followed by a stable sort: the same rows in the same order, the same
// category numbers handed out in the same order, the same records left for
// the purge, and the same stop at a damaged record.
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/browser.h"

namespace tv {

namespace kf {
class KeyedFile;
}

class EntryLoad {
  public:
    // byStars: the list in ArtistKey order, else in TitleKey order;
    // artists: the artist names are gathered too.
    EntryLoad(bool byStars, bool artists);
    ~EntryLoad();

    // Reads the open file, inside the caller's transaction, in `parts`
    // ranges. False when the ranges could not be read: nothing of it is to
    // be used, and the caller reads the file alone.
    bool read(kf::KeyedFile& file, int parts);

    // Hands over the rows in list order. `number` gives the number of a
    // category name (0 for none); it is asked for each name in the order in
    // which a reading in file order first meets it.
    void take(const std::function<quint32(const QString&)>& number,
              const std::function<void(EntryRow&&)>& append);

    // Filled by take(): the positions of the records not listed (never the
    // opening record), in file order, and the artist names (non-blank).
    std::vector<qint64> purge;
    QSet<QString> artists;

  private:
    struct Part;
    bool byStars_, wantArtists_;
    std::vector<std::unique_ptr<Part>> parts_;
};

// How many ranges a load of a file of about `records` records is read in:
// 1 (one reading, no thread) for small files.
int entryLoadParts(qint64 records);
// For tests: every load from now on in `parts` ranges, whatever the file's
// size (0: as the size asks).
void setEntryLoadParts(int parts);

}  // namespace tv
