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
    // Bands printed per record, in order (empty: the band "detail").
    QStringList bands;
    // A filter of its own instead of "Deleted is 0 and the field not blank"
    // (an empty one returns every record).
    bool ownFilter = false;
    kf::Filter filter;
    // Read without an order (file order), where the collection's opening
    // record comes first: it is no entry and is left out.
    bool skipOpeningRecord = false;
};

// The thirteen short reports, in the order of the Reports menu.
const QList<ReportDefinition>& shortReports();
// TitleReport, TitleReviewReport and PrintTitleList: every live entry in title order.
const QList<ReportDefinition>& titleReports();
// The seven label and card procedures, one per label stock.
const QList<ReportDefinition>& labelReports();
// The definition of a procedure by name (case-sensitive); nullptr when unknown.
const ReportDefinition* findReport(const QString& procedure);
// Names of every procedure findReport() knows: the short reports in menu
// order, then the title reports, then the labels.
QStringList reportProcedures();

// The filter of a report: its own, else Deleted is 0 and (when it names one)
// the report's field is not blank.
kf::Filter filterOf(const ReportDefinition& definition);

}  // namespace tv::reports
