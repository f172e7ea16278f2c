#pragma once

// The net terms application sheet: overview of the terms, the business form and the review with
// the settlement choice and the registry check, one page at a time under a step indicator. The
// ten form fields are the checkout's own controllers; the sheet keeps only its page, the check's
// state and reply and the settlement choice.

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "net_terms/values/net_terms_values.h"
#include "kit/nuvex_text_field.h"
#include "toolkit/glyph.h"

class NuvexButton;
class QStackedWidget;
class QVBoxLayout;

enum class BizVerifyUIState { idle, loading, autoApproved, needsConfirm, confirmed };

struct BusinessTextFieldArgs {
    NuvexTextController* controller = nullptr;
    QString label{};
    QString hint{};
    toolkit::Glyph icon{};
    bool isDark = false;
    int maxLines = 1;
    std::optional<NuvexKeyboardType> keyboardType{};
    QList<NuvexInputFormatter> inputFormatters{};
    QString objectName{};
};

struct NetPaymentSheetContent {
    bool isDark = false;
    QString title{};
    QString subtitle{};
    std::optional<int> termDays{};
    Money orderTotal;
    Money remainingLimit;
    bool isOverLimit = false;
    Money overLimitFee;
    QString paymentType{};
    NuvexTextController* businessNameController = nullptr;
    NuvexTextController* taxIdController = nullptr;
    NuvexTextController* businessEmailController = nullptr;
    NuvexTextController* businessPhoneController = nullptr;
    NuvexTextController* streetController = nullptr;
    NuvexTextController* houseNumberController = nullptr;
    NuvexTextController* postalCodeController = nullptr;
    NuvexTextController* cityController = nullptr;
    NuvexTextController* countryController = nullptr;
    NuvexTextController* dunsController = nullptr;
    std::function<QString(const Money&)> formatCurrency{};
    Money weeklyLimit = netterms::weeklyLimit;
    Money weeklyUsage;
    bool usageKnown = true;
    double overLimitFeePercent = netterms::overLimitFeePercent;
    std::function<bool()> onValidate{};
    std::function<QCoro::Task<void>(QWidget* sheetContext, QString paymentType, std::optional<QString> settlementType)> onSubmit{};
    std::function<QWidget*(const BusinessTextFieldArgs&)> buildTextField{};
    // Brings the limit figures up to date before each drawing.
    std::function<void(NetPaymentSheetContent&)> refreshFigures{};
};

class NetPaymentSheetContentState : public QWidget {
    Q_OBJECT
public:
    explicit NetPaymentSheetContentState(NetPaymentSheetContent params, QWidget* parent = nullptr);
    ~NetPaymentSheetContentState() override;

    const NetPaymentSheetContent& params() const { return m_p; }

    int currentPage = 0;
    BizVerifyUIState verifyState = BizVerifyUIState::idle;
    std::optional<netterms::RealtimeVerification> verifyResult;
    std::optional<QString> settlementType;
    // The account's approved business filled every field: the sheet opened on the review.
    bool knownCustomer = false;

    void goToPage(int page);
    bool needsSettlementChoice() const;
    QCoro::Task<void> runVerification();
    // The card's action button ("Yes, place order" / "Proceed (manual review)").
    QCoro::Task<void> confirmVerification();
    // "Edit details": drops the reply and goes back to the form.
    void editDetails();
    void chooseSettlement(const QString& type);
    void chooseCountry(const netterms::FormCountry& country);
    void showCountrySelector();

    // The due date of the term as shown: 5.03.2026.
    QString dueDateText() const;
    int termDays() const { return m_p.termDays.value_or(netterms::net30Days); }

    QWidget* page(int index) const;
    void rebuild() { build(); }
    // Marks the sheet closed: late replies then change nothing.
    void dispose();
    bool isClosed() const { return m_closed; }

    // The page move.
    static constexpr int pageMoveMs = 320;

private:
    void build();
    QWidget* buildStepIndicator();
    QWidget* buildOverviewPage();
    QWidget* buildBusinessFormPage();
    QWidget* buildReviewPage();
    QWidget* buildVerifyResultCard();
    QCoro::Task<void> submitAfterCheck();
    // An approved business's details from the account, into the fields still empty.
    QCoro::Task<void> prefillFromAccount();

    NetPaymentSheetContent m_p;
    bool m_closed = false;
    int m_indicatorFrom = 0;   // the page the step indicator last showed
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPointer<QWidget> m_countrySelector;
};
