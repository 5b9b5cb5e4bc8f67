#pragma once
// The program's working folder and the names resolved against it.
//
// Collection names given without a folder ("Example.tvl", "Newfile.tvl")
// live in the per-user data folder (~/.local/share/trovella), never in the
// process's current folder. A relative picture path of an entry is read
// against the folder of its collection file, so that a collection and its
// pictures folder travel together.
#include <QString>
#include <QStringList>

namespace tv {

// The file names of the example collection and of the first-start new file.
inline const QString ExampleFileName = QStringLiteral("Example.tvl");
inline const QString NewFileName = QStringLiteral("Newfile.tvl");
// The folder, next to a collection, that holds its pictures.
inline const QString PicturesFolderName = QStringLiteral("pictures");

// The per-user data folder of the program, created on first use. Absolute,
// without a trailing slash.
QString workingFolder();

// A collection name as a path: a relative name (trailing blanks ignored) is
// taken inside the documents folder (data/places.h), or inside the working
// folder for the example and first-start files and for a name found only
// there (kept from earlier versions); an absolute one stays as it is. Blank
// gives an empty text.
QString resolveCollectionName(const QString& name);

// The path of an entry's picture file: relative to the folder of the
// collection file when relative, unchanged when absolute, empty when blank.
QString resolvePicture(const QString& graphicFile, const QString& collectionFile);
// What GraphicFile stores for a picture chosen at the full path `chosen`:
// the path relative to the collection's folder when the picture lies in that
// folder or below it, so that the two can be moved together; the full path
// otherwise.
QString storedPicturePath(const QString& chosen, const QString& collectionFile);

// The folders searched for the shipped example collection: the program's
// data folder, found from the program's own folder (<bin>/../share/trovella
// with the standard layout, in the build tree as once installed).
QStringList shippedExampleFolders();

// At the first start (no Example.tvl in the working folder yet) copies the
// shipped example collection and its pictures folder into the working
// folder. Nothing of the user's is ever replaced; a missing shipped copy
// leaves the working folder as it was (the start-up then creates a new file).
void firstStartSetup();
// The same, taking the example from one given folder. Returns whether the
// working folder holds an Example.tvl afterwards.
bool firstStartSetup(const QString& shippedFolder);

}  // namespace tv
