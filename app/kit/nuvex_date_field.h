#pragma once

#include "kit/kit_accessibility.h"
#include "kit/nuvex_theme.h"

#include <QDate>
#include <QLocale>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class NuvexButton;
class NuvexIconButton;
class NuvexTextController;
class NuvexTextField;

struct NuvexDateFieldParams {
    QString pattern = QStringLiteral("dd.MM.yyyy");   // the user's date pattern; others read as dd.MM.yyyy
    QString hintText{};
    QDate minimumDate = QDate(1900, 1, 1);
    QDate maximumDate{};                               // none = today, read at each check
    QDate openingMonth = QDate(2000, 1, 1);            // where the picker opens while no date is set
    QLocale locale{};                                  // month and weekday names, first day of the week
    // The sentences shown beside the field when a typed text is refused; an empty one is the text
    // table's, in the field's language at the time of the refusal.
    QString formatText{};
    QString invalidText{};
    QString futureText{};
    QString accessibleName{};                          // defaults to the hint
    QString pickerButtonName{};                        // defaults to the table's "Choose date"
};

// One painted grid of the picker: days (with a weekday row), months or years. Arrows move the
// keyboard cell, Enter or Space picks it, Page Up/Down turn the page, Escape steps back.
class NuvexDateGrid : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    struct Cell {
        QString text;
        QString name;        // what a screen reader says, e.g. "15 December 1990"
        int value = 0;       // day, month or year
        bool enabled = true;
        bool selected = false;
        bool muted = false;  // today's ring
    };
    explicit NuvexDateGrid(QWidget* parent = nullptr);
    void setCells(QList<Cell> cells, int columns, QStringList header = {}, int focusIndex = -1);
    const QList<Cell>& cells() const { return m_cells; }
    int columns() const { return m_columns; }
    int focusIndex() const { return m_focus; }
    void setFocusIndex(int index);
    QRectF cellRect(int index) const;
    int indexAt(QPointF pos) const;
    int indexOfValue(int value) const;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    bool accessiblePressable() const override;
    void accessiblePress() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void activated(int value);
    void moved(int step);      // the keyboard left the page: -1 back, +1 on, by `step` cells
    void pageRequested(int direction);
    void escaped();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void activate(int index);
    void describeFocus();
    QList<Cell> m_cells;
    QStringList m_header;
    int m_columns = 7;
    int m_focus = -1;
    int m_hover = -1;
};

// The year, month and day choice of a date field.
class NuvexDatePicker : public QWidget {
    Q_OBJECT
public:
    enum class View { Days, Months, Years };
    NuvexDatePicker(QDate minimum, QDate maximum, QLocale locale, QWidget* parent = nullptr);

    void setRange(QDate minimum, QDate maximum);
    // Shows the days of the date's month, the date picked.
    void showDate(std::optional<QDate> selected, QDate month);
    void showView(View view);
    View view() const { return m_view; }
    int shownYear() const { return m_year; }
    int shownMonth() const { return m_month; }
    int firstShownYear() const { return m_pageStart; }
    QString title() const;

    // As the user's taps: a year leads to the months, a month to the days, a day is picked.
    void pickYear(int year);
    void pickMonth(int month);
    void pickDay(int day);
    void turnPage(int direction);

    NuvexDateGrid* grid() const { return m_grid; }
    NuvexButton* monthButton() const { return m_monthButton; }
    NuvexButton* yearButton() const { return m_yearButton; }
    NuvexIconButton* previousButton() const { return m_prev; }
    NuvexIconButton* nextButton() const { return m_next; }

    static constexpr int yearsPerPage = 20;

signals:
    void picked(QDate date);
    void escaped();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild(int focusValue = 0);
    void onGridMoved(int step);
    void onEscape();
    QDate m_min, m_max;
    QLocale m_locale;
    std::optional<QDate> m_selected;
    View m_view = View::Days;
    int m_year = 2000;
    int m_month = 1;
    int m_pageStart = 2000;
    NuvexIconButton* m_prev = nullptr;
    NuvexIconButton* m_next = nullptr;
    NuvexButton* m_monthButton = nullptr;
    NuvexButton* m_yearButton = nullptr;
    QLabel* m_rangeLabel = nullptr;
    NuvexDateGrid* m_grid = nullptr;
};

// A date the user types in their date pattern or picks by year, month and day. A typed text
// that is no date, or lies outside the allowed range, is refused with one sentence below the
// field and leaves the date as it was.
class NuvexDateField : public QWidget {
    Q_OBJECT
public:
    enum class Check { Empty, Date, Malformed, Impossible, OutOfRange, Future };
    struct Reading {
        Check check = Check::Empty;
        QDate date;
    };

    explicit NuvexDateField(NuvexDateFieldParams params = {}, QWidget* parent = nullptr);
    ~NuvexDateField() override;

    std::optional<QDate> date() const { return m_date; }
    void setDate(std::optional<QDate> date);   // shows it in the pattern, clears a refusal
    QString text() const;
    // Reads the typed text: a date takes its place, an empty text clears it, anything else is
    // refused. Returns whether the text was taken.
    bool commitText();
    bool hasRefusedText() const { return !m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    QDate maximumDate() const;

    void openPicker();
    void closePicker();
    bool isPickerOpen() const;

    static QString normalisedPattern(const QString& pattern);
    static QString format(const QDate& date, const QString& pattern);
    static Reading read(const QString& text, const QString& pattern, QDate minimum, QDate maximum);

    NuvexTextField* textField() const { return m_field; }
    NuvexIconButton* pickerButton() const { return m_button; }
    NuvexDatePicker* picker() const { return m_picker; }
    QLabel* errorLabel() const { return m_errorLabel; }
    const NuvexDateFieldParams& params() const { return m_params; }

signals:
    void dateChanged(std::optional<QDate> date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* e) override;

private:
    void applyLook();
    void showError(const QString& error);
    void onPicked(QDate date);
    QString sentenceFor(Check check) const;

    NuvexDateFieldParams m_params;
    std::optional<QDate> m_date;
    QString m_error;
    NuvexTextController* m_controller = nullptr;
    NuvexTextField* m_field = nullptr;
    NuvexIconButton* m_button = nullptr;
    QLabel* m_errorLabel = nullptr;
    NuvexDatePicker* m_picker = nullptr;
};
