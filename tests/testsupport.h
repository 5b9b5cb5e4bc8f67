#pragma once
// Helpers shared by the tests: every test run gets its own temporary home
// (HOME, XDG folders, the settings folder) so nothing touches the user's.
#include <QString>
#include <QTemporaryDir>

#include "testconfig.h"

namespace tv::test {

// Call at the start of initTestCase(): points HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and the profile folder into a fresh temporary folder.
class IsolatedHome {
public:
    IsolatedHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Path of the trovella-cli executable (set by ctest), for tests that need a
// second process.
QString cliPath();

}  // namespace tv::test
