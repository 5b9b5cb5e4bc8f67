#include "reports/core/definitions.h"

#include "data/record.h"

namespace tv::reports {

namespace {

ReportDefinition shortReport(const char* procedure, const QString& key, int field, int label,
                             bool totals = false) {
    const QString name = QString::fromLatin1(procedure);
    return ReportDefinition{
        name,  key, field, label, QStringLiteral(":/reports/") + name + QStringLiteral(".json"),
        totals};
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

const ReportDefinition* findReport(const QString& procedure) {
    for (const ReportDefinition& d : shortReports())
        if (d.procedure == procedure) return &d;
    return nullptr;
}

QStringList reportProcedures() {
    QStringList names;
    for (const ReportDefinition& d : shortReports()) names << d.procedure;
    return names;
}

kf::Filter filterOf(const ReportDefinition& definition) {
    kf::Filter filter;
    filter.all.append(kf::Condition{F::Deleted, kf::Condition::Equal, 0});
    if (definition.field >= 0)
        filter.all.append(kf::Condition{definition.field, kf::Condition::NotBlank, {}});
    return filter;
}

}  // namespace tv::reports
