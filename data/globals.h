#pragma once
// Program-wide state shared between procedures, named as the system names it.
#include <QString>
#include <QStringList>

#include "data/queue.h"
#include "data/record.h"

namespace tv {

// The collection file the main window holds, and its record buffer.
kf::KeyedFile& CollectionFile();
kf::Record& Collection();  // the record buffer of CollectionFile
// The second declaration that the conversions use for another collection file.
kf::KeyedFile& ExchangeCollectionFile();
kf::Record& ExchangeCollection();

inline QString CollectionFileName;          // text 100
inline QString ExchangeCollectionFileName;  // text 260
inline QString CsvFile;                     // text 260
inline QString ChangeFile;                  // text 100

// Field labels, 1-based: Field[1]..Field[18] (9 characters, Field[10] 15),
// the defaults Def[1]..Def[18] and the captions FC[1]..FC[18].
inline QString Field[19];
inline QString Def[19];
inline QString FC[19];
int labelWidth(int n);  // 9, or 15 for label 10

// FieldQueue: the 18 labels (15 characters each) in ascending order.
struct FieldQueueRow {
    QString Field;
};
Queue<FieldQueueRow>& FieldQueue();

// Request and response codes.
constexpr int RequestCompleted = 1;
constexpr int RequestCancelled = 2;
inline int GlobalRequest = 0;
inline int GlobalResponse = 0;

// One entry per rendered page image, in page order.
inline QStringList PrintPreviewQueue;

// Name of the settings file, always given without a folder.
inline const QString IniFile = QStringLiteral("Trovella.ini");

}  // namespace tv
