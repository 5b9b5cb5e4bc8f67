// Reading report layout descriptions (JSON) and formatting values.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "runtime/base/clock.h"
#include "runtime/base/pendingerror.h"
#include "runtime/report/report.h"

namespace tv::report {

namespace {

struct Reader {
    QString error;

    bool fail(const QString& text) {
        if (error.isEmpty()) error = text;
        return false;
    }

    bool color(const QJsonValue& v, QColor* out, const QString& where) {
        if (v.isUndefined() || v.isNull()) return true;
        if (v.isString()) {
            const QString s = v.toString();
            if (s.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
                *out = QColor();
                return true;
            }
            QColor c = QColor::fromString(s);
            if (!c.isValid()) return fail(where + QStringLiteral(": bad colour \"") + s + '"');
            *out = c;
            return true;
        }
        if (v.isArray()) {
            const QJsonArray a = v.toArray();
            if (a.size() != 3)
                return fail(where + QStringLiteral(": a colour needs red, green, blue"));
            int rgb[3];
            for (int i = 0; i < 3; ++i) {
                if (!a[i].isDouble()) return fail(where + QStringLiteral(": bad colour component"));
                rgb[i] = a[i].toInt();
                if (rgb[i] < 0 || rgb[i] > 255)
                    return fail(where + QStringLiteral(": colour component out of 0..255"));
            }
            *out = QColor(rgb[0], rgb[1], rgb[2]);
            return true;
        }
        return fail(where + QStringLiteral(": bad colour"));
    }

    bool integer(const QJsonObject& o, const char* key, int* out, const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        if (!v.isDouble())
            return fail(where + QStringLiteral(": \"") + key + "\" must be a number");
        *out = v.toInt();
        return true;
    }

    bool rect(const QJsonObject& o, QRect* out, const QString& where) {
        int x = out->x(), y = out->y(), w = out->width(), h = out->height();
        if (!integer(o, "x", &x, where) || !integer(o, "y", &y, where) ||
            !integer(o, "width", &w, where) || !integer(o, "height", &h, where))
            return false;
        if (w < 0 || h < 0) return fail(where + QStringLiteral(": negative size"));
        *out = QRect(x, y, w, h);
        return true;
    }

    bool font(const QJsonValue& v, FontSpec* out, const QString& where) {
        if (v.isUndefined()) return true;
        if (!v.isObject()) return fail(where + QStringLiteral(": \"font\" must be an object"));
        const QJsonObject o = v.toObject();
        if (o.contains(QLatin1String("family")))
            out->family = o.value(QLatin1String("family")).toString();
        if (o.contains(QLatin1String("size"))) {
            const QJsonValue s = o.value(QLatin1String("size"));
            if (!s.isDouble() || s.toDouble() <= 0 || s.toDouble() > 500)
                return fail(where + QStringLiteral(": bad font size"));
            out->size = s.toDouble();
        }
        if (o.contains(QLatin1String("bold"))) out->bold = o.value(QLatin1String("bold")).toBool();
        if (o.contains(QLatin1String("italic")))
            out->italic = o.value(QLatin1String("italic")).toBool();
        if (!integer(o, "weight", &out->weight, where)) return false;
        return true;
    }

    bool control(const QJsonObject& o, const FontSpec& defaultFont, Control* c,
                 const QString& where) {
        static const QHash<QString, ControlType> types = {
            {QStringLiteral("text"), ControlType::Text},
            {QStringLiteral("variable"), ControlType::Variable},
            {QStringLiteral("pagenumber"), ControlType::PageNumber},
            {QStringLiteral("box"), ControlType::Box},
            {QStringLiteral("line"), ControlType::Line},
            {QStringLiteral("textblock"), ControlType::TextBlock},
        };
        static const QHash<QString, Format> formats = {
            {QStringLiteral("text"), Format::Text},
            {QStringLiteral("amount"), Format::Amount},
            {QStringLiteral("date"), Format::Date},
            {QStringLiteral("integer"), Format::Integer},
        };
        static const QHash<QString, Align> aligns = {
            {QStringLiteral("left"), Align::Left},
            {QStringLiteral("center"), Align::Center},
            {QStringLiteral("centre"), Align::Center},
            {QStringLiteral("right"), Align::Right},
        };
        const QString type = o.value(QLatin1String("type")).toString();
        if (!types.contains(type))
            return fail(where + QStringLiteral(": unknown control type \"") + type + '"');
        c->type = types.value(type);
        c->font = defaultFont;
        if (!rect(o, &c->rect, where)) return false;
        c->text = o.value(QLatin1String("text")).toString();
        c->name = o.value(QLatin1String("name")).toString();
        if ((c->type == ControlType::Variable || c->type == ControlType::TextBlock) &&
            c->name.isEmpty())
            return fail(where + QStringLiteral(": a ") + type +
                        QStringLiteral(" needs a \"name\""));
        if (o.contains(QLatin1String("format"))) {
            const QString f = o.value(QLatin1String("format")).toString();
            if (!formats.contains(f))
                return fail(where + QStringLiteral(": unknown format \"") + f + '"');
            c->format = formats.value(f);
        }
        if (o.contains(QLatin1String("align"))) {
            const QString a = o.value(QLatin1String("align")).toString();
            if (!aligns.contains(a))
                return fail(where + QStringLiteral(": unknown alignment \"") + a + '"');
            c->align = aligns.value(a);
        }
        if (!integer(o, "chars", &c->chars, where) || !integer(o, "penWidth", &c->penWidth, where))
            return false;
        if (c->chars < 0) return fail(where + QStringLiteral(": negative \"chars\""));
        if (!font(o.value(QLatin1String("font")), &c->font, where)) return false;
        if (!color(o.value(QLatin1String("color")), &c->color, where)) return false;
        if (c->type == ControlType::Box) c->border = c->color;
        if (!color(o.value(QLatin1String("border")), &c->border, where)) return false;
        if (!color(o.value(QLatin1String("fill")), &c->fill, where)) return false;
        if ((c->type == ControlType::Box || c->type == ControlType::TextBlock) &&
            c->rect.width() == 0)
            return fail(where + QStringLiteral(": a ") + type + QStringLiteral(" needs a width"));
        return true;
    }

    bool band(const QJsonValue& v, const FontSpec& defaultFont, Band* b, const QString& where) {
        if (!v.isObject()) return fail(where + QStringLiteral(": a band must be an object"));
        const QJsonObject o = v.toObject();
        b->name = o.value(QLatin1String("name")).toString();
        b->rect = QRect(0, 0, 0, 0);
        if (!rect(o, &b->rect, where)) return false;
        FontSpec bandFont = defaultFont;
        if (!font(o.value(QLatin1String("font")), &bandFont, where)) return false;
        const QJsonValue controls = o.value(QLatin1String("controls"));
        if (!controls.isUndefined() && !controls.isArray())
            return fail(where + QStringLiteral(": \"controls\" must be a list"));
        const QJsonArray list = controls.toArray();
        for (int i = 0; i < list.size(); ++i) {
            const QString at = where + QStringLiteral(", control ") + QString::number(i + 1);
            if (!list[i].isObject()) return fail(at + QStringLiteral(": must be an object"));
            Control c;
            if (!control(list[i].toObject(), bandFont, &c, at)) return false;
            b->controls.append(c);
        }
        return true;
    }
};

}  // namespace

const Band* Layout::detail(const QString& bandName) const {
    for (const Band& b : details)
        if (b.name == bandName) return &b;
    return nullptr;
}

bool parseLayout(const QByteArray& json, Layout* layout, QString* error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    Reader r;
    Layout l;
    auto done = [&](bool ok) {
        if (error) *error = r.error;
        if (ok) *layout = l;
        return ok;
    };
    if (doc.isNull())
        return done(r.fail(QStringLiteral("not a layout description: ") + pe.errorString() +
                           QStringLiteral(" at offset ") + QString::number(pe.offset)));
    if (!doc.isObject()) return done(r.fail(QStringLiteral("a layout must be an object")));
    const QJsonObject o = doc.object();
    l.name = o.value(QLatin1String("name")).toString();
    const QString orientation =
        o.value(QLatin1String("orientation")).toString(QStringLiteral("portrait"));
    if (orientation == QLatin1String("landscape"))
        l.landscape = true;
    else if (orientation != QLatin1String("portrait"))
        return done(r.fail(QStringLiteral("unknown orientation \"") + orientation + '"'));
    FontSpec defaultFont;
    if (!r.font(o.value(QLatin1String("font")), &defaultFont, QStringLiteral("layout")))
        return done(false);
    const QJsonValue area = o.value(QLatin1String("pageArea"));
    if (!area.isObject()) return done(r.fail(QStringLiteral("\"pageArea\" is missing")));
    if (!r.rect(area.toObject(), &l.pageArea, QStringLiteral("pageArea"))) return done(false);
    if (l.pageArea.width() <= 0 || l.pageArea.height() <= 0)
        return done(r.fail(QStringLiteral("pageArea: empty")));
    if (o.contains(QLatin1String("header"))) {
        l.hasHeader = true;
        if (!r.band(o.value(QLatin1String("header")), defaultFont, &l.header,
                    QStringLiteral("header")))
            return done(false);
    }
    if (o.contains(QLatin1String("footer"))) {
        l.hasFooter = true;
        if (!r.band(o.value(QLatin1String("footer")), defaultFont, &l.footer,
                    QStringLiteral("footer")))
            return done(false);
    }
    const QJsonValue details = o.value(QLatin1String("details"));
    if (!details.isArray() || details.toArray().isEmpty())
        return done(r.fail(QStringLiteral("\"details\" must list at least one band")));
    const QJsonArray list = details.toArray();
    for (int i = 0; i < list.size(); ++i) {
        Band b;
        const QString at = QStringLiteral("detail band ") + QString::number(i + 1);
        if (!r.band(list[i], defaultFont, &b, at)) return done(false);
        if (b.name.isEmpty()) return done(r.fail(at + QStringLiteral(": needs a \"name\"")));
        if (l.detail(b.name)) return done(r.fail(at + QStringLiteral(": name used twice")));
        if (b.rect.height() <= 0) return done(r.fail(at + QStringLiteral(": needs a height")));
        l.details.append(b);
    }
    return done(true);
}

bool loadLayout(const QString& path, Layout* layout) {
    QFile f(path);
    if (!f.exists()) {
        setError(NoFileErr);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        setFileSystemError(QString::number(int(f.error())), f.errorString());
        return false;
    }
    QString error;
    if (!parseLayout(f.readAll(), layout, &error)) {
        setError(BadRecErr, path + QStringLiteral(": ") + error);
        return false;
    }
    clearError();
    return true;
}

QString formatAmount(qint64 cents) {
    if (cents == 0) return QString();
    const bool negative = cents < 0;
    // Negated unsigned: the most negative number has no positive counterpart.
    const quint64 a = negative ? 0 - quint64(cents) : quint64(cents);
    QString whole = QString::number(a / 100);
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    const QString s = QStringLiteral("$") + whole + QLatin1Char('.') +
                      QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + s : s;
}

QString formatValue(const QVariant& value, Format format) {
    switch (format) {
        case Format::Text:
            return value.toString();
        case Format::Amount:
            return formatAmount(value.toLongLong());
        case Format::Date:
            return formatDate(value.toInt());
        case Format::Integer:
            return value.isValid() ? QString::number(value.toLongLong()) : QString();
    }
    return QString();
}

}  // namespace tv::report
