/*
 * Keeps a short run of timed pointer positions and fits a line through them to get a speed;
 * velocity() only reads the samples, so asking changes nothing.
 */
#include "toolkit/velocity_tracker.h"

namespace toolkit {

void VelocityTracker::addPosition(qint64 timestampMs, QPointF position)
{
    if (!m_samples.empty() && timestampMs < m_samples.back().t) m_samples.clear();   // clock went back
    m_samples.push_back({timestampMs, position});
    while (m_samples.size() > 2 && m_samples.back().t - m_samples.front().t > horizonMs) m_samples.pop_front();
    while (m_samples.size() > 20) m_samples.pop_front();
}

QPointF VelocityTracker::velocity(qint64 nowMs) const
{
    if (m_samples.size() < 2) return {};
    const qint64 newest = m_samples.back().t;
    if (nowMs >= 0 && nowMs - newest >= assumePointerStoppedMs) return {};
    // Least-squares slope of x(t) and y(t) over the samples within the horizon.
    double n = 0, st = 0, stt = 0, sx = 0, sy = 0, stx = 0, sty = 0;
    for (const Sample& s : m_samples) {
        if (newest - s.t > horizonMs) continue;
        const double t = double(s.t - newest) / 1000.0;
        n += 1;
        st += t;
        stt += t * t;
        sx += s.p.x();
        sy += s.p.y();
        stx += t * s.p.x();
        sty += t * s.p.y();
    }
    // Zero when the samples share one timestamp, hence the check before dividing. With x = 0 at 0
    // ms and 5 at 10 ms, den is 0.0001 and the numerator 0.05, giving 500 pixels per second.
    const double den = n * stt - st * st;
    if (n < 2 || den <= 1e-12) return {};
    return QPointF((n * stx - st * sx) / den, (n * sty - st * sy) / den);
}

} // namespace toolkit
