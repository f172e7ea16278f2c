#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "services/registration_rules.h"

class NuvexButton;
class NuvexListTile;
class NuvexTextController;
class NuvexLabeledTextField;
class NuvexTextField;
class QLabel;
class QVariantAnimation;

struct RegistrationWizardOptions {
    // Writes the birth date as the home page's date setting wants it.
    std::function<QString(const QDate&)> formatDate{};
};

// Reads the bytes of a picture the user picks; none when nothing was chosen.
using RegistrationImagePicker = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context)>;

// The four-step wizard that creates an account. Opened over the home page; on success it closes and
// the e-mail verification sheet takes over.
class RegistrationWizardModal {
public:
    // Returns at once; the account page's "Create Account" calls it.
    static void open(QWidget* context, RegistrationWizardOptions options = {});
    static void setImagePickerForTesting(RegistrationImagePicker picker);
    static RegistrationImagePicker imagePicker();
};

class RegistrationStepBars;

class RegistrationWizard : public QWidget {
    Q_OBJECT
public:
    enum class Field {
        FirstName, LastName, Email, Phone, Street, HouseNumber, PostalCode, City, BusinessName, Website,
        Description, TaxId, Username, Password, Confirmation
    };
    static constexpr int stepCount = 4;
    // The most characters a field takes (the server's limit for it).
    static int maxLengthOf(Field field);
    static constexpr int slideMs = 220;

    explicit RegistrationWizard(QWidget* opener, RegistrationWizardOptions options = {}, QWidget* parent = nullptr);
    ~RegistrationWizard() override;

    int currentStep() const { return m_step; }
    bool isSubmitting() const { return m_submitting; }
    NuvexTextController* controller(Field field) const;
    NuvexTextField* field(Field field) const;
    registration::Form form() const;
    const registration::UsernameState& usernameState() const;
    registration::UsernameCheck* usernameCheck() const { return m_usernameCheck; }

    QString selectedIso() const { return m_iso; }
    QString selectedDial() const;
    QString selectedCountryName() const;
    QString businessSize() const { return m_businessSize; }
    std::optional<QDate> birthDate() const { return m_birthDate; }
    std::optional<QString> profileImageDataUrl() const { return m_profileImage; }

    // The common effect of both country pickers.
    void selectCountry(const QString& iso);
    void setBusinessSize(const QString& size);
    void setBirthDate(const QDate& date);

    void pressContinue();
    void pressBack();
    QCoro::Task<void> submitRegistration();
    QCoro::Task<void> pickPhoto();
    // Applies a picked picture's bytes (the photo flow after the picker).
    bool applyPhotoBytes(const QByteArray& bytes);

    QCoro::Task<void> openCountryPicker(bool withDialCodes);
    QCoro::Task<void> openSizePicker();
    QCoro::Task<void> openDatePicker();
    // The pattern a birth date is typed in: the one the birth-date row writes.
    QString birthDatePattern() const;

    // What is on screen, for tests.
    QString stepCaption() const;
    QString usernameStatusText() const;
    QString taxLabelText() const;
    QString taxNoteText() const;
    QString countryRowTitle() const;
    QString birthDateTitle() const;
    QString phoneHint() const;
    NuvexButton* backButton() const { return m_back; }
    NuvexButton* primaryButton() const { return m_primary; }
    QWidget* stepPage(int index) const { return m_pages.value(index); }
    // Step bar i's highlight (0 faint, 1 highlighted), its 180 ms change, and the pages' slide.
    qreal stepBarFill(int index) const;
    QVariantAnimation* stepBarAnimation(int index) const;
    QVariantAnimation* slideAnimation() const { return m_slide; }
    // Starts at 85 % of the window's height.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }
    // Jumps to a step without checks (screenshots).
    void showStepForTesting(int step);

signals:
    void stepChanged(int step);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPersonalStep();
    QWidget* buildAddressStep();
    QWidget* buildBusinessStep();
    QWidget* buildCredentialsStep();
    NuvexTextField* addField(QWidget* page, Field field, const QString& hint, int lines = 1);
    QWidget* wrapPage(QWidget* content);
    void goTo(int step, bool animated);
    void layoutPages();
    void refresh();
    void refreshPhoto();
    void onPhoneChanged(const QString& text);
    void onTaxChanged(const QString& text);
    void onUsernameChanged(const QString& text);

    QPointer<QWidget> m_opener;
    RegistrationWizardOptions m_options;
    int m_step = 0;
    qreal m_offset = 0;
    QPointer<QVariantAnimation> m_slide;
    bool m_submitting = false;
    QString m_iso = QStringLiteral("US");
    QString m_businessSize = QStringLiteral("1-10");
    std::optional<QDate> m_birthDate;
    std::optional<QString> m_profileImage;
    QList<NuvexTextController*> m_controllers;
    QHash<int, NuvexTextField*> m_fields;
    registration::UsernameCheck* m_usernameCheck = nullptr;

    QLabel* m_caption = nullptr;
    RegistrationStepBars* m_bars = nullptr;
    QWidget* m_strip = nullptr;
    QList<QWidget*> m_pages;
    NuvexButton* m_back = nullptr;
    NuvexButton* m_primary = nullptr;
    QWidget* m_photo = nullptr;
    NuvexListTile* m_birthRow = nullptr;
    QWidget* m_dialButton = nullptr;
    QLabel* m_dialLabel = nullptr;
    NuvexLabeledTextField* m_phoneField = nullptr;
    NuvexListTile* m_countryRow = nullptr;
    NuvexListTile* m_sizeRow = nullptr;
    NuvexLabeledTextField* m_taxField = nullptr;
    QLabel* m_taxNote = nullptr;
    QLabel* m_usernameStatus = nullptr;
    bool m_passwordVisible = false;
    bool m_confirmVisible = false;
};
