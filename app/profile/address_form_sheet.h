#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "profile/values/address.h"

class NuvexButton;
class NuvexListTile;
class NuvexTextController;

// Adds a delivery address or edits a saved one. The save finds the coordinates by geocoding
// (unless the edited address has them), sends the address and closes with true.
class AddressFormBottomSheet {
public:
    // Opens the form on the root navigator; resolves with true after a save, else with false.
    static QCoro::Task<bool> open(QWidget* context, std::optional<profile::Address> address, QString accessToken);
};

struct AddressCountry {
    QString iso;   // two-letter code
    QString key;   // translation key of the name
};

class AddressFormBottomSheetState : public QWidget {
    Q_OBJECT
public:
    AddressFormBottomSheetState(std::optional<profile::Address> address, QString accessToken, QWidget* parent = nullptr);
    ~AddressFormBottomSheetState() override;

    const std::optional<profile::Address> address;
    const QString accessToken;
    NuvexTextController* streetController = nullptr;
    NuvexTextController* houseNumberController = nullptr;
    NuvexTextController* postalCodeController = nullptr;
    NuvexTextController* cityController = nullptr;
    QString selectedCountry;
    std::optional<double> storedLat;
    std::optional<double> storedLng;
    bool isMainAddress = false;
    bool isLocating = false;
    // From the first press until the save has its answer; the button takes no second press.
    bool isSaving = false;
    // The place as the stored address names it (street, number, postal code, city, country in
    // English); an edit that changes any of it is located again.
    QStringList storedPlace;
    // The table's keys of the two failures the search banner shows.
    static constexpr const char* searchUnreachableKey = "address_search_unreachable";
    static constexpr const char* notFoundKey = "address_coordinates_not_found";

    // The 34 countries of the list, in its order.
    static const QList<AddressCountry>& countries();
    static QString flagOf(const QString& iso);
    // A name of one of the countries in the interface language becomes its English name; any
    // other text is only trimmed.
    QString countryToEnglish(const QString& text) const;
    // The one-line address the backend stores.
    static QString composeAddress(const QString& street, const QString& number, const QString& postalCode,
                                  const QString& city, const QString& country);
    // The geocoding queries, most precise first.
    static QStringList geocodeQueries(const QString& street, const QString& number, const QString& postalCode,
                                      const QString& city, const QString& country);

    // The submit button's handler.
    QCoro::Task<void> save();
    QCoro::Task<void> showCountrySelector();

    NuvexButton* submitButton() const { return m_submit; }
    NuvexListTile* countryRow() const { return m_countryRow; }
    NuvexListTile* mainSwitchRow() const { return m_mainRow; }
    QString title() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    // The field under its visible label, which is also its accessible name.
    QWidget* buildTextField(NuvexTextController* controller, const QString& label, const QString& placeholder,
                            QWidget* icon, bool numeric = false);

    bool m_countryDefaulted = false;
    NuvexButton* m_submit = nullptr;
    NuvexListTile* m_countryRow = nullptr;
    NuvexListTile* m_mainRow = nullptr;
};
