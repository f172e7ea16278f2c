#pragma once

#include <QFontMetricsF>
#include <QString>

namespace toolkit {

// fm.elidedText in time bounded by the width: of a text far longer than the width could show,
// only as many characters as the width could hold are laid out (the ellipsis marks the cut).
QString elidedLine(const QFontMetricsF& fm, const QString& text, Qt::TextElideMode mode, qreal width);

} // namespace toolkit
