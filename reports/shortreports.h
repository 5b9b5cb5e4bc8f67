#pragma once
// The thirteen short reports: each lists the entries that have a value in one
// field, ordered by that field, on the report frame.
#include <QString>
#include <functional>

class QWidget;

namespace tv {

void JustTitleReport();
void JustArtistReport();
void JustCategoryReport();
void JustRatingReport();
void JustLocationReport();
void JustDateReport();
void JustMediaReport();
void JustLabelReport();
void JustCustom1Report();
void JustCustom2Report();
void JustValueReport();
void JustLentToReport();
void JustLendDateReport();

// Runs the report procedure of that name ("JustTitleReport", ...) with
// `parent` under its windows; false (nothing run) when the name is unknown.
// The main window calls it from its Reports menu and then loads the
// collection again.
bool runReportProcedure(const QString& name, QWidget* parent = nullptr);

// Further report procedures (other families built on the report frame) make
// themselves known to runReportProcedure under their names.
using ReportProcedure = std::function<void(QWidget* parent)>;
void registerReportProcedure(const QString& name, ReportProcedure procedure);

}  // namespace tv
