#pragma once

// Card and bank-account visuals of the payment step, the live preview of a card being typed and
// the input filters of the card fields.

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "kit/nuvex_text_field.h"
#include "toolkit/interactive_widget.h"

class QVariantAnimation;

// A saved card: brand label, masked number with the last four, expiry, default badge, holder.
class CreditCardWidget : public QWidget {
    Q_OBJECT
public:
    CreditCardWidget(QString brand, QString last4, QString expMonth, QString expYear, bool isDefault,
                     QString holderName, QWidget* parent = nullptr);

    // The texts as drawn.
    QString brandLabel() const;
    QString numberText() const;
    QString last4() const { return m_last4; }
    QString expiryText() const;
    bool showsDefaultBadge() const { return m_isDefault; }
    bool showsHolder() const { return !m_holder.isEmpty(); }
    // Where the default badge is drawn; empty without one.
    QRectF badgeRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_brand, m_last4, m_month, m_year;
    bool m_isDefault;
    QString m_holder;
};

// A saved bank account: type label, masked number, holder, routing number or bank code.
class BankAccountWidget : public QWidget {
    Q_OBJECT
public:
    BankAccountWidget(QString type, QString last4, QString holder, std::optional<QString> routingNumber,
                      bool isDefault, QWidget* parent = nullptr);

    QString typeLabel() const;
    QString numberText() const;
    QString last4() const { return m_last4; }
    QString holderText() const;
    // "ROUTING" or "SWIFT / BIC" with the value, or none.
    std::optional<std::pair<QString, QString>> codeLine() const;
    bool showsDefaultBadge() const { return m_isDefault; }
    // Where the default badge is drawn; empty without one.
    QRectF badgeRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_type, m_last4, m_holder;
    std::optional<QString> m_routing;
    bool m_isDefault;
};

// Where a chosen card's or account's check mark goes, in the host's coordinates: in the top row
// left of the picture's default badge (so that it never covers it), else in the top right corner.
// The picture is a CreditCardWidget or BankAccountWidget laid out in the host.
QRectF tickBesideDefaultBadge(const QWidget* picture, qreal hostWidth, qreal size);

// A tappable saved card: the card's picture with, when chosen, a frame and a check mark. The
// mark sits in the card's top row left of the default badge, so that it never covers it.
class SavedCardOption : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    SavedCardOption(CreditCardWidget* visual, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    bool acceptsTap() const override { return bool(m_onTap); }
    bool isSelected() const { return m_selected; }
    CreditCardWidget* visual() const { return m_visual; }
    // Where the check mark is drawn, in the option's coordinates; empty when not chosen.
    QRectF tickRect() const;

protected:
    void onTap() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    class Overlay;
    CreditCardWidget* m_visual;
    bool m_selected;
    std::function<void()> m_onTap;
    QWidget* m_overlay;
};

// The picture of the card being entered, drawn from the three controllers; fades and tilts in
// when it is first shown.
class CardPreviewWidget : public QWidget {
    Q_OBJECT
public:
    CardPreviewWidget(NuvexTextController* number, NuvexTextController* expiry, NuvexTextController* holder,
                      QWidget* parent = nullptr);

    QString brand() const;
    QString numberText() const;
    QString holderText() const;
    QString expiryText() const;
    qreal progress() const { return m_t; }

    static constexpr int height = 200;
    static constexpr int entranceMs = 600;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QPointer<NuvexTextController> m_number, m_expiry, m_holder;
    qreal m_t = 0;
    bool m_started = false;
};

namespace CardInputFormatters {
// The card field: blanks after every group of four (see checkout::formatCardNumber).
NuvexInputFormatter cardNumber();
// The expiry field: MM/YY.
NuvexInputFormatter expiryDate();
// Keeps at most n characters (a longer edit is refused, the earlier text stays).
NuvexInputFormatter lengthLimit(int n);
}  // namespace CardInputFormatters
