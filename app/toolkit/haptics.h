#pragma once

#include <QObject>

namespace toolkit {

// Haptic feedback. Desktops have no actuator, so these only count and signal; tests read the
// counters to check that a gesture gave the tick it should.
class Haptics : public QObject {
    Q_OBJECT
public:
    enum Kind { LightImpact, MediumImpact, HeavyImpact, SelectionClick };
    Q_ENUM(Kind)

    static Haptics* instance();
    static void lightImpact() { instance()->fire(LightImpact); }
    static void mediumImpact() { instance()->fire(MediumImpact); }
    static void heavyImpact() { instance()->fire(HeavyImpact); }
    static void selectionClick() { instance()->fire(SelectionClick); }

    int count(Kind kind) const { return m_counts[kind]; }
    void resetCounts() { m_counts[0] = m_counts[1] = m_counts[2] = m_counts[3] = 0; }

signals:
    void fired(toolkit::Haptics::Kind kind);

private:
    using QObject::QObject;
    void fire(Kind kind)
    {
        ++m_counts[kind];
        emit fired(kind);
    }
    int m_counts[4] = {0, 0, 0, 0};
};

} // namespace toolkit
