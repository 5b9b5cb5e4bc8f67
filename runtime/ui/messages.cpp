#include "runtime/ui/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "runtime/ui/pictures.h"

namespace tv {
namespace {

// A box that tells a button press from a close: QMessageBox itself reports a
// close as a press of its escape button.
class Box : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    QAbstractButton* pressed = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Cancel)) {
            QDialog::reject();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override { QDialog::closeEvent(e); }
};

QMessageBox::Icon iconOf(Icon icon) {
    switch (icon) {
        case Icon::Exclamation:
            return QMessageBox::Warning;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Stop:
            return QMessageBox::Critical;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole roleOf(int button) {
    switch (button) {
        case BUTTON_YES:
            return QMessageBox::YesRole;
        case BUTTON_NO:
            return QMessageBox::NoRole;
        case BUTTON_ABORT:
        case BUTTON_CANCEL:
            return QMessageBox::RejectRole;
        case BUTTON_HELP:
            return QMessageBox::HelpRole;
        default:
            return QMessageBox::AcceptRole;
    }
}

}  // namespace

int QtMessages::show(const MessageRequest& r) {
    Box box(iconOf(r.icon), r.title, r.text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    box.setWindowFlag(Qt::WindowCloseButtonHint, true);
    // A title of its own even when empty: no "- Trovella" suffix from the platform.
    if (r.title.isEmpty()) box.setWindowTitle(QStringLiteral(" "));

    QList<QPair<QAbstractButton*, int>> buttons;
    for (int bit = BUTTON_OK; bit <= BUTTON_HELP; bit <<= 1) {
        if (!(r.buttons & bit)) continue;
        QPushButton* b = box.addButton(buttonLabel(bit), roleOf(bit));
        b->setObjectName(QStringLiteral("MessageBox:%1").arg(bit));
        buttons.append({b, bit});
        if (bit == r.defaultButton) box.setDefaultButton(b);
    }
    if (buttons.isEmpty()) {  // a box always offers a way out
        QPushButton* b = box.addButton(buttonLabel(BUTTON_OK), QMessageBox::AcceptRole);
        buttons.append({b, BUTTON_OK});
    }
    QObject::connect(&box, &QMessageBox::buttonClicked, &box,
                     [&box](QAbstractButton* b) { box.pressed = b; });
    box.exec();
    for (const auto& [button, value] : buttons)
        if (button == box.pressed) return value;
    return 0;
}

void installUiServices() {
    static QtMessages messages;
    installMessageService(&messages);
    installBeep([] { QApplication::beep(); });
}

}  // namespace tv
