#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "kit/nuvex_entrance.h"
#include "kit/nuvex_text_field.h"
#include "profile/values/user_profile.h"

class AppLocalizations;
class NuvexButton;
class NuvexDateField;
class QLabel;
class QVBoxLayout;

// Picks one picture and returns its bytes, or nothing when the user picked none.
using ProfileImagePicker = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context)>;

// The account's own profile: user name, names, e-mail, phone, birthdate, picture, personal address
// and business data. One save sends everything and closes the sheet with the saved values.
class ProfileEditModal {
public:
    // Opens the sheet for the user record (on the root navigator, at most 80 % of the window
    // height); resolves with what was saved, with nothing when closed otherwise.
    static QCoro::Task<std::optional<profile::ProfileEdits>> open(QWidget* context, profile::UserProfile user);

    static void setImagePickerForTesting(ProfileImagePicker picker);   // empty: the file dialog
    static ProfileImagePicker imagePicker();
};

// One row of the dialling-code table.
struct ProfileCountryCode {
    QString code;
    QString key;    // translation key of the country's name
    QString flag;   // the country's emoji flag
    QString name;   // filled by getCountryCodes
};

class ProfileEditModalState : public QWidget {
    Q_OBJECT
public:
    explicit ProfileEditModalState(profile::UserProfile user, QWidget* parent = nullptr);
    ~ProfileEditModalState() override;

    static constexpr int fieldAnimationCount = 15;
    static int fieldAnimationDurationMs(int index) { return 400 + 100 * index; }
    static int fieldAnimationDelayMs(int index) { return 80 * index; }

    // ---- state -----------------------------------------------------------------------------
    const profile::UserProfile user;
    NuvexTextController* usernameController = nullptr;
    NuvexTextController* firstnameController = nullptr;
    NuvexTextController* lastnameController = nullptr;
    NuvexTextController* emailController = nullptr;
    NuvexTextController* phoneController = nullptr;   // the number without its dialling code
    NuvexTextController* streetController = nullptr;
    NuvexTextController* houseNumberController = nullptr;
    NuvexTextController* postalCodeController = nullptr;
    NuvexTextController* cityController = nullptr;
    NuvexTextController* countryController = nullptr;
    NuvexTextController* businessNameController = nullptr;
    NuvexTextController* businessDescriptionController = nullptr;
    NuvexTextController* businessSizeController = nullptr;
    NuvexTextController* businessCountryController = nullptr;
    QString selectedPhoneCode = QStringLiteral("+49");
    // The phone as stored and as first shown: a save that leaves both parts alone sends it as it was.
    QString storedPhone;
    QString shownPhoneCode;
    QString shownPhoneNumber;
    // The phone to send: the stored text when the user left it alone, else code and number.
    QString phoneToSend() const;
    std::optional<QDateTime> birthdate;
    bool isSaving = false;
    std::optional<QString> profileImage;

    // ---- tables ----------------------------------------------------------------------------
    // The 34 dialling codes in their fixed order ("+1" twice, the United States first).
    static const QList<ProfileCountryCode>& countryCodeTable();
    // The same rows with the country names in the sheet's language.
    QList<ProfileCountryCode> getCountryCodes() const;
    // The country selector's names, sorted by plain text comparison.
    // The countries' stored (English) names, in the order the language sorts their shown names.
    static QStringList sortedCountryNames(const AppLocalizations& l10n);
    static QString shownCountryName(const QString& storedName, const AppLocalizations& l10n);
    // The sizes as stored; shownBusinessSize gives one in the language.
    static const QStringList& businessSizes();
    static QString shownBusinessSize(const QString& storedSize, const AppLocalizations& l10n);
    // The flag of the first row whose code is `code`, else the first row's flag.
    static QString flagForCode(const QString& code);

    // ---- operations ------------------------------------------------------------------------
    QCoro::Task<void> saveProfile();
    // The one-line address: country, city, street with number, postal code; none when all empty.
    std::optional<QString> buildComposedAddress() const;
    // What a successful save closes the sheet with.
    profile::ProfileEdits buildResult() const;
    // The picture flow: pick, refuse AVIF, prepare, and show the prepared picture.
    QCoro::Task<void> pickProfileImage();
    static std::optional<QString> encodeProfileImageForUpload(const QByteArray& bytes);
    QCoro::Task<void> showCountryCodeSelector();
    QCoro::Task<void> showCountrySelector();
    QCoro::Task<void> showBusinessSizeSelector();
    // Opens the birthdate field's year, month and day choice.
    void selectBirthdate();
    void showErrorSnackBar(const QString& message);

    // ---- what is drawn, for tests ----------------------------------------------------------
    NuvexButton* saveButton() const { return m_save; }
    QWidget* avatar() const { return m_avatar; }
    QWidget* phoneCodeBox() const { return m_phoneCode; }
    QWidget* countryBox() const { return m_countryBox; }
    QWidget* businessSizeBox() const { return m_businessSizeBox; }
    NuvexDateField* birthdateField() const { return m_birthdateField; }
    QString birthdateText() const;
    // Row i of the rows that enter one after the other: its entrance while that runs.
    QWidget* animatedRow(int index) const { return m_rows.value(index); }
    // How row i enters.
    static NuvexEntranceParams fieldEntrance(int index);
    // The picture drawn in the avatar (a null image while none is shown).
    QImage avatarImage() const;

private:
    void initializeControllers();
    void build();
    void refresh();
    QWidget* buildAnimatedField(int index, QWidget* child);
    QWidget* buildTextField(NuvexTextController* controller, const QString& label, toolkit::Glyph icon, int lines = 1,
                            std::optional<NuvexKeyboardType> keyboard = std::nullopt);
    QWidget* buildSelectionField(NuvexTextController* controller, const QString& label, toolkit::Glyph icon,
                                 std::function<void()> onTap, QWidget** box);
    QWidget* buildSectionTitle(const QString& title);
    QWidget* buildPhoneField();
    QWidget* buildBirthdateField();
    QWidget* buildProfileImageWidget();
    void loadNetworkImage(const QString& url);
    // Opens a list of choices; resolves with the chosen row, or nothing.
    QCoro::Task<std::optional<int>> choose(const QString& title, QStringList leading, QStringList titles,
                                           QStringList trailing, std::function<bool(int)> highlighted,
                                           std::optional<qreal> maxHeight);

    bool m_built = false;
    QVBoxLayout* m_column = nullptr;
    QList<QWidget*> m_rows;
    QList<QPointer<NuvexEntrance>> m_fieldEntrances;
    NuvexButton* m_save = nullptr;
    QWidget* m_avatar = nullptr;
    QWidget* m_phoneCode = nullptr;
    QLabel* m_phoneFlag = nullptr;
    QLabel* m_phoneCodeLabel = nullptr;
    QWidget* m_countryBox = nullptr;
    QWidget* m_businessSizeBox = nullptr;
    NuvexDateField* m_birthdateField = nullptr;
    QImage m_avatarImage;
    QString m_networkImageUrl;
};

// A list of choices in a sheet of its own; a tap closes it with the row's index.
class ProfileChoiceSheet : public QWidget {
    Q_OBJECT
public:
    ProfileChoiceSheet(const QString& title, QStringList leading, QStringList titles, QStringList trailing,
                       std::function<bool(int)> highlighted, QWidget* parent = nullptr);
    int rowCount() const { return m_rows.size(); }
    QWidget* row(int index) const { return m_rows.value(index); }
    bool isHighlighted(int index) const { return m_highlighted && m_highlighted(index); }
    QStringList titles() const { return m_titles; }
    void choose(int index);

private:
    QStringList m_titles;
    std::function<bool(int)> m_highlighted;
    QList<QWidget*> m_rows;
};

