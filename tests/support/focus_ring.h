#pragma once

// How far a focus ring stands out: the pixels a control's focused picture changed to a colour at
// 3:1 or more (WCAG's contrast ratio) from what they were at rest, and the box they span. Header
// only: the kit and the screens' tests share it.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>

namespace focusring {

// WCAG's contrast ratio of two opaque colours (1 to 21).
inline double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

inline double contrast(QRgb a, QRgb b) { return contrast(QColor(a), QColor(b)); }

struct Ring {
    int strong = 0;   // pixels that stand out
    QRect box;        // the box they span
};

inline Ring measure(const QImage& resting, const QImage& focused)
{
    Ring r;
    const QImage a = resting.convertToFormat(QImage::Format_RGB32), b = focused.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (contrast(a.pixel(x, y), b.pixel(x, y)) >= 3.0) {
                ++r.strong;
                r.box |= QRect(x, y, 1, 1);
            }
    return r;
}

// The two pictures side by side, three times their size, under GRANIVO_SCREENSHOT_DIR/<folder>.
inline void save(const QImage& resting, const QImage& focused, const QString& folder, QString name)
{
    const QString dir = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + folder;
    QDir().mkpath(dir);
    QImage pair(resting.width() * 2 + 8, resting.height(), QImage::Format_RGB32);
    pair.fill(Qt::gray);
    {
        QPainter p(&pair);
        p.drawImage(0, 0, resting);
        p.drawImage(resting.width() + 8, 0, focused);
    }
    name.replace(QStringLiteral(", "), QStringLiteral("-")).replace(QLatin1Char(' '), QLatin1Char('-'));
    pair.scaled(pair.size() * 3).save(dir + QStringLiteral("/focus-ring-") + name + QStringLiteral(".png"));
}

} // namespace focusring
