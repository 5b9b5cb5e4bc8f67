#include "app/captionedcombo.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace tv {

namespace {

const char kCaptioned[] = "tvNamedByCaption";

class CaptionedCombo : public QAccessibleWidget {
  public:
    explicit CaptionedCombo(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentTextChanged(QString)"));
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return combo()->accessibleName();
            case QAccessible::Value:
                return combo()->currentText();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    // As Qt's own combo box: the list of the items first (the drop-down's
    // view, made now when it has not been shown yet), then the entry.
    int childCount() const override { return combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == combo()->view()) return 0;
        if (combo()->lineEdit() && child->object() == combo()->lineEdit()) return 1;
        return -1;
    }
    QStringList actionNames() const override {
        return QStringList(showMenuAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* captionedFactory(const QString&, QObject* object) {
    auto* combo = qobject_cast<QComboBox*>(object);
    if (combo && combo->property(kCaptioned).toBool()) return new CaptionedCombo(combo);
    return nullptr;
}

}  // namespace

void nameByCaption(QComboBox* combo) {
    static const bool installed = [] {
        QAccessible::installFactory(captionedFactory);
        return true;
    }();
    Q_UNUSED(installed);
    combo->setProperty(kCaptioned, true);
    // An interface made before is dropped; the next one comes from the factory.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(combo);
    if (made && !dynamic_cast<CaptionedCombo*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace tv
