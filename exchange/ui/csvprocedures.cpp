#include "exchange/ui/csvprocedures.h"

#include <QApplication>
#include <QDir>

#include "data/errors.h"
#include "data/globals.h"
#include "data/places.h"
#include "exchange/csvconvert.h"
#include "exchange/ui/conversionprogress.h"
#include "runtime/base/messagebox.h"
#include "runtime/ui/filedialog.h"

namespace tv {
namespace {

bool confirmReplace(const QString& target) {
    return Message(QStringLiteral("File ") + QDir::toNativeSeparators(target) +
                       QStringLiteral(" already exists.  Do you want to replace it?"),
                   QStringLiteral("Replace File"), Icon::Question, BUTTON_YES + BUTTON_NO,
                   BUTTON_NO) == BUTTON_YES;
}

// Runs one conversion under its progress window; the error box, if any,
// shows while the window is still up.
void convert(const QString& progressTitle, bool beepPerRecord,
             csv::Outcome (*run)(const QString&, const QString&, const csv::Hooks&),
             const QString& source, const QString& target) {
    ConversionProgress progress(progressTitle, QApplication::activeWindow());
    csv::Hooks hooks;
    hooks.confirmReplace = confirmReplace;
    hooks.started = [&] { progress.start(); };
    hooks.recordWritten = [&](quint32 count) {
        if (beepPerRecord) Beep();
        progress.setCount(count);
    };
    // The last count is drawn before the keys are built or the file synced,
    // which may take a while.
    hooks.recordsDone = [&](quint32 count) { progress.showCount(count); };
    if (run(source, target, hooks) == csv::Outcome::Failed) CheckError();
    progress.close();
}

}  // namespace

void ToCSV() {
    ExchangeCollection().clear();
    QString name = SourceName.isEmpty() ? documentsFolder() : SourceName;
    if (!FileDialog::choose(QStringLiteral("Select File to Convert to .CSV"),
                            QStringLiteral("Trovella|*.TVL|ALL|*.*"), name, FileDialog::Open))
        return;
    SourceName = name;
    TargetName = userFileTarget(replaceExtension(SourceName, QStringLiteral("csv")));
    CsvFile = TargetName;
    ExchangeCollectionFileName = SourceName;
    convert(QStringLiteral("Converting File"), true, csv::exportCollection,
            ExchangeCollectionFileName, CsvFile);
}

void FromCSV() {
    ExchangeCollection().clear();
    QString name = SourceName.isEmpty() ? documentsFolder() : SourceName;
    if (!FileDialog::choose(QStringLiteral("Select File to Convert from .CSV"),
                            QStringLiteral("Comma-Delimited|*.CSV|ALL|*.*"), name,
                            FileDialog::Open))
        return;
    SourceName = name;
    TargetName = userFileTarget(replaceExtension(SourceName, QStringLiteral("tvl")));
    CsvFile = SourceName;
    ExchangeCollectionFileName = TargetName;
    convert(QStringLiteral("Converting File from .CSV"), false, csv::importCollection, CsvFile,
            ExchangeCollectionFileName);
}

}  // namespace tv
