/*
 * Shows a small modal dialog during a fingerprint check and ties the dialog's life to that check.
 * The installed factory builds one dialog per request and returns a handle, through which the
 * check sends status texts; destroying the handle closes the dialog. The cancel callback is the
 * state that decides the ending: it is taken out or cleared on each way out, so it runs at most
 * once, whether the user cancels, the window goes or the check ends.
 */
#include "local_auth/fingerprint_prompt.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "local_auth/local_auth_prompt.h"

namespace {

constexpr int kWidth = 340;
constexpr qreal kRadius = 16;
// "fingerprint" in the program's icon font; the only place that draws it.
constexpr auto kFingerprintIcon = static_cast<toolkit::MaterialIcon>(0xe90d);

QLabel* centredLine(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // The text comes from the caller, so markup in it is shown as typed and not interpreted.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void paintText(QLabel* label, const NuvexTextStyle& style) {
    label->setFont(style.font(label));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
}

// What the plug-in holds while the check runs; the prompt may be gone before it (its window was).
class KitPrompt final : public LocalAuthPrompt {
public:
    explicit KitPrompt(FingerprintPrompt* prompt) : m_prompt(prompt) {}
    ~KitPrompt() override {
        // Destroying the handle means the check has ended, so the dialog goes without calling
        // cancel.
        if (m_prompt) m_prompt->finish();
    }
    void showStatus(const QString& text) override {
        if (m_prompt) m_prompt->setStatus(text);
    }

private:
    QPointer<FingerprintPrompt> m_prompt;
};

} // namespace

FingerprintPrompt::FingerprintPrompt(QString reason, QString guidance, std::function<void()> cancel, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_onCancel(std::move(cancel)) {
    setObjectName(QStringLiteral("fingerprintPrompt"));
    setModal(true);
    // paintEvent() fills only the rounded box; the corners outside it stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(reason);
    setAccessibleDescription(guidance);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    // Side margins of 24 leave 340 - 48 = 292 for the texts, which wrap within that width.
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    m_icon = new NuvexIcon(kFingerprintIcon, 48, std::nullopt, this);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_reason = centredLine(reason, QStringLiteral("fingerprintPromptReason"), this);
    column->addWidget(m_reason);
    m_guidance = centredLine(guidance, QStringLiteral("fingerprintPromptGuidance"), this);
    column->addWidget(m_guidance);
    m_status = centredLine(QString(), QStringLiteral("fingerprintPromptStatus"), this);
    column->addWidget(m_status);
    column->addSpacing(4);
    m_cancel = new NuvexButton({.label = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this).cancel(),
                                .onPressed = [this] { reject(); },
                                .isSecondary = true,
                                .width = NuvexButton::unboundedWidth},
                               this);
    m_cancel->setObjectName(QStringLiteral("fingerprintPromptCancel"));
    column->addWidget(m_cancel);

    // Uses the labels and the icon, so it must come after they are built.
    restyle();
    NuvexTheme::watch(this, &FingerprintPrompt::restyle);
}

// reject() and finish() empty m_onCancel, so the callback runs here only when neither came first.
FingerprintPrompt::~FingerprintPrompt() {
    // Gone while the check still runs (its window closed): the reader is not left waiting.
    if (std::function<void()> cancel = std::move(m_onCancel)) cancel();
}

void FingerprintPrompt::restyle() {
    paintText(m_reason, NuvexTheme::titleSmall(this));
    paintText(m_guidance, NuvexTheme::bodyMedium(this).withColor(NuvexTheme::hintColor(this, 0.7)));
    paintText(m_status, NuvexTheme::bodySmall(this).withColor(NuvexTheme::textColor(this)));
    // Keeps one line free while the status is empty, so the first message does not move the
    // button. It is measured after paintText() has set the font.
    m_status->setMinimumHeight(m_status->fontMetrics().height());
    m_icon->setColor(NuvexTheme::ink(this));
    update();
}

void FingerprintPrompt::setStatus(const QString& text) {
    // A repeated status is not announced to screen readers again.
    if (m_status->text() == text) return;
    m_status->setText(text);
    QAccessibleEvent event(m_status, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void FingerprintPrompt::finish() {
    // Cleared first, or the destructor would stop a check that has already ended.
    m_onCancel = {};
    hide();
    deleteLater();
}

void FingerprintPrompt::reject() {
    // The check stops from the event loop; the prompt only hides here, inside its button's press.
    std::function<void()> cancel = std::move(m_onCancel);
    // A moved-from std::function may still hold something; clearing it keeps the destructor from
    // calling cancel a second time.
    m_onCancel = {};
    QDialog::reject();
    if (cancel) cancel();
}

QString FingerprintPrompt::reason() const { return m_reason->text(); }
QString FingerprintPrompt::guidance() const { return m_guidance->text(); }
QString FingerprintPrompt::status() const { return m_status->text(); }

void FingerprintPrompt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The outline is 1 wide and centred on the path, so the path is inset by half: across a width
    // of 340 it runs from 0.5 to 339.5 and the line stays inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(box, NuvexTheme::backgroundColor(this));
    p.setPen(QPen(NuvexTheme::fillColor(this, NuvexTheme::isLight(this) ? 0.12 : 0.3), 1));
    p.drawPath(box);
}

void LocalAuthUseFingerprintPrompt() {
    LocalAuthUsePrompt([](const LocalAuthPromptRequest& request) -> std::unique_ptr<LocalAuthPrompt> {
        QWidget* window = nullptr;
        if (auto* view = qobject_cast<QWidget*>(request.view)) window = view->window();
        // Without a view the active window is used; if there is none either, the dialog has no
        // parent.
        if (!window) window = QApplication::activeWindow();
        auto* prompt = new FingerprintPrompt(request.reason, request.guidance, request.cancel, window);
        // Unlike exec(), show() returns at once, so the check can go on while the prompt is up.
        prompt->show();
        return std::make_unique<KitPrompt>(prompt);
    });
}
