#pragma once

#include <QPointF>
#include <deque>

namespace toolkit {

// Estimates pointer velocity (pixels per second) from timestamped positions: a least-squares line
// through the samples of the last 100 ms. A pointer that rested 40 ms or more before the release
// has no velocity.
class VelocityTracker {
public:
    void reset() { m_samples.clear(); }
    void addPosition(qint64 timestampMs, QPointF position);
    // Velocity at time nowMs (the release); nowMs < 0 means at the newest sample.
    QPointF velocity(qint64 nowMs = -1) const;

    static constexpr qint64 horizonMs = 100;
    static constexpr qint64 assumePointerStoppedMs = 40;

private:
    struct Sample { qint64 t; QPointF p; };
    std::deque<Sample> m_samples;
};

} // namespace toolkit
