#pragma once
// What the tests of the conversions over real files share: a collection as
// the program leaves it, a look at what a conversion wrote, and a temporary
// home for the files.
#include <QList>
#include <QString>
#include <memory>

#include "data/globals.h"
#include "data/record.h"
#include "exchange/csvformat.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

namespace tv::test {

class CsvFixture {
  protected:
    static constexpr int dayNumberFor2001 = 73051;

    // Number of records an exchange file holds.
    static int csvRecords(const QString& path) {
        csv::MemorySource source(readBytes(path));
        csv::Reader reader(source);
        kf::Record r(collectionLayout());
        int n = 0;
        if (reader.start())
            while (reader.next(r)) ++n;
        return n;
    }

    // Every record of a collection in file order (an empty list when it cannot be read).
    static QList<kf::Record> readCollection(const QString& path, bool* keysBuilt = nullptr) {
        int openError = 0;
        const QList<kf::Record> records = test::readRecords(path, &openError);
        if (keysBuilt) *keysBuilt = openError != BadKeyErr;
        return records;
    }

    static kf::Record entry(const QString& title, const QString& artist = {}) {
        kf::Record r(collectionLayout());
        r.setText(F::Title, title);
        r.setText(F::Artist, artist);
        BuildKeys(r);
        r.setNumber(F::CreatedDate, 80000);
        r.setNumber(F::CreatedTime, 4000001);
        r.setNumber(F::ChangedDate, 80001);
        r.setNumber(F::ChangedTime, 8640000);
        return r;
    }

    // A collection as the program leaves it: its opening record, live entries
    // with awkward texts, an earlier version and a deleted entry.
    static QList<kf::Record> sampleCollection() {
        QList<kf::Record> records;
        kf::Record opening(collectionLayout());
        makeOpeningRecord(opening);
        records.append(opening);

        kf::Record a =
            entry(QStringLiteral("Morgan \"Carson City\" Dollar"), QStringLiteral("1882-CC"));
        a.setText(F::LendDate, QString::number(dayNumberFor2001));
        a.setNumber(F::BuyPrice, 12345);
        a.setNumber(F::Value, -500);
        a.setText(F::Category, QStringLiteral("US Coins"));
        a.setText(F::Location, QStringLiteral("MS-63, toned"));
        a.setText(F::Contents,
                  QStringLiteral("Bought at the \"Spring\" show, 2001.\r\nGraded MS-63.\n"
                                 "Toning: \u00e9clat, gold\r"));
        a.setText(F::Songs, QString(5000, QChar(0x20AC)));
        a.setText(F::Rating, QStringLiteral("  leading blanks"));
        a.setText(F::GraphicFile, QStringLiteral("/home/x/pictures/morgan 1882.jpg"));
        a.setText(F::Custom1, QString(50, QLatin1Char('c')));
        // Fields the exchange file leaves empty.
        a.setText(F::GivenTo, QStringLiteral("given"));
        a.setText(F::DateGiven, QStringLiteral("12/24/2001"));
        a.setNumber(F::ListByStars, 3);
        records.append(a);

        kf::Record old = entry(QStringLiteral("Walking Liberty Half"), QStringLiteral("1943"));
        old.setNumber(F::Deleted, 1);
        records.append(old);
        kf::Record now = old;
        now.setNumber(F::Deleted, 0);
        now.setNumber(F::Value, kf::MaxAmountCents);
        records.append(now);
        kf::Record pending(collectionLayout());
        pending.setNumber(F::Deleted, 1);
        records.append(pending);
        return records;
    }

    std::unique_ptr<test::IsolatedHome> home_;

    // For initTestCase and cleanup: the temporary home, and the collections
    // a test left open closed.
    void makeHome() { home_ = std::make_unique<test::IsolatedHome>(); }
    static void closeCollections() {
        CollectionFile().close();
        ExchangeCollectionFile().close();
    }
};

}  // namespace tv::test
