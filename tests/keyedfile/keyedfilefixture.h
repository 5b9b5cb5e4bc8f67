#pragma once
// What the tests of the keyed file service share: a small layout of every
// field type (and the same fields under another name), the error left by a
// failed call, and files of it in a temporary home.
#include <QtTest>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

namespace tv::test {

class KeyedFileFixture {
  protected:
    using FieldType = kf::FieldType;
    using Filter = kf::Filter;
    using KeyDecl = kf::KeyDecl;
    using KeyedFile = kf::KeyedFile;
    using Layout = kf::Layout;
    using Record = kf::Record;
    using View = kf::View;

    // A small layout: Title(10) Artist(8) Value(amount) Deleted(byte) Count(long) Notes(20).
    enum { Title, Artist, Value, Deleted, Count, Notes };

    static const Layout& smallLayout() {
        static const Layout l = [] {
            Layout l;
            l.name = QStringLiteral("Small");
            l.fields = {{QStringLiteral("Title"), FieldType::Text, 10},
                        {QStringLiteral("Artist"), FieldType::Text, 8},
                        {QStringLiteral("Value"), FieldType::Amount, 0},
                        {QStringLiteral("Deleted"), FieldType::Byte, 0},
                        {QStringLiteral("Count"), FieldType::Long, 0},
                        {QStringLiteral("Notes"), FieldType::Text, 20}};
            KeyDecl title;
            title.name = QStringLiteral("TitleKey");
            title.components = {Title, Artist};
            KeyDecl value;
            value.name = QStringLiteral("ValueKey");
            value.components = {Value, Title};
            KeyDecl exact;
            exact.name = QStringLiteral("ExactKey");
            exact.components = {Notes, Count};
            exact.caseInsensitive = false;
            exact.excludeBlank = false;
            KeyDecl dyn;
            dyn.name = QStringLiteral("DynKey");
            dyn.dynamic = true;
            l.keys = {title, value, exact, dyn};
            return l;
        }();
        return l;
    }

    // The same fields under another layout name.
    static const Layout& otherLayout() {
        static const Layout l = [] {
            Layout l = smallLayout();
            l.name = QStringLiteral("Other");
            return l;
        }();
        return l;
    }

    static QString errorDump() {
        return QStringLiteral("%1 %2 [%3: %4]")
            .arg(errorCode())
            .arg(errorText(), fileErrorCode(), fileErrorText());
    }

    test::IsolatedHome* home_ = nullptr;
    int counter_ = 0;

    QString newPath() { return home_->file(QStringLiteral("f%1.tvl").arg(++counter_)); }

    // A created, open file of the small layout.
    void makeFile(KeyedFile& f, const QString& path) {
        f.setName(path);
        QVERIFY2(f.create(), qPrintable(errorDump()));
        QVERIFY2(f.open(), qPrintable(errorDump()));
    }

    qint64 addSmall(KeyedFile& f, const QString& title, const QString& artist = {},
                    qint64 value = 0, const QString& notes = {}, qint64 count = 0) {
        Record r(f.layout());
        r.setText(Title, title);
        r.setText(Artist, artist);
        r.setNumber(Value, value);
        r.setText(Notes, notes);
        r.setNumber(Count, count);
        if (!f.add(r)) return -1;
        return r.position();
    }

    QList<qint64> viewPositions(KeyedFile& f, const QString& key, const Filter& filter = {}) {
        View v(f);
        QList<qint64> out;
        if (!v.setOrder(key) || !v.setFilter(filter) || !v.open()) return {-1};
        Record r(f.layout());
        while (v.next(r)) out << r.position();
        if (errorCode() != NoRecErr) return {-2};
        return out;
    }

    // For initTestCase and cleanupTestCase: the temporary home of the files.
    void makeHome() { home_ = new test::IsolatedHome; }
    void removeHome() {
        KeyedFile::closeAll();
        delete home_;
    }
};

}  // namespace tv::test

#define CHECK_OK(expr) QVERIFY2((expr), qPrintable(errorDump()))
