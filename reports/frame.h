#pragma once
// The report frame with its windows: a report procedure counts itself into the
// collection file, shows its progress window while the records are rendered
// into page images, shows the finished pages in the print preview and, when
// the user chooses Print, sends them to the printer. GlobalResponse holds the
// outcome (RequestCompleted when the record loop ran to its end).
#include "reports/core/definitions.h"

class QWidget;

namespace tv::reports {

void runReport(const ReportDefinition& definition, QWidget* parent = nullptr);

}  // namespace tv::reports
