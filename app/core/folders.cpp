#include "app/core/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "data/places.h"
#include "runtime/base/fixedtext.h"

namespace tv {
namespace {

constexpr QFile::Permissions userReadWrite =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// Copies one file without ever replacing an existing target: the copy is made
// under a temporary name and moved into place only when the target is still
// free, so an interrupted copy never leaves a half file under the real name.
// The copy is made writable for the user (shipped files may be read-only).
bool copyNew(const QString& from, const QString& to) {
    if (QFileInfo::exists(to)) return false;
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part)) return false;
    QFile::setPermissions(part, QFile::permissions(part) | userReadWrite);
    // QFile::rename refuses an existing target.
    if (!QFile::rename(part, to)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

}  // namespace

QString workingFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir::cleanPath(base + QStringLiteral("/trovella"));
    QDir().mkpath(folder);
    return folder;
}

QString resolveCollectionName(const QString& name) {
    const QString n = rtrim(name);
    if (n.isEmpty()) return {};
    if (QDir::isAbsolutePath(n)) return n;
    const QString old = QDir::cleanPath(workingFolder() + QLatin1Char('/') + n);
    // The program's own files stay in the working folder.
    if (n == ExampleFileName || n == NewFileName) return old;
    // The user's: in the documents folder, unless a file of that name is
    // still where earlier versions put it.
    const QString documents = QDir::cleanPath(documentsFolder(false) + QLatin1Char('/') + n);
    if (!QFileInfo::exists(documents) && QFileInfo::exists(old)) return old;
    return documents;
}

QString resolvePicture(const QString& graphicFile, const QString& collectionFile) {
    const QString g = rtrim(graphicFile);
    if (g.isEmpty()) return {};
    if (QDir::isAbsolutePath(g)) return g;
    const QString collection = resolveCollectionName(collectionFile);
    const QString folder =
        collection.isEmpty() ? workingFolder() : QFileInfo(collection).absolutePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + g);
}

QString storedPicturePath(const QString& chosen, const QString& collectionFile) {
    const QString collection = resolveCollectionName(collectionFile);
    if (collection.isEmpty() || chosen.isEmpty()) return chosen;
    const QDir folder(QFileInfo(collection).absolutePath());
    const QString relative = folder.relativeFilePath(QDir::cleanPath(chosen));
    if (relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ||
        QDir::isAbsolutePath(relative))
        return chosen;
    return relative;
}

#ifndef TROVELLA_DATA_FROM_BIN
#define TROVELLA_DATA_FROM_BIN "../share/trovella"
#endif

QStringList shippedExampleFolders() {
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                   QStringLiteral(TROVELLA_DATA_FROM_BIN));
    return folders;
}

void firstStartSetup() {
    const QString target = workingFolder() + QLatin1Char('/') + ExampleFileName;
    if (QFileInfo::exists(target)) return;
    for (const QString& folder : shippedExampleFolders()) {
        if (QFileInfo(folder + QLatin1Char('/') + ExampleFileName).isFile()) {
            firstStartSetup(folder);
            return;
        }
    }
}

bool firstStartSetup(const QString& shippedFolder) {
    const QString working = workingFolder();
    const QString target = working + QLatin1Char('/') + ExampleFileName;
    if (QFileInfo::exists(target)) return true;
    const QString source = shippedFolder + QLatin1Char('/') + ExampleFileName;
    if (!QFileInfo(source).isFile()) return false;

    // Pictures first, so that the collection never appears without them.
    const QDir pictures(shippedFolder + QLatin1Char('/') + PicturesFolderName);
    if (pictures.exists()) {
        const QString into = working + QLatin1Char('/') + PicturesFolderName;
        QDir().mkpath(into);
        const QStringList files = pictures.entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& file : files)
            copyNew(pictures.filePath(file), into + QLatin1Char('/') + file);
    }
    copyNew(source, target);
    return QFileInfo::exists(target);
}

}  // namespace tv
