#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

class NuvexButton;
class NuvexTextController;
class OrderDetailsModalState;
class QVBoxLayout;

// The sub-sheets of the order details sheet that keep state of their own while open.

// The manual split: the quantity that stays with the order, three presets and the create button.
class OrderSplitSheet : public QWidget {
    Q_OBJECT
public:
    OrderSplitSheet(OrderDetailsModalState* owner, bool dark, double total, QString unit, QWidget* parent = nullptr);

    NuvexTextController* quantityController() const { return m_quantity; }
    int chosenPreset() const { return m_preset; }
    bool isBusy() const { return m_busy; }
    void choosePreset(int preset);
    // The create button's action: checks the field and starts the split.
    void create();
    NuvexButton* createButton() const { return m_create; }

private:
    // The whole sheet in the language and look of the moment: the field keeps its text and focus.
    void draw();
    // The presets and the buttons, after a choice or while the split runs.
    void build();

    QPointer<OrderDetailsModalState> m_owner;
    bool m_dark;
    double m_total;
    QString m_unit;
    NuvexTextController* m_quantity;
    int m_preset = -1;
    bool m_busy = false;
    QVBoxLayout* m_layout;
    QWidget* m_top = nullptr;
    QWidget* m_body = nullptr;
    NuvexButton* m_create = nullptr;
};

// One text message about the order to the seller or the driver.
class OrderMessageSheet : public QWidget {
    Q_OBJECT
public:
    OrderMessageSheet(OrderDetailsModalState* owner, bool dark, QString recipientType, QWidget* parent = nullptr);

    NuvexTextController* messageController() const { return m_message; }
    bool isSending() const { return m_sending; }
    QString recipientType() const { return m_recipient; }
    void send();
    NuvexButton* sendButton() const { return m_send; }

private:
    // The whole sheet in the language and look of the moment: the message keeps its text and focus.
    void draw();
    // The send button, while the message goes and after.
    void build();

    QPointer<OrderDetailsModalState> m_owner;
    bool m_dark;
    QString m_recipient;
    NuvexTextController* m_message;
    bool m_sending = false;
    bool m_closed = false;
    QVBoxLayout* m_layout;
    QWidget* m_top = nullptr;
    QWidget* m_body = nullptr;
    NuvexButton* m_send = nullptr;
};

namespace odsheets {
// The name of the focused widget under root (its nearest named ancestor there), empty when the
// focus is elsewhere; a redraw gives the focus back to the new widget of that name.
QString focusedNameUnder(const QWidget* root);
void refocusByName(QWidget* root, const QString& name);
}  // namespace odsheets
