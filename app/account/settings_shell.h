#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;
struct SettingsOption;

// What the settings sheet asks of the shell: where it opens, its pickers, and the saving of a
// choice. The home page provides it; the display settings themselves come from their store.
class SettingsShell {
public:
    virtual ~SettingsShell() = default;

    // The widget the sheets open over and take their language and theme from; none once it is gone.
    virtual QWidget* sheetContext() const = 0;
    // The date the format picker previews.
    virtual QDateTime currentTime() const = 0;
    // A picker: one row per option, the current one marked; a tap closes it, then selects.
    virtual void showSettingsModal(const QString& currentValue, bool dark, std::function<void(QString)> onSelected,
                                   const QList<SettingsOption>& options, const QString& title) = 0;
    // Closes the settings sheet and completes once it is gone.
    virtual QCoro::Task<void> closeSettingsSheetSafely() = 0;
    // Saves one of "theme", "textSize", "language", "numberFormat", "currency" and applies it.
    virtual QCoro::Task<void> updateAppearanceSetting(QString key, QString value) = 0;
    // "date_format", "weight_unit" or "distance_unit": the field at once, the store without waiting.
    virtual void updateDisplayPreference(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<void> openLegalPage(QString anchor) = 0;
    virtual QCoro::Task<void> openHelpPage() = 0;
};
