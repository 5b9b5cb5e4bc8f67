#pragma once
// What the tests of the main window's logic without a window share: a small
// collection and a look at its lists, and a Browser on a collection file of
// its own in a temporary home.
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "runtime/base/pendingerror.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

namespace tv::test {

class BrowserFixture {
  protected:
    static inline const QList<Coin> kCoins = {
        {QStringLiteral("Zeta"), QStringLiteral("1900"), QStringLiteral("Gold")},
        {QStringLiteral("alpha"), {}, QStringLiteral("gold")},
        {QStringLiteral("Beta"), QStringLiteral("1850"), {}},
        {QStringLiteral("Beta old"), QStringLiteral("1850"), {}, 1},
        {{}, {}, QStringLiteral("Silver")},  // live, but without a title
    };

    static QStringList lines(const Browser& b) {
        QStringList out;
        for (const EntryRow& row : b.ActQueue().rows()) out << b.displayedText(row);
        return out;
    }

    static QStringList names(const Queue<NameRow>& q) {
        QStringList out;
        for (const NameRow& r : q.rows()) out << r.Name;
        return out;
    }

    // Records in a collection file that is not open.
    static int storedRecords(const QString& path) {
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Check"));
        f.setName(path);
        if (!f.open()) return -1;
        const int n = int(f.records());
        f.close();
        return n;
    }

    static QString displayedTitle() { return Collection().text(F::Title); }

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;

    QString fixture(const QList<Coin>& coins) {
        const QString path = home_->file(QStringLiteral("c%1.tvl").arg(++files_));
        if (!test::writeCollection(path, coins)) qWarning("fixture not written");
        return path;
    }
    std::unique_ptr<Browser> load(const QList<Coin>& coins, QString* pathOut = nullptr) {
        const QString path = fixture(coins);
        if (pathOut) *pathOut = path;
        auto b = std::make_unique<Browser>();
        CollectionFileName = path;
        b->OpenCollection();
        if (waitForPurge) purge(*b);
        return b;
    }
    bool waitForPurge = true;
    // The idle moments in which the load's purge runs.
    static void purge(Browser& b) {
        while (b.purgePending()) QCoreApplication::processEvents();
    }
    // Focus a field, type into it, and save.
    static void edit(Browser& b, int field, const QString& text) {
        b.fieldFocused();
        QVERIFY(Browser::writeField(field, text));
    }

    // For initTestCase: the temporary home the collection files go to.
    void makeHome() { home_ = std::make_unique<test::IsolatedHome>(); }
    // For cleanup: the collection a test left open is closed, its name and
    // the pending error forgotten.
    static void closeCollection() {
        CollectionFile().close();
        CollectionFileName.clear();
        clearError();
    }
};

}  // namespace tv::test
