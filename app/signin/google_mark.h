#pragma once

#include <QIcon>
#include <QPainter>
#include <QRectF>

// The Google "G" for "Continue with Google", drawn as our own small artwork: a ring open at the
// top right in the four brand colours, with the blue bar into its middle.
namespace google_mark {

inline const QColor kBlue{0x42, 0x85, 0xF4};
inline const QColor kGreen{0x34, 0xA8, 0x53};
inline const QColor kYellow{0xFB, 0xBC, 0x05};
inline const QColor kRed{0xEA, 0x43, 0x35};

// Paints the mark to fill the largest square centred in r.
void paint(QPainter& p, const QRectF& r);
// The mark as an icon drawn at whatever size is asked (one shared instance, so that buttons
// built from it compare equal).
const QIcon& icon();

} // namespace google_mark
