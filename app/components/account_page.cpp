/*
 * Draws the account page in one of two forms, a sign-in form or the signed-in user's details, from
 * the state object it shares with the rest of the app. render() is the entry point: it calls
 * rebuild() when the login state no longer matches the built content, then writes the current
 * values into the widgets. The build functions leave names, flag values and the main buttons'
 * handlers blank, so their work is complete only after the rest of render() has run. User actions
 * go straight to the state object, and the page shows their outcome at the next render().
 */
#include "components/account_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "my_home_page.h"
#include "services/record_readers.h"
#include "toolkit/glyph.h"
#include "toolkit/haptics.h"
#include "toolkit/text_scale.h"

namespace {
// The context widget supplies the text scale while the parent owns the label, so a label can be
// scaled for the page and still be deleted with its row. Wrapping is on by default; callers that
// need a single line turn it off afterwards.
QLabel* label(const QString& text, const QWidget* context, qreal size, int weight, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(context, toolkit::TextStyle{size, weight, {}, 0}));
    l->setWordWrap(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

// A square tile with a glyph, for the form's decoration and the header.
class GlyphTile : public QWidget {
public:
    GlyphTile(toolkit::Glyph glyph, int size, qreal radius, bool filled, QWidget* parent)
        : QWidget(parent), m_glyph(glyph), m_radius(radius), m_filled(filled) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = NuvexTheme::textColor(this);
        if (m_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(NuvexTheme::fillColor(this, 0.06));
            p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        }
        // A filled tile leaves room around its glyph, so a width of 80 gives a glyph of 36; an
        // unfilled one lets the glyph take the full width.
        m_glyph.paint(p, QRectF(rect()), m_filled ? width() * 0.45 : width(), ink);
    }

private:
    toolkit::Glyph m_glyph;
    qreal m_radius;
    bool m_filled;
};

// The sparkles of the form's welcome tile.
class SparklesTile : public QWidget {
public:
    // The size is fixed because the star positions in paintEvent are absolute coordinates within
    // an 80 by 80 square.
    explicit SparklesTile(QWidget* parent) : QWidget(parent) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::fillColor(this, 0.06));
        p.drawRoundedRect(QRectF(rect()), 24, 24);
        p.setBrush(NuvexTheme::textColor(this));
        // Draws a four-pointed star from four curves that all use the centre as control point,
        // which pulls the sides inward. With centre (36, 44) and radius 16 the tips lie at (36,
        // 28), (52, 44), (36, 60) and (20, 44).
        const auto star = [&p](QPointF c, qreal r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c.x(), c.y(), c.x() + r, c.y());
            path.quadTo(c.x(), c.y(), c.x(), c.y() + r);
            path.quadTo(c.x(), c.y(), c.x() - r, c.y());
            path.quadTo(c.x(), c.y(), c.x(), c.y() - r);
            p.drawPath(path);
        };
        star(QPointF(36, 44), 16);
        star(QPointF(56, 26), 8);
        star(QPointF(57, 56), 5);
    }
};

// Returns the row and also hands its value label out through the reference, so that render() can
// fill it later. The parent owns the label; the QPointer turns null by itself when the row is
// deleted, which is what the null checks in render() and flagText() rely on.
QWidget* flagRow(const QString& title, QPointer<QLabel>& value, const QWidget* context, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->addWidget(label(title, context, 14, 600, NuvexTheme::textColor(context), row), 1);
    value = label({}, context, 14, 500, NuvexTheme::hintColor(context, 0.6), row);
    value->setWordWrap(false);
    line->addWidget(value, 0, Qt::AlignRight);
    return row;
}
} // namespace

// ---------------------------------------------------------------------------------------------

PasswordEyeToggle::PasswordEyeToggle(MyHomePageState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
    setAccessibleName(QStringLiteral("Show password"));
}

void PasswordEyeToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The visibility is read from the state at paint time and not stored here, so a change shows
    // only after a repaint, which render() requests.
    const toolkit::Glyph glyph = m_state->isPasswordVisible ? toolkit::Glyph::Eye : toolkit::Glyph::EyeOff;
    glyph.paint(p, QRectF(rect()), 18, NuvexTheme::hintColor(this, 0.6));
}

void PasswordEyeToggle::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the icon does nothing, so a press can be cancelled by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_state->togglePasswordVisible();
}

// ---------------------------------------------------------------------------------------------

AccountPage::AccountPage(MyHomePageState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("AccountPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Scrolled by wheel and drag; the native bar would be the one grey thing on the page.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopScrollBehavior::apply(m_scroll);
    GranivoDesktopLayout::applyScrollPhysics(m_scroll, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    outer->addWidget(m_scroll);
    // Has to come after the scroll area exists, because rebuild() puts its content into it.
    render();
}

// Reads back the text a flag row currently shows. An unknown key gives an empty string, and so
// does a known key whose row does not exist, as while the sign-in form is up.
QString AccountPage::flagText(const QString& key) const {
    const QPointer<QLabel>* value = nullptr;
    if (key == QLatin1String("google"))
        value = &m_googleValue;
    else if (key == QLatin1String("twoFactor"))
        value = &m_twoFactorValue;
    else if (key == QLatin1String("biometric"))
        value = &m_biometricValue;
    return value && *value ? (*value)->text() : QString();
}

void AccountPage::rebuild() {
    // Created without a parent because setWidget() below takes ownership. Until then the old
    // content stays alive beside the new one.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    const QMargins padding = GranivoDesktopLayout::pageContentPadding(this);
    column->setContentsMargins(padding);
    column->setSpacing(0);
    column->addSpacing(20);

    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* header = new QHBoxLayout;
    header->addWidget(new GlyphTile(toolkit::Glyph::Person, 26, 0, false, m_content));
    header->addSpacing(10);
    header->addWidget(label(l10n.myAccount(), this, 24, 700, NuvexTheme::textColor(this), m_content), 1);
    // Cleared first because the sign-in form has no such button; buildSignedIn() sets it again.
    // The icon button in the header is a separate one and is not kept in this member.
    m_logOut = nullptr;
    if (m_state->isLoggedIn) {
        // The local copy lets the handler capture the state pointer alone, so it does not depend
        // on this page.
        MyHomePageState* state = m_state;
        auto* power = NuvexButton::icon(toolkit::Glyph::Logout, [state] { state->logout(); }, 44, true, m_content);
        power->setAccessibleName(l10n.logOut());
        power->setToolTip(l10n.logOut());
        header->addWidget(power);
    }
    column->addLayout(header);
    column->addSpacing(32);
    if (m_state->isLoggedIn)
        buildSignedIn(column);
    else
        buildSignInForm(column);
    column->addSpacing(180);
    // Takes up any spare height, so that short content stays at the top of a tall window.
    column->addStretch(1);
    m_scroll->setWidget(m_content);   // deletes the previous content
    m_content->setAutoFillBackground(false);   // setWidget turns it on; the page colour shows through
    // Remembers which form was built, 1 for signed in and 0 for the sign-in form, so that render()
    // rebuilds only when this changes.
    m_builtFor = m_state->isLoggedIn ? 1 : 0;
}

// Lays out the form from top to bottom. The sign-in, create-account and Google buttons get no
// handler here, since theirs depends on whether a sign-in is running and is set by render(); the
// forgotten-password button works at all times and gets its handler at once.
void AccountPage::buildSignInForm(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    MyHomePageState* state = m_state;
    auto* form = new QWidget(m_content);
    form->setObjectName(QStringLiteral("SignInForm"));
    auto* f = new QVBoxLayout(form);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(12);
    f->addWidget(new SparklesTile(form), 0, Qt::AlignHCenter);
    auto* title = label(l10n.welcomeToGranivo(), this, 24, 800, NuvexTheme::textColor(this), form);
    title->setAlignment(Qt::AlignCenter);
    f->addWidget(title);
    auto* subtitle = label(l10n.signInSubtitle(), this, 14, 400, NuvexTheme::hintColor(this, 0.6), form);
    subtitle->setAlignment(Qt::AlignCenter);
    f->addWidget(subtitle);
    f->addSpacing(12);

    // Both fields edit controllers that belong to the state, which is why login() can be called
    // without passing the typed text.
    m_loginField = new NuvexTextField({.controller = state->loginIdController,
                                       .hintText = l10n.usernameOrEmail(),
                                       .prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Mail, {}, {}},
                                       .keyboardType = NuvexKeyboardType::Email},
                                      form);
    f->addWidget(m_loginField);
    // Made before the password field, which takes it as its suffix icon. The pointer is kept so
    // that render() can repaint the eye together with the change of obscureText.
    m_eye = new PasswordEyeToggle(state, form);
    m_passwordField = new NuvexTextField({.controller = state->passwordController,
                                          .hintText = l10n.password(),
                                          .prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Lock, {}, {}},
                                          .suffixIcon = m_eye,
                                          .obscureText = !state->isPasswordVisible},
                                         form);
    f->addWidget(m_passwordField);

    m_forgot = new NuvexButton({.label = l10n.forgotPassword(), .onPressed = [state] { state->showForgotPassword(); },
                                .isSecondary = true},
                               form);
    f->addWidget(m_forgot, 0, Qt::AlignRight);

    m_signIn = new NuvexButton({.label = l10n.signIn(), .width = NuvexButton::unboundedWidth}, form);
    f->addWidget(m_signIn);
    m_createAccount = new NuvexButton({.label = l10n.createAccount(), .isSecondary = true,
                                       .width = NuvexButton::unboundedWidth},
                                      form);
    f->addWidget(m_createAccount);

    auto* orRow = new QHBoxLayout;
    orRow->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), form), 1, Qt::AlignVCenter);
    auto* orText = label(l10n.t(QStringLiteral("or")), this, 13, 500, NuvexTheme::hintColor(this, 0.5), form);
    orText->setWordWrap(false);
    orRow->addWidget(orText);
    orRow->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), form), 1, Qt::AlignVCenter);
    f->addLayout(orRow);

    m_google = new NuvexButton({.label = l10n.continueWithGoogle(), .icon = toolkit::Glyph::Globe, .isSecondary = true,
                                .width = NuvexButton::unboundedWidth},
                               form);
    f->addWidget(m_google);
    // The centre alignment stops the layout from stretching the form, so its width comes from
    // fitFormWidth() alone.
    column->addWidget(form, 0, Qt::AlignHCenter);
    m_form = form;
    fitFormWidth();
    // With no sign-in running this stores true, so the next render() finds false against true and
    // installs the handlers. Storing the real value would leave the three buttons without any.
    m_lastBusy = !state->isSigningIn;   // forces the first update of the buttons
}

// The form takes the page's width between 280 and 520, so long titles wrap inside it instead of
// running over the decoration above them.
void AccountPage::fitFormWidth() {
    // Resize events also arrive while there is no form to fit.
    if (!m_form)
        return;
    const QMargins padding = GranivoDesktopLayout::pageContentPadding(this);
    const int available = width() - padding.left() - padding.right() - 32;
    // The inner max keeps the upper bound from falling below 280, since std::clamp is undefined
    // when its bounds are reversed. With 16 of padding on both sides, a narrow page of 390 gives
    // 326, one of 300 gives 280 instead of 236, and a wide page of 900 stops at 520.
    const int upper = m_state->isWideScreen() ? 520 : std::max(280, available);
    m_form->setFixedWidth(std::clamp(available, 280, upper));
}

void AccountPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The form's width is fixed, so the layout will not adapt it and it must be computed again for
    // the new page width.
    fitFormWidth();
}

// Creates the labels empty; render() fills them later in the same pass. What is set here once,
// such as titles and handlers, stays until the next rebuild().
void AccountPage::buildSignedIn(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    MyHomePageState* state = m_state;
    m_displayName = label({}, this, 22, 700, NuvexTheme::textColor(this), m_content);
    m_email = label({}, this, 14, 400, NuvexTheme::hintColor(this, 0.6), m_content);
    column->addWidget(m_displayName);
    column->addWidget(m_email);
    column->addSpacing(32);

    auto* section = label(l10n.privacySecurity(), this, 16, 700, NuvexTheme::textColor(this), m_content);
    column->addWidget(section);
    column->addWidget(flagRow(l10n.twoFactorAuth(), m_twoFactorValue, this, m_content));
    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), m_content));
    column->addWidget(flagRow(l10n.biometricAuthentication(), m_biometricValue, this, m_content));
    column->addSpacing(32);
    // Heading and value share one container so that render() can hide or show them together.
    m_googleRow = new QWidget(m_content);
    auto* googleColumn = new QVBoxLayout(m_googleRow);
    googleColumn->setContentsMargins(0, 0, 0, 0);
    googleColumn->addWidget(label(l10n.connectedAccounts(), this, 16, 700, NuvexTheme::textColor(this), m_googleRow));
    googleColumn->addWidget(flagRow(l10n.googleAccount(), m_googleValue, this, m_googleRow));
    column->addWidget(m_googleRow);
    column->addSpacing(32);

    m_logOut = new NuvexButton({.label = l10n.logOut(), .onPressed = [state] { state->logout(); },
                                .icon = toolkit::Glyph::Logout, .isDestructive = true, .isSecondary = true,
                                .width = NuvexButton::unboundedWidth},
                               m_content);
    column->addWidget(m_logOut);
}

void AccountPage::render() {
    // Rebuilding only on a change of login state keeps the existing widgets, and with them focus
    // and scroll position, through ordinary updates. It comes first because everything below
    // writes into the widgets it creates.
    if (m_builtFor != (m_state->isLoggedIn ? 1 : 0))
        rebuild();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!m_state->isLoggedIn) {
        if (m_passwordField)
            m_passwordField->setObscureText(!m_state->isPasswordVisible);
        if (m_eye)
            m_eye->update();
        const bool busy = m_state->isSigningIn;
        // The buttons are touched only when the busy state flips, so repeated renders do not set
        // the same labels and handlers again.
        if (busy != m_lastBusy && m_signIn) {
            MyHomePageState* state = m_state;
            m_signIn->setLabel(busy ? l10n.signingIn() : l10n.signIn());
            m_signIn->setLoading(busy);
            // While a sign-in runs, this and the two buttons below hold an empty function, so a
            // click has no action to start a second attempt or leave for registration. The
            // handlers return when busy goes back to false.
            m_signIn->setOnPressed(busy ? std::function<void()>{} : [state] { state->login(); });
            m_createAccount->setOnPressed(busy ? std::function<void()>{} : [state] { state->showRegister(); });
            m_google->setOnPressed(busy ? std::function<void()>{} : [state] {
                toolkit::Haptics::lightImpact();
                state->signInWithGoogle();
            });
            m_lastBusy = busy;
        }
        return;
    }
    // The heading takes the first name that is not blank: the username, the one in the user
    // record, the full name, the email, then a fixed text. Username " mira " with business "Kiosk"
    // shows as "@mira · Kiosk". The business name appears only beside a username, never beside the
    // later choices.
    QString display = m_state->userUsername.trimmed();
    if (display.isEmpty() && m_state->currentUser)
        display = records::text(*m_state->currentUser, {QStringLiteral("username")}).trimmed();
    const QString business = m_state->businessName.value_or(QString()).trimmed();
    if (!display.isEmpty())
        display = QStringLiteral("@") + display + (business.isEmpty() ? QString() : QStringLiteral(" · ") + business);
    else if (!m_state->userName.trimmed().isEmpty())
        display = m_state->userName.trimmed();
    else if (!m_state->userEmail.trimmed().isEmpty())
        display = m_state->userEmail.trimmed();
    else
        display = l10n.unknownUser();
    if (m_displayName)
        m_displayName->setText(display);
    if (m_email)
        m_email->setText(m_state->userEmail);
    if (m_twoFactorValue)
        m_twoFactorValue->setText(m_state->twoFactorEnabled ? l10n.enabled() : l10n.disabled());
    // Missing biometric support is tested first, so a setting that is still enabled reads as not
    // available on such a device.
    if (m_biometricValue)
        m_biometricValue->setText(!m_state->biometricAvailable ? l10n.notAvailable()
                                  : m_state->biometricEnabled  ? l10n.enabled()
                                                               : l10n.disabled());
    // This text is the same for every account; whether Google was used shows only in the row's
    // visibility below. flagText() returns it even while the row is hidden.
    if (m_googleValue)
        m_googleValue->setText(l10n.online());
    if (m_googleRow)
        m_googleRow->setVisible(m_state->isGoogleLogin);
}
