#pragma once

#include <functional>

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

#include "toolkit/glyph.h"

class AppLocalizations;
class DisplaySettings;
class SettingsShell;
class NuvexListTile;

// One choice of a settings picker.
struct SettingsOption {
    QString value;
    QString label;
    toolkit::Glyph icon{};
};

namespace settings_options {
// The options of each picker in their order, with their labels in the given language; the date
// formats carry the preview of `today`.
QList<SettingsOption> theme(const AppLocalizations& l10n);
QList<SettingsOption> textSize(const AppLocalizations& l10n);
QList<SettingsOption> language(const AppLocalizations& l10n);
QList<SettingsOption> numberFormat(const AppLocalizations& l10n);
QList<SettingsOption> currency(const AppLocalizations& l10n);
QList<SettingsOption> distanceUnit(const AppLocalizations& l10n);
QList<SettingsOption> weightUnit(const AppLocalizations& l10n);
QList<SettingsOption> dateFormat(const AppLocalizations& l10n, const QDate& today);
// The settings row's subtitle: the option's label, "Phone Settings" for any theme but light and
// dark, the weight units by their long names, "System" for a value not listed.
QString themeName(const AppLocalizations& l10n, const QString& value);
QString displayName(const QList<SettingsOption>& options, const AppLocalizations& l10n, const QString& value);
QString weightName(const AppLocalizations& l10n, const QString& value);
} // namespace settings_options

// The settings sheet: eight settings rows, then the legal and help links. Built when opened, it
// shows the display settings of that moment; its rows act through the shell.
class SettingsSheet : public QWidget {
    Q_OBJECT
public:
    SettingsSheet(SettingsShell& shell, const DisplaySettings& display, QWidget* parent = nullptr);
    // The row with the given title.
    NuvexListTile* row(const QString& title) const;
    QStringList rowTitles() const;
};

// A picker: the setting's name, then one row per option; the current one is filled with the ink
// and marked with a check.
class SettingsPickerSheet : public QWidget {
    Q_OBJECT
public:
    SettingsPickerSheet(const QString& title, const QList<SettingsOption>& options, const QString& currentValue,
                        std::function<void(QString)> onTap, QWidget* parent = nullptr);
    QStringList labels() const;
    // The label of the marked option, or "" when none is marked.
    QString markedLabel() const;
    // Taps the row of the given label (tests and keyboard use).
    bool choose(const QString& label);

private:
    struct Row {
        QString label;
        bool marked;
        QWidget* widget;
        std::function<void()> tap;
    };
    QList<Row> m_rows;
};
