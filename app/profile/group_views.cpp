/*
 * Builds the Qt widgets of the group sheet from plain records and callbacks. Header, ErrorView,
 * NoGroupView and GroupView are the large pieces; GroupView assembles HeroCard, InviteCodeCard and
 * ApprovalRow from one params struct, and what is shown depends on whether the user is an admin.
 * Data flows in through constructors, static helpers turn records into display text, and user
 * actions go back out through the std::function callbacks, except copying the invite code, which
 * the card does itself. NoGroupView alone rebuilds part of itself after construction, so its
 * button pointers change with the chosen tab.
 */
#include "profile/group_views.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "services/display_settings.h"
#include "services/record_readers.h"
#include "utils/money.h"
#include "utils/number_formatters.h"
#include "toolkit/text_scale.h"

namespace group_views {

namespace {

// The colour goes in through the palette's WindowText role. Callers that later want a filled label
// copy this palette and add a Window colour, which keeps the text colour set here.
QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent, qreal spacing = 0) {
    auto* l = new QLabel(text, parent);
    QFont font = toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, spacing});
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// A filled rounded square or circle with an icon or a letter in it.
class Badge : public QWidget {
public:
    // A radius of half the size gives a circle (72 with 36, 38 with 19); a smaller one gives a
    // rounded square (60 with 16). The size is cut to whole pixels.
    Badge(qreal size, qreal radius, QColor fill, QWidget* parent) : QWidget(parent), m_radius(radius), m_fill(std::move(fill)) {
        setFixedSize(int(size), int(size));
    }
    // An icon takes precedence over a letter for good, since nothing clears m_hasIcon. Neither
    // setter asks for a repaint, so they belong right after construction, before the badge is
    // first painted.
    void setIcon(ProfileIcon icon, QColor ink) {
        m_icon = icon;
        m_hasIcon = true;
        m_ink = std::move(ink);
    }
    void setLetter(QString letter, QColor ink, qreal size) {
        m_letter = std::move(letter);
        m_ink = std::move(ink);
        m_letterSize = size;
    }
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        // The icon is given half the badge's width as its size: a badge 72 wide passes 36. With
        // neither icon nor letter set, the plain filled shape remains.
        if (m_hasIcon) {
            paintProfileIcon(p, m_icon, QRectF(rect()), width() * 0.5, m_ink);
        } else if (!m_letter.isEmpty()) {
            // The pen was switched off for the fill, and QPainter draws no text without one, so it
            // has to be set again here.
            p.setPen(m_ink);
            p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{m_letterSize, 800, {}}));
            p.drawText(rect(), Qt::AlignCenter, m_letter);
        }
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_ink;
    ProfileIcon m_icon = ProfileIcon::People;
    bool m_hasIcon = false;
    QString m_letter;
    qreal m_letterSize = 20;
};

// The shared frame of the blocks below: equal padding on all sides and a faint tint. The parent
// supplies the theme for the tint and is also passed on as the card's parent.
NuvexCard* card(QWidget* child, QWidget* parent) {
    return new NuvexCard(child, {.padding = QMarginsF(14, 14, 14, 14), .color = NuvexTheme::surfaceTint(parent, 0.04)}, parent);
}

const QColor kGreen(0x2E, 0x7D, 0x32);
// Colours the pending chip of the hero card, which sets it apart from the member chip drawn in the
// text colour.
const QColor kAmber(0xEF, 0x8F, 0x00);

} // namespace

// ---------------------------------------------------------------------------------------------

Header::Header(std::function<void()> onRefresh, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupsHeader"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(20, 12, 20, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(l10n::upperCase(l10n.groups(), l10n.lang()), 24, 800, NuvexTheme::textColor(this), this));
    // Kept as a member because setInGroup() hides it later. Until that call the line is visible,
    // so a new header starts out in the state for someone without a group.
    m_subtitle = textLabel(l10n.createYourFirstTeam(), 13, 500, NuvexTheme::hintColor(this, 0.6), this);
    m_subtitle->setObjectName(QStringLiteral("groupsHeaderSubtitle"));
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width and so pushes the refresh button to the far
    // edge.
    h->addLayout(texts, 1);
    // The button has an icon and no label, so the accessible name is the text that assistive tools
    // have to go by.
    m_refresh = new NuvexButton({.onPressed = std::move(onRefresh), .icon = toolkit::Glyph::Refresh, .isSecondary = true,
                                 .width = 40, .height = 40, .borderRadius = NuvexBorderRadius::circular(12),
                                 .accessibleName = AppLocalizations::of(this).refresh()},
                                this);
    h->addWidget(m_refresh, 0, Qt::AlignVCenter);
}

void Header::setInGroup(bool inGroup) {
    // The invitation to create a team is for someone without one.
    if (m_subtitle)
        m_subtitle->setVisible(!inGroup);
}

ErrorView::ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupsErrorView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    // This stretch and its equal at the end share the spare height, which centres icon, message
    // and button vertically.
    v->addStretch(1);
    v->addWidget(new ProfileIconWidget(ProfileIcon::Warning, 48, NuvexTheme::hintColor(this, 0.6), this), 0, Qt::AlignHCenter);
    auto* text = textLabel(message, 14, 500, NuvexTheme::textColor(this), this);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setAlignment(Qt::AlignHCenter);
    // Without wrapping, a long message would force the view to be as wide as its text.
    text->setWordWrap(true);
    v->addWidget(text);
    m_retry = new NuvexButton({.label = AppLocalizations::of(this).retry(), .onPressed = std::move(onRetry),
                               .icon = toolkit::Glyph::Refresh},
                              this);
    v->addWidget(m_retry, 0, Qt::AlignHCenter);
    v->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

NoGroupView::NoGroupView(NoGroupViewParams params, QWidget* parent) : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("noGroupView"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    // The body follows the viewport's width, so the content wraps or shrinks instead of scrolling
    // sideways; the horizontal bar is off to match.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GranivoDesktopLayout::applyScrollPhysics(area, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    area->viewport()->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(12);
    auto* badge = new Badge(72, 36, NuvexTheme::surfaceTint(this, 0.06), body);
    badge->setIcon(ProfileIcon::People, NuvexTheme::textColor(this));
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = textLabel(l10n::upperCase(l10n.noGroupsYet(), l10n.lang()), 20, 800, NuvexTheme::textColor(this), body);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    auto* sub = textLabel(l10n.createYourFirstTeam(), 13, 500, NuvexTheme::hintColor(this, 0.6), body);
    sub->setAlignment(Qt::AlignHCenter);
    v->addWidget(sub);
    // The order of the labels is the meaning of the index: 0 is the create form, 1 the join form.
    // build() tests for 0, so swapping the labels means changing that test too.
    m_slider = new NuvexSlider({l10n.createGroup(), l10n.joinGroup()}, 0, [this](int i) { setSelectedTab(i); }, {}, {}, body);
    v->addWidget(m_slider);
    // The form has a layout of its own so that build() can replace it while the badge, texts and
    // slider above stay untouched.
    m_formHolder = new QVBoxLayout;
    m_formHolder->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_formHolder);
    v->addStretch(1);
    // The scroll area takes ownership of the body. QScrollArea wants the body's layout in place
    // before this call, which is why it comes after the layout has been filled.
    area->setWidget(body);
    outer->addWidget(area);
    // Has to come after the slider and the form holder exist, since build() uses both.
    build();
}

void NoGroupView::setSelectedTab(int tab) {
    // Choosing the current tab again does nothing, so the form is not rebuilt under the user. The
    // check also ends the round trip if the slider reports back the index set below.
    if (tab == m_selectedTab)
        return;
    // Stored before the slider is told, so that a callback from it meets the early return above,
    // and before build(), which reads it to pick the form.
    m_selectedTab = tab;
    m_slider->setSelectedIndex(tab);
    build();
}

void NoGroupView::setBusy(bool creating, bool joining) {
    // The flags are stored as well as applied, because a form built later by a tab change gets its
    // busy state from m_params.
    m_params.creating = creating;
    m_params.joining = joining;
    // At most one of the two buttons exists at a time, the one of the form on show, hence the null
    // checks.
    if (m_create) {
        m_create->setLoading(creating);
        // While the request runs the button holds an empty callback, so a press cannot start a
        // second one. The real callback is copied from m_params, not moved, because it must be
        // there to restore afterwards.
        m_create->setOnPressed(creating ? std::function<void()>() : m_params.onCreate);
    }
    if (m_join) {
        m_join->setLoading(joining);
        m_join->setOnPressed(joining ? std::function<void()>() : m_params.onJoin);
    }
}

void NoGroupView::build() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // takeAt() hands over the layout item but not the widget it holds, so both need disposing of.
    // The widget goes through deleteLater(), which keeps it alive until control is back in the
    // event loop, in case one of its own events is still being handled.
    while (QLayoutItem* item = m_formHolder->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The old buttons are about to be deleted. Clearing both pointers keeps setBusy() and the
    // accessors away from them, and the one that does not belong to the new form stays null.
    m_create = nullptr;
    m_join = nullptr;
    // The slider's parent is the scrolled body, so the new form becomes its child without the body
    // needing a member of its own.
    QWidget* parent = m_slider->parentWidget();
    auto* form = new QWidget(parent);
    auto* v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    const bool create = m_selectedTab == 0;
    // The row's own leading box gives the icon its rounded square.
    auto* iconBox = new NuvexIcon(profileGlyph(create ? ProfileIcon::People : ProfileIcon::JoinArrow), 20, std::nullopt, form);
    v->addWidget(new NuvexListTile({.title = l10n::upperCase(create ? l10n.createGroup() : l10n.joinGroup(), l10n.lang()),
                                    .subtitle = create ? l10n.descriptionOptional() : l10n.inviteCode(),
                                    .leading = iconBox,
                                    .padding = QMarginsF(0, 4, 0, 4)},
                                   form));
    v->addWidget(new NuvexDivider(QMarginsF(0, 2, 0, 2), form));
    if (create) {
        // The text controllers come from the caller, and the same ones are handed to each newly
        // built field, so a rebuilt form is bound to the same controllers as before.
        auto* name = new NuvexTextField({.controller = m_params.nameController,
                                         .hintText = l10n.groupName(),
                                         .prefixIcon = NuvexPrefixIcon{profileGlyph(ProfileIcon::AtSign), 18, std::nullopt}},
                                        form);
        name->setObjectName(QStringLiteral("groupNameField"));
        v->addWidget(name);
        auto* description = new NuvexTextField({.controller = m_params.descriptionController,
                                                .hintText = l10n.descriptionOptional(),
                                                .prefixIcon = NuvexPrefixIcon{profileGlyph(ProfileIcon::Document), 18, std::nullopt},
                                                .maxLines = 2},
                                               form);
        description->setObjectName(QStringLiteral("groupDescriptionField"));
        v->addWidget(description);
        // Created without a callback. The setBusy() call at the end of build() attaches it, so the
        // rule about running requests lives in one place.
        m_create = new NuvexButton({.label = l10n.createGroup(), .icon = profileGlyph(ProfileIcon::Sparkles),
                                    .width = NuvexButton::unboundedWidth, .height = 48},
                                   form);
        m_create->setObjectName(QStringLiteral("createGroupButton"));
        v->addWidget(m_create);
    } else {
        // Filled in steps because the code field needs more than the other two: capitals on input
        // and a large, heavy, widely spaced style (size 18, weight 900, spacing 4).
        NuvexTextFieldParams code{.controller = m_params.codeController,
                                  .hintText = l10n.inviteCode(),
                                  .prefixIcon = NuvexPrefixIcon{profileGlyph(ProfileIcon::Ticket), 18, std::nullopt}};
        code.textCapitalization = NuvexCapitalization::Characters;
        code.style = NuvexTextStyle{toolkit::TextStyle{18, 900, 4}, NuvexTheme::textColor(this)};
        auto* field = new NuvexTextField(code, form);
        field->setObjectName(QStringLiteral("inviteCodeField"));
        v->addWidget(field);
        m_join = new NuvexButton({.label = l10n.joinGroup(), .icon = profileGlyph(ProfileIcon::ArrowRight),
                                  .width = NuvexButton::unboundedWidth, .height = 48},
                                 form);
        m_join->setObjectName(QStringLiteral("joinGroupButton"));
        v->addWidget(m_join);
    }
    // The holder sits inside the body's layout, so adding the card there also makes Qt show it
    // when the body is already visible, as it is after a tab change.
    m_formHolder->addWidget(card(form, parent));
    // Completes the new button: it gets its callback and the busy state in force, even if the
    // request began while the other tab was open.
    setBusy(m_params.creating, m_params.joining);
}

// ---------------------------------------------------------------------------------------------

ActionBtn::ActionBtn(toolkit::Glyph icon, QColor color, std::function<void()> onPressed, const QString& accessibleName,
                     QWidget* parent)
    : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    // One colour serves twice, at 12 % behind the icon and at full strength for the icon itself.
    m_button = new NuvexButton({.onPressed = std::move(onPressed), .backgroundColor = NuvexTheme::withOpacity(color, 0.12),
                                .foregroundColor = color, .icon = icon, .width = 38, .height = 38,
                                .borderRadius = NuvexBorderRadius::circular(10), .accessibleName = accessibleName},
                               this);
    h->addWidget(m_button);
}

StatChip::StatChip(ProfileIcon icon, const QString& value, const QString& label, QColor color, QWidget* parent)
    : QWidget(parent), m_value(value), m_label(label), m_color(std::move(color)) {
    setObjectName(QStringLiteral("statChip"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 6, 12, 6);
    h->setSpacing(6);
    // The colour argument has been moved into m_color by now, so the member is the one to read
    // from here on.
    h->addWidget(new ProfileIconWidget(icon, 16, m_color, this));
    h->addWidget(textLabel(value, 14, 800, m_color, this));
    h->addWidget(textLabel(label, 12, 600, NuvexTheme::withOpacity(m_color, 0.75), this));
}

// Paints the tinted pill behind the child icon and labels. It is derived from m_color, so the chip
// needs a single colour from its caller.
void StatChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(NuvexTheme::withOpacity(m_color, 0.10));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---------------------------------------------------------------------------------------------

int HeroCard::memberCount(const profile::Group& group) { return int(group.memberCount.value_or(1)); }

// A missing count reads as 0, which leaves the pending chip out. The member count falls back to 1
// instead, so that chip always has a number.
int HeroCard::pendingCount(const profile::Group& group) { return int(group.pendingApprovals.value.value_or(0)); }

QString HeroCard::createdDate(const profile::Group& group) {
    // Cuts a timestamp at its first T: YYYY-MM-DDThh:mm becomes YYYY-MM-DD. Text without a T is
    // returned whole, and an empty one stays empty, which subtitle() relies on to drop the line.
    const int t = group.createdAt.indexOf(QLatin1Char('T'));
    return t >= 0 ? group.createdAt.left(t) : group.createdAt;
}

QString HeroCard::avatarLetter(const profile::Group& group) {
    // An unnamed group gets a fixed letter, so the avatar is not left blank.
    return group.name.isEmpty() ? QStringLiteral("G") : group.name.left(1).toUpper();
}

QString HeroCard::subtitle(const profile::Group& group, const QString& accountCreatedText) {
    // A description that is present but empty counts as none and falls through to the date. With
    // no date either, the result is empty and the constructor adds no label for it.
    if (group.description && !group.description->isEmpty())
        return *group.description;
    const QString date = createdDate(group);
    return date.isEmpty() ? QString() : accountCreatedText + QStringLiteral(": ") + date;
}

HeroCard::HeroCard(const profile::Group& group, bool isAdmin, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("heroCard"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor ink = NuvexTheme::textColor(this);
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // The avatar inverts the theme: text colour as fill, background colour for the letter. The
    // pair keeps its contrast whichever theme supplies it.
    auto* avatar = new Badge(60, 16, ink, content);
    avatar->setLetter(avatarLetter(group), NuvexTheme::backgroundColor(this), 26);
    top->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The member holds the text as displayed, already in capitals, so titleText() differs from the
    // group's own name.
    m_title = l10n::upperCase(group.name, l10n.lang());
    auto* title = textLabel(m_title, 18, 800, ink, content);
    title->setObjectName(QStringLiteral("groupTitle"));
    // A long name wraps: unwrapped it widened the card past the sheet.
    title->setWordWrap(true);
    texts->addWidget(title);
    m_subtitle = subtitle(group, l10n.accountCreated());
    if (!m_subtitle.isEmpty()) {
        auto* sub = textLabel(m_subtitle, 13, 500, NuvexTheme::hintColor(this, 0.6), content);
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    top->addLayout(texts, 1);
    m_badge = l10n::upperCase(isAdmin ? l10n.admin() : l10n.member(), l10n.lang());
    auto* badge = textLabel(m_badge, 11, 800, NuvexTheme::backgroundColor(this), content, 0.5);
    badge->setContentsMargins(10, 4, 10, 4);
    // A label does not paint its background by default; without this the Window colour set below
    // would have no effect, and the text, which is in the background colour, would be hard to see.
    badge->setAutoFillBackground(true);
    QPalette pal = badge->palette();
    pal.setColor(QPalette::Window, ink);
    badge->setPalette(pal);
    top->addWidget(badge, 0, Qt::AlignTop);
    v->addLayout(top);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const int members = memberCount(group);
    // "Member" reads only with one; a larger count stands with the people icon alone.
    m_chips.append(new StatChip(ProfileIcon::People, QString::number(members), members == 1 ? l10n.member() : QString(), ink,
                                content));
    const int pending = pendingCount(group);
    // Members without admin rights do not see how many approvals wait, and an admin sees no chip
    // for zero.
    if (isAdmin && pending > 0)
        m_chips.append(new StatChip(ProfileIcon::Clock, QString::number(pending), l10n.pending(), kAmber, content));
    for (StatChip* chip : m_chips)
        chips->addWidget(chip);
    // Takes the spare width, so the chips keep their natural size at the leading edge.
    chips->addStretch(1);
    v->addLayout(chips);
    auto* h = new QVBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(card(content, this));
}

// ---------------------------------------------------------------------------------------------

QString InviteCodeCard::spacedCode(const QString& code) {
    // "ABC" becomes "A  B  C", and an empty code stays empty. Spaces count as characters: in the
    // pending placeholder the single space between two dots grows to five.
    QStringList chars;
    for (const QChar c : code)
        chars << QString(c);
    return chars.join(QStringLiteral("  "));
}

InviteCodeCard::InviteCodeCard(const QString& inviteCode, bool pending, QWidget* parent) : QWidget(parent), m_code(inviteCode) {
    setObjectName(QStringLiteral("inviteCodeCard"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new ProfileIconWidget(ProfileIcon::Link, 18, NuvexTheme::textColor(this), content));
    head->addWidget(textLabel(l10n.inviteCode(), 13, 800, NuvexTheme::textColor(this), content), 1);
    m_copy = new NuvexButton({.onPressed = [this] { copy(); }, .icon = profileGlyph(ProfileIcon::Copy), .isSecondary = true,
                              .width = 36, .height = 36, .borderRadius = NuvexBorderRadius::circular(10),
                              .accessibleName = QStringLiteral("Copy")},
                             content);
    head->addWidget(m_copy);
    v->addLayout(head);
    // The label shows the spaced form while m_code keeps the code as given, so the spacing never
    // reaches the clipboard.
    m_codeLabel = textLabel(spacedCode(inviteCode), 28, 900, NuvexTheme::textColor(this), content, 2);
    m_codeLabel->setObjectName(QStringLiteral("inviteCodeText"));
    m_codeLabel->setAlignment(Qt::AlignHCenter);
    v->addWidget(m_codeLabel);
    auto* h = new QVBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(card(content, this));
    if (pending) {
        // Set on the card widget itself, the effect fades everything inside it to half strength.
        // The widget takes ownership of the effect.
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.5);
        setGraphicsEffect(fade);
    }
}

// Returns the text with the display spacing in it; inviteCode() gives the code without it.
QString InviteCodeCard::shownCode() const { return m_codeLabel->text(); }

void InviteCodeCard::copy() {
    // Copies m_code and not the label's text, so a pasted code has no added spaces.
    QApplication::clipboard()->setText(m_code);
    TopNotification::success(this, AppLocalizations::of(this).codeCopied());
}

// ---------------------------------------------------------------------------------------------

QString ApprovalRow::requesterName(const profile::PurchaseApproval& approval) {
    QStringList parts;
    // Skipping empty parts before joining means that one name alone comes out without a stray
    // space at either end, and two empty ones give an empty string that the callers test for.
    for (const QString& part : {approval.requesterFirstname, approval.requesterLastname})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}

QString ApprovalRow::avatarLetter(const profile::PurchaseApproval& approval) {
    const QString name = requesterName(approval);
    // The letter comes from the real name alone. A requester known just by username shows "?" here
    // while titleText() shows the username.
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QString ApprovalRow::titleText(const profile::PurchaseApproval& approval) {
    const QString name = requesterName(approval);
    return name.isEmpty() ? approval.requesterUsername : name;
}

QString ApprovalRow::amountText(const profile::PurchaseApproval& approval) {
    const std::optional<Money>& amount = approval.totalAmount;
    // A missing amount shows a dash, which keeps it distinct from an amount of zero.
    if (!amount)
        return QStringLiteral("–");
    // Money as everywhere else: dollars in the user's number format.
    if (const DisplaySettings* display = DisplaySettings::current())
        useNumberFormat(display->resolvedNumberFormat());
    return amount->formatUsd();
}

QStringList ApprovalRow::itemChips(const profile::PurchaseApproval& approval) {
    const QList<profile::ApprovalItem>& items = approval.items;
    QStringList chips;
    // Four items give four chips; five give four and "+1"; seven give four and "+3". The list is
    // therefore never longer than five.
    for (int i = 0; i < items.size() && i < 4; ++i)
        chips << items[i].productName + QStringLiteral(" ×") + items[i].quantity;
    if (items.size() >= 5)
        chips << QStringLiteral("+") + QString::number(items.size() - 4);
    return chips;
}

ApprovalRow::ApprovalRow(const profile::PurchaseApproval& approval, std::function<void()> onApprove, std::function<void()> onReject,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("approvalRow"));
    const QColor ink = NuvexTheme::textColor(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* avatar = new Badge(38, 19, NuvexTheme::surfaceTint(this, 0.08), this);
    avatar->setLetter(avatarLetter(approval), ink, 16);
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = textLabel(titleText(approval), 14, 700, ink, this);
    title->setObjectName(QStringLiteral("approvalTitle"));
    texts->addWidget(title);
    auto* amount = textLabel(amountText(approval), 13, 600, NuvexTheme::hintColor(this, 0.7), this);
    amount->setObjectName(QStringLiteral("approvalAmount"));
    texts->addWidget(amount);
    row->addLayout(texts, 1);
    // Check and close are icons without text, so the translated names are passed along for
    // accessibility. The callbacks are moved into the buttons and the row keeps no copy.
    m_approve = new ActionBtn(toolkit::Glyph::Check, ink, std::move(onApprove), AppLocalizations::of(this).approved(), this);
    m_reject = new ActionBtn(toolkit::Glyph::Close, ink, std::move(onReject), AppLocalizations::of(this).rejected(), this);
    row->addWidget(m_approve);
    row->addSpacing(8);
    row->addWidget(m_reject);
    v->addLayout(row);
    const QStringList chips = itemChips(approval);
    // With no items the layout is left out altogether, so the row gets no extra gap below the
    // amount.
    if (!chips.isEmpty()) {
        // Chips wrap onto further lines: rows of three keep them readable in the panel.
        auto* grid = new QVBoxLayout;
        grid->setSpacing(4);
        QHBoxLayout* line = nullptr;
        for (int i = 0; i < chips.size(); ++i) {
            // Index 0 always opens a line, so the pointer is set before a chip is added to it. The
            // maximum of five chips makes one line of three and one of two.
            if (i % 3 == 0) {
                line = new QHBoxLayout;
                line->setSpacing(6);
                grid->addLayout(line);
            }
            auto* chip = textLabel(chips[i], 12, 600, ink, this);
            chip->setObjectName(QStringLiteral("itemChip"));
            chip->setContentsMargins(8, 3, 8, 3);
            chip->setAutoFillBackground(true);
            QPalette pal = chip->palette();
            pal.setColor(QPalette::Window, NuvexTheme::surfaceTint(this, 0.07));
            chip->setPalette(pal);
            line->addWidget(chip);
        }
        // Fills the rest of the last line, so that one or two chips there stay at the leading edge
        // and are not spread out.
        if (line)
            line->addStretch(1);
        v->addLayout(grid);
    }
}

// ---------------------------------------------------------------------------------------------

GroupView::GroupView(GroupViewParams params, QWidget* parent) : QWidget(parent) {
    // The params are not kept after construction; the child widgets take what they need. A change
    // to the group, the approvals or the creating flag therefore needs a new GroupView.
    setObjectName(QStringLiteral("groupView"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // This one flag decides about the invite card, the approvals section, the hero badge and
    // whether the last row deletes or leaves.
    const bool admin = params.group.isAdmin();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GranivoDesktopLayout::applyScrollPhysics(area, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(area);
    // The refresh control is attached only when there is something to call.
    if (params.onRefresh)
        new GranivoSliverRefreshControl(area, params.onRefresh);
    auto* body = new QWidget(area);
    area->viewport()->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(12);
    m_hero = new HeroCard(params.group, admin, body);
    v->addWidget(m_hero);
    // For other members m_invite stays null, so users of inviteCard() have to check it.
    if (admin) {
        // While the group is still being created the card shows placeholder dots in place of a
        // code and is drawn faded.
        const QString code = params.creating ? InviteCodeCard::pendingPlaceholder()
                                             : params.group.inviteCode;
        m_invite = new InviteCodeCard(code, params.creating, body);
        v->addWidget(m_invite);
    }
    auto* messagesHolder = new QWidget(body);
    auto* mh = new QVBoxLayout(messagesHolder);
    mh->setContentsMargins(0, 0, 0, 0);
    m_messages = new NuvexButton({.label = l10n.messages(), .onPressed = params.onOpenMessages,
                                  .icon = profileGlyph(ProfileIcon::Chat), .width = NuvexButton::unboundedWidth, .height = 48},
                                 messagesHolder);
    mh->addWidget(m_messages);
    v->addWidget(card(messagesHolder, body));
    // The section disappears as a whole, heading included, when nothing waits or the user is no
    // admin; approvalRows() is then empty.
    if (admin && !params.approvals.isEmpty()) {
        auto* count = textLabel(QString::number(params.approvals.size()), 12, 800, NuvexTheme::backgroundColor(this), body);
        count->setObjectName(QStringLiteral("pendingCount"));
        count->setContentsMargins(8, 2, 8, 2);
        count->setAutoFillBackground(true);
        QPalette pal = count->palette();
        pal.setColor(QPalette::Window, NuvexTheme::textColor(this));
        count->setPalette(pal);
        v->addWidget(new NuvexSectionHeader(l10n::upperCase(l10n.pending(), l10n.lang()), {}, nullptr, count, QMarginsF(0, 4, 0, 4), body));
        auto* list = new QWidget(body);
        auto* lv = new QVBoxLayout(list);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->setSpacing(0);
        // The divider goes before each row but the first, so three approvals get two dividers and
        // none hangs at either end.
        for (int i = 0; i < params.approvals.size(); ++i) {
            if (i > 0)
                lv->addWidget(new NuvexDivider(QMarginsF(0, 4, 0, 4), list));
            // The approval and the callback are copied into the lambdas because the buttons
            // outlive params, which is gone once the constructor returns.
            const profile::PurchaseApproval approval = params.approvals[i];
            auto decide = params.onDecision;
            // The status strings are part of the contract with onDecision and stay untranslated.
            // The check inside each lambda matters because calling an empty std::function throws.
            auto* row = new ApprovalRow(
                approval, [decide, approval] { if (decide) decide(approval, QStringLiteral("approved")); },
                [decide, approval] { if (decide) decide(approval, QStringLiteral("rejected")); }, list);
            m_rows.append(row);
            lv->addWidget(row);
        }
        v->addWidget(card(list, body));
    }
    m_deleteOrLeaveTitle = l10n::upperCase(admin ? l10n.deleteGroup() : l10n.leaveGroup(), l10n.lang());
    auto* icon = new NuvexIcon(admin ? toolkit::Glyph(toolkit::Glyph::Trash) : profileGlyph(ProfileIcon::Exit), 22,
                               QColor(0xE5, 0x39, 0x35), body);
    // While the group is being created the row gets an empty callback, so a tap cannot ask to
    // delete or leave a group that is not finished yet.
    auto* tile = new NuvexListTile({.title = m_deleteOrLeaveTitle,
                                    .subtitle = admin ? l10n.thisWillPermanentlyDeleteTheGroupForAllMem()
                                                      : l10n.youWillBeRemovedFromThisGroup(),
                                    .leading = icon,
                                    .onTap = params.creating ? std::function<void()>() : params.onDeleteOrLeave,
                                    .titleColor = QColor(0xE5, 0x39, 0x35)},
                                   body);
    tile->setObjectName(QStringLiteral("deleteOrLeaveRow"));
    m_deleteOrLeave = tile;
    v->addWidget(card(tile, body));
    // Keeps the cards together at the top when they are shorter than the visible area.
    v->addStretch(1);
    area->setWidget(body);
    outer->addWidget(area);
}

} // namespace group_views
