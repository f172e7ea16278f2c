#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "utils/money.h"

// The display settings in force: what the settings file and the preferences hold, as the settings
// sheet last changed them. An empty text means not loaded yet, which every reader takes as
// "system".
struct DisplayValues {
    QString theme;
    QString textSize;
    QString language;
    QString numberFormat;
    QString currency;
    // Euros for one dollar while the euro is shown (MoneyDisplay::kEuroRate), else 1.
    double exchangeRate = 1.0;
    bool dockEnabled = true;
    QString distanceUnit;
    QString weightUnit;
    // One of "MM/dd/yyyy", "yyyy-MM-dd", "dd-MM-yyyy", "dd/MM/yyyy", "dd.MM.yyyy" or "system".
    QString dateFormat;

    bool operator==(const DisplayValues&) const = default;
};

// The keys a change names: the settings file's keys, and the preferences' for the units and the
// date format.
namespace DisplayKeys {
inline const QString theme = QStringLiteral("theme");
inline const QString textSize = QStringLiteral("textSize");
inline const QString language = QStringLiteral("language");
inline const QString numberFormat = QStringLiteral("numberFormat");
inline const QString currency = QStringLiteral("currency");
inline const QString exchangeRate = QStringLiteral("exchangeRate");
inline const QString dockEnabled = QStringLiteral("dockEnabled");
inline const QString distanceUnit = QStringLiteral("distance_unit");
inline const QString weightUnit = QStringLiteral("weight_unit");
inline const QString dateFormat = QStringLiteral("date_format");
}  // namespace DisplayKeys

// The one owner of the display settings. Each change says which settings it changed, once.
class DisplaySettings : public QObject {
    Q_OBJECT
public:
    explicit DisplaySettings(QObject* parent = nullptr);
    ~DisplaySettings() override;

    // The settings of the home page that lives now (none without one).
    static DisplaySettings* current();

    const DisplayValues& values() const { return m_values; }
    const QString& theme() const { return m_values.theme; }
    const QString& textSize() const { return m_values.textSize; }
    const QString& language() const { return m_values.language; }
    const QString& numberFormat() const { return m_values.numberFormat; }
    const QString& currency() const { return m_values.currency; }
    double exchangeRate() const { return m_values.exchangeRate; }
    bool dockEnabled() const { return m_values.dockEnabled; }
    const QString& distanceUnit() const { return m_values.distanceUnit; }
    const QString& weightUnit() const { return m_values.weightUnit; }
    const QString& dateFormat() const { return m_values.dateFormat; }

    // What "system" (or not loaded) comes to on this desktop, from its first locale.
    // The display language: the setting, or the desktop's when the text table has it, else "en".
    static QString resolvedLanguage(const DisplayValues& values);
    // "en" (1,234.56) or "de" (1.234,56) as set, else the shown language's code: numbers take
    // that language's own marks (numberMarksOf).
    static QString resolvedNumberFormat(const DisplayValues& values);
    // A lower-case currency code: the setting, else the desktop's country's ("usd" when unknown).
    static QString resolvedCurrency(const DisplayValues& values);
    // "km" or "miles".
    static QString resolvedDistanceUnit(const DisplayValues& values);
    // The date pattern: the setting, else the language's short format in the desktop's country.
    static QString resolvedDateFormat(const DisplayValues& values);
    QString resolvedLanguage() const { return resolvedLanguage(m_values); }
    QString resolvedNumberFormat() const { return resolvedNumberFormat(m_values); }
    QString resolvedCurrency() const { return resolvedCurrency(m_values); }
    QString resolvedDistanceUnit() const { return resolvedDistanceUnit(m_values); }
    QString resolvedDateFormat() const { return resolvedDateFormat(m_values); }

    // Two decimals in the display currency: euros at the rate while the euro is shown, otherwise
    // the dollars charged; in the number format in force.
    QString formatMoney(const Money& amount) const;

    // A text setting by its key (any of DisplayKeys but the rate and the dock). False for
    // another key.
    bool setText(const QString& key, const QString& value);
    void setTheme(const QString& value) { setText(DisplayKeys::theme, value); }
    void setTextSize(const QString& value) { setText(DisplayKeys::textSize, value); }
    void setLanguage(const QString& value) { setText(DisplayKeys::language, value); }
    void setNumberFormat(const QString& value) { setText(DisplayKeys::numberFormat, value); }
    void setCurrency(const QString& value) { setText(DisplayKeys::currency, value); }
    void setDistanceUnit(const QString& value) { setText(DisplayKeys::distanceUnit, value); }
    void setWeightUnit(const QString& value) { setText(DisplayKeys::weightUnit, value); }
    void setDateFormat(const QString& value) { setText(DisplayKeys::dateFormat, value); }
    void setExchangeRate(double rate);
    void setDockEnabled(bool enabled);
    // All of them at once, as a load found them: one change naming every key that differs.
    void replace(const DisplayValues& values);

signals:
    void changed(const QStringList& keys);

private:
    DisplayValues m_values;
};
