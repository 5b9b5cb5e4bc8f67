// Tellico's coin collections: tellico.xml (read with QXmlStreamReader,
// which resolves no external entities; a file that declares entities of its
// own is refused) and the pictures of its images/ folder, unpacked within
// bounds.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include "data/record.h"
#include "exchange/boundedzip.h"
#include "exchange/sources.h"
#include "runtime/base/pendingerror.h"

namespace tv::exchange {
namespace {

// Tellico's field types and flags, as its files write them.
constexpr int BoolType = 4;
constexpr int ImageType = 10;
constexpr int DerivedFlag = 32;

constexpr int TitleFallback = -2;  // the coin's name when it has no type
constexpr int ObversePicture = -3;
constexpr int Skip = -4;

struct Known {
    const char* name;
    const char* title;
    int field;
};
// Tellico's default coin fields and what they mean here; "reverse",
// "currency", "set", "service" and "gift" have no field of ours.
const Known kKnown[] = {
    {"type", "Type", F::Title},
    {"title", "Title", TitleFallback},
    {"denomination", "Denomination", F::Media},
    {"year", "Year", F::Artist},
    {"mintmark", "Mint Mark", F::Rating},
    {"country", "Country", F::Category},
    {"grade", "Grade", F::Location},
    {"pur_date", "Purchase Date", F::LendDate},
    {"pur_price", "Purchase Price", F::BuyPrice},
    {"location", "Location", F::LentTo},
    {"comments", "Comments", F::Contents},
    {"cdate", "Date Created", F::CreatedDate},
    {"mdate", "Date Modified", F::ChangedDate},
    {"obverse", "Obverse", ObversePicture},
    {"reverse", "Reverse", -1},
    {"currency", "Currency", -1},
    {"set", "Coin Set", -1},
    {"service", "Grading Service", -1},
    {"gift", "Gift", -1},
    {"id", "ID", Skip},
};

const Known* knownByName(const QString& name) {
    for (const Known& k : kKnown)
        if (name == QLatin1String(k.name)) return &k;
    return nullptr;
}

struct FieldInfo {
    QString title;
    int type = 1;
    int flags = 0;
};

struct Value {
    QString name;
    QString text;
};

struct Node {
    QString name;
    QString text;
    QList<Node> kids;
};

constexpr int MaxDepth = 12;
constexpr qint64 MaxXmlSize = 64ll << 20;

QString leafTexts(const Node& node, const QString& separator) {
    if (node.kids.isEmpty()) return node.text.trimmed();
    QStringList parts;
    for (const Node& kid : node.kids) {
        const QString t = leafTexts(kid, QStringLiteral(" - "));
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(separator);
}

class TellicoSource : public CatalogueSource {
  public:
    TellicoSource(const QString& path, bool zipped) : path_(path), zipped_(zipped), zip_(path) {}

    bool open() override {
        QByteArray xml;
        if (zipped_) {
            if (!zip_.open()) return false;
            if (!zip_.contains(QStringLiteral("tellico.xml")))
                return refuse(QStringLiteral("a zip without tellico.xml, so not a Tellico file"));
            if (!zip_.read(QStringLiteral("tellico.xml"), &xml)) return false;
        } else {
            QFile file(path_);
            if (!file.open(QIODevice::ReadOnly)) {
                setError(NoFileErr);
                return false;
            }
            if (file.size() > MaxXmlSize) return refuse(QStringLiteral("more than 64 MB of XML"));
            xml = file.read(MaxXmlSize + 1);
        }
        return parse(xml);
    }

    bool next(CoinMapper& coin, PictureFolder& pictures) override {
        if (at_ >= entries_.size()) {
            setError(NoRecErr);
            return false;
        }
        const QList<Value>& entry = entries_.at(at_++);
        bool hasType = false;
        for (const Value& v : entry)
            if (v.name == QLatin1String("type") && !v.text.trimmed().isEmpty()) hasType = true;
        QSet<int> taken;
        for (const Value& v : entry) {
            const FieldInfo info = fields_.value(v.name, FieldInfo{v.name, 1, 0});
            const Known* known = knownByName(v.name);
            QString text = v.text;
            if (info.type == BoolType)
                text = text == QLatin1String("true") ? QStringLiteral("Yes") : QStringLiteral("No");
            if (known && known->field == TitleFallback) {
                // The title Tellico derives from the other fields says nothing
                // of its own; one typed by the user is kept.
                if (!hasType)
                    coin.put(F::Title, info.title, text);
                else if (!(info.flags & DerivedFlag))
                    coin.detail(info.title, text);
                continue;
            }
            if (known && known->field == Skip) continue;
            if (!known && (info.flags & DerivedFlag)) continue;
            if (info.type == ImageType || (known && known->field == ObversePicture)) {
                QString stored;
                if (!picture(text, pictures, &stored)) return false;
                if (stored.isEmpty())
                    coin.detail(info.title, text);  // the picture is not in the file
                else if (known && known->field == ObversePicture)
                    coin.writtenPicture(info.title, stored);
                else
                    coin.detail(info.title, stored);
                continue;
            }
            int field = known ? known->field : fieldOfLabelTitle(info.title, taken);
            if (field >= 0) taken.insert(field);
            coin.put(field, info.title, text);
        }
        return true;
    }

  private:
    bool refuse(const QString& why) {
        setError(BadRecErr, QDir::toNativeSeparators(path_) + QStringLiteral(": ") + why);
        return false;
    }

    // Writes the picture `id` of an entry; `stored` stays empty when the
    // file does not hold it.
    bool picture(const QString& id, PictureFolder& pictures, QString* stored) {
        if (id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) ||
            id == QLatin1String("..") || id == QLatin1String("."))
            return refuse(
                QStringLiteral("names a picture \"%1\" outside its images folder").arg(id));
        QByteArray bytes;
        const QString member = QStringLiteral("images/") + id;
        if (zipped_ && zip_.contains(member)) {
            if (!zip_.read(member, &bytes)) return false;
        } else if (inline_.contains(id)) {
            bytes = QByteArray::fromBase64(inline_.value(id));
        } else {
            return true;
        }
        *stored = pictures.add(id, bytes);
        return !stored->isEmpty();
    }

    bool readNode(QXmlStreamReader& r, Node* node, int depth) {
        node->name = r.name().toString();
        if (depth > MaxDepth) {
            r.raiseError(QStringLiteral("elements nested too deeply"));
            return false;
        }
        while (!r.atEnd()) {
            r.readNext();
            if (r.isCharacters()) {
                node->text += r.text();
            } else if (r.isEntityReference()) {
                // An entity of an external DTD, which is never read: kept as written.
                node->text += QLatin1Char('&') + r.name().toString() + QLatin1Char(';');
            } else if (r.isStartElement()) {
                Node kid;
                if (!readNode(r, &kid, depth + 1)) return false;
                node->kids << kid;
            } else if (r.isEndElement()) {
                return true;
            }
        }
        return false;
    }

    // The values of one entry, by field name.
    void addEntry(const Node& entry) {
        QList<Value> values;
        for (const Node& child : entry.kids) {
            if (child.kids.isEmpty()) {
                values << Value{child.name, child.text};
                continue;
            }
            // A date: year, month and day.
            QHash<QString, QString> parts;
            for (const Node& kid : child.kids) parts.insert(kid.name, kid.text.trimmed());
            if (child.kids.size() == 3 && parts.contains(QStringLiteral("year")) &&
                parts.contains(QStringLiteral("month")) && parts.contains(QStringLiteral("day"))) {
                const QString y = parts.value(QStringLiteral("year"));
                const QString m = parts.value(QStringLiteral("month"));
                const QString d = parts.value(QStringLiteral("day"));
                values << Value{child.name, QStringLiteral("%1-%2-%3")
                                                .arg(y, m.rightJustified(2, QLatin1Char('0')),
                                                     d.rightJustified(2, QLatin1Char('0')))};
                continue;
            }
            // Several values of one field ("years" holding "year"s).
            const QString first = child.kids.first().name;
            bool same = true;
            for (const Node& kid : child.kids) same = same && kid.name == first;
            const QString name = same && fields_.contains(first) ? first : child.name;
            values << Value{name, leafTexts(child, QStringLiteral("; "))};
        }
        entries_ << values;
    }

    bool parse(const QByteArray& xml) {
        QXmlStreamReader r(xml);
        // Up to the root element: a document that declares entities of its
        // own is refused (they could expand without end).
        while (!r.atEnd() && !r.isStartElement()) {
            r.readNext();
            if (r.tokenType() == QXmlStreamReader::DTD && !r.entityDeclarations().isEmpty())
                return refuse(
                    QStringLiteral("its tellico.xml declares entities, which are not read"));
        }
        if (r.hasError()) return malformed(r);
        if (r.name() != QLatin1String("tellico"))
            return refuse(QStringLiteral("its XML is not a Tellico collection"));
        bool found = false;
        while (r.readNextStartElement()) {
            if (r.name() != QLatin1String("collection") || found) {
                r.skipCurrentElement();
                continue;
            }
            found = true;
            const QString type = r.attributes().value(QLatin1String("type")).toString();
            if (type != QLatin1String("8"))
                return refuse(
                    QStringLiteral("a Tellico collection of another kind (type %1); only coin "
                                   "collections (type 8) come over")
                        .arg(type));
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("fields")) {
                    while (r.readNextStartElement()) {
                        if (r.name() == QLatin1String("field")) {
                            const auto a = r.attributes();
                            FieldInfo info;
                            info.title = a.value(QLatin1String("title")).toString();
                            info.type = a.value(QLatin1String("type")).toInt();
                            info.flags = a.value(QLatin1String("flags")).toInt();
                            const QString name = a.value(QLatin1String("name")).toString();
                            if (info.title.isEmpty()) info.title = name;
                            fields_.insert(name, info);
                        }
                        r.skipCurrentElement();
                    }
                } else if (r.name() == QLatin1String("entry")) {
                    Node entry;
                    if (!readNode(r, &entry, 0)) break;
                    addEntry(entry);
                } else if (r.name() == QLatin1String("images")) {
                    while (r.readNextStartElement()) {
                        if (r.name() == QLatin1String("image")) {
                            const QString id = r.attributes().value(QLatin1String("id")).toString();
                            const QString data = r.readElementText().trimmed();
                            if (!data.isEmpty()) inline_.insert(id, data.toLatin1());
                        } else {
                            r.skipCurrentElement();
                        }
                    }
                } else {
                    r.skipCurrentElement();
                }
            }
        }
        // The whole document must be well-formed, not only the part read.
        while (!r.atEnd()) r.readNext();
        if (r.hasError()) return malformed(r);
        if (!found) return refuse(QStringLiteral("its XML holds no collection"));
        return true;
    }

    bool malformed(const QXmlStreamReader& r) {
        return refuse(QStringLiteral("its tellico.xml is not well-formed (line %1, column %2: %3)")
                          .arg(QString::number(r.lineNumber()), QString::number(r.columnNumber()),
                               r.errorString()));
    }

    QString path_;
    bool zipped_;
    BoundedZip zip_;
    QHash<QString, FieldInfo> fields_;
    QList<QList<Value>> entries_;
    QHash<QString, QByteArray> inline_;
    qsizetype at_ = 0;
};

}  // namespace

std::unique_ptr<CatalogueSource> tellicoSource(const QString& path, bool zipped) {
    return std::make_unique<TellicoSource>(path, zipped);
}

int tellicoFieldOfTitle(const QString& title, bool* fallbackTitle) {
    *fallbackTitle = false;
    const QString wanted = title.trimmed();
    for (const Known& k : kKnown) {
        if (wanted.compare(QLatin1String(k.title), Qt::CaseInsensitive) != 0) continue;
        if (k.field == TitleFallback) {
            *fallbackTitle = true;
            return F::Title;
        }
        return k.field >= 0 ? k.field : -1;
    }
    return -1;
}

}  // namespace tv::exchange
