#pragma once
// The collection record: its fields, its 22 keys and the derived list texts.
#include "runtime/keyedfile/keyedfile.h"

namespace tv {

// Field indexes of the collection record, in declaration order. The groups
// Created and Changed are CreatedDate/CreatedTime and ChangedDate/ChangedTime.
namespace F {
enum : int {
    Title,
    LendDate,
    BuyPrice,
    GivenTo,
    DateGiven,
    Category,
    Artist,
    LentTo,
    Location,
    Length,
    Media,
    Value,
    Label,
    CopyDate,
    Engineer,
    Custom1,
    Producer,
    Custom2,
    Condition,
    GraphicFile,
    Deleted,
    CreatedDate,
    CreatedTime,
    ChangedDate,
    ChangedTime,
    ArtistKey,
    TitleKey,
    ListByStars,
    Contents,
    Rating,
    Songs,
    Count
};
}  // namespace F

// Key names of the collection file, in declaration order.
namespace K {
inline const QString CreatedKey = QStringLiteral("CreatedKey");
inline const QString DeleteKey = QStringLiteral("DeleteKey");
inline const QString StarsKey = QStringLiteral("StarsKey");
inline const QString GivenToKey = QStringLiteral("GivenToKey");
inline const QString DateGivenKey = QStringLiteral("DateGivenKey");
inline const QString StarsKeyKey = QStringLiteral("StarsKeyKey");
inline const QString TitleKeyKey = QStringLiteral("TitleKeyKey");
inline const QString ArtistKeyKey = QStringLiteral("ArtistKeyKey");
inline const QString LocationKey = QStringLiteral("LocationKey");
inline const QString MediaKey = QStringLiteral("MediaKey");
inline const QString CopyDateKey = QStringLiteral("CopyDateKey");
inline const QString CategoryKey = QStringLiteral("CategoryKey");
inline const QString LentToKey = QStringLiteral("LentToKey");
inline const QString Custom2Key = QStringLiteral("Custom2Key");
inline const QString LengthKey = QStringLiteral("LengthKey");
inline const QString ProducerKey = QStringLiteral("ProducerKey");
inline const QString EngineerKey = QStringLiteral("EngineerKey");
inline const QString LabelKey = QStringLiteral("LabelKey");
inline const QString Custom1Key = QStringLiteral("Custom1Key");
inline const QString ConditionKey = QStringLiteral("ConditionKey");
inline const QString RatingKey = QStringLiteral("RatingKey");
inline const QString ValueKey = QStringLiteral("ValueKey");
}  // namespace K

// The layout shared by every declaration of a collection file
// (CollectionFile, ExchangeCollectionFile).
const kf::Layout& collectionLayout();

using CollectionRecord = kf::Record;

// Derived list texts: TitleKey = "Title (Artist)" cut to 50; ArtistKey =
// "Artist (Title)" cut to 80, blank when Artist is blank.
void BuildKeys(kf::Record& record);
QString titleKeyOf(const QString& title, const QString& artist);
QString artistKeyOf(const QString& title, const QString& artist);

// The opening record: every field blank or zero, Created and Changed now.
void makeOpeningRecord(kf::Record& record);

}  // namespace tv
