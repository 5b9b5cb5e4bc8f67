// The about box: the product's name and version, the maker with its logo,
// a button that opens the maker's home page, and a legal notice.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "runtime/base/version.h"
#include "app/detail/detailsupport.h"
#include "app/detail/detailwindows.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/launcher.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"

namespace tv {

void AboutWindow() {
    QDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("AboutWindow"));
    box.setWindowTitle(QStringLiteral("About Trovella"));
    box.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    box.setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
    QFont bold = box.font();
    bold.setBold(true);

    auto* panel = new QFrame(&box);
    panel->setObjectName(QStringLiteral("AboutPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    placeIn(box, panel, 5, 5, 230, 132);

    placeIn(box,
            whiteText(&box, QStringLiteral("AboutName"), QStringLiteral("Trovella " TROVELLA_VERSION),
                      namedFont(QStringLiteral("Ariel"), 14, true), navyColor()),
            10, 12);
    placeIn(box,
            whiteText(&box, QStringLiteral("AboutWrittenBy"), QStringLiteral("Written by:"), bold),
            129, 48);
    auto* logo = new QLabel(&box);
    logo->setObjectName(QStringLiteral("AboutLogo"));
    logo->setAccessibleName(QStringLiteral("Pellmarsh Software logo"));
    logo->setPixmap(shippedPicture(QStringLiteral("pellmarsh.gif")));
    placeIn(box, logo, 15, 35);
    placeIn(
        box,
        whiteText(&box, QStringLiteral("AboutMaker"), QStringLiteral("Pellmarsh Software"), bold),
        129, 60);

    const QString address = GetLink(QStringLiteral("MakerPage"));
    auto* link = new QPushButton(address, &box);
    link->setObjectName(QStringLiteral("Link"));
    link->setFont(namedFont(QStringLiteral("MS Sans Serif"), 12, true));
    QPalette red = link->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    link->setPalette(red);
    link->setAccessibleName(address);
    link->setToolTip(QStringLiteral("Open the Pellmarsh Software home page"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setAutoDefault(false);
    placeIn(box, link, 53, 110, 150, -1);
    QObject::connect(link, &QPushButton::clicked, [address] { openWebPage(address); });

    placeIn(box,
            detailText(&box, QStringLiteral("AboutNotice"),
                       QStringLiteral("\u00a9 2026 Pellmarsh Software. All rights reserved."),
                       box.font()),
            58, 133);
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    placeIn(box, ok, 105, 142, 30, 14);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    fixSizeInUnits(box, 240, 160);
    centreOnScreen(&box);
    runModalWindow(box);
}

}  // namespace tv
