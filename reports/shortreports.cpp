#include "reports/shortreports.h"

#include <QHash>

#include "reports/core/definitions.h"
#include "reports/frame.h"

namespace tv {

namespace {

void run(const char* name) {
    runReportProcedure(QString::fromLatin1(name));
}

QHash<QString, ReportProcedure>& registered() {
    static QHash<QString, ReportProcedure> procedures;
    return procedures;
}

}  // namespace

void JustTitleReport() {
    run("JustTitleReport");
}
void JustArtistReport() {
    run("JustArtistReport");
}
void JustCategoryReport() {
    run("JustCategoryReport");
}
void JustRatingReport() {
    run("JustRatingReport");
}
void JustLocationReport() {
    run("JustLocationReport");
}
void JustDateReport() {
    run("JustDateReport");
}
void JustMediaReport() {
    run("JustMediaReport");
}
void JustLabelReport() {
    run("JustLabelReport");
}
void JustCustom1Report() {
    run("JustCustom1Report");
}
void JustCustom2Report() {
    run("JustCustom2Report");
}
void JustValueReport() {
    run("JustValueReport");
}
void JustLentToReport() {
    run("JustLentToReport");
}
void JustLendDateReport() {
    run("JustLendDateReport");
}

void registerReportProcedure(const QString& name, ReportProcedure procedure) {
    registered().insert(name, std::move(procedure));
}

bool runReportProcedure(const QString& name, QWidget* parent) {
    const auto it = registered().constFind(name);
    if (it != registered().constEnd()) {
        it.value()(parent);
        return true;
    }
    const reports::ReportDefinition* definition = reports::findReport(name);
    if (!definition) return false;
    reports::runReport(*definition, parent);
    return true;
}

}  // namespace tv
