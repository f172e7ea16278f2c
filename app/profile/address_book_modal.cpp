/*
 * Shows the user's addresses in a bottom sheet and lets them be added, edited, deleted or made the
 * main one. The sheet has a few state fields (loading, failure, list), and after a change to them
 * the whole view is rebuilt from scratch. A card's button opens a second sheet whose answer, a
 * short action word, selects the coroutine to run; a successful change then loads the list again
 * instead of patching it. These coroutines can outlive the widget, so each one checks a guarded
 * pointer after a wait before touching it. Adding is different: the book closes, and a new one
 * opens after a save.
 */
#include "profile/address_book_modal.h"

#include <algorithm>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "profile/address_form_sheet.h"
#include "profile/group_views.h"
#include "profile/profile_edit_icons.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/profile_api.h"
#include "services/record_readers.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "services/failure_text.h"
#include "services/waiting.h"

namespace {

// Shared by the whole process: it scales the waits made through pause and nothing else here.
double g_timeScale = 1.0;

QLabel* textLabel(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // The parent supplies the text scale, so it has to be the widget the label will live in or one
    // with the same scale.
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{size, weight, {}}));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// Set-main and delete take the id only as an integer.
qint64 integerId(const profile::SentInteger& id) {
    if (const std::optional<qint64> n = id.strict())
        return *n;
    throw FormatException(QStringLiteral("address id is not an integer"));
}

// A rounded panel, optionally tinted.
class Panel : public QWidget {
public:
    Panel(QColor fill, QColor frame, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)), m_frame(std::move(frame)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A fully transparent frame means no outline at all; the empty state's panel uses this.
        p.setPen(m_frame.alpha() ? QPen(m_frame, 1) : Qt::NoPen);
        p.setBrush(m_fill);
        // The half-pixel inset puts the centre of the one-pixel outline on pixel centres, so it is
        // drawn crisp and stays inside the widget. A panel 100 wide is outlined from 0.5 to 99.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QColor m_fill, m_frame;
};

// Waits without blocking the event loop. The scaled time is cut to whole milliseconds: 250 at a
// factor of 0.1 waits 25, and a factor of 0 gives a wait of zero length.
QCoro::Task<void> pause(int ms) {
    waiting::Pause wait(std::chrono::milliseconds(int(ms * g_timeScale)), nullptr);
    co_await wait;
}

// The accent for the light theme; buildAddressCard uses a lighter green in the dark one.
const QColor kAccent(0x2E, 0x7D, 0x32);

} // namespace

// The context is also handed to the sheet as its opener, because the add flow needs a widget that
// is still there once this sheet has closed. The coroutine ends when show does.
QCoro::Task<void> AddressesModal::open(QWidget* context, QString accessToken, std::optional<qreal> heightShare) {
    auto* sheet = new AddressesModalState(std::move(accessToken), context);
    NuvexSheetOptions options;
    QWidget* window = context ? context->window() : nullptr;
    // The share is a fraction of the window's height: 0.8 of a window 900 high allows 720. Without
    // a window or a share the options keep their default limit.
    if (window && heightShare)
        options.maxHeight = window->height() * *heightShare;
    options.sheetTitle = AppLocalizations::of(context).manageAddresses();
    options.useRootNavigator = true;
    co_await NuvexBottomSheet::show(sheet, context, options);
}

void AddressesModal::setTimeScaleForTesting(double factor) { g_timeScale = factor; }

AddressesModalState::AddressesModalState(QString token, QWidget* opener, QWidget* parent)
    : QWidget(parent), accessToken(std::move(token)), m_opener(opener) {
    setObjectName(QStringLiteral("addressesModal"));
    // The layout and its margins are made once, before the first build, which fetches this layout
    // and only exchanges its contents.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 12, 20, 16);
    root->setSpacing(12);
    build();
    // Colours are read while the widgets are created, so a theme change needs a full rebuild. It
    // uses the fields as they are and does not load again.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { build(); });
}

AddressesModalState::~AddressesModalState() = default;

void AddressesModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times, for instance after being hidden; the flag keeps the first
    // load from being repeated each time.
    if (m_setUp)
        return;
    m_setUp = true;
    loadAddresses();
}

// ---------------------------------------------------------------------------------------------
// Data

QCoro::Task<void> AddressesModalState::loadAddresses() {
    // The sheet may be closed while the request is running. Members may be touched after the wait
    // only if this pointer is still set.
    QPointer<AddressesModalState> self(this);
    isLoading = true;
    build();
    try {
        QList<profile::Address> list = co_await profile::fetchAddresses(true);
        if (!self)
            co_return;
        addresses = std::move(list);
        // An earlier failure is cleared only now; until then it does no harm, because build looks
        // at isLoading first.
        loadFailure.reset();
        isLoading = false;
        build();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(this);
        // Said where the list would be: never "No addresses found" for a list that did not load.
        loadFailure = l10n.errorLoadingAddresses(userFailureText(e, l10n.anErrorOccurredPleaseTryAgain(), l10n));
        // The old cards go as well, so a failed reload does not leave a list that may be out of
        // date behind the message.
        addresses.clear();
        isLoading = false;
        build();
    }
}

QList<profile::Address> AddressesModalState::sortedAddresses() const {
    QList<profile::Address> sorted = addresses;
    // The main address comes first and the others keep the order they were loaded in, which is why
    // the sort must be stable: A, B (main), C becomes B, A, C. Two main addresses compare as
    // equal, as the sort requires.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const profile::Address& a, const profile::Address& b) { return a.isMain() && !b.isMain(); });
    return sorted;
}

// Joins the separate fields into one line and leaves out the empty ones: "Hauptstr.", "5",
// "10115", "Berlin" and "Germany" give "Hauptstr. 5, 10115 Berlin, Germany". Separators are added
// only when something stands before them, so a city and country alone give "Berlin, Germany".
QString AddressesModalState::cardLine(const profile::Address& address) const {
    const QString& street = address.street;
    const QString& number = address.houseNumber;
    const QString& postal = address.postalCode;
    const QString& city = address.city;
    const QString country = address.countryText();
    QString line = street;
    // A house number means nothing without its street, so it is dropped when the street is empty.
    if (!street.isEmpty() && !number.isEmpty())
        line += QLatin1Char(' ') + number;
    if (!postal.isEmpty() || !city.isEmpty()) {
        if (!line.isEmpty())
            line += QStringLiteral(", ");
        if (!postal.isEmpty())
            line += postal + QLatin1Char(' ');
        if (!city.isEmpty())
            line += city;
    }
    if (!country.isEmpty()) {
        if (!line.isEmpty())
            line += QStringLiteral(", ");
        line += country;
    }
    // Fields that yield nothing, or only the country, say too little for a card. The address's
    // single stored line is used then, and the "no address" text when there is none.
    if (line.isEmpty() || line.trimmed() == country) {
        return parseAndFormatAddress(address.line.value_or(AppLocalizations::of(this).noAddress()));
    }
    return line;
}

// Tidies a free-form address and moves a leading country name to the end, to match the order
// cardLine uses: "Germany, Hauptstr. 5, 10115 Berlin" becomes "Hauptstr. 5, 10115 Berlin,
// Germany".
QString AddressesModalState::parseAndFormatAddress(const QString& text) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The placeholder text is passed through untouched, since it is not an address.
    if (text.isEmpty() || text == l10n.noAddress())
        return text;
    QString cleaned = text;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression doubleComma(QStringLiteral(",\\s*,"));
    // Whitespace is collapsed before the commas: "A,  , B" becomes "A, , B" and then "A, B". Line
    // breaks turn into single spaces here too.
    cleaned.replace(spaces, QStringLiteral(" "));
    cleaned.replace(doubleComma, QStringLiteral(","));
    cleaned = cleaned.trimmed();
    // The names are tried in this order and the first one the text starts with is used. A country
    // that is not in the list stays where it was written.
    static const char* const order[] = {"de", "us", "fr", "nl", "be", "at", "ch", "gb", "it", "es", "pt", "pl",
                                        "ru", "se", "no", "dk", "fi", "ie", "lu", "gr", "cz", "hu", "ro", "bg",
                                        "hr", "sk", "si", "ee", "lv", "lt", "mt", "cy", "ca", "mx"};
    const QString lower = cleaned.toLower();
    for (const char* iso : order) {
        const QString name = l10n.t(QStringLiteral("country_") + QString::fromLatin1(iso));
        // The names are those of the current language, compared without regard to case. The
        // empty-name check matters because any text starts with an empty string.
        if (name.isEmpty() || !lower.startsWith(name.toLower()))
            continue;
        QString rest = cleaned.mid(name.size());
        if (rest.startsWith(QLatin1Char(','))) {
            rest = rest.mid(1);
            int i = 0;
            while (i < rest.size() && rest.at(i).isSpace())
                ++i;
            rest = rest.mid(i);
        }
        // The country is appended in the translation's spelling, not as it was typed: a leading
        // "GERMANY" ends up as "Germany".
        return rest + QStringLiteral(", ") + name;
    }
    return cleaned;
}

// ---------------------------------------------------------------------------------------------
// View

void AddressesModalState::build() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    auto* root = static_cast<QVBoxLayout*>(layout());
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // The widget goes through deleteLater because a build can be started from inside one of these
    // widgets, as when the failure view's retry calls loadAddresses; deleting it at once would
    // destroy the object whose callback is still running.
    while (QLayoutItem* item = root->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Both lists point at widgets that were just scheduled for deletion, so they are emptied
    // before new cards are made.
    m_cards.clear();
    m_actionButtons.clear();
    auto* header = new QWidget(this);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(10);
    hh->addWidget(new ProfileIconWidget(ProfileIcon::MapPin, 24, NuvexTheme::textColor(this), header));
    hh->addWidget(textLabel(l10n.manageAddresses(), 22, 800, NuvexTheme::textColor(this), header), 1);
    root->addWidget(header);
    // The order of these tests matters: loading hides an older failure or list, and a failure is
    // shown before the empty list it leaves behind could pass for "no addresses".
    if (isLoading) {
        auto* box = new QWidget(this);
        auto* v = new QVBoxLayout(box);
        v->addStretch(1);
        v->addWidget(new GranivoLoadingIndicator(32, box), 0, Qt::AlignCenter);
        v->addStretch(1);
        m_body = box;
    } else if (loadFailure) {
        QPointer<AddressesModalState> self(this);
        m_body = new group_views::ErrorView(*loadFailure,
                                            [self] {
                                                if (self)
                                                    self->loadAddresses();
                                            },
                                            this);
        m_body->setObjectName(QStringLiteral("addressesLoadFailed"));
    } else if (addresses.isEmpty()) {
        m_body = buildEmptyState(dark);
    } else {
        m_body = buildAddressesList(dark);
    }
    // The body takes all the spare height, which keeps the add button at the bottom in each state.
    root->addWidget(m_body, 1);
    m_add = new NuvexButton({.label = l10n.addNewAddress(), .onPressed = [this] { showAddAddressDialog(); },
                             .icon = toolkit::Glyph::Plus, .width = NuvexButton::unboundedWidth, .height = 50},
                            this);
    m_add->setObjectName(QStringLiteral("addAddressButton"));
    root->addWidget(m_add);
}

QWidget* AddressesModalState::buildEmptyState(bool dark) {
    Q_UNUSED(dark);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* holder = new QWidget(this);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 8, 0, 8);
    auto* panel = new Panel(NuvexTheme::surfaceTint(this, 0.04), QColor(Qt::transparent), holder);
    panel->setObjectName(QStringLiteral("addressesEmptyState"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(24, 32, 24, 32);
    v->setSpacing(8);
    v->addWidget(new ProfileIconWidget(ProfileIcon::LocationOff, 48, NuvexTheme::hintColor(this, 0.5), panel), 0, Qt::AlignHCenter);
    auto* title = textLabel(l10n.noAddressesFound(), 16, 700, NuvexTheme::textColor(this), panel);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    auto* sub = textLabel(l10n.addYourFirstAddressToGetStarted(), 13, 500, NuvexTheme::hintColor(this, 0.6), panel);
    sub->setAlignment(Qt::AlignHCenter);
    sub->setWordWrap(true);
    v->addWidget(sub);
    outer->addWidget(panel);
    // The stretch below keeps the panel at its natural height at the top instead of letting it
    // fill the sheet.
    outer->addStretch(1);
    return holder;
}

QWidget* AddressesModalState::buildAddressesList(bool dark) {
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GranivoDesktopLayout::applyScrollPhysics(area, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(area);
    auto* body = new QWidget(area);
    // Leaves the viewport unpainted so that the sheet's own background shows between the cards.
    area->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const profile::Address& entry : sortedAddresses()) {
        QWidget* card = buildAddressCard(entry, dark);
        // The card is created under this widget, then moved into the scrolled body, so that it
        // scrolls and is deleted along with it.
        card->setParent(body);
        column->addWidget(card);
    }
    column->addStretch(1);
    // Set last, when the body already has its layout and cards. The scroll area takes ownership of
    // the body.
    area->setWidget(body);
    return area;
}

// Builds one card and records it together with its button. The main address stands out by an
// accent tint, a stronger outline and a badge.
QWidget* AddressesModalState::buildAddressCard(const profile::Address& address, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool main = address.isMain();
    const QColor accent = dark ? QColor(0x66, 0xBB, 0x6A) : kAccent;
    auto* card = new Panel(main ? NuvexTheme::withOpacity(accent, 0.12) : NuvexTheme::surfaceTint(this, 0.04),
                           main ? NuvexTheme::withOpacity(accent, 0.5) : NuvexTheme::surfaceTint(this, 0.08), this);
    card->setObjectName(QStringLiteral("addressCard"));
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(14, 12, 10, 12);
    h->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    if (main) {
        auto* badge = new QHBoxLayout;
        badge->setSpacing(4);
        badge->addWidget(new ProfileIconWidget(ProfileIcon::Home, 14, accent, card));
        auto* mark = textLabel(l10n.mainAddress(), 11, 800, accent, card);
        mark->setObjectName(QStringLiteral("mainAddressBadge"));
        badge->addWidget(mark);
        badge->addStretch(1);
        texts->addLayout(badge);
    }
    const QString line = cardLine(address);
    if (!line.isEmpty()) {
        auto* l = textLabel(line, 14, 600, NuvexTheme::textColor(this), card);
        l->setObjectName(QStringLiteral("addressLine"));
        l->setWordWrap(true);
        // At most three lines.
        l->setMaximumHeight(l->fontMetrics().lineSpacing() * 3 + 2);
        texts->addWidget(l);
    }
    h->addLayout(texts, 1);
    // The address is captured by value: the list it came from may be replaced by a reload, while
    // the button still needs the one its card shows.
    auto* more = new NuvexButton({.onPressed = [this, address] { showAddressActionsBottomSheet(address); },
                                  .icon = profileGlyph(ProfileIcon::Ellipsis), .isSecondary = true, .width = 44, .height = 44,
                                  .accessibleName = l10n.addressActions()},
                                 card);
    h->addWidget(more, 0, Qt::AlignVCenter);
    // The two lists grow together, so an index into cards also finds that card's button, counted
    // in the sorted order on screen.
    m_cards.append(card);
    m_actionButtons.append(more);
    return card;
}

QList<QWidget*> AddressesModalState::cards() const {
    QList<QWidget*> out;
    // Entries whose widget is gone are left out, so the result holds no null pointers.
    for (const auto& c : m_cards)
        if (c)
            out.append(c);
    return out;
}

// An index out of range gives null instead of failing.
NuvexButton* AddressesModalState::actionsButton(int card) const { return m_actionButtons.value(card); }

// ---------------------------------------------------------------------------------------------
// Actions

QCoro::Task<void> AddressesModalState::showAddressActionsBottomSheet(profile::Address address) {
    QPointer<AddressesModalState> self(this);
    auto* sheet = new AddressActionsSheet(address.isMain());
    NuvexSheetOptions options;
    options.useRootNavigator = true;
    options.sheetTitle = AppLocalizations::of(this).addressActions();
    QCoro::Task<std::optional<QString>> task = NuvexBottomSheet::showAs<QString>(sheet, this, options);
    const std::optional<QString> action = co_await std::move(task);
    // No action means the sheet was closed without a choice.
    if (!self || !action)
        co_return;
    // These words must stay the same as the ones AddressActionsSheet gives its rows; a word not
    // listed here is ignored.
    if (*action == QLatin1String("main"))
        selectAddress(address);
    else if (*action == QLatin1String("edit"))
        editAddress(address);
    else if (*action == QLatin1String("delete"))
        deleteAddress(address);
}

QCoro::Task<void> AddressesModalState::selectAddress(profile::Address address) {
    const profile::SentInteger id = address.id;
    // An address without an id cannot be named to the server, so nothing is sent.
    if (!id.isPresent())
        co_return;
    QPointer<AddressesModalState> self(this);
    try {
        auto task = ApiService::setMainAddress(accessToken, integerId(id));
        co_await std::move(task);
        if (!self)
            co_return;
        // The server's list decides which address is main now; no flag is changed locally.
        loadAddresses();
        TopNotification::success(this, AppLocalizations::of(this).mainAddressUpdated());
    } catch (const std::exception& e) {
        // The failure text is made from the exception before the sheet is checked; if the sheet
        // has closed meanwhile, the error is not shown.
        const QString failure = userFailureText(e, QString());
        if (self)
            TopNotification::error(this, AppLocalizations::of(this).errorSelectingAddress(failure));
    }
}

QCoro::Task<void> AddressesModalState::editAddress(profile::Address address) {
    QPointer<AddressesModalState> self(this);
    QCoro::Task<bool> task = AddressFormBottomSheet::open(this, address, accessToken);
    const bool saved = co_await std::move(task);
    // Closing the form without saving leaves the list as it is and costs no request.
    if (self && saved)
        loadAddresses();
}

QCoro::Task<void> AddressesModalState::deleteAddress(profile::Address address) {
    QPointer<AddressesModalState> self(this);
    NuvexSheetOptions options;
    options.maxHeight = 300;
    options.useRootNavigator = true;
    options.sheetTitle = AppLocalizations::of(this).deleteAddress();
    QCoro::Task<std::optional<bool>> confirm = NuvexBottomSheet::showAs<bool>(new AddressDeleteConfirmSheet(), this, options);
    const std::optional<bool> confirmed = co_await std::move(confirm);
    // Only an explicit yes goes on: closing the sheet gives no value and Cancel gives false, and
    // both end here.
    if (!self || !confirmed || !*confirmed)
        co_return;
    const profile::SentInteger id = address.id;
    if (!id.isPresent())
        co_return;
    try {
        auto task = ApiService::deleteAddress(accessToken, integerId(id));
        co_await std::move(task);
        if (!self)
            co_return;
        loadAddresses();
        TopNotification::success(this, AppLocalizations::of(this).addressDeletedSuccess());
    } catch (const std::exception& e) {
        const QString failure = userFailureText(e, QString());
        if (self)
            TopNotification::error(this, AppLocalizations::of(this).errorDeletingAddress(failure));
    }
}

QCoro::Task<void> AddressesModalState::showAddAddressDialog() {
    // The book closes first; the form and the new book open from the screen that stays.
    QPointer<QWidget> anchor = m_opener ? m_opener.data() : window();
    const QString token = accessToken;
    NuvexBottomSheet::hide(this);
    // Gives the closing sheet time to go before the next one opens; the same wait follows the
    // form.
    co_await pause(AddressesModal::reopenDelayMs);
    if (!anchor)
        co_return;
    QCoro::Task<bool> form = AddressFormBottomSheet::open(anchor, std::nullopt, token);
    const bool saved = co_await std::move(form);
    // When the form is closed without saving, the book stays closed too.
    if (!saved || !anchor)
        co_return;
    co_await pause(AddressesModal::reopenDelayMs);
    if (!anchor)
        co_return;
    // This is a new book, not the old one shown again, so it loads the list afresh and the saved
    // address is in it. It opens without a height share.
    QCoro::Task<void> book = AddressesModal::open(anchor, token, std::nullopt);
    co_await std::move(book);
}

// ---------------------------------------------------------------------------------------------
// Actions sheet and confirmation

AddressActionsSheet::AddressActionsSheet(bool isMain, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addressActionsSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ProfileIconWidget(ProfileIcon::MapPin, 22, NuvexTheme::textColor(this), this));
    header->addWidget(textLabel(l10n.addressActions(), 18, 800, NuvexTheme::textColor(this), this), 1);
    column->addLayout(header);
    // The action word serves twice: as the key under which row finds the widget and as the result
    // the sheet closes with.
    const auto add = [this, column](const QString& action, toolkit::Glyph icon, const QString& title, const QString& subtitle) {
        auto* row = NuvexListTile::navigation(icon, [this, action] { choose(action); }, title, QMarginsF(12, 12, 12, 12),
                                              subtitle, this);
        m_rows.insert(action, row);
        column->addWidget(row);
    };
    // The main address gets no row for making it main, so row("main") is null for it.
    if (!isMain)
        add(QStringLiteral("main"), profileGlyph(ProfileIcon::Home), l10n.setAsMainAddress(),
            l10n.makeThisYourDefaultDeliveryAddress());
    add(QStringLiteral("edit"), profileGlyph(ProfileIcon::Pencil), l10n.editAddress(), l10n.modifyAddressDetails());
    column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), this));
    add(QStringLiteral("delete"), toolkit::Glyph::Trash, l10n.deleteAddress(), l10n.removeThisAddressPermanently());
    column->addStretch(1);
}

QWidget* AddressActionsSheet::row(const QString& action) const { return m_rows.value(action); }

// Closes the sheet with the word as its result. It is wrapped as a string because the caller waits
// for a QString.
void AddressActionsSheet::choose(const QString& action) { toolkit::PageStack::popFrom(this, QVariant(action)); }

AddressDeleteConfirmSheet::AddressDeleteConfirmSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addressDeleteConfirm"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(textLabel(l10n.deleteAddress(), 20, 800, NuvexTheme::textColor(this), this));
    auto* question = textLabel(l10n.areYouSureYouWantToDeleteThisAddress(), 14, 500, NuvexTheme::textColor(this), this);
    question->setAlignment(Qt::AlignHCenter);
    question->setWordWrap(true);
    column->addWidget(question);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Both buttons answer with a bool, the type deleteAddress waits for, and leave the request
    // itself to it.
    m_cancel = new NuvexButton({.label = l10n.cancel(),
                                .onPressed = [this] { toolkit::PageStack::popFrom(this, QVariant(false)); },
                                .isSecondary = true, .width = NuvexButton::unboundedWidth},
                               this);
    m_delete = new NuvexButton({.label = l10n.textDelete(),
                                .onPressed = [this] { toolkit::PageStack::popFrom(this, QVariant(true)); },
                                .width = NuvexButton::unboundedWidth},
                               this);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_delete, 1);
    column->addLayout(buttons);
}
