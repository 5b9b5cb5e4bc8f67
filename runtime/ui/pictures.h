#pragma once
// Icons, pictures and other files that the program ships, named as the
// window descriptions name them ("cstack.ico", "LA.ICO", "noimage.gif"):
// they are compiled in as resources and found by their bare name.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tv {

// The resource path (":/icons/cstack.ico") of a shipped file named without a
// folder, matched whatever its letter case; empty when the program ships no
// such file.
QString shippedFile(const QString& bareName);

QIcon shippedIcon(const QString& bareName);
QPixmap shippedPicture(const QString& bareName);

}  // namespace tv
