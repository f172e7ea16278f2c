#pragma once

// The dark plastic pictures of a saved or typed payment method: a card, or a SEPA, ACH or wire
// account. Read-only; every text on them is fixed English or comes from the caller. They live in
// their own namespace because the checkout keeps visuals of its own under the same names.

#include <optional>

#include <QWidget>

namespace payart {

// Width to height of both pictures.
inline constexpr qreal aspectRatio = 1.586;

class CreditCardWidget : public QWidget {
    Q_OBJECT
public:
    CreditCardWidget(QString brand, QString last4, QString expMonth, QString expYear, bool isDefault,
                     QString cardholderName, QWidget* parent = nullptr);

    // "VISA", "AMEX", ... for a brand word in any case; another word in upper case; "CARD" when empty.
    static QString brandLabel(const QString& brand);
    // Two-digit month "/" two-digit year.
    static QString expiry(const QString& month, const QString& year);

    QString brand() const { return m_brand; }
    QString last4() const { return m_last4; }
    QString expiryText() const { return expiry(m_month, m_year); }
    bool isDefault() const { return m_isDefault; }
    QString cardholderName() const { return m_holder; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_brand, m_last4, m_month, m_year;
    bool m_isDefault;
    QString m_holder;
};

class BankAccountWidget : public QWidget {
    Q_OBJECT
public:
    enum class Icon { Bank, Arrows, Card };

    BankAccountWidget(QString type, QString last4, QString accountHolderName, std::optional<QString> routingNumber,
                      bool isDefault, QWidget* parent = nullptr);

    static QString typeLabel(const QString& type);      // "SEPA", "ACH", "WIRE TRANSFER", else upper case
    static QString routingLabel(const QString& type);   // "SWIFT / BIC" for wire, else "ROUTING"
    static Icon icon(const QString& type);

    QString type() const { return m_type; }
    QString last4() const { return m_last4; }
    // The holder as drawn: upper case, or an en dash when empty.
    QString holderText() const;
    std::optional<QString> routingNumber() const { return m_routing; }
    bool showsRouting() const { return m_routing && !m_routing->isEmpty(); }
    bool isDefault() const { return m_isDefault; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_type, m_last4, m_holder;
    std::optional<QString> m_routing;
    bool m_isDefault;
};

// The body's fill: near-black on a light sheet; on a dark one a graphite that stands apart from
// the black sheet and still carries the white print.
QColor bodyFill(bool light);

// The masked number as drawn: three groups of bullets, then last4 (bullets when empty).
QString maskedNumber(const QString& last4);

}  // namespace payart
