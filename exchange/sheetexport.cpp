#include "exchange/sheetexport.h"

#include <QDir>
#include <QFileInfo>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "exchange/catalogue.h"
#include "exchange/csvformat.h"
#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"

namespace tv::exchange {
namespace {

const char* const kExtraTitles[] = {"Picture", "History", "Details", "Created", "Changed"};

QString amountCell(qint64 cents) {
    if (cents == 0) return {};
    return QString::fromLatin1(csv::amountText(cents));
}

QString dateCell(const QString& lendDate) {
    bool ok = false;
    const int day = lendDate.trimmed().toInt(&ok);
    if (!ok || day <= 0) return lendDate;
    return dateOfDay(day).toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

QString sheetCell(const QString& value) {
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                       value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
                       value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('\t')) ||
                       value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    if (!quote) return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

csv::Outcome exportForSpreadsheet(const QString& source, const QString& target,
                                  const csv::Hooks& hooks, int* written) {
    const QDir home(QFileInfo(source).absolutePath());
    QStringList header;
    for (int n = 1; n <= 18; ++n) header << sheetCell(rtrim(Field[n]).trimmed());
    for (const char* title : kExtraTitles) header << QString::fromLatin1(title);
    csv::ExportFormat format;
    format.header = (header.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
    bool opening = true;
    int count = 0;
    format.appendRecord = [&](const kf::Record& r, QByteArray& out) {
        // The opening record, earlier versions and deleted entries are no coins.
        if (opening) {
            opening = false;
            return false;
        }
        if (r.number(F::Deleted) != 0 || isBlank(r.text(F::Title))) return false;
        QStringList cells;
        for (int n = 1; n <= 18; ++n) {
            const int field = fieldOfLabel(n);
            if (field == F::BuyPrice || field == F::Value)
                cells << amountCell(r.number(field));
            else if (field == F::LendDate)
                cells << sheetCell(dateCell(r.text(field)));
            else
                cells << sheetCell(r.text(field));
        }
        const QString picture = r.text(F::GraphicFile).trimmed();
        cells << sheetCell(picture.isEmpty() ? QString()
                                             : QDir::cleanPath(home.absoluteFilePath(picture)));
        cells << sheetCell(r.text(F::Contents)) << sheetCell(r.text(F::Songs));
        cells << (r.number(F::CreatedDate) > 0
                      ? stampText(int(r.number(F::CreatedDate)), int(r.number(F::CreatedTime)))
                      : QString());
        cells << (r.number(F::ChangedDate) > 0
                      ? stampText(int(r.number(F::ChangedDate)), int(r.number(F::ChangedTime)))
                      : QString());
        out += (cells.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
        ++count;
        return true;
    };
    const csv::Outcome outcome = csv::exportCollection(source, target, hooks, format);
    if (outcome != csv::Outcome::Done) return outcome;
    if (written) *written = count;
    return outcome;
}

}  // namespace tv::exchange
