/*
 * Lays out the sign-out question with its two buttons and hands each given callback straight to
 * its button. The sheet keeps neither callback and does not close itself, so closing it is up to
 * those callbacks or the owner.
 */
#include "signin/sign_out_confirm_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "l10n/app_localizations.h"
#include "toolkit/text_scale.h"

SignOutConfirmSheet::SignOutConfirmSheet(std::function<void()> onConfirm, std::function<void()> onCancel,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("signOutConfirmSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // One colour for icon and title, so the two stay alike.
    const QColor red(0xE5, 0x39, 0x35);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(new NuvexIcon(toolkit::Glyph::Logout, 32, red, this));
    auto* title = new QLabel(l10n.logOut(), this);
    title->setFont(toolkit::scaledFont(this, toolkit::TextStyle{20, 700, {}}));
    // name() gives the colour as #rrggbb, here #e53935, a form the style sheet reads.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    row->addWidget(title, 1);
    // The row was made without a parent; adding it here hands it to the column, which then owns
    // it.
    column->addLayout(row);
    auto* question = new QLabel(l10n.logOutConfirm(), this);
    question->setAlignment(Qt::AlignHCenter);
    question->setWordWrap(true);
    column->addWidget(question);
    m_confirm = new NuvexButton({.label = l10n.logOut(), .onPressed = std::move(onConfirm),
                                 .width = NuvexButton::unboundedWidth, .height = 56},
                                this);
    m_confirm->setObjectName(QStringLiteral("signOutConfirmButton"));
    column->addWidget(m_confirm);
    m_cancel = new NuvexButton({.label = l10n.cancel(), .onPressed = std::move(onCancel), .isSecondary = true,
                                .width = NuvexButton::unboundedWidth, .height = 56},
                               this);
    column->addWidget(m_cancel);
    column->addStretch(1);
}
