#include "runtime/ui/filedialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include "runtime/ui/pictures.h"

namespace tv {
namespace {

struct Answer {
    bool chosen;
    QString path;
};
QList<Answer>& queue() {
    static QList<Answer> q;
    return q;
}

// One pattern in the forms that match it whatever the letter case: the
// pattern as given, then its lower- and upper-case forms.
QStringList caseForms(const QString& pattern) {
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return {QStringLiteral("*")};
    QStringList forms{pattern};
    for (const QString& f : {pattern.toLower(), pattern.toUpper()})
        if (!forms.contains(f)) forms << f;
    return forms;
}

// A save dialog gives a typed name without a suffix the suffix of the filter
// chosen when the user accepts (the filters are shown by their labels only).
class Dialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    QStringList filters;

  protected:
    void accept() override {
        if (acceptMode() == AcceptSave) {
            const QString shown = selectedNameFilter();
            QString suffix;
            for (const QString& f : filters)
                if (f == shown || f.startsWith(shown + QStringLiteral(" ("))) {
                    suffix = FileDialog::defaultSuffix(f);
                    break;
                }
            setDefaultSuffix(suffix);
        }
        QFileDialog::accept();
    }
};

}  // namespace

QList<FileDialog::Request> FileDialog::requests;

QStringList FileDialog::nameFilters(const QString& filterText) {
    const QStringList parts = filterText.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString label = parts[i].trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty()) continue;
            for (const QString& f : caseForms(pattern))
                if (!patterns.contains(f)) patterns << f;
        }
        if (patterns.isEmpty()) continue;
        filters << QStringLiteral("%1 (%2)").arg(label.isEmpty() ? patterns.first() : label,
                                                 patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

QString FileDialog::defaultSuffix(const QString& nameFilter) {
    static const QRegularExpression inParens(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    static const QRegularExpression plainSuffix(QStringLiteral("^\\*\\.([^*?\\[\\].]+)$"));
    const QRegularExpressionMatch m = inParens.match(nameFilter);
    if (!m.hasMatch()) return {};
    QStringList distinct;
    QString first;
    for (const QString& p : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (first.isEmpty()) first = p;
        if (!distinct.contains(p.toLower())) distinct << p.toLower();
    }
    if (distinct.size() != 1) return {};
    const QRegularExpressionMatch s = plainSuffix.match(first);
    return s.hasMatch() ? s.captured(1) : QString();
}

void FileDialog::queueAnswer(const QString& path) {
    queue().append(Answer{true, path});
}
void FileDialog::queueCancel() {
    queue().append(Answer{false, {}});
}
void FileDialog::clearQueue() {
    queue().clear();
    requests.clear();
}
int FileDialog::queuedAnswers() {
    return int(queue().size());
}

bool FileDialog::choose(const QString& title, const QString& filterText, QString& name, Mode mode) {
    if (!queue().isEmpty()) {
        requests.append(Request{title, filterText, name, mode});
        const Answer a = queue().takeFirst();
        if (a.chosen) name = a.path;
        return a.chosen;
    }

    Dialog dialog(QApplication::activeWindow(), title);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    dialog.filters = nameFilters(filterText);
    if (!dialog.filters.isEmpty()) dialog.setNameFilters(dialog.filters);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    if (mode == Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else if (mode == Folder) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (mode == Folder && !name.isEmpty()) {
        // A folder not made yet: its nearest parent that is there.
        QString start = QFileInfo(name).absoluteFilePath();
        while (!QFileInfo(start).isDir() && QFileInfo(start).path() != start)
            start = QFileInfo(start).path();
        dialog.setDirectory(start);
    } else if (!name.isEmpty()) {
        const QFileInfo info(name);
        if (info.isDir()) {
            dialog.setDirectory(name);
        } else {
            if (info.dir().exists()) dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    name = QFileInfo(files.first()).absoluteFilePath();
    return true;
}

}  // namespace tv
