#include "testsupport.h"

#include <QStandardPaths>
#include <QDir>

#include "runtime/profile/profile.h"

namespace tv::test {

IsolatedHome::IsolatedHome() {
    const QString home = dir_.path();
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    setProfileFolder(home + QStringLiteral("/.config/trovella"));
}

QString cliPath() { return qEnvironmentVariable("TROVELLA_CLI"); }

}  // namespace tv::test
