#pragma once
// What the imports from other catalogue programs share: a coin's values
// set on our fields by meaning, what has no field of its own (or does not
// fit one) folded into the Details text as "Title: value" lines, and the
// pictures written as files into a folder beside the new collection.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "runtime/keyedfile/keyedfile.h"

namespace tv::exchange {

// The counts a run ends by showing.
struct Tally {
    int coins = 0;
    int pictures = 0;            // picture files written, and picture paths taken over
    QSet<QString> detailTitles;  // the titles that gave at least one Details line
};

// The record field a column title names: the current labels first, then the
// default labels (letter case and surrounding blanks ignored); -1 for none.
// Fields in `taken` are passed over, so two columns never share a field.
int fieldOfLabelTitle(const QString& title, const QSet<int>& taken = {});

// An amount as our fields hold it, in cents: digits with an optional sign,
// a "$" or "US$" before or "USD" after, thousands commas, up to two
// decimals after a point (or after a comma when there is no other). False
// for anything else, another currency, or more than 99,999.99.
bool parseAmount(const QString& text, qint64* cents);
// A calendar date: yyyy-mm-dd (a time after it is ignored), mm/dd/yyyy or
// dd.mm.yyyy, after 28 December 1800. The day number; false otherwise.
bool parseCalendarDate(const QString& text, int* day);
// A date with an optional time of day (yyyy-mm-dd[ T]hh:mm[:ss[.ff]], a
// trailing Z or offset converted to local time): day number and time.
bool parseStamp(const QString& text, int* day, int* time);
// "yyyy-mm-dd hh:mm:ss.ff" of a day number and time (parseStamp reads it).
QString stampText(int day, int time);

// One coin being filled. Every value goes to the field it means, or into
// Details; nothing is dropped.
class CoinMapper {
  public:
    CoinMapper(kf::Record& record, Tally& tally);

    // `field`: the record field the value means (F::Title, F::BuyPrice,
    // F::CreatedDate for the creation stamp, F::Songs for given Details
    // text...), -1 for none. A value that does not fit its field, or whose
    // field already holds one, becomes a Details line under `title`.
    // Blanks around a value are dropped unless `exact` (a quoted CSV value).
    void put(int field, const QString& title, const QString& value, bool exact = false);
    // A Details line "title: value".
    void detail(const QString& title, const QString& value);
    // A picture path taken over as it is (not written by us; counted).
    void linkedPicture(const QString& title, const QString& storedPath);
    // The path of a picture written into the pictures folder (counted there):
    // the coin's picture when it has none yet, else a Details line.
    void writtenPicture(const QString& title, const QString& storedPath);

    bool empty() const { return empty_; }
    // Ends the coin: Details text, list texts, stamps (now when none came).
    // False with the pending error when the Details text would not fit.
    bool finish();

  private:
    // The coin's picture when it has none yet and the path fits, else a
    // Details line; true when it became the picture.
    bool picture(const QString& title, const QString& storedPath);

    kf::Record& record_;
    Tally& tally_;
    QString givenDetails_;
    QStringList lines_;
    bool empty_ = true;
};

// The folder "NAME pictures" beside the new collection NAME.tvl ("NAME
// pictures 2" and so on when that name is taken), written under a
// temporary name and moved into place with the collection.
class PictureFolder {
  public:
    explicit PictureFolder(const QString& target);
    ~PictureFolder();
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // Writes one picture. `name` is the file name wanted (its last path part
    // is used, made safe and unique); a name without an extension gets one
    // from the content. Returns the path to store (relative to the
    // collection's folder); empty with the pending error on failure.
    QString add(const QString& name, const QByteArray& bytes);
    int count() const { return count_; }

    // Moves the written folder to its place (nothing to do without pictures).
    bool moveIntoPlace();
    // Removes the moved folder again: the collection did not take its place.
    void takeBack();

  private:
    QString folder_;     // the collection's folder
    QString finalName_;  // "NAME pictures"
    QString temp_;       // full path of the temporary folder, once made
    QString moved_;      // full path once moved into place
    QSet<QString> names_;
    int count_ = 0;
};

class PictureFolder;

// A collection of another program, read one coin at a time.
class CatalogueSource {
  public:
    virtual ~CatalogueSource() = default;
    // Reads and checks what must be known before the first coin. False with
    // the pending error.
    virtual bool open() = 0;
    // Fills the next coin through `coin`, writing its pictures into
    // `pictures`. False at the end with error 33, or with the error that
    // stops the run.
    virtual bool next(CoinMapper& coin, PictureFolder& pictures) = 0;
};

// "Brought over 21 coins and 40 pictures from SOURCE; 9 fields went into Details".
QString broughtOverText(const Tally& tally, const QString& source);

}  // namespace tv::exchange
