/*
 * Opens secondary screens in one of two hosts: a tab of the home page's panel while that panel is
 * attached, otherwise a route that slides in over a dimmed page. show() picks the host and hands
 * back a task for the sheet's result. The route keeps a single linear progress value; runTo()
 * animates it, and the sheet's position, its opacity and the dimming behind it are derived from it
 * through curved(), so they stay in step. The title helpers feed the panel branch: an explicit
 * title, the content's window title, its heading, then a numbered fallback. The remaining
 * functions build and restyle the box that holds the panel.
 */
#include "kit/nuvex_bottom_sheet.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDebug>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "toolkit/animation.h"
#include "toolkit/elided_label.h"

// ---------------------------------------------------------------------------------------------
// Scope

NuvexBottomSheetScope::NuvexBottomSheetScope(bool dark, QWidget* child, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
}

// The new value is stored before the signal goes out, so a slot that reads isDark() already sees
// it. Setting the same value again emits nothing.
void NuvexBottomSheetScope::setDark(bool dark)
{
    const bool notify = updateShouldNotify(m_dark, dark);
    m_dark = dark;
    if (notify) {
        emit darkChanged(dark);
    }
}

NuvexBottomSheetScope* NuvexBottomSheetScope::of(const QWidget* context)
{
    // The walk starts at the context itself, so passing a scope returns that scope. A null context
    // skips the loop.
    for (auto* w = const_cast<QWidget*>(context); w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<NuvexBottomSheetScope*>(w)) {
            return scope;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Route

namespace {

QEasingCurve easeInCubic()
{
    return toolkit::curves::cubic(0.55, 0.055, 0.675, 0.19);
}

} // namespace

BouncingBottomSheetRoute::BouncingBottomSheetRoute(QWidget* content, bool barrierDismissible, std::optional<qreal> maxHeight,
                                                   QWidget* host)
    : toolkit::Route(host), m_barrierDismissible(barrierDismissible), m_maxHeight(maxHeight)
{
    setAccessibleName(barrierLabel());
    // The size is taken from the host first because widthBasis and heightLimit() below read this
    // widget's own width and height.
    if (host) {
        setGeometry(host->rect());
    }
    const bool light = NuvexTheme::isLight(host ? host : this);
    DesktopSheetContent::Config config;
    config.embedded = false;
    config.dismissible = barrierDismissible;
    config.background = light ? QColor(Qt::white) : QColor(0xFF080808u);
    config.cornerRadius = 20;
    config.contentPadding = QMargins(20, 6, 20, 20);
    config.light = light;
    config.widthBasis = width();
    config.maxHeight = heightLimit();
    m_frame = new DesktopSheetContent(content, config);
    m_scope = new NuvexBottomSheetScope(!light, m_frame, this);
    // applyTheme() dereferences both the frame and the scope, so the watch is set up only once
    // they exist.
    NuvexTheme::watch(this, &BouncingBottomSheetRoute::applyTheme);
    // Progress is still 0 here, which places the sheet one full width to the right and fully
    // transparent until didPush() starts the run.
    applyTransition();
}

void BouncingBottomSheetRoute::applyTheme()
{
    const bool light = NuvexTheme::isLight(this);
    m_frame->setSurface(light ? QColor(Qt::white) : QColor(0xFF080808u), light);
    m_scope->setDark(!light);
}

qreal BouncingBottomSheetRoute::heightLimit() const
{
    // With a height of 1000 the share is 850: a maximum of 600 gives 600, a maximum of 900 gives
    // 850, and no maximum gives 850.
    const qreal share = height() * heightShare;
    return m_maxHeight ? std::min(*m_maxHeight, share) : share;
}

// Turns linear progress into the eased value used for drawing. Both curves meet at 0 and 1, so
// flipping m_entering on a settled sheet does not make it jump.
qreal BouncingBottomSheetRoute::curved() const
{
    // Entering (running forward or done) eases out; leaving eases in.
    const QEasingCurve curve = m_entering ? toolkit::curves::easeOutCubic() : easeInCubic();
    return curve.valueForProgress(m_value);
}

void BouncingBottomSheetRoute::applyTransition()
{
    const qreal t = curved();
    // Only x moves; the scope keeps the full size of the route. At a width of 400 and t = 0.75 it
    // sits at x = 100.
    m_scope->setGeometry(QRect(int(std::round(width() * (1.0 - t))), 0, width(), height()));
    if (t < 1.0) {
        // One effect serves the whole run: it is created on the first frame below 1 and only its
        // opacity changes after that.
        if (!m_fade) {
            m_fade = new QGraphicsOpacityEffect(m_scope);
            m_scope->setGraphicsEffect(m_fade);
        }
        m_fade->setOpacity(t);
    } else if (m_fade) {
        // Settled: drop the effect so the sheet paints directly again.
        m_scope->setGraphicsEffect(nullptr);
        // setGraphicsEffect(nullptr) has just deleted the effect, so the pointer must be cleared
        // or the next transition would write to a dead object.
        m_fade = nullptr;
    }
    // Moving the scope does not repaint the whole barrier, whose darkness follows the same
    // progress.
    update();
}

// Moves progress from wherever it is to the target and then calls done. A run that is replaced
// halfway is stopped without reaching its finished signal, so its callback is dropped.
void BouncingBottomSheetRoute::runTo(qreal target, int durationMs, std::function<void()> done)
{
    if (m_anim) {
        m_anim->stop();
        m_anim->deleteLater();
        m_anim = nullptr;
    }
    // The time shrinks with the distance left: closing at progress 0.4 with 200 ms gives 80 ms
    // before scaling.
    const int ms = toolkit::scaledDuration(int(std::lround(durationMs * std::abs(target - m_value))));
    // Already at the target, or scaled down to no time: the end state is applied and done runs
    // before this call returns.
    if (ms <= 0) {
        m_value = target;
        applyTransition();
        if (done) {
            done();
        }
        return;
    }
    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->setDuration(ms);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        applyTransition();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this, done] {
        m_anim->deleteLater();
        // Cleared before done is called, so the callback finds no run in progress and may start
        // another. The object itself goes through deleteLater() because it is still emitting.
        m_anim = nullptr;
        if (done) {
            done();
        }
    });
    m_anim->start();
}

void BouncingBottomSheetRoute::didPush()
{
    m_entering = true;
    runTo(1.0, forwardTransitionMs, {});
}

void BouncingBottomSheetRoute::didPop(std::function<void()> done)
{
    m_entering = false;
    // Leaving: no more keys or clicks for the sheet.
    m_frame->setEnabled(false);
    m_frame->clearFocus();
    runTo(0.0, reverseTransitionMs, std::move(done));
}

void BouncingBottomSheetRoute::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The opacity peaks at 0.38 when the sheet is settled; at an eased value of 0.5 it is 0.19.
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(barrierOpacity * curved())));
}

void BouncingBottomSheetRoute::resizeEvent(QResizeEvent* event)
{
    toolkit::Route::resizeEvent(event);
    m_frame->setWidthBasis(width());
    m_frame->setMaxHeight(heightLimit());
    // Progress is untouched by a resize; the sheet is placed again for the new width at the same
    // point of its slide.
    applyTransition();
}

void BouncingBottomSheetRoute::mousePressEvent(QMouseEvent* event)
{
    // The page below never gets input while the sheet is up; the frame decides on dismissal.
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Entry point

QString NuvexBottomSheet::headingOf(const QWidget* content)
{
    const QWidget* label = headingLabelOf(content);
    if (const auto* l = qobject_cast<const QLabel*>(label)) {
        return l->text().simplified();
    }
    if (const auto* e = qobject_cast<const toolkit::ElidedLabel*>(label)) {
        return e->text().simplified();
    }
    return {};
}

QWidget* NuvexBottomSheet::headingLabelOf(const QWidget* content)
{
    if (!content) {
        return nullptr;
    }
    // Before a sheet is first shown its widgets all report isHidden(), so the explicit attribute
    // is what separates a label hidden by code from one not shown yet. The walk stops below the
    // content, whose own state does not count.
    const auto hiddenWithin = [content](const QWidget* w) {
        for (; w && w != content; w = w->parentWidget()) {
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                return true;
            }
        }
        return false;
    };
    // Depth first, in creation order: a sheet builds its heading before its body.
    for (QWidget* w : content->findChildren<QWidget*>()) {
        QString text;
        int size = 0;
        int weight = 0;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            // Rich text would put markup into the title, so such labels are passed over, including
            // those Qt would detect as rich by itself.
            if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
                continue;
            }
            text = label->text();
            // QFontInfo gives pixels even when the font was set in points, where
            // QFont::pixelSize() would return -1.
            size = QFontInfo(label->font()).pixelSize();
            weight = label->font().weight();
        } else if (const auto* elided = qobject_cast<const toolkit::ElidedLabel*>(w)) {
            text = elided->text();
            // The fraction is cut off, so a size of 16.9 counts as 16 and misses the limit of 17
            // below.
            size = int(elided->textStyle().size);
            weight = elided->textStyle().weight;
        } else {
            continue;
        }
        text = text.simplified();
        // Figures alone (a price, a count) and an initial ("T") name nothing; a line that long
        // is a sentence.
        if (text.isEmpty() || text.size() > 60 || std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }) < 2) {
            continue;
        }
        if (weight < QFont::DemiBold || size < 17 || hiddenWithin(w)) {
            continue;
        }
        return w;
    }
    return nullptr;
}

QString NuvexBottomSheet::tabTitleFor(const std::optional<QString>& sheetTitle, int openEntries, const QObject* context)
{
    if (sheetTitle) {
        const QString trimmed = sheetTitle->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    // With two tabs open, a missing or blank title gives the number 3.
    return AppLocalizations::of(context).sheetNumber(openEntries + 1);
}

QString NuvexBottomSheet::distinctTabTitle(const QString& title, const QWidget* context)
{
    const QList<DesktopSheetTabEntryPtr> open = GranivoDesktopSheetStackController::instance()->entries();
    const auto taken = [&open](const QString& t) {
        return std::any_of(open.cbegin(), open.cend(), [&t](const DesktopSheetTabEntryPtr& e) { return e->title == t; });
    };
    if (!taken(title)) {
        return title;
    }
    for (const DesktopSheetTabEntryPtr& entry : open) {
        const QWidget* opener = entry->content;
        // The opener is the tab whose content holds the context. A tab with the very same title is
        // passed over, since repeating it would tell nothing apart; if no tab fits, the title
        // stays as it is.
        if (opener && context && (opener == context || opener->isAncestorOf(context)) && entry->title != title) {
            return title + QStringLiteral(" · ") + entry->title;
        }
    }
    return title;
}

// There is no co_await in the body, so the host is chosen and the sheet handed to it before the
// caller receives the task.
QCoro::Task<toolkit::PageResult> NuvexBottomSheet::show(QWidget* content, QWidget* context, Options options)
{
    auto* controller = GranivoDesktopSheetStackController::instance();
    if (controller->isPanelAttached()) {
        // One tab per record: the open one comes forward.
        if (controller->focusRecord(options.recordKey)) {
            // Content without a parent would be left with no owner here, so it is deleted; content
            // with a parent is left to that parent.
            if (content && !content->parent()) {
                content->deleteLater();
            }
            toolkit::Completer<toolkit::PageResult> nothing;
            nothing.complete(std::nullopt);
            return nothing.future();
        }
        // A sheet that names itself (its window title) keeps that name on its tab; else its
        // heading names it.
        std::optional<QString> title = options.sheetTitle;
        if ((!title || title->trimmed().isEmpty()) && content && !content->windowTitle().trimmed().isEmpty()) {
            title = content->windowTitle();
        }
        if (!title || title->trimmed().isEmpty()) {
            title = headingOf(content);
        }
        // The count and the open titles are read while the arguments are evaluated, before the new
        // entry exists. Otherwise the sheet would count itself and find its own title taken.
        const DesktopSheetTabEntryPtr entry = controller->openEntry(
            content, context, options.isDismissible, options.maxHeight,
            distinctTabTitle(tabTitleFor(title, controller->count(), context), context));
        // Kept on the entry so that a later show() with the same key can be matched to this tab.
        entry->recordKey = options.recordKey;
        return entry->result.future();
    }
    toolkit::PageStack* stack = options.useRootNavigator ? toolkit::PageStack::rootOf(context) : toolkit::PageStack::of(context);
    if (!stack) {
        qWarning() << "NuvexBottomSheet::show: no page stack around the opener; the sheet is not shown";
        if (content && !content->parent()) {
            content->deleteLater();
        }
        toolkit::Completer<toolkit::PageResult> nothing;
        nothing.complete(std::nullopt);
        return nothing.future();
    }
    auto* route = new BouncingBottomSheetRoute(content, options.isDismissible, options.maxHeight, stack);
    return stack->push(route);
}

void NuvexBottomSheet::hide(QWidget* context)
{
    toolkit::PageStack::popFrom(context, std::nullopt);
}

namespace {
void stylePanelBox(QWidget* box, bool dark, int panelWidth)
{
    box->setFixedWidth(panelWidth);
    // A plain child widget does not paint its palette's window colour unless this is set.
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
    box->setPalette(pal);
}
} // namespace

QWidget* NuvexBottomSheet::buildDesktopPanelHost(bool dark, int panelWidth, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("desktopPanelBox"));
    stylePanelBox(box, dark, panelWidth);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created without a parent; adding it to the layout makes the box its owner.
    layout->addWidget(new GranivoDesktopSheetPanelHost(dark));
    return box;
}

void NuvexBottomSheet::updateDesktopPanelHost(QWidget* panelBox, bool dark, int panelWidth)
{
    if (!panelBox) {
        return;
    }
    stylePanelBox(panelBox, dark, panelWidth);
    // The existing host is found by type and recoloured rather than replaced, so what it shows
    // survives a theme change.
    if (auto* host = panelBox->findChild<GranivoDesktopSheetPanelHost*>()) {
        host->setDark(dark);
    }
}
