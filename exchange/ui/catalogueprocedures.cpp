#include "exchange/ui/catalogueprocedures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "data/errors.h"
#include "exchange/importfrom.h"
#include "exchange/sheetexport.h"
#include "exchange/ui/conversionprogress.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/filedialog.h"

namespace tv {
namespace {

// The last source chosen, so the dialog opens where the user was.
QString LastCatalogue;

template <typename Run>
csv::Outcome underProgress(const QString& title, Run run) {
    ConversionProgress progress(title, QApplication::activeWindow());
    // The target was chosen in a save dialog, which asks before it names an
    // existing file: the run does not ask a second time.
    csv::Hooks hooks;
    hooks.started = [&] { progress.start(); };
    hooks.recordWritten = [&](quint32 count) { progress.setCount(count); };
    hooks.recordsDone = [&](quint32 count) { progress.showCount(count); };
    const csv::Outcome outcome = run(hooks);
    if (outcome == csv::Outcome::Failed) CheckError();
    progress.close();
    return outcome;
}

}  // namespace

QString ImportFromCatalogue() {
    QString source = LastCatalogue;
    if (!FileDialog::choose(QStringLiteral("Select a Collection of Another Catalogue"),
                            QStringLiteral("Catalogues and spreadsheets|*.tc;*.db;*.csv;*.txt;*."
                                           "xml|Tellico|*.tc|OpenNumismat|*.db|CSV|*.csv;*.txt|"
                                           "ALL|*.*"),
                            source, FileDialog::Open))
        return {};
    LastCatalogue = source;
    QString target = replaceExtension(source, QStringLiteral("tvl"));
    if (!FileDialog::choose(QStringLiteral("Save the New Trovella File As"),
                            QStringLiteral("Trovella|*.tvl|ALL|*.*"), target, FileDialog::Save))
        return {};
    const csv::Outcome outcome = underProgress(
        QStringLiteral("Bringing Over a Collection"),
        [&](const csv::Hooks& hooks) { return exchange::importFrom(source, target, hooks); });
    if (outcome != csv::Outcome::Done) return {};
    const int answer = Message(lastStatus() + QStringLiteral(".\n\nOpen ") +
                                   QFileInfo(target).fileName() + QStringLiteral(" now?"),
                               QStringLiteral("Collection Brought Over"), Icon::Information,
                               BUTTON_YES + BUTTON_NO, BUTTON_YES);
    return answer == BUTTON_YES ? target : QString();
}

void ExportForSpreadsheet(const QString& collection) {
    QString target = replaceExtension(collection, QStringLiteral("csv"));
    if (!FileDialog::choose(QStringLiteral("Export For Spreadsheet"),
                            QStringLiteral("CSV|*.csv|ALL|*.*"), target, FileDialog::Save))
        return;
    underProgress(QStringLiteral("Exporting For Spreadsheet"), [&](const csv::Hooks& hooks) {
        return exchange::exportForSpreadsheet(collection, target, hooks);
    });
}

}  // namespace tv
