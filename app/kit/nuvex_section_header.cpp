/*
 * Lays out a section header, with the title above an optional subtitle and between optional
 * leading and trailing widgets, and styles both labels from the theme at construction and on theme
 * changes.
 */
#include "kit/nuvex_section_header.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/language_names.h"

NuvexSectionHeader::NuvexSectionHeader(const QString& title, const QString& subtitle, QWidget* leading, QWidget* trailing,
                                       QMarginsF padding, QWidget* parent)
    : QWidget(parent), m_padding(padding), m_title(new toolkit::ElidedLabel(l10n::upperCase(title, parent), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    const QMarginsF pad = effectivePadding();
    row->setContentsMargins(int(pad.left()), int(pad.top()), int(pad.right()), int(pad.bottom()));
    row->setSpacing(0);
    if (leading) {
        row->addWidget(leading, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    // A long title or subtitle (another language, a large text size) wraps instead of being cut.
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new toolkit::ElidedLabel(subtitle, this);
        m_subtitle->setWordWrap(true);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    // The accessible name keeps the caller's spelling, not the upper-cased text that is shown.
    setAccessibleName(title);
    NuvexTheme::watch(this, [this] { applyLook(); });
    // The first styling has to follow the creation of the subtitle label, since applyLook() passes
    // over a null one.
    applyLook();
}

QMarginsF NuvexSectionHeader::compactPadding(const QMarginsF& p)
{
    // Only the exact default shrinks: a bottom padding of 12 becomes 8, while 0, 0, 0, 16 keeps
    // its 16.
    return p == QMarginsF(0, 0, 0, 12) ? QMarginsF(0, 0, 0, 8) : p;
}

void NuvexSectionHeader::applyLook()
{
    const NuvexTextStyle t = NuvexTheme::titleMedium(this);
    m_title->setStyle(t.metrics, t.color);
    if (m_subtitle) {
        const NuvexTextStyle s = NuvexTheme::bodySmall(this);
        m_subtitle->setStyle(s.metrics, s.color);
    }
}
