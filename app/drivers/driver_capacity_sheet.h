#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "drivers/values/driver_records.h"
#include "drivers/values/driver_sections.h"

#include "drivers/drivers_host.h"

// The capacity sheet's bar: the order's share of the vehicle, up to full.
class CapacityFillBar : public QWidget {
    Q_OBJECT
public:
    CapacityFillBar(double fraction, QColor fill, QColor track, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction;
    QColor m_fill, m_track;
};

// Order against vehicle: figures, truck sections with a choice of section, and whether it fits.
class DriverCapacitySheet : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        drivers::NearbyDriver driver;
        bool dark = false;
        bool fits = false;
        QString orderUnit;
        QString capacityUnit;
        double fillPercent = 0;
        double orderBase = 0;
        double orderQty = 0;
        double capacityBase = 0;
        double capacity = 0;
    };

    // What the sheet works out from the driver's sections when it opens.
    struct SectionPlan {
        std::optional<qint64> count;
        qint64 free = 0;
        qint64 occupied = 0;
        bool showSections = false;
        drivers::SectionStates sections;   // for display and choice
        QList<int> selectable;
        std::optional<int> chosen;
        bool showChooser = false;
    };
    static SectionPlan sectionPlan(const drivers::NearbyDriver& driver);

    DriverCapacitySheet(DriversHost& sheet, Inputs inputs, QWidget* parent = nullptr);
    static void show(DriversHost& sheet, Inputs inputs);

    std::optional<int> chosenSection() const { return m_plan.chosen; }
    void choose(int index);

private:
    void rebuild();

    DriversHostPtr m_sheet;
    Inputs m_in;
    SectionPlan m_plan;
    QWidget* m_body = nullptr;
};
