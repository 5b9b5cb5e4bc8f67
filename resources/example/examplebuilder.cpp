#include "resources/example/examplebuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

namespace tv::example {
namespace {

struct TextKey {
    const char* key;
    int field;
    int limit;  // 0 = the field's width
};

// Source keys of the text fields, named by what they hold in a coin collection.
const TextKey textKeys[] = {
    {"coin", F::Title, 0},         {"category", F::Category, 0},
    {"date", F::Artist, 0},        {"grade", F::Location, 0},
    {"denomination", F::Media, 0}, {"mint", F::Rating, 15},  // the edit field takes 15
    {"id", F::Length, 0},          {"material", F::Label, 0},
    {"weight", F::CopyDate, 0},    {"size", F::Engineer, 0},
    {"edge", F::Producer, 0},      {"designer", F::Condition, 0},
    {"location", F::LentTo, 0},    {"custom1", F::Custom1, 0},
    {"custom2", F::Custom2, 0},    {"history", F::Contents, 0},
    {"description", F::Songs, 0},
};

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

bool readAmount(const QJsonValue& v, qint64* cents) {
    if (!v.isDouble()) return false;
    const double x = v.toDouble() * 100.0;
    if (!std::isfinite(x) || std::abs(x) > double(kf::MaxAmountCents)) return false;
    *cents = std::llround(x);
    return true;
}

// "2021-03-07T20:15:00" into a day number and a time of day.
bool readStamp(const QJsonValue& v, int* day, int* time) {
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (!t.isValid()) return false;
    *day = dayNumber(t.date());
    *time = timeNumber(t.time());
    return true;
}

void setStamps(kf::Record& r, int createdDay, int createdTime, int changedDay, int changedTime) {
    r.setNumber(F::CreatedDate, createdDay);
    r.setNumber(F::CreatedTime, createdTime);
    r.setNumber(F::ChangedDate, changedDay);
    r.setNumber(F::ChangedTime, changedTime);
}

bool readEntry(const QJsonObject& o, int index, ExampleEntry* entry, QString* error) {
    kf::Record& r = entry->record;
    r.clear();
    const QString name = o.value(QLatin1String("coin")).toString();
    const QString who = name.isEmpty() ? QStringLiteral("coin %1").arg(index + 1) : name;
    if (isBlank(name)) return fail(error, who + QStringLiteral(": no \"coin\" name"));

    QStringList known{QStringLiteral("value"),   QStringLiteral("buyPrice"),
                      QStringLiteral("buyDate"), QStringLiteral("entered"),
                      QStringLiteral("changed"), QStringLiteral("picture")};
    for (const TextKey& k : textKeys) {
        const QString key = QString::fromLatin1(k.key);
        known << key;
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) continue;
        if (!v.isString())
            return fail(error, who + QStringLiteral(": \"%1\" is not a text").arg(key));
        const int width = k.limit ? k.limit : r.layout().fields[k.field].width;
        if (charCount(rtrim(v.toString())) > width)
            return fail(
                error,
                who + QStringLiteral(": \"%1\" is longer than %2 characters").arg(key).arg(width));
        r.setText(k.field, v.toString());
    }
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known.contains(it.key()))
            return fail(error, who + QStringLiteral(": unknown key \"%1\"").arg(it.key()));

    for (const auto& [key, field] :
         {std::pair{"value", int(F::Value)}, std::pair{"buyPrice", int(F::BuyPrice)}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) continue;
        qint64 cents = 0;
        if (!readAmount(v, &cents))
            return fail(error, who + QStringLiteral(": \"%1\" is not an amount of up to 7 digits")
                                         .arg(QLatin1String(key)));
        r.setNumber(field, cents);
    }
    if (o.contains(QLatin1String("buyDate"))) {
        const QDate d =
            QDate::fromString(o.value(QLatin1String("buyDate")).toString(), Qt::ISODate);
        if (!d.isValid() || dayNumber(d) <= 0)
            return fail(error, who + QStringLiteral(": \"buyDate\" is not a date (yyyy-mm-dd)"));
        r.setText(F::LendDate, QString::number(dayNumber(d)));
    }
    int cd = 0, ct = 0;
    if (!readStamp(o.value(QLatin1String("entered")), &cd, &ct))
        return fail(error, who + QStringLiteral(": \"entered\" is not a date and time"));
    int hd = cd, ht = ct;
    if (o.contains(QLatin1String("changed")) &&
        !readStamp(o.value(QLatin1String("changed")), &hd, &ht))
        return fail(error, who + QStringLiteral(": \"changed\" is not a date and time"));
    if (std::pair(hd, ht) < std::pair(cd, ct))
        return fail(error, who + QStringLiteral(": \"changed\" is before \"entered\""));
    setStamps(r, cd, ct, hd, ht);
    r.setNumber(F::Deleted, 0);
    BuildKeys(r);

    entry->picture = CoinPicture();
    if (o.contains(QLatin1String("picture"))) {
        const QJsonObject pic = o.value(QLatin1String("picture")).toObject();
        const QString file = pic.value(QLatin1String("file")).toString();
        static const QRegularExpression safeName(QStringLiteral("^[a-z0-9][a-z0-9._-]*\\.png$"));
        if (!safeName.match(file).hasMatch())
            return fail(error,
                        who + QStringLiteral(": picture \"file\" must be a plain .png name"));
        entry->picture = pictureFromJson(pic, file);
        if (!pic.contains(QLatin1String("wear")))
            entry->picture.wear = wearOfGrade(r.text(F::Location));
        r.setText(F::GraphicFile, QStringLiteral("pictures/") + file);
    }
    return true;
}

}  // namespace

double wearOfGrade(const QString& grade) {
    static const QRegularExpression number(QStringLiteral("(\\d+)"));
    const auto m = number.match(grade);
    if (m.hasMatch()) {
        const int n = qBound(1, m.captured(1).toInt(), 70);
        return 0.9 * (1.0 - n / 70.0);
    }
    // Adjectival grades of ancient coins.
    const QString g = grade.toUpper();
    double wear = 0.5;
    if (g.contains(QLatin1String("MS")) || g.contains(QLatin1String("UNC")))
        wear = 0.08;
    else if (g.contains(QLatin1String("AU")))
        wear = 0.18;
    else if (g.contains(QLatin1String("XF")) || g.contains(QLatin1String("EF")))
        wear = 0.32;
    else if (g.contains(QLatin1String("VF")))
        wear = 0.48;
    else if (g.contains(QLatin1String("F")))
        wear = 0.62;
    else if (g.contains(QLatin1String("G")))
        wear = 0.8;
    if (g.startsWith(QLatin1String("CH"))) wear -= 0.05;
    return qBound(0.0, wear, 1.0);
}

bool readExampleSource(const QString& sourceFile, ExampleSource* source, QString* error) {
    QFile f(sourceFile);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, sourceFile + QStringLiteral(": ") + f.errorString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("%1: %2 at offset %3")
                               .arg(sourceFile, parseError.errorString())
                               .arg(parseError.offset));
    const QJsonObject root = doc.object();
    int d = 0, t = 0;
    if (!readStamp(root.value(QLatin1String("created")), &d, &t))
        return fail(error, sourceFile + QStringLiteral(": \"created\" is not a date and time"));
    makeOpeningRecord(source->opening);
    setStamps(source->opening, d, t, d, t);

    const QJsonArray coins = root.value(QLatin1String("coins")).toArray();
    source->entries.clear();
    source->entries.reserve(coins.size());
    for (int i = 0; i < coins.size(); ++i) {
        ExampleEntry entry;
        if (!readEntry(coins[i].toObject(), i, &entry, error)) return false;
        source->entries.append(std::move(entry));
    }
    // File order is the order the entries were made in.
    std::stable_sort(source->entries.begin(), source->entries.end(),
                     [](const ExampleEntry& a, const ExampleEntry& b) {
                         const auto key = [](const kf::Record& r) {
                             return std::pair(r.number(F::CreatedDate), r.number(F::CreatedTime));
                         };
                         return key(a.record) < key(b.record);
                     });
    return true;
}

bool buildExample(const QString& sourceFile, const QString& outFolder, QString* error) {
    ExampleSource source;
    if (!readExampleSource(sourceFile, &source, error)) return false;

    const QString pictures = outFolder + QStringLiteral("/pictures");
    if (!QDir().mkpath(pictures)) return fail(error, pictures + QStringLiteral(": cannot create"));
    for (const ExampleEntry& e : source.entries) {
        if (e.picture.file.isEmpty()) continue;
        const QString path = pictures + QLatin1Char('/') + e.picture.file;
        if (!drawCoin(e.picture).save(path, "PNG"))
            return fail(error, path + QStringLiteral(": cannot write the picture"));
    }

    const QString target = outFolder + QStringLiteral("/Example.tvl");
    const QString part = target + QStringLiteral(".part");
    auto fileError = [&](const QString& step) {
        return fail(error, QStringLiteral("%1: %2: %3 %4")
                               .arg(part, step, errorText(), fileErrorText())
                               .trimmed());
    };
    kf::KeyedFile file(collectionLayout(), QStringLiteral("ExampleFile"));
    file.setName(part);
    if (!file.create()) return fileError(QStringLiteral("create"));
    if (!file.open(kf::ReadWrite | kf::DenyAll)) return fileError(QStringLiteral("open"));
    if (!file.begin()) return fileError(QStringLiteral("begin"));
    bool ok = file.add(source.opening);
    for (ExampleEntry& e : source.entries) ok = ok && file.add(e.record);
    if (!ok) {
        const bool r = fileError(QStringLiteral("add"));
        file.rollback();
        file.close();
        QFile::remove(part);
        return r;
    }
    if (!file.commit()) return fileError(QStringLiteral("commit"));
    file.close();
    // rename() replaces the old collection in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) !=
        0)
        return fail(error, target + QStringLiteral(": cannot replace"));
    return true;
}

}  // namespace tv::example
