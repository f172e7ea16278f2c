#pragma once

#include <functional>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "kit/nuvex_button.h"

class FilterChoiceTile;
#include "feed/values/feed_host.h"
class NuvexValueSlider;
class QLabel;

// Labels of the delivery-term chip and the radius sheet, shared with their tests.
namespace feed_filter_text {
// "Incoterms" while none is chosen, else "Incoterm (1)", "Incoterms (2)", ...
QString incotermsButtonLabel(int chosen);
// Whole kilometres, or whole miles (truncated) when the unit is "miles".
int shownDistance(double km, const QString& unit);
// A radius preset's label: "5km", or "3mi" in miles.
QString presetLabel(int km, const QString& unit);
}  // namespace feed_filter_text

// The chip row's delivery-term chip; its look follows the state's changes.
class IncotermsButton : public NuvexButton {
    Q_OBJECT
public:
    IncotermsButton(FeedHost* host, bool dark, QWidget* parent = nullptr);

private:
    void refresh();
    NuvexButtonParams paramsFor(int chosen) const;

    FeedHostRef m_host;
    bool m_dark;
};

// The delivery-term sheet: the terms of the catalogue as it was when the sheet opened, as chips
// to choose from, and "Clear filter" while any is chosen.
class IncotermsSheet : public QWidget {
    Q_OBJECT
public:
    IncotermsSheet(FeedHost* host, QStringList available, QWidget* parent = nullptr);

    void redraw();

    QStringList terms() const { return m_available; }
    FilterChoiceTile* chip(const QString& term) const;
    // Shown only while no term is available.
    QLabel* emptyText() const { return m_empty; }
    NuvexButton* clearButton() const { return m_clear; }

private:
    void toggle(const QString& term, bool wasChosen);
    void clearChoice();

    FeedHostRef m_host;
    QStringList m_available;
    QList<FilterChoiceTile*> m_chips;
    QLabel* m_empty = nullptr;
    NuvexButton* m_clear = nullptr;
};

// One preset button of the radius sheet; 9999 is
// "everywhere" ("All"). Its look follows the state's changes.
class RadiusPresetButton : public NuvexButton {
    Q_OBJECT
public:
    static constexpr int everywhere = 9999;

    RadiusPresetButton(FeedHost* host, int km, std::function<void()> redrawSheet, QWidget* parent = nullptr);
    int presetKm() const { return m_km; }
    void refresh();

private:
    NuvexButtonParams paramsFor() const;

    FeedHostRef m_host;
    int m_km;
    std::function<void()> m_redrawSheet;
};

// The radius sheet: the radius as a large number with its unit, a slider over 5 to 1610 km and
// the presets 5, 25, 50 and 100 km and "All".
class RadiusSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double sliderMinKm = 5;
    static constexpr double sliderMaxKm = 1610;

    explicit RadiusSheet(FeedHost* host, QWidget* parent = nullptr);

    void redraw();

    QString valueText() const;
    QString captionText() const;
    NuvexValueSlider* slider() const { return m_slider; }
    QList<RadiusPresetButton*> presets() const { return m_presets; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void onSlider(qreal km);

    FeedHostRef m_host;
    QLabel* m_value = nullptr;
    QLabel* m_caption = nullptr;
    NuvexValueSlider* m_slider = nullptr;
    QList<RadiusPresetButton*> m_presets;
};
