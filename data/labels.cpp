#include "data/labels.h"

#include "data/globals.h"
#include "runtime/base/fixedtext.h"
#include "runtime/profile/profile.h"

namespace tv {
namespace {

// Label n -> record field, and the default labels.
constexpr int kFieldOfLabel[19] = {-1,         F::Title,   F::Category, F::Artist,   F::Location,
                                   F::Media,   F::Rating,  F::Length,   F::Value,    F::Label,
                                   F::CopyDate, F::Engineer, F::Producer, F::Condition, F::BuyPrice,
                                   F::LentTo,  F::LendDate, F::Custom1,  F::Custom2};
const char* const kDefaults[19] = {"",         "Coin",    "Category", "Date",      "Grade",
                                   "Denomin.", "Mint",    "ID #",     "Est Value", "Material",
                                   "Weight",   "Size",    "Edge",     "Designer",  "Buy Price",
                                   "Location", "Buy Date", "Custom1",  "Custom2"};

struct MenuItem {
    const char* procedure;
    int label;
    const char* prefix;
    const char* suffix;
};
// In the order of the Reports menu.
constexpr MenuItem kMenu[] = {
    {"PrintTitleList", 1, "Print ", " List"},
    {"JustTitleReport", 1, "Print Sorted by ", " - Short Report"},
    {"JustArtistReport", 3, "Print Sorted by ", " - Short Report"},
    {"JustCategoryReport", 2, "Print Sorted by ", " - Short Report"},
    {"JustRatingReport", 6, "Print Sorted by ", " - Short Report"},
    {"JustLocationReport", 4, "Print Sorted by ", " - Short Report"},
    {"JustDateReport", 10, "Print Sorted by ", " - Short Report"},
    {"JustMediaReport", 5, "Print Sorted by ", " - Short Report"},
    {"JustLabelReport", 9, "Print Sorted by ", " - Short Report"},
    {"JustCustom1Report", 17, "Print Sorted by ", " - Short Report"},
    {"JustCustom2Report", 18, "Print Sorted by ", " - Short Report"},
    {"JustValueReport", 8, "Print Sorted by ", " - Short Report"},
    {"TitleReport", 1, "Print Sorted by ", " - All Fields Included"},
    {"TitleReviewReport", 1, "Print Sorted by ", " - History Included"},
    {"JustLentToReport", 15, "Print Sorted by ", " - Short Report"},
    {"JustLendDateReport", 16, "Print Sorted by ", " - Short Report"},
};

}  // namespace

int labelOfField(int field) {
    for (int n = 1; n <= 18; ++n)
        if (kFieldOfLabel[n] == field) return n;
    return 0;
}

int fieldOfLabel(int n) { return n >= 1 && n <= 18 ? kFieldOfLabel[n] : -1; }

void SetDefaultLabels() {
    for (int n = 1; n <= 18; ++n) Def[n] = QString::fromLatin1(kDefaults[n]);
}

void LoadFieldLabels() {
    for (int n = 1; n <= 18; ++n) {
        const QString section = QStringLiteral("field%1").arg(n);
        const QString key = QStringLiteral("f%1").arg(n);
        Field[n] = fitText(GetIni(section, key, QString(), IniFile), labelWidth(n));
        if (isBlank(Field[n])) Field[n] = Def[n];
    }
}

void SaveFieldLabels() {
    for (int n = 1; n <= 18; ++n)
        PutIni(QStringLiteral("field%1").arg(n), QStringLiteral("f%1").arg(n), Field[n], IniFile);
}

void FieldComma() {
    for (int n = 1; n <= 18; ++n) FC[n] = rtrim(Field[n]) + QLatin1Char(':');
}

void BuildFieldQueue() {
    FieldQueue().free();
    for (int n = 1; n <= 18; ++n) FieldQueue().add({fitText(Field[n], 15)});
}

QString fieldPrintMenuText(const QString& procedure) {
    for (const MenuItem& m : kMenu)
        if (procedure == QLatin1String(m.procedure))
            return QLatin1String(m.prefix) + rtrim(Field[m.label]) + QLatin1String(m.suffix);
    return {};
}

const QStringList& fieldPrintMenuProcedures() {
    static const QStringList all = [] {
        QStringList l;
        for (const MenuItem& m : kMenu) l << QString::fromLatin1(m.procedure);
        return l;
    }();
    return all;
}

}  // namespace tv
