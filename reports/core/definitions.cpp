#include "reports/core/definitions.h"

#include "data/record.h"

namespace tv::reports {

namespace {

ReportDefinition shortReport(const char* procedure, const QString& key, int field, int label,
                             bool totals = false) {
    const QString name = QString::fromLatin1(procedure);
    ReportDefinition d;
    d.procedure = name;
    d.key = key;
    d.field = field;
    d.headingLabel = label;
    d.layout = QStringLiteral(":/reports/") + name + QStringLiteral(".json");
    d.totals = totals;
    return d;
}

}  // namespace

const QList<ReportDefinition>& shortReports() {
    static const QList<ReportDefinition> table = {
        shortReport("JustTitleReport", K::TitleKeyKey, F::Title, 1),
        shortReport("JustArtistReport", K::ArtistKeyKey, F::Artist, 3),
        shortReport("JustCategoryReport", K::CategoryKey, F::Category, 2),
        shortReport("JustRatingReport", K::RatingKey, F::Rating, 6),
        shortReport("JustLocationReport", K::LocationKey, F::Location, 4),
        shortReport("JustDateReport", K::CopyDateKey, F::CopyDate, 10),
        shortReport("JustMediaReport", K::MediaKey, F::Media, 5),
        shortReport("JustLabelReport", K::LabelKey, F::Label, 9),
        shortReport("JustCustom1Report", K::Custom1Key, F::Custom1, 17),
        shortReport("JustCustom2Report", K::Custom2Key, F::Custom2, 18),
        shortReport("JustValueReport", K::ValueKey, F::Value, 8, true),
        shortReport("JustLentToReport", K::LentToKey, F::LentTo, 15),
        // No key orders by LendDate: the lent entries are listed by title.
        shortReport("JustLendDateReport", K::TitleKeyKey, F::LendDate, 16),
    };
    return table;
}

namespace {

// Every live entry in title order, printed by the layout of that name.
ReportDefinition titleOrdered(const char* procedure) {
    return shortReport(procedure, K::TitleKeyKey, -1, 1);
}

const QList<const QList<ReportDefinition>*>& allTables() {
    static const QList<const QList<ReportDefinition>*> tables = {&shortReports(), &titleReports(),
                                                                 &labelReports()};
    return tables;
}

}  // namespace

const QList<ReportDefinition>& titleReports() {
    static const QList<ReportDefinition> table = {
        titleOrdered("TitleReport"),
        titleOrdered("TitleReviewReport"),
        titleOrdered("PrintTitleList"),
    };
    return table;
}

const QList<ReportDefinition>& labelReports() {
    static const QList<ReportDefinition> table = {
        titleOrdered("Avery5160"),         titleOrdered("BusinessCards5371"),
        titleOrdered("Diskette5196"),      titleOrdered("FileFolder5066"),
        titleOrdered("NoteCard5315"),      titleOrdered("ReturnAddress5167"),
        titleOrdered("AudioCassette5198"),
    };
    return table;
}

const ReportDefinition* findReport(const QString& procedure) {
    for (const QList<ReportDefinition>* table : allTables())
        for (const ReportDefinition& d : *table)
            if (d.procedure == procedure) return &d;
    return nullptr;
}

QStringList reportProcedures() {
    QStringList names;
    for (const QList<ReportDefinition>* table : allTables())
        for (const ReportDefinition& d : *table) names << d.procedure;
    return names;
}

kf::Filter filterOf(const ReportDefinition& definition) {
    if (definition.ownFilter) return definition.filter;
    kf::Filter filter;
    filter.all.append(kf::Condition{F::Deleted, kf::Condition::Equal, 0});
    if (definition.field >= 0)
        filter.all.append(kf::Condition{definition.field, kf::Condition::NotBlank, {}});
    return filter;
}

}  // namespace tv::reports
