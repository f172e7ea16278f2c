/*
 * Shows the account page: a sign-in form while nobody is signed in, otherwise a profile card,
 * quick actions and sections of rows. Changes of the shared AccountShell reach render(), which
 * calls rebuild() when the content was built for the other sign-in state and then writes the
 * current facts into the widgets. Taps go back to the AccountShell, and the page shows their
 * result at the next render. A rebuild leaves blank rows and sign-in buttons without handlers, so
 * a render has to follow it. Profile pictures are first resolved to image bytes or a URL, then
 * loaded at the size of the avatar.
 */
#include "account/account_page.h"
#include "account/account_rows.h"

#include "toolkit/home_render_stats.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QVariantAnimation>

#include "signin/google_mark.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/kit_focus.h"
#include "kit/nuvex_button.h"
#include "account/account_sheets_icons.h"
#include "toolkit/image_loader.h"
#include "toolkit/painting.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "account/account_shell.h"
#include "my_app.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "toolkit/glyph.h"
#include "toolkit/animation.h"
#include "toolkit/haptics.h"
#include "toolkit/text_scale.h"

// The tiles and CardPanel take their tint from here, so a change of surface colour reaches them
// together. The arguments are in the opposite order to surfaceTint: opacity first, then the light
// flag.
QColor accountSurfaceFill(qreal lightOpacity, bool light) { return NuvexTheme::surfaceTint(light, lightOpacity); }

namespace {
// Font and colour are taken once, from the context widget, when the label is made. The tiles ask
// the theme at each paint instead, so after a theme or text scale change these labels keep the old
// look until they are built again. The context is passed apart from the parent because the parent
// may not be in the page's widget tree yet.
QLabel* label(const QString& text, const QWidget* context, qreal size, int weight, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(toolkit::scaledFont(context, toolkit::TextStyle{size, weight, {}, 0}));
    // Wrapping is the default for long translations; a caller that needs one line, as the "or"
    // between the dividers does, turns it off again.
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
        // The radius matters only for a filled tile. Filled, the glyph takes 45 % of the width, so
        // an 80 px tile would hold a 36 px glyph; unfilled, a 26 px tile gives all 26 px to the
        // glyph.
        if (m_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(accountSurfaceFill(0.06, NuvexTheme::isLight(this)));
            p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        }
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
    explicit SparklesTile(QWidget* parent) : QWidget(parent) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accountSurfaceFill(0.06, NuvexTheme::isLight(this)));
        p.drawRoundedRect(QRectF(rect()), 24, 24);
        toolkit::Glyph(toolkit::MaterialIcon::AutoAwesome).paint(p, QRectF(rect()), 52, NuvexTheme::textColor(this));
    }
};

// Poppins goes in front of the family the font already has, so a system without Poppins falls back
// to that family. Size and weight set by label() are kept.
void withPoppins(QLabel* l) {
    QFont font = l->font();
    font.setFamilies({QStringLiteral("Poppins"), font.family()});
    l->setFont(font);
}

// Fades a block in while it slides into place; the block itself keeps its geometry, only its
// drawing is moved, so the layout settles at once.
class EntranceEffect : public QGraphicsEffect {
public:
    // The offset is where the block starts, relative to its final place: (-30, 0) comes in from
    // the left, (0, 30) from below. Progress begins at 0, which is fully transparent, so a block
    // with this effect stays unseen until setProgress is called or the effect is removed.
    EntranceEffect(QPointF from, QObject* parent) : QGraphicsEffect(parent), m_from(from) {}
    void setProgress(qreal t) {
        m_t = t;
        update();
    }

protected:
    // Covers the resting place and the starting place, and with them each position on the straight
    // line between. A curve that overshoots its end would draw outside this area and be cut off.
    QRectF boundingRectFor(const QRectF& rect) const override {
        return rect.united(rect.translated(m_from));
    }
    void draw(QPainter* painter) override {
        QPoint offset;
        // The pixmap is padded to the bounding rectangle above, so the offset returned with it
        // already includes the padding and has to be the base of the drawing position.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        painter->save();
        painter->setOpacity(m_t);
        // At progress 0.5 with an offset of (0, -30) the block is drawn 15 px above its place at
        // half opacity; at 1 the shift is zero and the drawing matches the real geometry.
        painter->drawPixmap(QPointF(offset) + m_from * (1.0 - m_t), pixmap);
        painter->restore();
    }

private:
    QPointF m_from;
    qreal m_t = 0;
};

// Starts the entrance of one block and takes the effect off at the end, so that later repaints
// draw the widget directly instead of through a pixmap. The block owns the effect from
// setGraphicsEffect on.
void enterFrom(QWidget* block, int ms, QPointF from) {
    auto* effect = new EntranceEffect(from, block);
    block->setGraphicsEffect(effect);
    // A rebuild can delete the block while its animation is still running, so the callbacks hold a
    // guarded pointer and do nothing once it is gone.
    QPointer<QWidget> guard(block);
    QVariantAnimation* anim = toolkit::animate(block, ms, toolkit::curves::easeOutCubic(), [guard](qreal t) {
        if (!guard)
            return;
        // The effect is looked up again at each step rather than captured, because
        // setGraphicsEffect deletes the effect it replaces and a captured pointer would then
        // dangle. dynamic_cast is used as EntranceEffect has no Q_OBJECT for qobject_cast.
        if (auto* e = dynamic_cast<EntranceEffect*>(guard->graphicsEffect()))
            e->setProgress(t);
    });
    const auto done = [guard] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
    };
    // Without an animation there is no finished signal to wait for, so the effect is removed at
    // once; otherwise the block would stay at progress 0, fully transparent.
    if (anim)
        QObject::connect(anim, &QVariantAnimation::finished, block, done);
    else
        done();
}

// A row and the hairline above it (set by the section builder) are shown or hidden together.
void setRowShown(QWidget* row, bool shown) {
    if (!row)
        return;
    row->setVisible(shown);
    // A row without the property yields a null pointer here and only the row itself changes.
    // Hiding the row alone would leave its line standing between the neighbours.
    if (auto* divider = qobject_cast<QWidget*>(row->property("accountDivider").value<QObject*>()))
        divider->setVisible(shown);
}

// Accepts a null tile and a tile without the label, so the render code can call it for each row
// without checks of its own. An unchanged text is not set again, as a render runs for changes that
// have nothing to do with this row.
void setTileTitle(NuvexListTile* tile, const QString& text) {
    if (tile && tile->titleLabel() && tile->titleLabel()->text() != text)
        tile->titleLabel()->setText(text);
}

void setTileSubtitle(NuvexListTile* tile, const QString& text) {
    if (tile && tile->subtitleLabel() && tile->subtitleLabel()->text() != text)
        tile->subtitleLabel()->setText(text);
}
} // namespace

// ---------------------------------------------------------------------------------------------

PasswordEyeToggle::PasswordEyeToggle(AccountShell* state, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_state(state) {
    setFixedSize(28, 28);
    // The name stays "show password" in both states; accessibleChecked() tells assistive
    // technology whether the password is visible at the moment.
    setAccessibleName(AppLocalizations::of(this).a11yShowPassword());
}

void PasswordEyeToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const toolkit::Glyph glyph = m_state->accountFacts().passwordVisible ? toolkit::Glyph::Eye : toolkit::Glyph::EyeOff;
    glyph.paint(p, QRectF(rect()), 18, NuvexTheme::hintColor(this, 0.6));
    if (hasKeyboardFocus())
        toolkit::paintFocusRing(p, QRectF(rect()).adjusted(4, 4, -4, -4), 8, NuvexTheme::ink(this));
}

std::optional<bool> PasswordEyeToggle::accessibleChecked() const { return m_state->accountFacts().passwordVisible; }

// Changes the flag in the state and nothing on the field. The next render() reads the flag, sets
// the field's obscuring from it and repaints this eye, so icon and field cannot disagree.
void PasswordEyeToggle::onTap() { m_state->togglePasswordVisible(); }

// ---------------------------------------------------------------------------------------------

AccountPage::AccountPage(AccountShell* state, QWidget* parent) : QWidget(parent), m_state(state) {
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
    // Built on its own (not by the workspace) it still follows the state.
    state->followAccountChanges(this, [this] { render(); });
    render();
}

void AccountPage::rebuild() {
    // Made without a parent and handed to the scroll area at the end of the build. Until then it
    // is outside the page's widget tree, which is why theme, text scale and translations are
    // looked up with the page itself as context.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    const QMargins padding = GranivoDesktopLayout::pageContentPadding(this);
    column->setContentsMargins(padding);
    column->setSpacing(0);
    column->addSpacing(20);

    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* headerBox = new QWidget(m_content);
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new GlyphTile(toolkit::Glyph::Person, 26, 0, false, headerBox));
    header->addSpacing(10);
    auto* title = label(l10n.myAccount(), this, 24, 700, NuvexTheme::textColor(this), headerBox);
    NuvexAccessibility::markHeading(title);
    withPoppins(title);
    header->addWidget(title, 1);
    m_logOut = nullptr;
    if (m_state->isSignedIn()) {
        // The handlers capture the state and not the page, so they do not depend on this object.
        // They hold a plain pointer, which means the state has to outlive the buttons.
        AccountShell* state = m_state;
        auto* power = NuvexButton::icon(toolkit::Glyph::Logout, [state] { state->logout(); }, 44, true, headerBox);
        power->setAccessibleName(l10n.logOut());
        power->setToolTip(l10n.logOut());
        power->setObjectName(QStringLiteral("accountSignOutButton"));
        header->addWidget(power);
    }
    column->addWidget(headerBox);
    // m_entered is still the value from the previous build here. The entrance therefore plays on
    // the first signed-in build and not when the content is rebuilt for an account that is already
    // on screen; a build of the sign-in form resets it.
    if (m_state->isSignedIn() && !m_entered)
        enterFrom(headerBox, 400, QPointF(-30, 0));
    column->addSpacing(32);
    if (m_state->isSignedIn()) {
        buildReloadNotice(column);
        buildSignedIn(column);
    }
    else
        buildSignInForm(column);
    column->addSpacing(180);
    column->addStretch(1);
    // This and the next value must be read before the lines below: setWidget deletes the old
    // content together with a focused field in it, and m_builtFor is overwritten. A m_builtFor of
    // 0 means that the sign-in form was the content until now.
    const bool focusWasHere = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    const bool signedInNow = m_builtFor == 0 && m_state->isSignedIn();
    m_scroll->setWidget(m_content);   // deletes the previous content
    m_content->setAutoFillBackground(false);   // setWidget turns it on; the page colour shows through
    m_builtFor = m_state->isSignedIn() ? 1 : 0;
    m_entered = m_state->isSignedIn();
    // Signed in from this page: the keyboard goes on with the account itself, not with the
    // header's Log Out, once the sign-in's sheets have given the focus back.
    if (signedInNow && (focusWasHere || !QApplication::focusWidget() || QApplication::focusWidget()->isWindow())) {
        // Reached when the focus was on this page, nowhere, or on a bare window. A control
        // elsewhere that holds the focus keeps it.
        QPointer<QWidget> content(m_content);
        // The zero timer waits for the next turn of the event loop. By then the content may have
        // been replaced or hidden, so it is held by a guarded pointer and checked again.
        QTimer::singleShot(0, this, [content] {
            if (!content || !content->isVisible())
                return;
            QWidget* now = QApplication::focusWidget();
            // Someone may already have moved on to a control of the new content; that choice is
            // not overridden.
            if (now && now->isVisible() && !now->isWindow() && content->isAncestorOf(now))
                return;
            if (QWidget* first = NuvexFocus::firstFocusIn(content))
                first->setFocus(Qt::OtherFocusReason);
        });
    }
}

// Builds the form from top to bottom and leaves the sign-in, create-account and Google buttons
// without handlers. render() gives them their handlers and takes them away again while a sign-in
// is running.
void AccountPage::buildSignInForm(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    AccountShell* state = m_state;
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

    // The text belongs to the inputs of the state; the page supplies only the field around it. The
    // password field below is bound in the same way.
    m_loginField = new NuvexTextField({.controller = state->loginIdInput(),
                                       .hintText = l10n.usernameOrEmail(),
                                       .prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Mail, {}, {}},
                                       .keyboardType = NuvexKeyboardType::Email,
                                       .maxLength = 254,   // the longest e-mail address
                                       .counterText = QString()},
                                      form);
    m_loginField->setObjectName(QStringLiteral("loginIdField"));
    f->addWidget(m_loginField);
    // The eye is created before the field because the field takes it as its suffix icon. The
    // initial obscuring below comes from the same flag that the eye paints.
    m_eye = new PasswordEyeToggle(state, form);
    m_passwordField = new NuvexTextField({.controller = state->passwordInput(),
                                          .hintText = l10n.password(),
                                          .prefixIcon = NuvexPrefixIcon{toolkit::Glyph::Lock, {}, {}},
                                          .suffixIcon = m_eye,
                                          .obscureText = !state->accountFacts().passwordVisible,
                                          .maxLength = 128,   // the server's limit
                                          // Enter in the password signs in, as the button does.
                                          .onSubmitted = [state](const QString&) {
                                              // While a sign-in runs only the buttons lose their
                                              // handlers, the field does not. This check keeps a
                                              // second Enter from starting another sign-in.
                                              if (!state->accountFacts().signingIn) state->login();
                                          },
                                          .counterText = QString()},
                                         form);
    m_passwordField->setObjectName(QStringLiteral("loginPasswordField"));
    f->addWidget(m_passwordField);

    // Wired here once and not touched by render(), so it stays usable while a sign-in is running.
    m_forgot = new NuvexButton({.label = l10n.forgotPassword(), .onPressed = [state] { state->showForgotPassword(); },
                                .isSecondary = true},
                               form);
    m_forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    f->addWidget(m_forgot, 0, Qt::AlignRight);

    m_signIn = new NuvexButton({.label = l10n.signIn(), .width = NuvexButton::unboundedWidth}, form);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    f->addWidget(m_signIn);
    m_createAccount = new NuvexButton({.label = l10n.createAccount(), .isSecondary = true,
                                       .width = NuvexButton::unboundedWidth},
                                      form);
    m_createAccount->setObjectName(QStringLiteral("createAccountButton"));
    f->addWidget(m_createAccount);

    auto* orRow = new QHBoxLayout;
    orRow->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), form), 1, Qt::AlignVCenter);
    auto* orText = label(l10n.t(QStringLiteral("or")), this, 13, 500, NuvexTheme::hintColor(this, 0.5), form);
    orText->setWordWrap(false);
    orRow->addWidget(orText);
    orRow->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), form), 1, Qt::AlignVCenter);
    f->addLayout(orRow);

    m_google = new NuvexButton({.label = l10n.continueWithGoogle(), .icon = toolkit::Glyph(google_mark::icon(), false),
                                .isSecondary = true,
                                .width = NuvexButton::unboundedWidth},
                               form);
    m_google->setObjectName(QStringLiteral("googleSignInButton"));
    f->addWidget(m_google);
    column->addWidget(form, 0, Qt::AlignHCenter);
    m_form = form;
    // The form needs its width now: building it does not resize the page, so no resizeEvent is
    // certain to follow.
    fitFormWidth();
    m_lastBusy = !state->accountFacts().signingIn;   // forces the first update of the buttons
}

// The form takes the page's width between 280 and 520, so long titles wrap inside it instead of
// running over the decoration above them.
void AccountPage::fitFormWidth() {
    // While the account itself is shown there is no form to fit, yet resizeEvent still calls this.
    if (!m_form)
        return;
    const QMargins padding = GranivoDesktopLayout::pageContentPadding(this);
    const int available = width() - padding.left() - padding.right() - 32;
    // The cap of 520 applies on a wide screen; elsewhere the form may use all the available width.
    // With 20 px of padding on each side, a page of 700 px leaves 628: 520 on a wide screen, 628
    // otherwise. A page of 300 px leaves 228 and the form is 280. std::max keeps the upper bound
    // from falling below 280, since std::clamp is undefined when its bounds are reversed.
    const int upper = m_state->isWideScreen() ? 520 : std::max(280, available);
    m_form->setFixedWidth(std::clamp(available, 280, upper));
}

void AccountPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitFormWidth();
}

// ---------------------------------------------------------------------------------------------
// Profile picture

QString account_picture::backendOrigin() {
    QString origin = ApiService::baseUrl();
    const qsizetype at = origin.indexOf(QLatin1String("/api"));
    if (at >= 0)
        origin.remove(at, 4);
    return origin;
}

// Sorts a stored picture value into one of three outcomes: decoded bytes, a URL, or failed. The
// order of the tests matters, because inline image data has to be recognised before the last
// branch, which takes whatever is left for the name of an uploaded file.
account_picture::Source account_picture::resolve(const QString& source, const QString& origin) {
    Source out;
    const auto decode = [&out](const QByteArray& base64) {
        // With this option a single invalid character makes the whole decoding fail instead of
        // being skipped, so damaged data is reported as failed and not passed on as a shortened
        // image.
        auto result = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            out.bytes = *result;
        else
            out.failed = true;
    };
    if (source.startsWith(QLatin1String("data:image")) && source.contains(QLatin1Char(','))) {
        // All up to the first comma is the header of the data URL; the rest is the payload.
        decode(source.mid(source.indexOf(QLatin1Char(',')) + 1).toLatin1());
        return out;
    }
    const QString s = source.trimmed();
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=\\s]+$"));
    // Bare base64 has no marker, so it is told from a path by length and alphabet. A short name
    // such as "photo" fits the alphabet but not the length of more than 100 characters, and a long
    // file name with a dot, hyphen or underscore fails the pattern.
    if (s.size() > 100 && base64.match(s).hasMatch()) {
        QString compact = s;
        // Line breaks inside the data pass the pattern above but would make the strict decoding
        // fail, so whitespace is removed first.
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        decode(compact.toLatin1());
        return out;
    }
    // Examples for the four cases: a full http address stays as it is; "/files/a.png" gets the
    // origin in front; "uploads/a.png" becomes origin + "/uploads/a.png"; a plain "a.png" ends up
    // at the same place, as the folder is added for it.
    if (s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://")))
        out.url = s;
    else if (s.startsWith(QLatin1Char('/')))
        out.url = origin + s;
    else if (s.startsWith(QLatin1String("uploads/")))
        out.url = origin + QLatin1Char('/') + s;
    else
        out.url = origin + QStringLiteral("/uploads/") + s;
    return out;
}

ProfilePicture::ProfilePicture(const QString& source, QWidget* parent)
    : QWidget(parent), m_source(account_picture::resolve(source, account_picture::backendOrigin())) {
    // Clicks pass through to the ProfileAvatar underneath, which handles them for its whole
    // surface.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_source.bytes) {
        m_bytes = *m_source.bytes;
        // The bytes are decoded once here just to learn whether they are an image at all. The
        // version to draw is made in load(), when the widget has a size.
        m_undecodable = QImage::fromData(m_bytes).isNull();
    }
    if (!m_source.url.isEmpty()) {
        // The signal is taken for each finished image, whichever it was, and load() then asks the
        // cache for this picture's own URL. Because the widget is the context, the connection ends
        // with it.
        connect(ImageLoader::instance(), &ImageLoader::finished, this, [this](const QString&) { load(); });
    }
    if (isEmptyBox())
        setFixedSize(0, 0);
}

void ProfilePicture::setCornerRadius(qreal radius) {
    m_radius = radius;
    update();
}

QSize ProfilePicture::sizeHint() const { return isEmptyBox() ? QSize(0, 0) : QSize(72, 72); }

// The first resize is what starts the loading: the constructor has no size to ask for yet. A later
// change of size fetches a version that fits.
void ProfilePicture::resizeEvent(QResizeEvent*) { load(); }

// Takes inline bytes if there are any, otherwise the loader's cache, and requests the URL when the
// cache has nothing. It runs again after each finished download, so it has to be harmless to
// repeat.
void ProfilePicture::load() {
    if (isEmptyBox() || size().isEmpty())
        return;
    if (!m_bytes.isEmpty()) {
        m_image = ImageLoader::decodeCovering(m_bytes, size() * devicePixelRatioF());
    } else if (!m_source.url.isEmpty()) {
        ImageLoader* loader = ImageLoader::instance();
        // The size is in device pixels: 72 by 72 at a scale of 1.5 asks for 108 by 108, which
        // keeps the picture sharp. The cache, the failure check and the request must all use this
        // same size.
        const QSize px = size() * devicePixelRatioF();
        m_image = loader->cached(m_source.url, px);
        // The person icon stands for a picture that will not come: the loader has reported a
        // failure or cannot fetch such a URL. While a download is pending neither image nor icon
        // is set, so the avatar's own fill shows through.
        m_showIcon = m_image.isNull() && (loader->hasFailed(m_source.url, px) || !ImageLoader::isFetchable(m_source.url));
        if (m_image.isNull() && !m_showIcon)
            loader->request(m_source.url, px);
    }
    update();
}

void ProfilePicture::paintEvent(QPaintEvent*) {
    if (isEmptyBox())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // Cover: scale to fill, crop the overflow evenly.
        const QSizeF target = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 image in a 72 px square is scaled to 144 by 72 and starts at x = -36, so 36
        // px on each side fall outside the clip.
        const QRectF box((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
        p.drawImage(box, m_image);
    } else if (m_showIcon) {
        toolkit::Glyph(toolkit::Glyph::Person).paint(p, QRectF(rect()), 32, NuvexTheme::hintColor(this, 0.5));
    }
}

ProfileAvatar::ProfileAvatar(AccountShell* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setFixedSize(72, 72);
    setCursor(Qt::PointingHandCursor);
    // The avatar is reached with the Tab key; a click opens the photo change without moving the
    // focus here.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(AppLocalizations::of(this).a11yProfilePhoto());
}

// Runs at each render, so an unchanged source and initial return early; otherwise the picture
// would be decoded or requested anew each time. No source means that the initial is painted
// instead.
void ProfileAvatar::setSource(const std::optional<QString>& source, const QString& initial) {
    if (source == m_source && initial == m_initial && (m_picture || !source))
        return;
    m_source = source;
    m_initial = initial;
    delete m_picture;
    if (m_source) {
        m_picture = new ProfilePicture(*m_source, this);
        if (m_picture) {
            m_picture->setCornerRadius(23);
            // Setting the geometry triggers the picture's resizeEvent and with it the loading. An
            // empty box keeps its size of zero.
            if (!m_picture->isEmptyBox())
                m_picture->setGeometry(rect());
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            m_picture->show();
        }
    }
    update();
}

void ProfileAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(NuvexTheme::fillColor(this, 0.08));
    p.drawRoundedRect(QRectF(rect()), 25, 25);
    if (!m_source) {
        p.setPen(NuvexTheme::textColor(this));
        p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{28, 700, {}, 0}));
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }
    if (hasFocus())
        toolkit::paintFocusRing(p, QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 22, NuvexTheme::ink(this));
}

void ProfileAvatar::accessiblePress() { m_state->changeProfilePhoto(); }

void ProfileAvatar::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the avatar does nothing, so a press can be cancelled by dragging off
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_state->changeProfilePhoto();
}

void ProfileAvatar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        m_state->changeProfilePhoto();
    else
        QWidget::keyPressEvent(event);
}

namespace {
// The 22 px camera badge on the avatar's lower right corner.
class CameraBadge : public QWidget {
public:
    explicit CameraBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(22, 22);
        // The badge lies over the corner of the avatar as its sibling. Being transparent to the
        // mouse, it lets a click on the overlap reach the avatar.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline has the colour of the page background, so the badge looks cut out of the
        // picture beneath it.
        p.setPen(QPen(NuvexTheme::backgroundColor(this), 2));
        p.setBrush(NuvexTheme::ink(this));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintAccountIcon(p, QRectF(rect()), 12, AccountIcon::Camera, NuvexTheme::inverseInk(this));
    }
};

// The rounded card behind the profile header.
class CardPanel : public QWidget {
public:
    explicit CardPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool light = NuvexTheme::isLight(this);
        p.setPen(QPen(accountSurfaceFill(0.08, light), 1));
        p.setBrush(accountSurfaceFill(0.03, light));
        const qreal r = GranivoDesktopLayout::cardCornerRadius;
        // The inset of half a pixel puts the 1 px outline on whole pixels; without it the line
        // would be blurred and half of it cut off at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Signed in

namespace {
// The group sheet marks itself open and closed without a redraw; the page redraws on both, so the
// quick actions hide while it is open.
// Biometric sign-in on this device: a switch, refused in words where the device has none.
QWidget* biometricRow(AccountShell* state, QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const AccountFacts facts = state->accountFacts();
    const bool enabled = facts.session.biometricEnabled;
    const QString subtitle = enabled ? l10n.enabled() : facts.biometricAvailable ? l10n.available() : l10n.notAvailable();
    // The row may outlive the state, so the callback goes through a reference that can be tested.
    AccountShellRef guard(state);
    NuvexListTile* tile = NuvexListTile::toggle(
        toolkit::Glyph::Lock,
        [guard](bool value) {
            // Without biometrics (no fprintd, no enrolled finger) the flip is refused in words.
            if (guard)
                guard->toggleBiometricSetting(value);
        },
        subtitle, l10n.biometricAuthentication(), enabled && facts.biometricAvailable);
    // row() and rowTexts() find a row by this property and not by its visible label, so it has to
    // be set for the toggle too.
    tile->setProperty("accountRowKey", l10n.biometricAuthentication());
    return tile;
}

// The reference is taken by value because the coroutine's frame must own it across the wait.
// showGroups() runs up to its first suspension when it is called, so the first notification comes
// once the sheet has been started and the second after it has closed. The state may have ended by
// either point, hence the test before each.
QCoro::Task<void> openGroups(AccountShellRef state) {
    QCoro::Task<void> sheet = state->showGroups();
    if (state)
        state->openSheetsChanged();
    co_await std::move(sheet);
    if (state)
        state->openSheetsChanged();
}
} // namespace

// Inside the page, under its title: it covers nothing, and stays until Retry or Close is pressed.
void AccountPage::buildReloadNotice(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    AccountShellRef guard(m_state);
    m_reloadNotice = new CardPanel(m_content);
    m_reloadNotice->setObjectName(QStringLiteral("accountReloadNotice"));
    auto* row = new QHBoxLayout(m_reloadNotice);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new GlyphTile(toolkit::Glyph::CancelCircle, 20, 0, false, m_reloadNotice), 0, Qt::AlignVCenter);
    m_reloadNoticeText = label(QString(), this, 14, 500, NuvexTheme::textColor(this), m_reloadNotice);
    m_reloadNoticeText->setObjectName(QStringLiteral("accountReloadNoticeText"));
    m_reloadNoticeText->setWordWrap(true);
    row->addWidget(m_reloadNoticeText, 1);
    m_reloadRetry = new NuvexButton({.label = l10n.retry(),
                                     .onPressed = [guard] { if (guard) guard->retryAccountReload(); },
                                     .isSecondary = true,
                                     .height = 40},
                                    m_reloadNotice);
    m_reloadRetry->setObjectName(QStringLiteral("accountReloadRetry"));
    row->addWidget(m_reloadRetry, 0, Qt::AlignVCenter);
    m_reloadDismiss = NuvexButton::icon(toolkit::Glyph::Close, [guard] { if (guard) guard->dismissAccountReloadFailure(); }, 40,
                                        true, m_reloadNotice);
    m_reloadDismiss->setObjectName(QStringLiteral("accountReloadDismiss"));
    // The button shows just a glyph, so its meaning has to be given as accessible name and
    // tooltip.
    m_reloadDismiss->setAccessibleName(l10n.close());
    m_reloadDismiss->setToolTip(l10n.close());
    row->addWidget(m_reloadDismiss, 0, Qt::AlignVCenter);
    m_reloadNotice->setVisible(false);
    column->addWidget(m_reloadNotice);
}

void AccountPage::buildSignedIn(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    AccountShell* state = m_state;
    // Read once for the whole build, since rebuild() sets m_entered only after this method has
    // returned.
    const bool animate = !m_entered;
    // Adds one section with the gap above it. A duration of 0 means no entrance, which the
    // settings and connected accounts further down use.
    const auto block = [&](QWidget* w, int ms, QPointF from) {
        column->addSpacing(32);
        column->addWidget(w);
        if (animate && ms > 0)
            enterFrom(w, ms, from);
    };

    // 1. Profile card.
    auto* card = new CardPanel(m_content);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(16);
    auto* avatarBox = new QWidget(card);
    // The 72 px avatar sits at the top left of this 78 px box. The 22 px badge starts at 56 and so
    // ends at 78, reaching 6 px beyond the avatar.
    avatarBox->setFixedSize(78, 78);
    m_avatar = new ProfileAvatar(state, avatarBox);
    m_avatar->move(0, 0);
    (new CameraBadge(avatarBox))->move(56, 56);
    cardRow->addWidget(avatarBox, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    m_displayName = label({}, this, 22, 700, NuvexTheme::textColor(this), card);
    m_email = label({}, this, 14, 400, NuvexTheme::hintColor(this, 0.6), card);
    names->addStretch(1);
    names->addWidget(m_displayName);
    names->addWidget(m_email);
    names->addStretch(1);
    cardRow->addLayout(names, 1);
    // The header's 32 px come first; the card follows it directly.
    column->addWidget(card);
    if (animate)
        enterFrom(card, 500, QPointF(0, -30));

    // 2. Quick actions.
    m_quickActions = new QWidget(m_content);
    auto* quick = new QHBoxLayout(m_quickActions);
    quick->setContentsMargins(0, 0, 0, 0);
    // The list may still name the buttons of an earlier build. Without clearing it, first() below
    // would return one of those and not the new Edit Profile button.
    m_quickButtons.clear();
    const auto action = [&](const char* name, const toolkit::Glyph& glyph, const QString& caption, std::function<void()> open) {
        auto* box = new QWidget(m_quickActions);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        // The function is copied into the handler, since the parameter ends with this call while
        // the button lives on.
        auto* button = NuvexButton::icon(glyph, [open] {
            toolkit::Haptics::lightImpact();
            open();
        }, 56, true, box);
        // The caption is a separate label, so the button itself needs the text as its accessible
        // name.
        button->setAccessibleName(caption);
        button->setObjectName(QLatin1String(name));
        v->addWidget(button, 0, Qt::AlignHCenter);
        auto* text = label(caption, this, 12, 600, NuvexTheme::hintColor(this, 0.7), box);
        text->setAlignment(Qt::AlignHCenter);
        v->addWidget(text);
        quick->addWidget(box, 1);
        m_quickButtons << button;
    };
    action("accountEditProfile", toolkit::Glyph::Person, l10n.editProfile(), [state] { state->showProfileEdit(); });
    action("accountGroups", accountGlyph(AccountIcon::Group), l10n.groups(), [state] { openGroups(state); });
    action("accountPayment", accountGlyph(AccountIcon::Card), l10n.payment(), [state] { state->showPaymentMethods(); });
    action("accountHistory", accountGlyph(AccountIcon::Document), l10n.history(), [state] { state->showTransactionHistory(); });
    // The page's own first control: where the keyboard starts after signing in.
    NuvexFocus::setFirstFocus(m_quickButtons.first());
    column->addSpacing(32);
    column->addWidget(m_quickActions);
    if (animate)
        enterFrom(m_quickActions, 600, QPointF(0, 30));

    // 3. Addresses.
    block(account_rows::glassSection({account_rows::listItem(accountGlyph(AccountIcon::Home),
                                                         [state] { state->showAddresses(); },
                                                         l10n.deliveryAndBilling(), l10n.manageAddresses())},
                                   l10n.myAddresses(), m_content),
          700, QPointF(30, 0));

    // 4. Account information: values are filled in by renderSignedIn.
    const auto info = [&](const toolkit::Glyph& glyph, const QString& labelText, QPointer<NuvexListTile>& slot) {
        QWidget* w = account_rows::infoItem(glyph, labelText, QStringLiteral(" "));
        slot = qobject_cast<NuvexListTile*>(w);
        return w;
    };
    block(account_rows::glassSection({info(toolkit::Glyph::Person, l10n.name(), m_nameRow),
                                    info(accountGlyph(AccountIcon::At), l10n.username(), m_usernameRow),
                                    info(toolkit::Glyph::Mail, l10n.email(), m_emailRow),
                                    info(toolkit::Glyph::Phone, l10n.phone(), m_phoneRow),
                                    info(accountGlyph(AccountIcon::Calendar), l10n.birthDate(), m_birthRow),
                                    info(accountGlyph(AccountIcon::Clock), l10n.lastLogin(), m_lastLoginRow),
                                    info(accountGlyph(AccountIcon::CalendarPlus), l10n.accountCreated(), m_createdRow)},
                                   l10n.accountInformation(), m_content),
          900, QPointF(0, 30));

    // 5. Finance.
    QWidget* payment = account_rows::listItem(accountGlyph(AccountIcon::Card), [state] { state->showPaymentMethods(); },
                                            QStringLiteral(" "), l10n.paymentMethods());
    m_paymentRow = qobject_cast<NuvexListTile*>(payment);
    block(account_rows::glassSection({payment,
                                    account_rows::listItem(accountGlyph(AccountIcon::Bag),
                                                         [state] { state->showTransactionHistory(); },
                                                         l10n.viewYourOrders(), l10n.orderHistory())},
                                   l10n.finance(), m_content),
          1000, QPointF(-30, 0));

    // 6. Privacy and security.
    QWidget* twoFactor = account_rows::listItem(accountGlyph(AccountIcon::Shield),
                                              [state] { state->show2FACode(); },
                                              QStringLiteral(" "), l10n.twoFactorAuth());
    m_twoFactorRow = qobject_cast<NuvexListTile*>(twoFactor);
    QWidget* biometric = biometricRow(state, this);
    m_biometricRow = qobject_cast<NuvexListTile*>(biometric);
    const QColor red(0xE5, 0x39, 0x35);
    block(account_rows::glassSection({twoFactor, biometric,
                                    account_rows::listItem(toolkit::Glyph::Lock,
                                                         [state] { state->showChangePasswordModal(); },
                                                         l10n.updateYourPassword(), l10n.changePassword()),
                                    account_rows::listItem(toolkit::Glyph::Trash,
                                                         [state] { state->showDeleteAccountModal(); },
                                                         l10n.permanentlyDelete(), l10n.deleteAccount(), red)},
                                   l10n.privacySecurity(), m_content),
          1100, QPointF(30, 0));

    // 7. Settings.
    block(account_rows::glassSection({account_rows::listItem(toolkit::Glyph::Person, [state] { state->showProfileEdit(); },
                                                         l10n.changeNameEmailPhone(), l10n.editProfile()),
                                    account_rows::listItem(toolkit::Glyph::Settings,
                                                         [state] { state->showSettings(); },
                                                         l10n.themeLangCurrency(), l10n.settings())},
                                   l10n.settings(), m_content),
          0, {});

    // 8. Connected accounts (shown for a Google sign-in).
    QWidget* google = account_rows::listItem(accountGlyph(AccountIcon::Link),
                                           [state] { state->signInWithGoogle(); },
                                           l10n.online(), l10n.googleAccount());
    m_googleRow = qobject_cast<NuvexListTile*>(google);
    // The whole section is remembered, not just its row, so that renderSignedIn() can hide the
    // heading too. The 32 px gap above it is a layout spacing and remains while the section is
    // hidden.
    m_connected = account_rows::glassSection({google}, l10n.connectedAccounts(), m_content);
    block(m_connected, 0, {});

    // The sign-out entry at the end of the page, besides the header's power button.
    column->addSpacing(32);
    m_logOut = new NuvexButton({.label = l10n.logOut(), .onPressed = [state] { state->logout(); },
                                .icon = toolkit::Glyph::Logout, .isDestructive = true, .isSecondary = true,
                                .width = NuvexButton::unboundedWidth},
                               m_content);
    column->addWidget(m_logOut);
    column->addSpacing(40);
}

// Writes the current facts into the widgets that buildSignedIn() created and creates none itself,
// so it can run for each change without disturbing focus or scroll position.
void AccountPage::renderSignedIn() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    AccountShell* s = m_state;
    const AccountFacts facts = s->accountFacts();
    const SignInSession& session = facts.session;
    if (m_reloadNotice) {
        const bool shown = facts.reloadFailure.has_value();
        // Has to be worked out before the text and visibility are changed below. A notice that is
        // already up with the same words is not announced again at each render. isHidden() is used
        // since isVisible() would also be false while just the page is out of view.
        const bool appears = shown && (m_reloadNotice->isHidden() || m_reloadNoticeText->text() != *facts.reloadFailure);
        m_reloadNoticeText->setText(facts.reloadFailure.value_or(QString()));
        // The name is set before announce(), so that the notice already carries the current
        // failure when it is announced.
        m_reloadNotice->setAccessibleName(facts.reloadFailure.value_or(QString()));
        m_reloadNotice->setVisible(shown);
        if (appears)
            NuvexAccessibility::announce(m_reloadNotice);
    }
    if (m_displayName)
        m_displayName->setText(s->getAccountDisplayLabel());
    if (m_email)
        m_email->setText(session.userEmail);
    if (m_avatar) {
        std::optional<QString> source = session.userProfileImage;
        // The session's own picture comes first and the state's lookup is the fallback.
        if (!source)
            source = s->resolveCurrentUserProfileImage();
        // An empty string is no picture. Passed on, it would resolve to the bare uploads folder
        // and suppress the initial.
        if (source && source->isEmpty())
            source.reset();
        // A user name of "anna" gives the initial "A"; without a name it is "U".
        m_avatar->setSource(source, session.userName.isEmpty() ? QStringLiteral("U") : session.userName.left(1).toUpper());
    }
    const QString notSet = l10n.notSet();
    // An empty value and a missing one look the same to the reader of the page: both show the "not
    // set" text.
    const auto orNotSet = [&notSet](const QString& v) { return v.isEmpty() ? notSet : v; };
    setTileTitle(m_nameRow, orNotSet(session.userName));
    // The "@" is added only to a real user name, so an empty one does not read as "@" followed by
    // "not set".
    setTileTitle(m_usernameRow, session.userUsername.isEmpty() ? notSet : QStringLiteral("@") + session.userUsername);
    setTileTitle(m_emailRow, orNotSet(session.userEmail));
    setTileTitle(m_phoneRow, orNotSet(session.userPhone.value_or(QString())));
    // A birth date is a day: no time and no "days ago".
    setTileTitle(m_birthRow, session.userBirthDate ? MyApp::formatDateGlobally(session.userBirthDate->date(), s->resolveDateFormat()) : notSet);
    // The two dates are hidden when absent, unlike the rows above, which stay and say "not set".
    setRowShown(m_lastLoginRow, session.userLastLogin.has_value());
    if (session.userLastLogin)
        setTileTitle(m_lastLoginRow, s->formatLastLoginDate(*session.userLastLogin));
    setRowShown(m_createdRow, session.userCreatedAt.has_value());
    if (session.userCreatedAt)
        setTileTitle(m_createdRow, s->formatDate(session.userCreatedAt));
    const qsizetype methods = facts.paymentMethodCount;
    setTileSubtitle(m_paymentRow, l10n.methodsAvailable(methods));
    setTileSubtitle(m_twoFactorRow, session.twoFactorEnabled ? l10n.enabled() : l10n.disabled());
    if (m_biometricRow) {
        // The same order of cases as in biometricRow(): enabled wins over available, and available
        // over not available. Both places have to change together.
        setTileSubtitle(m_biometricRow, session.biometricEnabled     ? l10n.enabled()
                                        : facts.biometricAvailable ? l10n.available()
                                                                : l10n.notAvailable());
        // The switch is set from the facts and not from the last tap, so a flip that the state
        // refused goes back at the next render. It is on only when the setting is enabled and the
        // device can use it.
        m_biometricRow->setToggleValue(session.biometricEnabled && facts.biometricAvailable);
    }
    if (m_connected)
        m_connected->setVisible(session.isGoogleConnected);
}

// The single entry for showing a change. It is cheap while the sign-in state stays the same, as
// the widgets are then updated in place; a change of that state replaces the whole content first.
void AccountPage::render() {
    home_render_stats::countPageRender(QStringLiteral("Account"));
    if (m_builtFor != (m_state->isSignedIn() ? 1 : 0))
        rebuild();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (m_state->isSignedIn()) {
        renderSignedIn();
        return;
    }
    if (m_passwordField)
        m_passwordField->setObscureText(!m_state->accountFacts().passwordVisible);
    if (m_eye)
        m_eye->update();
    const bool busy = m_state->accountFacts().signingIn;
    // The buttons are touched only when the busy state changes. The three are built together, so
    // the test of m_signIn stands for the others. After a fresh build m_lastBusy is the opposite
    // of the current state, which brings the first pass in here.
    if (busy != m_lastBusy && m_signIn) {
        AccountShell* state = m_state;
        m_signIn->setLabel(busy ? l10n.signingIn() : l10n.signIn());
        m_signIn->setLoading(busy);
        // The empty side is written as std::function so that the lambda on the other side can
        // convert to it; the two need a common type. An empty handler leaves the button with
        // nothing to call during the sign-in.
        m_signIn->setOnPressed(busy ? std::function<void()>{} : [state] { state->login(); });
        m_createAccount->setOnPressed(busy ? std::function<void()>{} : [state] { state->showRegister(); });
        m_google->setOnPressed(busy ? std::function<void()>{} : [state] {
            toolkit::Haptics::lightImpact();
            state->signInWithGoogle();
        });
        m_lastBusy = busy;
    }
}

// Gives the second line of one of three rows as it is shown at the moment, in the language of the
// page. An unknown key, or a row that has not been built, gives an empty string.
QString AccountPage::flagText(const QString& key) const {
    NuvexListTile* tile = nullptr;
    if (key == QLatin1String("google"))
        tile = m_googleRow;
    else if (key == QLatin1String("twoFactor"))
        tile = m_twoFactorRow;
    else if (key == QLatin1String("biometric"))
        tile = m_biometricRow;
    return tile && tile->subtitleLabel() ? tile->subtitleLabel()->text() : QString();
}

// Finds a visible row by its key and returns the first match, or null. Visibility is judged
// relative to the content, so the answer does not depend on whether the page itself is on screen,
// while rows hidden by setRowShown() are passed over.
NuvexListTile* AccountPage::row(const QString& text) const {
    if (!m_content)
        return nullptr;
    for (NuvexListTile* tile : m_content->findChildren<NuvexListTile*>())
        if (tile->property("accountRowKey").toString() == text && tile->isVisibleTo(m_content))
            return tile;
    return nullptr;
}

// Lists the row keys of the section with this title. A hidden section contributes nothing and a
// hidden row is left out, so a session without a last login has no such entry in its account
// information. An unknown title gives an empty list.
QStringList AccountPage::rowTexts(const QString& sectionTitle) const {
    QStringList out;
    if (!m_content)
        return out;
    for (QWidget* section : m_content->findChildren<QWidget*>())
        if (section->property("accountSection").toString() == sectionTitle && section->isVisibleTo(m_content))
            for (NuvexListTile* tile : section->findChildren<NuvexListTile*>())
                if (tile->isVisibleTo(section))
                    out << tile->property("accountRowKey").toString();
    return out;
}
