/*
 * Declares a header widget that takes its content and padding in the constructor and renews its
 * text styles through applyLook().
 */
#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/elided_label.h"

#include <QMarginsF>
#include <QWidget>

// An upper-cased section title with optional subtitle, leading and trailing controls.
class NuvexSectionHeader : public QWidget {
    Q_OBJECT
public:
    NuvexSectionHeader(const QString& title, const QString& subtitle = {}, QWidget* leading = nullptr,
                       QWidget* trailing = nullptr, QMarginsF padding = QMarginsF(0, 0, 0, 12), QWidget* parent = nullptr);
    static QMarginsF compactPadding(const QMarginsF& p);
    QMarginsF effectivePadding() const { return compactPadding(m_padding); }
    toolkit::ElidedLabel* titleLabel() const { return m_title; }
    toolkit::ElidedLabel* subtitleLabel() const { return m_subtitle; }

private:
    void applyLook();
    // Kept as the caller gave it; effectivePadding() applies the compacting on each read.
    QMarginsF m_padding;
    toolkit::ElidedLabel* m_title;
    // Stays null when the subtitle is empty, so users of subtitleLabel() have to check.
    toolkit::ElidedLabel* m_subtitle = nullptr;
};
