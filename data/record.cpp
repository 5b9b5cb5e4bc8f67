#include "data/record.h"

#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"

namespace tv {

const kf::Layout& collectionLayout() {
    static const kf::Layout layout = [] {
        using kf::FieldType;
        kf::Layout l;
        l.name = QStringLiteral("Collection");
        // Version 2: the case-insensitive keys order characters above U+FFFF
        // by code point (version 1 went by UTF-16 units there).
        l.version = 2;
        l.oldestVersion = 1;
        auto text = [&](const char* n, int w) {
            l.fields.append({QString::fromLatin1(n), FieldType::Text, w});
        };
        auto num = [&](const char* n, FieldType t) {
            l.fields.append({QString::fromLatin1(n), t, 0});
        };
        text("Title", 100);
        text("LendDate", 20);
        num("BuyPrice", FieldType::Amount);
        text("GivenTo", 50);
        text("DateGiven", 20);
        text("Category", 80);
        text("Artist", 80);
        text("LentTo", 50);
        text("Location", 80);
        text("Length", 25);
        text("Media", 80);
        num("Value", FieldType::Amount);
        text("Label", 50);
        text("CopyDate", 50);
        text("Engineer", 50);
        text("Custom1", 50);
        text("Producer", 80);
        text("Custom2", 50);
        text("Condition", 80);
        text("GraphicFile", 120);
        num("Deleted", FieldType::Byte);
        num("CreatedDate", FieldType::Long);
        num("CreatedTime", FieldType::Long);
        num("ChangedDate", FieldType::Long);
        num("ChangedTime", FieldType::Long);
        text("ArtistKey", 80);
        text("TitleKey", 50);
        num("ListByStars", FieldType::Byte);
        text("Contents", 3000);
        text("Rating", 30);
        text("Songs", 5000);

        auto key = [&](const QString& name, QList<int> comps) {
            kf::KeyDecl k;
            k.name = name;
            k.components = std::move(comps);
            l.keys.append(k);
        };
        // CreatedKey: case-sensitive, all-zero entries included.
        kf::KeyDecl created;
        created.name = K::CreatedKey;
        created.components = {F::CreatedDate, F::CreatedTime, F::Deleted};
        created.caseInsensitive = false;
        created.excludeBlank = false;
        l.keys.append(created);
        key(K::DeleteKey, {F::Deleted});
        kf::KeyDecl stars;
        stars.name = K::StarsKey;
        stars.dynamic = true;
        l.keys.append(stars);
        key(K::GivenToKey, {F::GivenTo, F::Title});
        key(K::DateGivenKey, {F::DateGiven, F::Title});
        stars.name = K::StarsKeyKey;
        l.keys.append(stars);
        key(K::TitleKeyKey, {F::Title, F::Category, F::Artist});
        key(K::ArtistKeyKey, {F::Artist, F::Title, F::Category});
        key(K::LocationKey, {F::Location, F::Title, F::Category});
        key(K::MediaKey, {F::Media, F::Title, F::Category});
        key(K::CopyDateKey, {F::CopyDate, F::Title});
        key(K::CategoryKey, {F::Category, F::Title});
        key(K::LentToKey, {F::LentTo, F::Title});
        key(K::Custom2Key, {F::Custom2, F::Title});
        key(K::LengthKey, {F::Length, F::Title});
        key(K::ProducerKey, {F::Producer, F::Title});
        key(K::EngineerKey, {F::Engineer, F::Title});
        key(K::LabelKey, {F::Label, F::Title});
        key(K::Custom1Key, {F::Custom1, F::Title});
        key(K::ConditionKey, {F::Condition, F::Title});
        key(K::RatingKey, {F::Rating, F::Title, F::Artist});
        key(K::ValueKey, {F::Value, F::Title});
        // Only live records are read through the keys (every view over them
        // filters on Deleted = 0); leaving the others out of those indexes
        // makes the purge of superseded versions cheap.
        l.liveField = F::Deleted;
        return l;
    }();
    return layout;
}

QString titleKeyOf(const QString& title, const QString& artist) {
    return fitText(rtrim(title) + QStringLiteral(" (") + rtrim(artist) + QLatin1Char(')'), 50);
}

QString artistKeyOf(const QString& title, const QString& artist) {
    if (isBlank(artist)) return {};
    return fitText(rtrim(artist) + QStringLiteral(" (") + rtrim(title) + QLatin1Char(')'), 80);
}

void BuildKeys(kf::Record& r) {
    r.setText(F::TitleKey, titleKeyOf(r.text(F::Title), r.text(F::Artist)));
    r.setText(F::ArtistKey, artistKeyOf(r.text(F::Title), r.text(F::Artist)));
}

void makeOpeningRecord(kf::Record& r) {
    r.clear();
    const int d = today(), t = clockTime();
    r.setNumber(F::CreatedDate, d);
    r.setNumber(F::CreatedTime, t);
    r.setNumber(F::ChangedDate, d);
    r.setNumber(F::ChangedTime, t);
}

}  // namespace tv
