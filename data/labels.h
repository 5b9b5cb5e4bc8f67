#pragma once
// Field labels: defaults, loading from the settings, captions, the report
// menu texts and FieldQueue.

#include <QString>

namespace tv {

// Number of the label that names a record field (F::Title -> 1 ...); 0 for
// fields without a label.
int labelOfField(int field);
// Record field named by label n (1..18).
int fieldOfLabel(int n);

// Start-up steps 3 and 4: Def[] from the table, Field[] from the settings
// (cut to the label's width), blank ones replaced by their default.
void SetDefaultLabels();
void LoadFieldLabels();
// Writes all eighteen labels to the settings file.
void SaveFieldLabels();

// FC[n] = label n without trailing blanks + ":".
void FieldComma();
// Rebuilds FieldQueue from the labels.
void BuildFieldQueue();
// The menu text FieldPrintMenu gives the item that starts `procedure`
// ("JustTitleReport" -> "Print Sorted by Coin - Short Report"); empty for
// procedures whose text does not come from a label.
QString fieldPrintMenuText(const QString& procedure);
// The sixteen procedures whose menu text FieldPrintMenu sets, in menu order.
const QStringList& fieldPrintMenuProcedures();

}  // namespace tv
