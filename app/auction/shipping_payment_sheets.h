#pragma once

// The sheets of paying the shipping when a bid is accepted: the method choice, and the net-terms
// sheet with its information page and business form.

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "auction/values/auction_records.h"
#include "utils/money.h"

class NuvexTextController;
#include "auction/auction_host.h"
class QVBoxLayout;

// The method choice: saved methods, new card or bank account, net terms.
class ShippingPaymentChoiceSheet : public QWidget {
    Q_OBJECT
public:
    ShippingPaymentChoiceSheet(AuctionHost* order, bool dark, auction::Bid bid, QString incoterm, Money amount,
                               QList<auction::ShippingMethod> savedMethods, bool termsOffered, QWidget* parent = nullptr);

    QString chosenMethod() const { return m_chosen; }
    std::optional<auction::ShippingMethod> selectedSaved() const { return m_selected; }
    const QList<auction::ShippingMethod>& savedCards() const { return m_cards; }
    void choose(const QString& key, std::optional<auction::ShippingMethod> saved = std::nullopt);
    void confirm();
    void rebuild();

private:
    QWidget* option(const QString& key, const QColor& accent, int icon, const QString& title, const QString& subtitle);

    AuctionHostPtr m_order;
    bool m_dark;
    auction::Bid m_bid;
    QString m_incoterm;
    Money m_amount;   // the shipping to pay, as charged
    QList<auction::ShippingMethod> m_cards, m_sepa, m_ach, m_wire;
    bool m_termsOffered;   // the account may defer the shipping on net terms
    QString m_chosen = QStringLiteral("card");
    std::optional<auction::ShippingMethod> m_selected;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_body = nullptr;
};

// Net 30 / net 60 for the shipping: terms, then the business's details.
class ShippingNetPaymentSheet : public QWidget {
    Q_OBJECT
public:
    struct Params {
        bool isDark = false;
        QString title;
        QString subtitle;
        std::optional<int> termDays;
        Money amount;
        Money availableCredit;
        bool isOverLimit = false;
        Money overLimitFeeAmount;
        QString paymentType;
        QList<NuvexTextController*> controllers;  // name, tax id, e-mail, phone, street, house number, postal code, city, country
        std::function<QString(const Money&)> formatAmount;
        Money creditLimit;
        double overLimitFeePercent = 0;
        std::function<bool()> validateForm;
        std::function<QCoro::Task<void>(QString paymentType)> onSubmit;
        std::function<void()> onClose;
    };
    explicit ShippingNetPaymentSheet(Params params, QWidget* parent = nullptr);

    int currentPage() const { return m_page; }
    bool isSubmitting() const { return m_submitting; }
    void setPage(int page);
    QCoro::Task<void> submit();
    void rebuild();

private:
    QWidget* buildInfoPage();
    QWidget* buildBusinessFormPage();
    QWidget* buildStatCard(int icon, const QString& label, const QString& value, bool isPositive = false);
    QWidget* buildPenaltyCard(const QColor& color, const QString& day, int icon, const QString& badge, const QString& title);

    Params m_params;
    int m_page = 0;
    bool m_submitting = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_body = nullptr;
};
