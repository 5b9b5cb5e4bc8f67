#pragma once
// What each report procedure puts into the report frame: the key that orders
// its record view, its filter, its layout and the variables its layout reads.
#include <QList>
#include <QString>

#include "runtime/keyedfile/keyedfile.h"

namespace tv::reports {

struct ReportDefinition {
    QString procedure;     // "JustTitleReport": the name the menus and the CLI use
    QString key;           // order of the record view (a key of the collection file)
    int field = -1;        // record field that must not be blank (an amount: not zero)
    int headingLabel = 0;  // the label n whose text Field[n] names the report
    QString layout;        // resource path of the layout description
    bool totals = false;   // prints the totals band after the record loop
};

// The thirteen short reports, in the order of the Reports menu.
const QList<ReportDefinition>& shortReports();
// The definition of a procedure by name (case-sensitive); nullptr when unknown.
const ReportDefinition* findReport(const QString& procedure);
// Names of every procedure findReport() knows, in menu order.
QStringList reportProcedures();

// The filter of a short report: Deleted is 0 and the report's field is not blank.
kf::Filter filterOf(const ReportDefinition& definition);

}  // namespace tv::reports
