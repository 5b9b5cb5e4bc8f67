#pragma once
// The example collection shipped with the program, built from its source
// data (coins.json): one JSON object per coin, the picture of each drawn by
// coinpainter. The same source always gives the same records: the Created
// and Changed stamps come from the source, never from the clock.
#include <QList>
#include <QString>

#include "data/record.h"
#include "resources/example/coinpainter.h"

namespace tv::example {

struct ExampleEntry {
    kf::Record record{collectionLayout()};
    CoinPicture picture;  // picture.file empty: the entry has no picture
};

struct ExampleSource {
    kf::Record opening{collectionLayout()};  // the opening record, stamps from the source
    QList<ExampleEntry> entries;
};

// Reads and checks the source data. A value that does not fit its field, an
// unknown key, a bad date or amount, or a coin without a name fails with a
// message naming the coin and the key.
bool readExampleSource(const QString& sourceFile, ExampleSource* source, QString* error);

// Writes <outFolder>/Example.tvl (replacing it only once the new file is
// complete) and the pictures into <outFolder>/pictures/. Drawing needs a
// QGuiApplication.
bool buildExample(const QString& sourceFile, const QString& outFolder, QString* error);

// How worn a coin of this grade looks, 0 (as struck) to 1 ("MS-65", "VF-20",
// "Ch XF").
double wearOfGrade(const QString& grade);

}  // namespace tv::example
