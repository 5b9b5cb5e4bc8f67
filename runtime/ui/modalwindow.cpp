#include "runtime/ui/modalwindow.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace tv {

int runModalWindow(QDialog& window) {
    if (modalWindowOpened) {
        // Shown first, the hook's timer started after: showing a splash
        // window runs the event loop once, and a window closed then would
        // leave exec() waiting for ever.
        window.setWindowModality(Qt::ApplicationModal);
        window.show();
        auto* opened = new QTimer(&window);
        opened->setSingleShot(true);
        QPointer<QDialog> shown(&window);
        QObject::connect(opened, &QTimer::timeout, &window, [shown] {
            if (shown && modalWindowOpened) modalWindowOpened(*shown);
        });
        opened->start(0);
    }
    return window.exec();
}

}  // namespace tv
