#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

class ProductDetailsModalState;
class NuvexButton;
class QLabel;
class QGridLayout;

// Formats a number by a decimal pattern such as "#,##0.00": grouping by the digits after the
// last "," of the integer part, at least as many integer digits as it has "0"s, exactly as many
// decimals as its fraction has "0"s (more up to its "#"s). Separators come from the locale:
// "en_US" and "en" write "1,234.50", "de" writes "1.234,50"; other names take the system's
// table for that locale. Halves round away from zero.
QString formatDecimalPattern(double value, const QString& pattern, const QString& locale);

// The quantity keypad: its fields and rules live in the product sheet's state; this is the sheet
// that shows them and takes the keys. Redraws itself after every key.
class QuantityKeypadSheet : public QWidget {
    Q_OBJECT
public:
    QuantityKeypadSheet(ProductDetailsModalState* state, QWidget* parent = nullptr);

    // The display value's font size by its length in characters.
    static int displayFontSize(int length);

    ProductDetailsModalState* state() const { return m_state; }
    QString titleText() const;
    QLabel* displayLabel() const { return m_display; }
    QLabel* convertedLabel() const { return m_converted; }
    QWidget* modeKey() const { return m_modeKey; }
    QWidget* deleteKey() const { return m_deleteKey; }
    QWidget* pointKey() const { return m_pointKey; }
    QWidget* digitKey(int digit) const { return m_digits[digit]; }
    QWidget* unitChip() const { return m_unitChip; }
    NuvexButton* addButton() const { return m_add; }

    // The keypad's natural height; the sheet limits it and the content scrolls.
    QSize sizeHint() const override { return {480, 780}; }

    void redraw();
    void pressAdd();
    // The unit picker over the keypad; returns at once.
    void showUnitPicker();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Takes the keyboard when it appears, so typed digits reach it at once.
    void showEvent(QShowEvent* event) override;

private:
    QPointer<ProductDetailsModalState> m_state;
    QLabel* m_title = nullptr;
    QWidget* m_quantityBox = nullptr;
    QWidget* m_converterBox = nullptr;
    QLabel* m_display = nullptr;
    QLabel* m_displayUnit = nullptr;
    QLabel* m_typed = nullptr;
    QLabel* m_converted = nullptr;
    QLabel* m_productUnit = nullptr;
    QWidget* m_unitChip = nullptr;
    QLabel* m_unitChipLabel = nullptr;
    QWidget* m_modeKey = nullptr;
    QWidget* m_deleteKey = nullptr;
    QWidget* m_pointKey = nullptr;
    QWidget* m_digits[10] = {};
    NuvexButton* m_add = nullptr;
};

// The unit picker: one row per unit, the chosen one filled; a tap chooses and closes.
class QuantityUnitPicker : public QWidget {
    Q_OBJECT
public:
    QuantityUnitPicker(ProductDetailsModalState* state, std::function<void()> redrawKeypad, QWidget* parent = nullptr);
    static QStringList units();
    QWidget* rowFor(const QString& unit) const;
    void choose(const QString& unit);

private:
    QPointer<ProductDetailsModalState> m_state;
    std::function<void()> m_redrawKeypad;
    QHash<QString, QWidget*> m_rows;
};
