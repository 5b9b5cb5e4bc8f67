// Find's folding across scripts: what a search finds in Greek, German,
// Turkish, Cherokee, texts beyond U+FFFF and texts with loose marks (a
// table of cases), the compact fold of single characters, and the quick
// paths (the compact fold, the runs every match holds as stored) held
// against the full fold on many generated texts.
#include <QRandomGenerator>
#include <QtTest>

#include "app/core/find.h"
#include "app/core/findfold.h"

using namespace tv;

namespace {

// What the full fold finds: the folded pattern in the folded text, as a
// whole run of characters.
bool foundByFullFold(const std::string& text, const QString& pattern, bool ignoreCase) {
    std::vector<qsizetype> from;
    const std::string p = foldWithSources(pattern, ignoreCase, &from);
    if (p.empty()) return false;
    const std::string t =
        foldWithSources(QString::fromUtf8(text.data(), qsizetype(text.size())), ignoreCase, &from);
    return findWhole(t, p) != std::string_view::npos;
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The stored-bytes search checks texts in blocks with SSE2 (and AVX2); a
// plain loop elsewhere leaves more of them to the folds.
#ifdef __SSE2__
constexpr bool kBlocks = true;
#else
constexpr bool kBlocks = false;
#endif

}  // namespace

class TestFindFold : public QObject {
    Q_OBJECT

  private slots:
    void scripts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("found");
        // Greek: the final sigma is a small sigma of its own.
        QTest::newRow("Greek final sigma, case ignored")
            << QByteArray("ΟΔΟΣ ΚΑΙ ΠΛΟΥΤΟΣ") << u("οδος") << true << true;
        QTest::newRow("Greek final sigma against small sigma, case kept")
            << QByteArray("οδος") << u("οδοσ") << false << false;
        QTest::newRow("Greek final and small sigma, case ignored")
            << QByteArray("οδος") << u("ΟΔΟσ") << true << true;
        QTest::newRow("Greek tonos kept in upper case")
            << QByteArray("Θεσσαλονίκη") << u("ΘΕΣΣΑΛΟΝΊΚΗ") << true << true;
        QTest::newRow("Greek without its tonos")
            << QByteArray("Θεσσαλονίκη") << u("ΘΕΣΣΑΛΟΝΙΚΗ") << true << false;
        QTest::newRow("Greek oxia form of the same letter")
            << QByteArray("\xce\xb8\xe1\xbd\xb1") << u("θά") << false << true;  // U+1F71
        QTest::newRow("theta symbol, case ignored")
            << QByteArray("\xcf\x91\xce\xb5\xcf\x8c\xcf\x82") << u("θεός") << true << true;
        // German sharp s: its upper case is two letters.
        QTest::newRow("sharp s against SS, case ignored")
            << QByteArray("Straße") << u("STRASSE") << true << true;
        QTest::newRow("sharp s against SS, case kept")
            << QByteArray("Straße") << u("STRASSE") << false << false;
        QTest::newRow("SS against sharp s, case ignored")
            << QByteArray("GROSSE") << u("große") << true << true;
        QTest::newRow("half of a sharp s, case ignored")
            << QByteArray("Maß") << u("MAS") << true << true;
        // Turkish dotless and dotted i, as Qt folds them (no Turkish rules).
        QTest::newRow("dotless i against I, case ignored")
            << QByteArray("KAPI") << u("kapı") << true << true;
        QTest::newRow("i against dotless i, case ignored")
            << QByteArray("kapı") << u("KAPI") << true << true;
        QTest::newRow("i against dotless i, case kept")
            << QByteArray("kapı") << u("kapi") << false << false;
        QTest::newRow("i against dotted capital I")
            << QByteArray("İstanbul") << u("istanbul") << true << false;
        QTest::newRow("dotted capital I against itself")
            << QByteArray("İstanbul") << u("i̇stanbul") << true << true;
        // Cherokee: the small letters (U+AB70..) fold to the capitals.
        QTest::newRow("Cherokee, case ignored")
            << QByteArray("ᏣᎳᎩ") << u("ꮳꮃꭹ") << true << true;
        QTest::newRow("Cherokee, case kept")
            << QByteArray("ᏣᎳᎩ") << u("ꮳꮃꭹ") << false << false;
        // Beyond U+FFFF.
        QTest::newRow("Deseret, case ignored")
            << QByteArray("\xf0\x90\x90\x80\xf0\x90\x90\x81") << u("𐐨𐐩") << true << true;
        QTest::newRow("Deseret, case kept")
            << QByteArray("\xf0\x90\x90\x80\xf0\x90\x90\x81") << u("𐐨𐐩") << false << false;
        QTest::newRow("CJK beyond U+FFFF") << QByteArray("銭𠀀𠀁") << u("𠀀𠀁") << false << true;
        QTest::newRow("emoji with ASCII") << QByteArray("a😀b") << u("😀B") << true << true;
        // Marks: canonical equivalence, and never half a character.
        QTest::newRow("precomposed pattern, loose mark in the text")
            << QByteArray("Cafe\xcc\x81") << u("Café") << false << true;
        QTest::newRow("letter without its loose mark")
            << QByteArray("Cafe\xcc\x81 noir") << u("Cafe") << false << false;
        QTest::newRow("letter without its mark, precomposed")
            << QByteArray("Café noir") << u("cafe") << true << false;
        QTest::newRow("marks in the other order")
            << QByteArray("a\xcc\xa3\xcc\x81") << u("ạ́") << false << true;
        QTest::newRow("pattern that is a mark")
            << QByteArray("Café") << u("\xcc\x81") << false << true;
        QTest::newRow("mark before a letter")
            << QByteArray("é") << u("\xcc\x81x") << false << false;
        // Characters that are another character in disguise.
        QTest::newRow("Kelvin sign is K")
            << QByteArray("5 \xe2\x84\xaa") << u("5 K") << false << true;
        QTest::newRow("angstrom sign is A with ring")
            << QByteArray("1 \xe2\x84\xab") << u("1 Å") << false << true;
        QTest::newRow("fi ligature, case ignored")
            << QByteArray("\xef\xac\x81ne") << u("FINE") << true << true;
        QTest::newRow("fi ligature, case kept")
            << QByteArray("\xef\xac\x81ne") << u("fine") << false << false;
        QTest::newRow("CJK compatibility ideograph")
            << QByteArray("\xef\xa8\x88\xe6\x89\x80") << u("行所") << true << true;
        QTest::newRow("Hangul syllable inside a longer one")
            << QByteArray("각") << u("가") << false << false;
        QTest::newRow("Hangul from its letters")
            << QByteArray("\xe1\x84\x80\xe1\x85\xa1") << u("가") << false << true;
        // Bytes that are no UTF-8 read as a replacement character.
        QTest::newRow("malformed bytes before the match")
            << QByteArray("ab\xc3 z\xc3\xa9") << u("zé") << false << true;
        QTest::newRow("malformed bytes in the middle")
            << QByteArray("z\xc3\xc3\xa9") << u("zé") << false << false;
    }
    void scripts() {
        QFETCH(QByteArray, text);
        QFETCH(QString, pattern);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, found);
        const std::string t = text.toStdString();
        QCOMPARE(foundByFullFold(t, pattern, ignoreCase), found);
        QCOMPARE(FindPattern(pattern, ignoreCase).in(t), found);
    }

    // The compact fold of single characters, and those that have none.
    void compactFold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("has");
        QTest::addColumn<QString>("compact");
        QTest::newRow("ASCII, case kept") << u("Mint 1921") << false << true << u("Mint 1921");
        QTest::newRow("ASCII, case ignored") << u("Mint 1921") << true << true << u("MINT 1921");
        QTest::newRow("accented") << u("Münzstätte é") << true << true << u("MÜNZSTÄTTE É");
        QTest::newRow("sharp s") << u("ß") << true << true << u("SS");
        QTest::newRow("final sigma") << u("ος") << true << true << u("ΟΣ");
        QTest::newRow("tonos") << u("ά") << true << true << u("Ά");
        QTest::newRow("oxia form") << u("\u1f71") << false << true << u("ά");
        QTest::newRow("dotless i") << u("ı") << true << true << u("I");
        QTest::newRow("Cherokee") << u("ꭰ") << true << true << u("Ꭰ");
        QTest::newRow("Deseret") << u("𐐨") << true << true << u("𐐀");
        QTest::newRow("CJK") << u("長崎") << true << true << u("長崎");
        QTest::newRow("Hangul") << u("각") << false << true << u("각");
        QTest::newRow("Kelvin sign") << u("\u212a") << false << true << u("K");
        QTest::newRow("loose mark") << u("e\u0301") << false << false << QString();
        QTest::newRow("Hangul letters") << u("\u1100\u1161") << false << false << QString();
        QTest::newRow("iota with two marks") << u("ΐ") << true << false << QString();
    }
    void compactFold() {
        QFETCH(QString, text);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, has);
        QFETCH(QString, compact);
        TextFolder folder(ignoreCase);
        const QByteArray bytes = text.toUtf8();
        std::string_view out;
        QCOMPARE(folder.foldCompact({bytes.constData(), size_t(bytes.size())}, &out), has);
        if (has) QCOMPARE(QString::fromUtf8(out.data(), qsizetype(out.size())), compact);
    }

    // A long composed text, searched without a copy, and the same text with
    // one character changed at its very end (the vectors' tail).
    void longTexts() {
        std::string text;
        while (text.size() < 5000) text += "frappée à l'atelier, Rückseite mit Adler; ";
        const FindPattern kept(u("Adler; frappée"), false), ignored(u("ADLER; FRAPPÉE"), true);
        QVERIFY(kept.in(text));
        QVERIFY(ignored.in(text));
        QVERIFY(!FindPattern(u("adler"), false).in(text));
        text += "Θ";
        QVERIFY(FindPattern(u("θ"), true).in(text));
        QVERIFY(!FindPattern(u("θ"), false).in(text));
        text += "e\u0301";
        QVERIFY(FindPattern(u("ΘÉ"), true).in(text));
        QVERIFY(!FindPattern(u("ΘE"), true).in(text));
    }

    // Long Greek texts, whose runs of two-byte characters are checked
    // sixteen bytes at a time when case is kept: a character among them
    // that changes (the ano teleia is a middle dot, a loose mark goes with
    // the letter before it) is still seen wherever it falls.
    void longGreekTexts_data() {
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("found");
        QTest::newRow("ano teleia as a middle dot") << u("\u0387") << u("ρά·") << true;
        QTest::newRow("middle dot itself") << u("·") << u("ρά·") << true;
        QTest::newRow("loose tonos") << u("\u0301") << u("ρά́") << true;
        QTest::newRow("loose tonos, letter without it") << u("\u0301") << u("ρά στ") << false;
        QTest::newRow("oxia form") << u("ό") << u("ρό") << false;
        QTest::newRow("three-byte character") << u("長") << u("ρά長") << true;
    }
    void longGreekTexts() {
        QFETCH(QString, inserted);
        QFETCH(QString, pattern);
        QFETCH(bool, found);
        const QString filler = u("κόπηκε σε ασήμι στο νομισματοκοπείο με ραβδωτή άκρη ");
        for (int at = 100; at < 140; ++at) {
            QString text;
            while (text.size() < 300) text += filler;
            // After an "ά" wherever it falls among the vectors.
            text.insert(at, u("ρά") + inserted + u(" στ"));
            const std::string t = text.toStdString();
            QCOMPARE(FindPattern(pattern, false).in(t), found);
            QCOMPARE(foundByFullFold(t, pattern, false), found);
        }
    }

    // Texts of ASCII and two-byte characters are searched in their stored
    // bytes when every character's compact fold is one character of its
    // own width; any other text (a mark, "ß" or "ı" when case is ignored,
    // a character of three bytes, a stray byte) goes to the folds. Each
    // piece is put at every place around the end of the first block of
    // sixty-four bytes, and at the very end of the text.
    void storedBytesSearch_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QByteArray>("stray");  // bytes after the piece
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("answered");  // without folding
        QTest::newRow("final sigma, case ignored")
            << u("οδος") << QByteArray() << u("ΟΔΟΣ") << true << true << true;
        QTest::newRow("final sigma against small sigma, case kept")
            << u("οδος") << QByteArray() << u("οδοσ") << false << false << true;
        QTest::newRow("tonos kept")
            << u("κοπείο") << QByteArray() << u("ΚΟΠΕΊΟ") << true << true << true;
        QTest::newRow("tonos missing")
            << u("κοπείο") << QByteArray() << u("ΚΟΠΕΙΟ") << true << false << true;
        QTest::newRow("omicron with tonos, its first byte changes")
            << u("όψη") << QByteArray() << u("ΌΨΗ") << true << true << true;
        QTest::newRow("Cyrillic Ѐ to Џ, case ignored")
            << u("ѐѓџ") << QByteArray() << u("ЀЃЏ") << true << true << true;
        QTest::newRow("Cyrillic Ѐ to Џ, case kept")
            << u("ѐѓџ") << QByteArray() << u("ЀЃЏ") << false << false << true;
        QTest::newRow("Cyrillic small letters of the second first byte")
            << u("рядом") << QByteArray() << u("РЯДОМ") << true << true << true;
        QTest::newRow("micro sign is a Greek mu")
            << u("5µm") << QByteArray() << u("5ΜM") << true << true << true;
        QTest::newRow("micro sign, case kept")
            << u("5µm") << QByteArray() << u("5μm") << false << false << true;
        QTest::newRow("y with diaeresis to Latin Extended")
            << u("ÿ") << QByteArray() << u("Ÿ") << true << true << true;
        QTest::newRow("ano teleia is a middle dot")
            << u("ρά\u0387") << QByteArray() << u("ρά·") << false << true << true;
        QTest::newRow("sharp s, case ignored")
            << u("Straße") << QByteArray() << u("STRASSE") << true << true << false;
        QTest::newRow("sharp s, a word without S")
            << u("Straße") << QByteArray() << u("TRA") << true << true << true;
        QTest::newRow("sharp s, a word with S after it")
            << u("Straße") << QByteArray() << u("ASS") << true << true << false;
        QTest::newRow("sharp s, case kept")
            << u("Straße") << QByteArray() << u("Straße") << false << true << true;
        QTest::newRow("dotless i, case ignored")
            << u("kapı") << QByteArray() << u("KAPI") << true << true << false;
        QTest::newRow("dotless i, a word without I")
            << u("kapı") << QByteArray() << u("KAP") << true << true << true;
        QTest::newRow("iota with two marks")
            << u("ΐα") << QByteArray() << u("Α") << true << true << false;
        QTest::newRow("loose tonos")
            << u("ο\u0301") << QByteArray() << u("ό") << false << true << false;
        QTest::newRow("three-byte character")
            << u("長ρ") << QByteArray() << u("長Ρ") << true << true << false;
        QTest::newRow("dash, quotation marks and euro sign")
            << u("—„ρά“ 5 €") << QByteArray() << u("ΡΆ") << true << true << true;
        QTest::newRow("en quad is an en space")
            << u("ρ\u2000ά") << QByteArray() << u("Ρ\u2002Ά") << true << true << false;
        QTest::newRow("en quad among Greek letters")
            << u("ρ\u2000ά") << QByteArray() << u("ΡΑ") << true << false << true;
        QTest::newRow("Kelvin sign")
            << u("5 \u212a") << QByteArray() << u("5 K") << true << true << false;
        QTest::newRow("Kelvin sign, a word without K")
            << u("5 \u212a") << QByteArray() << u("Λ5") << true << false << true;
        QTest::newRow("ohm sign is an omega")
            << u("\u2126") << QByteArray() << u("Ω") << false << true << false;
        QTest::newRow("Greek letter with oxia")
            << u("ρ\u1f71") << QByteArray() << u("ρά") << false << true << false;
        QTest::newRow("Chinese writing")
            << u("長崎奉行所長崎奉行所長崎ρ") << QByteArray() << u("Ρ") << true << true << false;
        QTest::newRow("three-byte character cut short")
            << u("ρά") << QByteArray("\xe2\x80") << u("ρά") << false << true << false;
        QTest::newRow("surrogate in three bytes")
            << u("ρά") << QByteArray("\xed\xa0\x80") << u("ρά") << false << true << false;
        QTest::newRow("stray first byte")
            << u("ρά") << QByteArray("\xce") << u("ρά") << false << true << false;
        QTest::newRow("stray second byte")
            << u("ρά") << QByteArray("\xb1") << u("ρά") << false << true << false;
    }
    void storedBytesSearch() {
        QFETCH(QString, piece);
        QFETCH(QByteArray, stray);
        QFETCH(QString, pattern);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, found);
        QFETCH(bool, answered);
        TextFolder folder(ignoreCase);
        const QByteArray typed = pattern.toUtf8();
        const std::string compact =
            compactPattern(folder.fold({typed.constData(), size_t(typed.size())}), ignoreCase);
        QVERIFY(!compact.empty());
        SameWidthSearch search(compact, ignoreCase);
        const std::string filler = "στην πίσω όψη αετός με ανοιχτά φτερά ";
        for (int at = 50; at <= 70; ++at) {
            for (bool last : {false, true}) {
                // `at` bytes before the piece: Greek letters and a space.
                std::string text;
                for (int k = 0; k < at / 2; ++k) text += "α";
                if (at % 2) text += ' ';
                text += piece.toStdString() + stray.toStdString();
                if (!last) text += filler + filler;
                const QString where =
                    QStringLiteral("piece at byte %1%2").arg(at).arg(last ? ", last" : "");
                QVERIFY2(foundByFullFold(text, pattern, ignoreCase) == found, qPrintable(where));
                QVERIFY2(FindPattern(pattern, ignoreCase).in(text) == found, qPrintable(where));
                const SameWidthSearch::Answer answer = search.in(text);
                if (kBlocks)
                    QVERIFY2((answer != SameWidthSearch::Unknown) == answered, qPrintable(where));
                if (answer != SameWidthSearch::Unknown)
                    QVERIFY2((answer == SameWidthSearch::Yes) == found, qPrintable(where));
            }
        }
    }

    // One search over texts of many first bytes in turn: those it has met
    // are kept for the next texts, up to six; a text with more goes to the
    // folds, and one that needs others starts afresh.
    void storedBytesSearchAcrossTexts() {
        const QString pattern = u("ȘA");
        TextFolder folder(true);
        const QByteArray typed = pattern.toUtf8();
        const std::string compact =
            compactPattern(folder.fold({typed.constData(), size_t(typed.size())}), true);
        SameWidthSearch search(compact, true);
        const FindPattern find(pattern, true);
        struct Case {
            const char* text;
            bool answered;
        };
        const Case cases[] = {
            {"ą ő ƀ ǎ Ñ, șa", true},          // six first bytes
            {"ą ő ƀ ǎ Ñ, ș and more", true},  // the same six
            {"¡ą ő ƀ ǎ Ñ, șa", false},        // seven
            {"οδος, șa", true},               // others: afresh
            {"ą ő ƀ ǎ Ñ, ȘA", true},          // afresh again
            {"οδος, ș a", true},
        };
        for (int round = 0; round < 2; ++round)
            for (const Case& c : cases) {
                std::string text = c.text;
                text = std::string(70, ' ') + text + std::string(70, ' ');
                const bool expected = foundByFullFold(text, pattern, true);
                QCOMPARE(find.in(text), expected);
                const SameWidthSearch::Answer answer = search.in(text);
                if (kBlocks) QVERIFY2((answer != SameWidthSearch::Unknown) == c.answered, c.text);
                if (answer != SameWidthSearch::Unknown)
                    QCOMPARE(answer == SameWidthSearch::Yes, expected);
            }
    }

    // Every character of two bytes, stored between Greek letters at the
    // start of a block and across one: found by its own fold, by its other
    // case, and by the pieces around it, as the full fold finds them.
    void everyTwoByteCharacter() {
        std::string before;
        for (int k = 0; k < 31; ++k) before += "λ";
        const std::string after = " και πορτρέτο του ηγεμόνα στραμμένο αριστερά ";
        int answered = 0;
        for (char32_t c = 0x80; c < 0x800; ++c) {
            const QString x = QString::fromUcs4(&c, 1);
            const std::string stored = "ρ" + x.toStdString() + "σ";
            for (const std::string& text :
                 {before + stored + after, before + " " + stored + after}) {
                for (bool ignoreCase : {false, true}) {
                    const QStringList typed{u("ρ") + x + u("σ"), x.toUpper(), x.toLower(),
                                            u("Ρ") + x.toUpper(), x + u("ς")};
                    for (QString pattern : typed) {
                        if (ignoreCase) pattern = pattern.toUpper();
                        const FindPattern p(pattern, ignoreCase);
                        const bool expected = foundByFullFold(text, pattern, ignoreCase);
                        if (p.in(text) != expected)
                            QFAIL(qPrintable(QStringLiteral("U+%1, \"%2\", case %3: expected %4")
                                                 .arg(uint(c), 4, 16, QLatin1Char('0'))
                                                 .arg(pattern, ignoreCase ? "ignored" : "kept",
                                                      expected ? "found" : "not found")));
                    }
                    TextFolder folder(ignoreCase);
                    const QByteArray t = typed.front().toUtf8();
                    const std::string compact =
                        compactPattern(folder.fold({t.constData(), size_t(t.size())}), ignoreCase);
                    if (!compact.empty())
                        answered += SameWidthSearch(compact, ignoreCase).in(text) !=
                                    SameWidthSearch::Unknown;
                }
            }
        }
        QVERIFY(answered > 4000);  // most of them searched without folding
    }

    // Characters of three bytes among Greek letters, where some fold to
    // fewer bytes (the Kelvin sign, the Greek letters with oxia, the
    // ligatures) and most keep their width.
    void threeByteCharactersAmongGreek() {
        std::string before;
        for (int k = 0; k < 31; ++k) before += "λ";
        const std::string after = " και πορτρέτο του ηγεμόνα στραμμένο αριστερά ";
        const std::pair<char32_t, char32_t> blocks[] = {{0x1E00, 0x2BFF},
                                                        {0x2C00, 0x2DFF},
                                                        {0xA640, 0xA7FF},
                                                        {0xFB00, 0xFB4F},
                                                        {0xFF00, 0xFF5F}};
        int answered = 0;
        for (const auto& [from, to] : blocks)
            for (char32_t c = from; c <= to; ++c) {
                const QString x = QString::fromUcs4(&c, 1);
                const std::string text = before + "ρ" + x.toStdString() + "σ" + after;
                for (bool ignoreCase : {false, true}) {
                    const QStringList typed{
                        u("ρ") + x.normalized(QString::NormalizationForm_C) + u("σ"),
                        x.toUpper().normalized(QString::NormalizationForm_C), u("λρ"), u("σ κ")};
                    for (QString pattern : typed) {
                        if (ignoreCase) pattern = pattern.toUpper();
                        const FindPattern p(pattern, ignoreCase);
                        const bool expected = foundByFullFold(text, pattern, ignoreCase);
                        if (p.in(text) != expected)
                            QFAIL(qPrintable(QStringLiteral("U+%1, \"%2\", case %3: expected %4")
                                                 .arg(uint(c), 4, 16, QLatin1Char('0'))
                                                 .arg(pattern, ignoreCase ? "ignored" : "kept",
                                                      expected ? "found" : "not found")));
                    }
                    TextFolder folder(ignoreCase);
                    const QByteArray t = QStringLiteral("ΛΡ").toUtf8();
                    answered += SameWidthSearch(
                                    compactPattern(folder.fold({t.constData(), size_t(t.size())}),
                                                   ignoreCase),
                                    ignoreCase)
                                    .in(text) != SameWidthSearch::Unknown;
                }
            }
        QVERIFY(!kBlocks || answered > 4000);  // most of them searched without folding
    }

    // The quick paths against the full fold: texts and patterns of the
    // pieces that make folding hard, in both modes.
    void quickPathsAgreeWithTheFullFold() {
        const char* pieces[] = {
            "a", "e", "i", "s", "k", "z", "A", "E", "I", "S", "K", "Z", " ", "é", "e\u0301",
            "E\u0301", "\u0301", "\u0323", "ß", "\u1e9e", "ſ", "ı", "İ", "i\u0307", "ﬁ", "ﬆ",
            "\u212a", "\u212b", "Å", "σ", "ς", "Σ", "ϑ", "θ", "Θ", "ά", "\u1f71", "ΐ", "ᾳ", "Ꭰ",
            "ꭰ", "𐐀", "𐐨", "𠀀", "😀", "長", "崎", "行", "\ufa08", "가", "각", "\u1100", "\u1161",
            "\u11a8", "\xc3", "\xed\xa0\x80", "zi", "res", "ΘΕ", "θε", "ss", "SS", "fi",
            // Two-byte characters whose fold is not an offset within their block.
            "ό", "Ό", "ΰ", "µ", "Μ", "μ", "ÿ", "Ÿ", "\u0387", "·", "ϐ", "Β", "Ѐ", "ѐ", "Я", "я",
            "ǅ", "ǆ", "ſ", "ŉ", "\u0483"};
        const int count = int(sizeof pieces / sizeof *pieces);
        QRandomGenerator rng(21);
        const std::string greek = "αβγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμνξοπρστυφχψω";
        int found = 0;
        for (int round = 0; round < 6000; ++round) {
            std::string text;
            const int length = 1 + int(rng.bounded(24));
            for (int k = 0; k < length; ++k) text += pieces[rng.bounded(count)];
            // Long enough now and then for the sixteen-byte steps.
            if (round % 3 == 0) text = std::string(40, 'x') + text + std::string(20, ' ');
            // Or within Greek writing, across the sixty-four-byte blocks.
            if (round % 5 == 1) text = greek.substr(0, 2 * rng.bounded(40)) + text + greek;
            QString pattern;
            const int parts = 1 + int(rng.bounded(3));
            for (int k = 0; k < parts; ++k) {
                const char* piece = pieces[rng.bounded(count)];
                if (piece[0] == '\xc3' || piece[0] == '\xed') piece = "a";  // texts only
                pattern += QString::fromUtf8(piece);
            }
            if (round % 4 == 0) {
                // A piece of the text itself, so that many are found.
                const QString whole = QString::fromUtf8(text.data(), qsizetype(text.size()));
                const qsizetype at = rng.bounded(int(whole.size()));
                pattern = whole.mid(at, 1 + rng.bounded(6)).remove(QChar(0xFFFD));
                // Half of a surrogate pair is nothing anyone can type.
                if (QString::fromUtf8(pattern.toUtf8()) != pattern) continue;
            }
            while (pattern.endsWith(QLatin1Char(' '))) pattern.chop(1);  // as a search drops them
            if (pattern.isEmpty()) continue;
            for (bool ignoreCase : {false, true}) {
                const QString typed = ignoreCase ? pattern.toUpper() : pattern;
                const bool expected = foundByFullFold(text, typed, ignoreCase);
                found += expected;
                if (FindPattern(typed, ignoreCase).in(text) != expected)
                    QFAIL(qPrintable(QStringLiteral("\"%1\" in \"%2\", case %3: expected %4")
                                         .arg(typed, QString::fromUtf8(text.c_str()),
                                              ignoreCase ? "ignored" : "kept",
                                              expected ? "found" : "not found")));
            }
        }
        QVERIFY(found > 1000);  // the generated cases find as well as miss
    }
};

QTEST_GUILESS_MAIN(TestFindFold)
#include "tst_findfold.moc"
