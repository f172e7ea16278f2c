/*
 * Builds the small widgets that the auction sheets are assembled from and turns failures into text
 * a user can read. The builders return new widgets without a parent, so whoever calls them places
 * them in a layout or sheet. openLoadingSheet goes further and shows its page; the page it returns
 * is what closeWith later needs. failureSentence starts from a thrown exception and replyFailure
 * from a reply's text, and both fall back to ready-made words when the cleaned text is unfit to
 * show.
 */
#include "auction/auction_ui.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "toolkit/page_stack.h"

namespace auctionui {

// The proportions add up to the fixed size: at 40 the icon takes 20 and the inset is 10 on each
// side. The inset is an integer division, so sizes divisible by 4 fit exactly.
QWidget* iconTile(SheetIcon icon, const QColor& color, int size, qreal tint) {
    QWidget* tile = sheetui::card(new SheetIconView(icon, size * 0.5, color), false, sheetui::tint(color, tint), size * 0.3,
                               size / 4);
    tile->setFixedSize(size, size);
    return tile;
}

QWidget* titleBlock(const QString& title, const QString& subtitle, bool dark, qreal titleSize) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (!title.isEmpty()) {
        QLabel* t = sheetui::text(title, titleSize, 700, sheetui::ink(dark), true);
        t->setObjectName(QStringLiteral("title"));
        column->addWidget(t);
    }
    if (!subtitle.isEmpty()) {
        QLabel* s = sheetui::text(subtitle, 13, 400, sheetui::inkAt(dark, 0.6), true);
        s->setObjectName(QStringLiteral("subtitle"));
        column->addWidget(s);
    }
    return box;
}

QWidget* sheetPage(bool dark, const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    page->setPalette(pal);
    return page;
}

NuvexButton* wideButton(const QString& name, const QString& label, std::function<void()> onPressed,
                        std::optional<SheetIcon> icon, bool secondary, bool loading, qreal height) {
    // While loading, the button gets an empty callback, so a second press cannot start the same
    // work again.
    auto* b = new NuvexButton({.label = label,
                               .onPressed = loading ? std::function<void()>() : std::move(onPressed),
                               .icon = icon ? toolkit::Glyph(sheetQIcon(*icon)) : toolkit::Glyph(),
                               .isLoading = loading,
                               .isSecondary = secondary,
                               .width = NuvexButton::unboundedWidth,
                               .height = height});
    b->setObjectName(name);
    return b;
}

void closeWith(QWidget* inSheet, std::optional<QVariant> value) {
    if (inSheet)
        toolkit::PageStack::popFrom(inSheet, std::move(value));
}

QWidget* openLoadingSheet(QWidget* context, bool dark) {
    QWidget* page = sheetPage(dark, QStringLiteral("auctionLoadingSheet"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 40, 24, 40);
    column->addWidget(new GranivoLoadingIndicator(80), 0, Qt::AlignCenter);
    // The user cannot dismiss this sheet, so the caller must keep the returned page and close it
    // on success and on failure alike.
    NuvexBottomSheet::show(page, context, {.isDismissible = false});
    return page;
}

QString failureSentence(const std::exception& e) {
    const AppLocalizations& l10n = AppLocalizations::current();
    if (dynamic_cast<const ApiFailure*>(&e))
        return userFailureText(e, QString(), l10n);
    // The screen's own checks throw whole sentences for the user; anything else is a diagnostic.
    const QString own = cleanFailureText(QString::fromUtf8(e.what()), l10n);
    // Only text shaped like a sentence passes: after cleaning, "Choose a bid first." is shown,
    // while "socket closed" gives the general message. The empty check must come first because
    // front() needs at least one character.
    if (!own.isEmpty() && own.endsWith(u'.') && own.front().isUpper())
        return own;
    return l10n.anErrorOccurredPleaseTryAgain();
}

QString replyFailure(const QVariant& text, const QString& own) {
    // A missing value, a number or a map counts as no text, so the caller's own words are used.
    const QString clean = text.typeId() == QMetaType::QString ? cleanFailureText(text.toString()) : QString();
    return clean.isEmpty() ? own : clean;
}

QColor switchOffColor(bool dark) { return dark ? QColor(0x48, 0x48, 0x4A) : QColor(0xD1, 0xD1, 0xD6); }

}  // namespace auctionui
