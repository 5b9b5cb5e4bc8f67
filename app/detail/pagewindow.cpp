// The history page and the details page of the displayed entry: one layout,
// a heading with the entry's list text and a text box bound to a long text
// field of the record buffer.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

#include "app/detail/detailsupport.h"
#include "app/detail/detailwindows.h"
#include "data/globals.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/ui/characterlimit.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"

namespace tv {
namespace {

void pageWindow(const QString& name, const QString& caption, int field) {
    const int limit = collectionLayout().fields[field].width;
    QDialog page(QApplication::activeWindow());
    page.setObjectName(name);
    page.setWindowTitle(caption);
    page.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    page.setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));

    auto* panel = new QFrame(&page);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    placeIn(page, panel, 5, 20, 220, 105);

    const QString heading = rtrim(Collection().text(F::TitleKey)).left(80);
    QLabel* title = detailText(&page, QStringLiteral("TitleKey"), heading,
                               namedFont(QStringLiteral("MS Sans Serif"), 10, true), navyColor());
    title->setTextFormat(Qt::PlainText);
    placeIn(page, title, 10, 5, 210, 13);

    auto* text = new LimitedTextBox(limit, &page);
    text->setObjectName(collectionLayout().fields[field].name);
    text->setAccessibleName(caption);
    text->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8, true));
    text->setTabChangesFocus(true);
    // The field holds at most `limit` characters: all of them are shown.
    text->setPlainText(leftCharacters(rtrim(Collection().text(field)), limit));
    // Edits go straight into the record buffer.
    QObject::connect(text, &QPlainTextEdit::textChanged, &page,
                     [text, field] { Collection().setText(field, text->toPlainText()); });
    placeIn(page, text, 10, 25, 210, 95);

    auto* ok = new QPushButton(QStringLiteral("OK"), &page);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setAutoDefault(false);
    placeIn(page, ok, 100, 129, 30, 14);
    QObject::connect(ok, &QPushButton::clicked, &page, &QDialog::accept);

    fixSizeInUnits(page, 230, 147);
    centreOnScreen(&page);
    text->moveCursor(QTextCursor::End);
    // The text box takes the focus once the page is up.
    QTimer::singleShot(0, text, [text] { text->setFocus(Qt::OtherFocusReason); });
    runModalWindow(page);
}

}  // namespace

void CommentWindow() {
    pageWindow(QStringLiteral("CommentWindow"), QStringLiteral("Trovella History Page"),
               F::Contents);
}

void SongsWindow() {
    pageWindow(QStringLiteral("SongsWindow"), QStringLiteral("Trovella Details Page"), F::Songs);
}

}  // namespace tv
