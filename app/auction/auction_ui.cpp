#include "auction/auction_ui.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "services/api_service.h"
#include "toolkit/page_stack.h"

namespace auctionui {

QWidget* iconTile(OrderDetailsIcon icon, const QColor& color, int size, qreal tint) {
    QWidget* tile = odui::card(new OrderDetailsIconView(icon, size * 0.5, color), false, odui::tint(color, tint), size * 0.3,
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
        QLabel* t = odui::text(title, titleSize, 700, odui::ink(dark), true);
        t->setObjectName(QStringLiteral("title"));
        column->addWidget(t);
    }
    if (!subtitle.isEmpty()) {
        QLabel* s = odui::text(subtitle, 13, 400, odui::inkAt(dark, 0.6), true);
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
    pal.setColor(QPalette::Window, odui::surface(dark));
    page->setPalette(pal);
    return page;
}

NuvexButton* wideButton(const QString& name, const QString& label, std::function<void()> onPressed,
                        std::optional<OrderDetailsIcon> icon, bool secondary, bool loading, qreal height) {
    auto* b = new NuvexButton({.label = label,
                               .onPressed = loading ? std::function<void()>() : std::move(onPressed),
                               .icon = icon ? toolkit::Glyph(orderDetailsQIcon(*icon)) : toolkit::Glyph(),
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
    NuvexBottomSheet::show(page, context, {.isDismissible = false});
    return page;
}

QString failureSentence(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e); api && !api->text().trimmed().isEmpty())
        return api->text();
    if (const auto* net = dynamic_cast<const NetworkException*>(&e))
        return net->kind() == NetworkException::Kind::Timeout ? QStringLiteral("The server did not answer in time. Please try again.")
                                                              : QStringLiteral("The server could not be reached. Please try again.");
    if (dynamic_cast<const FormatException*>(&e))
        return QStringLiteral("The server's answer could not be read. Please try again.");
    if (dynamic_cast<const ApiFailure*>(&e) == nullptr) {
        const QString own = QString::fromUtf8(e.what()).trimmed();
        if (!own.isEmpty())
            return own;  // our own checks throw plain sentences
    }
    return QStringLiteral("Something went wrong. Please try again.");
}

QColor switchOffColor(bool dark) { return dark ? QColor(0x48, 0x48, 0x4A) : QColor(0xD1, 0xD1, 0xD6); }

}  // namespace auctionui
