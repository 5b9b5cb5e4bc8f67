// The INI settings service: reading and writing single values in the
// per-user settings folder.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "runtime/profile/profile.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

// Reads raw bytes, with no text translation, so tests can tell \r\n from \n. A file that is
// missing or cannot be opened gives an empty array, the same as an empty file. A test that takes
// away read permission must restore it before calling this.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Creates the folder first because init() has just removed it. The function must return void,
// since a failing QVERIFY leaves through a plain return. That return ends only this helper: the
// failure is recorded, but the calling test runs on.
void writeAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

}  // namespace

// Each test function works in a folder of its own, named after it, below one isolated home that
// lasts for the whole run. Most tests put known bytes on disk with writeAll(), go through GetIni()
// or PutIni(), and compare either the value or the whole file. The profile folder is state shared
// by those calls, so init() sets it again before every test.
class TestProfile : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    QString folder_;
    // Worked out on each call because folder_ changes from test to test.
    QString ini() const { return folder_ + QStringLiteral("/Trovella.ini"); }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }

    // Runs before every data row as well as every plain test. The folder name holds only the
    // function name, so all rows of links() share "profile-links"; removing it first keeps one
    // row's files from reaching the next. Setting the folder again also undoes a test that pointed
    // the service elsewhere.
    void init() {
        folder_ = home_->file(QStringLiteral("profile-%1").arg(QTest::currentTestFunction()));
        QDir(folder_).removeRecursively();
        setProfileFolder(folder_);
    }

    // Gives back the rights that the permission tests take away. It runs even when a test stopped
    // early at a failed check; otherwise a read-only folder would stay behind and its contents
    // could not be deleted. Where the INI file does not exist the second call merely fails, and
    // the result is ignored.
    void cleanup() {
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // An empty folder name selects the default. The expected path is read from the environment
    // instead of being spelled out, so the test holds wherever the configuration folder lies.
    void defaultFolderIsPerUserConfig() {
        setProfileFolder(QString());
        QCOMPARE(profileFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/trovella");
    }

    void missingFileGivesDefault() {
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", "", "Trovella.ini"), QString());
        // A default loses its trailing blanks just as a stored value does: "Coin   " comes back as
        // "Coin".
        QCOMPARE(GetIni("field1", "f1", "Coin   ", "Trovella.ini"), QString("Coin"));
        // Reading alone must not create the file.
        QVERIFY(!QFile::exists(ini()));
    }

    void writeCreatesFolderFileAndSection() {
        PutIni("CurrentFile", "MarlwoodFile", "/home/a/coins.tvl", "Trovella.ini");
        QCOMPARE(readAll(ini()), QByteArray("[CurrentFile]\nMarlwoodFile=/home/a/coins.tvl\n"));
        PutIni("field1", "f1", "Piece", "Trovella.ini");
        // The section already exists and is no longer the last one, so the entry has to be
        // inserted in the middle of the file, ahead of the blank line that separates it from
        // [field1].
        PutIni("CurrentFile", "Other", "x", "Trovella.ini");
        QCOMPARE(readAll(ini()), QByteArray("[CurrentFile]\nMarlwoodFile=/home/a/coins.tvl\n"
                                            "Other=x\n\n[field1]\nf1=Piece\n"));
        PutIni("CurrentFile", "MarlwoodFile", "/b.tvl", "Trovella.ini");
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", "", "Trovella.ini"), QString("/b.tvl"));
        QCOMPARE(GetIni("field1", "f1", "", "Trovella.ini"), QString("Piece"));
    }

    void namesMatchWhateverTheCase() {
        writeAll(ini(), "[FIELD3]\nF3=Issued\n");
        QCOMPARE(GetIni("field3", "f3", "", "Trovella.ini"), QString("Issued"));
        // Trailing blanks in the section and key names are ignored in the lookup.
        QCOMPARE(GetIni("Field3  ", "f3 ", "", "Trovella.INI"), QString("Issued"));
        // The rewritten line takes the key as spelled in this call, so F3= becomes f3=, while the
        // section header keeps the spelling it has on disk.
        PutIni("field3", "f3", "Year", "Trovella.INI");
        // The existing line is rewritten; no second file, no second section.
        QCOMPARE(readAll(ini()), QByteArray("[FIELD3]\nf3=Year\n"));
        QCOMPARE(QDir(folder_).entryList(QDir::Files), QStringList{"Trovella.ini"});
    }

    // Starts without a file, so the first write chooses the name on disk. Only the number of files
    // is checked, not which spelling was used.
    void fileNameMatchesWhateverTheCase() {
        PutIni("field5", "f5", "Value", "Trovella.INI");
        QCOMPARE(GetIni("field5", "f5", "", "Trovella.ini"), QString("Value"));
        QCOMPARE(QDir(folder_).entryList(QDir::Files).size(), 1);
    }

    // Needs a file system that tells case apart, where both files can exist. Which of the two wins
    // is left open; what counts is that every spelling, even a third one that matches neither
    // file, leads to the same file for reading and writing.
    void twoSpellingsOnDiskStillOneFile() {
        writeAll(folder_ + "/Trovella.ini", "[field1]\nf1=lower\n");
        writeAll(folder_ + "/Trovella.INI", "[field1]\nf1=upper\n");
        const QString viaLower = GetIni("field1", "f1", "", "Trovella.ini");
        QCOMPARE(GetIni("field1", "f1", "", "Trovella.INI"), viaLower);
        QCOMPARE(GetIni("field1", "f1", "", "trovella.ini"), viaLower);
        PutIni("field2", "f2", "Cat", "Trovella.INI");
        QCOMPARE(GetIni("field2", "f2", "", "Trovella.ini"), QString("Cat"));
    }

    void valuesStoredAsGiven_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("semicolon") << "a;b ; c"
                                   << "a;b ; c";
        QTest::newRow("equals") << "x=y==z"
                                << "x=y==z";
        QTest::newRow("percent") << "100% %20 %s"
                                 << "100% %20 %s";
        QTest::newRow("quotes") << "\"quoted\" 'single'"
                                << "\"quoted\" 'single'";
        // Looks like a section header, but stays a value because it follows "f1=" on its line.
        QTest::newRow("brackets") << "[field2]"
                                  << "[field2]";
        QTest::newRow("backslash") << "C:\\coins\\a.tvl"
                                   << "C:\\coins\\a.tvl";
        QTest::newRow("leading blank kept") << "  Coin"
                                            << "  Coin";
        QTest::newRow("trailing blanks removed") << "Coin     "
                                                 << "Coin";
        QTest::newRow("non-ASCII") << "Münze €"
                                   << "Münze €";
        // A key that is present with nothing after the equals sign gives an empty text, not the
        // caller's default.
        QTest::newRow("empty") << ""
                               << "";
    }
    void valuesStoredAsGiven() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        PutIni("field1", "f1", value, "Trovella.ini");
        QCOMPARE(GetIni("field1", "f1", "default", "Trovella.ini"), expected);
        // Stored as UTF-8 text, not escaped or encoded.
        QCOMPARE(readAll(ini()), "[field1]\nf1=" + expected.toUtf8() + "\n");
    }

    // The limit holds in both directions. A line of 1030 characters put on disk by other means is
    // cut to 1024 on reading, and a value of 1031 is cut before it is written. Exactly 1024 passes
    // unchanged.
    void valuesLimitedTo1024() {
        const QString longValue = QString(1030, QLatin1Char('v'));
        writeAll(ini(), "[CurrentFile]\nMarlwoodFile=" + longValue.toUtf8() + "\n");
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", "", "Trovella.ini"), longValue.left(1024));
        PutIni("CurrentFile", "MarlwoodFile", longValue + "w", "Trovella.ini");
        QCOMPARE(readAll(ini()),
                 "[CurrentFile]\nMarlwoodFile=" + longValue.left(1024).toUtf8() + "\n");
        const QString exact = QString(1024, QLatin1Char('x'));
        PutIni("CurrentFile", "MarlwoodFile", exact, "Trovella.ini");
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", "", "Trovella.ini"), exact);
    }

    void unknownLinesKeptByteForByte() {
        // Mixes what a rewrite could easily damage: \r\n line ends, blanks around a key and value,
        // lines that are no entry, bytes that are not valid UTF-8, and a last line without a
        // break. Decoding and encoding the whole file again would change the \xff\xfe line.
        const QByteArray before =
            "; Trovella settings\r\n"
            "\r\n"
            "[Window]\r\n"
            "Geometry = 1 2 3 4   \r\n"
            "no equals sign here\r\n"
            "[field1]\r\n"
            "# a comment=with equals\r\n"
            "f1=Coin\r\n"
            "\xff\xfe odd bytes\r\n"
            "[field2]\r\n"
            "f2=Cat\r\n"
            "trailing line without break";
        writeAll(ini(), before);
        PutIni("field1", "f1", "Piece", "Trovella.ini");
        QByteArray expected = before;
        expected.replace("f1=Coin\r\n", "f1=Piece\r\n");
        QCOMPARE(readAll(ini()), expected);

        // A new key goes after the last entry of its section; a new section
        // at the end, after the last line is ended.
        PutIni("FIELD1", "f1b", "More", "Trovella.ini");
        // The new key lands before the odd bytes line: that line has no equals sign, so f1 is the
        // last entry of the section. The added line uses the file's own \r\n.
        expected.replace("f1=Piece\r\n", "f1=Piece\r\nf1b=More\r\n");
        QCOMPARE(readAll(ini()), expected);
        PutIni("field3", "f3", "Date", "Trovella.ini");
        // The first \r\n ends the unfinished last line and the second makes the blank line before
        // the new section.
        expected += "\r\n\r\n[field3]\r\nf3=Date\r\n";
        QCOMPARE(readAll(ini()), expected);
        // Key names are trimmed; a value keeps its leading blanks, as written.
        QCOMPARE(GetIni("window", "geometry", "", "Trovella.ini"), QString(" 1 2 3 4"));
        // A comment line is never an entry, even when it contains an equals sign.
        QCOMPARE(GetIni("field1", "# a comment", "none", "Trovella.ini"), QString("none"));
    }

    // Reading and writing settle on the same line among duplicates, so a value just written is the
    // one read back. The later duplicates stay as they are.
    void firstMatchWinsAndOnlyItIsRewritten() {
        writeAll(ini(), "[field1]\nf1=One\nf1=Two\n[field1]\nf1=Three\n");
        QCOMPARE(GetIni("field1", "f1", "", "Trovella.ini"), QString("One"));
        PutIni("field1", "f1", "New", "Trovella.ini");
        QCOMPARE(readAll(ini()), QByteArray("[field1]\nf1=New\nf1=Two\n[field1]\nf1=Three\n"));
    }

    // An entry above the first header belongs to no section, and the same key under another
    // section does not count either.
    void keyOutsideItsSectionNotFound() {
        writeAll(ini(), "f1=Loose\n[field2]\nf1=Elsewhere\n");
        QCOMPARE(GetIni("field1", "f1", "dflt", "Trovella.ini"), QString("dflt"));
    }

    void valuesThatWouldBreakTheFileAreNotWritten_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Written as it stands, this value would add a header and an entry of its own to the file.
        QTest::newRow("line break in value") << "CurrentFile"
                                             << "MarlwoodFile"
                                             << "/a.tvl\n[field1]\nf1=Hacked";
        QTest::newRow("carriage return in value") << "CurrentFile"
                                                  << "MarlwoodFile"
                                                  << "a\rb";
        // The line would be "a=b=x", which reads back as key "a" with value "b=x".
        QTest::newRow("equals in key") << "CurrentFile"
                                       << "a=b"
                                       << "x";
        QTest::newRow("bracket in section") << "a]b"
                                            << "k"
                                            << "x";
        // Blank names count as empty once trimmed.
        QTest::newRow("empty section") << "   "
                                       << "k"
                                       << "x";
        QTest::newRow("empty key") << "CurrentFile"
                                   << ""
                                   << "x";
    }
    // A refused call leaves the file exactly as it was; nothing is escaped, shortened or partly
    // written.
    void valuesThatWouldBreakTheFileAreNotWritten() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before = "[field1]\nf1=Coin\n";
        writeAll(ini(), before);
        PutIni(section, key, value, "Trovella.ini");
        QCOMPARE(readAll(ini()), before);
        QCOMPARE(GetIni("field1", "f1", "", "Trovella.ini"), QString("Coin"));
    }

    // Names are cut to 64 characters on writing and on reading alike, so two keys that differ only
    // after the 64th character are the same key.
    void namesCutTo64() {
        const QString longKey = QString(64, QLatin1Char('k'));
        PutIni("s", longKey + "extra", "v", "Trovella.ini");
        QCOMPARE(GetIni("s", longKey, "", "Trovella.ini"), QString("v"));
        QCOMPARE(GetIni("s", longKey + "other", "", "Trovella.ini"), QString("v"));
    }

    void fileNameNeverLeavesTheFolder() {
        // The folder part is dropped and the bare name is used inside the profile folder, which is
        // why the value is found again under "escape.ini".
        PutIni("s", "k", "v", "../escape.ini");
        QVERIFY(!QFile::exists(home_->file("escape.ini")));
        QCOMPARE(GetIni("s", "k", "", "escape.ini"), QString("v"));
    }

    // A file that exists but cannot be read must not be taken for an empty one: writing field2 on
    // that basis would lose the field1 entry. Root can read it regardless, so the test would prove
    // nothing there.
    void unreadableFileGivesDefaultsAndIsNotReplaced() {
        if (::geteuid() == 0) QSKIP("permissions do not bind root");
        const QByteArray before = "[field1]\nf1=Coin\n";
        writeAll(ini(), before);
        QFile::setPermissions(ini(), QFile::WriteOwner);
        QCOMPARE(GetIni("field1", "f1", "", "Trovella.ini"), QString());
        PutIni("field2", "f2", "Cat", "Trovella.ini");
        // Read permission has to come back before readAll(), which would otherwise return nothing.
        QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readAll(ini()), before);
    }

    void folderInPlaceOfFileGivesDefaults() {
        QDir().mkpath(ini());
        QCOMPARE(GetIni("field1", "f1", "d", "Trovella.ini"), QString("d"));
        PutIni("field1", "f1", "x", "Trovella.ini");  // silent
        QVERIFY(QFileInfo(ini()).isDir());
    }

    void folderThatCannotBeMadeIsSilent() {
        // A plain file stands where a parent folder would be needed, so creating the profile
        // folder fails even for root.
        writeAll(folder_ + "/blocker", "a file, not a folder");
        setProfileFolder(folder_ + "/blocker/trovella");
        PutIni("field1", "f1", "Piece", "Trovella.ini");
        QCOMPARE(GetIni("field1", "f1", "Coin", "Trovella.ini"), QString("Coin"));
    }

    void writeInReadOnlyFolderIsSilent() {
        if (::geteuid() == 0) QSKIP("permissions do not bind root");
        const QByteArray before = "[field1]\nf1=Coin\n";
        writeAll(ini(), before);
        // The file itself stays writable. That its bytes do not change shows that saving depends
        // on write access to the folder.
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner);
        PutIni("field1", "f1", "Piece", "Trovella.ini");
        QCOMPARE(GetIni("field1", "f1", "", "Trovella.ini"), QString("Coin"));
        QCOMPARE(readAll(ini()), before);
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // show up.
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{"Trovella.ini"});
    }

    void links_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("maker");
        QTest::newRow("no file") << QByteArray() << "https://trovella.example/"
                                 << "https://pellmarsh.example/";
        // The lower-case "makerpage" must still be found, and the equals sign inside the first
        // address must survive.
        QTest::newRow("set") << QByteArray(
                                    "[Links]\nHomePage=https://coins.example/a?b=1\n"
                                    "makerpage=http://maker.example/\n")
                             << "https://coins.example/a?b=1"
                             << "http://maker.example/";
        // Only web addresses are accepted; a file address or a plain path gives way to the
        // built-in link.
        QTest::newRow("not a web address")
            << QByteArray("[Links]\nHomePage=file:///etc/passwd\nMakerPage=/usr/bin/xterm\n")
            << "https://trovella.example/"
            << "https://pellmarsh.example/";
        // Covers two cases at once: HomePage is present but empty, and MakerPage is absent. Both
        // fall back to the built-in link.
        QTest::newRow("empty") << QByteArray("[Links]\nHomePage=\n") << "https://trovella.example/"
                               << "https://pellmarsh.example/";
    }
    void links() {
        QFETCH(QByteArray, file);
        QFETCH(QString, home);
        QFETCH(QString, maker);
        // The "no file" row leaves links.ini out altogether instead of writing an empty one.
        if (!file.isEmpty()) writeAll(folder_ + "/links.ini", file);
        QCOMPARE(GetLink("HomePage"), home);
        QCOMPARE(GetLink("MakerPage"), maker);
        // The links are not program settings.
        QCOMPARE(GetIni("Links", "HomePage", "none", "Trovella.ini"), QString("none"));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
