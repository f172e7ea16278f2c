#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class NuvexButton;
class NuvexTextController;
class NuvexTextField;
class QVBoxLayout;

// Saves a new card, SEPA, ACH or wire account, with a live picture of what is typed.
class AddPaymentMethodSheet {
public:
    // Opens the sheet at up to 75 % of the window height; resolves when it closes. onSaved runs
    // after a successful save, before the sheet closes.
    static QCoro::Task<void> open(QWidget* context, std::function<void()> onSaved);
};

class AddPaymentMethodSheetState : public QWidget {
    Q_OBJECT
public:
    explicit AddPaymentMethodSheetState(std::function<void()> onSaved, QWidget* parent = nullptr);
    ~AddPaymentMethodSheetState() override;

    QString selectedType = QStringLiteral("card");
    bool isSaving = false;

    NuvexTextController* cardNumberController;
    NuvexTextController* expiryController;
    NuvexTextController* cvvController;
    NuvexTextController* cardholderController;
    NuvexTextController* ibanController;
    NuvexTextController* sepaHolderController;
    NuvexTextController* bankNameController;
    NuvexTextController* routingController;        // ACH routing number or wire SWIFT/BIC
    NuvexTextController* accountNumberController;
    NuvexTextController* accountHolderController;

    // "card", "sepa", "ach" or "wire".
    void selectType(const QString& type);
    QCoro::Task<void> savePaymentMethod();
    // The message of the first failing check of the selected type, or nullopt.
    std::optional<QString> validationError() const;
    // "visa", "mastercard", "amex", "discover" or "card" from the first digit.
    static QString detectBrand(const QString& number);

    // ---- what is drawn, for tests ------------------------------------------------------------
    QWidget* preview() const { return m_preview; }
    NuvexButton* saveButton() const { return m_save; }
    // The field of a controller in the current form, or nullptr.
    NuvexTextField* fieldOf(NuvexTextController* controller) const;

private:
    void rebuildForm();
    void rebuildPreview();
    void refreshSaveButton();
    QWidget* buildPreview();
    QWidget* buildCardForm();
    QWidget* buildSepaForm();
    QWidget* buildAchForm();
    QWidget* buildWireForm();

    std::function<void()> m_onSaved;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_selector = nullptr;
    QWidget* m_preview = nullptr;
    QWidget* m_form = nullptr;
    NuvexButton* m_save = nullptr;
    QHash<NuvexTextController*, QPointer<NuvexTextField>> m_fields;
};
