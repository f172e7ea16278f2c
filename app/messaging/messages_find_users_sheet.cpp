/*
 * Searches for people while the user types and hands the chosen one to the owner's callback. A
 * text change restarts a debounce timer, the timer starts a search coroutine, and the coroutine
 * stores its outcome and redraws. An outcome is stored together with the text it answers, and the
 * redraw compares that text with the field to decide between rows, a failure and nobody found. So
 * the results, the failure and the answered text have to be set before a redraw.
 */
#include "messaging/messages_find_users_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "messaging/messages_ui.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/messaging_api.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/record_readers.h"

using messages_ui::label;

namespace {
double& timeScale() {
    static double factor = 1.0;
    return factor;
}
const QColor kBlue(0xFF007AFF);

// A path is joined to the backend's origin with one "/", so that it can never run into the host
// name ("origin" + "evil.example/x" would name another host).
QString pictureAddress(const QString& avatar) {
    if (avatar.startsWith(QLatin1String("http"))) return avatar;
    // "pics/a.png" and "/pics/a.png" both end up as the origin followed by "/pics/a.png".
    return messaging::serverOrigin() + (avatar.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + avatar;
}

QWidget* defaultAvatar(bool business, QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setFixedSize(40, 40);
    box->setObjectName(business ? QStringLiteral("businessAvatar") : QStringLiteral("personAvatar"));
    box->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;").arg(NuvexTheme::withOpacity(kBlue, 0.15).name(QColor::HexArgb)));
    auto* icon = new messages_ui::GlyphView(business ? messages_ui::building() : toolkit::Glyph(toolkit::Glyph::Person), 22, kBlue, box);
    // Centres the glyph by hand, as the box has no layout: (40 - 22) / 2 = 9. A change to either
    // size has to change this offset too.
    icon->move(9, 9);
    return box;
}
}  // namespace

void FindUsersModalState::setTimeScaleForTesting(double factor) {
    timeScale() = factor;
}

FindUsersModalState::FindUsersModalState(FindUsersModal params, QWidget* parent) : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("findUsersModal"));
    NuvexTheme::setOverride(this, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    const QColor ink = m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_searchController = new NuvexTextController({}, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new messages_ui::GlyphView(messages_ui::people(), 24, ink, this));
    header->addWidget(label(l10n.findUsers(), 20, 800, ink, this), 1);
    column->addLayout(header);
    // Turns null when the sheet is destroyed, so a late callback from the field does nothing.
    QPointer<FindUsersModalState> self(this);
    auto* field = NuvexTextField::search(
        l10n.searchUsers(), [self](const QString& text) { if (self) self->onSearchChanged(text); }, m_searchController, this);
    field->setObjectName(QStringLiteral("findUsersField"));
    column->addWidget(field);
    m_body = new QWidget(this);
    column->addWidget(m_body, 1);
    // render() reads m_searchController and empties m_body, so both have to exist before this
    // call.
    render();
}

FindUsersModalState::~FindUsersModalState() {
    // The timer is a child and is deleted with the sheet; stopping it first keeps it from firing
    // during the teardown.
    if (m_debounceTimer) m_debounceTimer->stop();
}

// Lets the owner set the callback after construction, for a callback that has to refer to the
// sheet itself. It is read at the moment of the tap, so replacing it also affects rows already
// drawn.
void FindUsersModalState::setOnStartConversation(std::function<void(const QString&, const QString&, const QString&)> callback) {
    m_params.onStartConversation = std::move(callback);
}

// Starts the wait again with every change, so a search runs only after a pause. Typing "a", "an",
// "ann" at 100 ms intervals leads to one search, for "ann", 300 ms after the last key. A timer
// that has already fired stays in m_debounceTimer until the next change, and stopping it again has
// no effect.
void FindUsersModalState::onSearchChanged(const QString& text) {
    hasQuery = !text.isEmpty();
    if (m_debounceTimer) {
        m_debounceTimer->stop();
        m_debounceTimer->deleteLater();
    }
    m_debounceTimer = new QTimer(this);
    m_debounceTimer->setSingleShot(true);
    connect(m_debounceTimer, &QTimer::timeout, this, [this, text] { performSearch(text); });
    m_debounceTimer->start(int(debounceMs * timeScale()));
    // Redraws at once, before the new search starts: a text under two characters shows the start
    // state right away, while a longer one keeps the earlier rows until its answer comes.
    render();
}

// Takes the text by value, because the coroutine goes on after the caller's string may be gone.
// After each wait it checks stale() before it touches a member.
QCoro::Task<void> FindUsersModalState::performSearch(QString text) {
    QPointer<FindUsersModalState> self(this);
    // Only the latest search may show its answer: an older one that answers late is dropped.
    const quint64 search = ++m_searchSerial;
    // Tests self first, since the serial of a destroyed sheet cannot be read. If search 5 starts
    // while search 4 is waiting, m_searchSerial is 5 and search 4 returns at its next check.
    const auto stale = [self, search] { return !self || self->m_searchSerial != search; };
    // The serial has already been raised, so shortening the text also retires a search that is
    // still running; its late answer cannot bring rows back.
    if (text.size() < 2) {
        searchResults.clear();
        m_searchFailure.clear();
        m_answeredFor.reset();
        render();
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString general = l10n.anErrorOccurredPleaseTryAgain();
    QString failure;
    try {
        const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::DeviceAccessToken);
        if (stale()) co_return;
        // Without a sign-in nothing was searched: that is a failure, not an empty answer.
        if (!token) throw ApiException(QStringLiteral("No auth token found"));
        messaging::Request request11{.path = QStringLiteral("/users/search?q=") + messaging::segment(text), .token = token};
        const ApiReply reply = co_await messaging::send(std::move(request11));
        if (stale()) co_return;
        if (reply.status != 200) messages_ui::throwRefused(reply);
        const messaging::ReplyBody body = messaging::ReplyBody::read(reply);
        // Only a successful reply says who was found, or that nobody was.
        if (!body.success) {
            // The last argument of the exception records whether the sentence came from the reply
            // or is the general one.
            const auto said = body.message;
            throw ApiException(said.value_or(general), reply.status, said.has_value());
        }
        searchResults = body.foundUsers();
        m_searchFailure.clear();
        m_answeredFor = text;
        render();
        co_return;
    } catch (const std::exception& e) {
        // The failure of an older search is dropped like its answer would be, and a destroyed
        // sheet is not asked for its texts.
        if (stale()) co_return;
        qDebug().noquote() << "❌ Search error: " + printableFailure(e);
        failure = userFailureText(e, general, AppLocalizations::of(this));
    }
    // Only a current failure gets here, as the other paths have returned. An empty m_searchFailure
    // would make render() report that nobody was found, so the general sentence stands in for an
    // empty one.
    searchResults.clear();
    m_searchFailure = failure.isEmpty() ? general : failure;
    m_answeredFor = text;
    render();
}

// Looks the user up in the results held now, not those held when the row was drawn. If the user is
// no longer among them, the user name serves as the shown name and the picture stays empty.
void FindUsersModalState::startConversation(const QString& username) {
    // The conversation shows the name the row showed: the display name, else the user name.
    QString shown = username;
    QString picture;
    for (const messages::FoundUser& user : std::as_const(searchResults))
        if (user.username == username) {
            shown = user.displayName;
            // The conversation shows the picture the row showed.
            if (user.avatar && !user.avatar->isEmpty()) picture = pictureAddress(*user.avatar);
            break;
        }
    if (shown.trimmed().isEmpty()) shown = username;
    if (m_params.onStartConversation) m_params.onStartConversation(username, shown, picture);
}

void FindUsersModalState::render() {
    // The old layout has to go first, because a widget accepts only one layout. The children are
    // deleted later rather than now, since the click that led here may come from one of them.
    delete m_body->layout();
    for (QWidget* child : m_body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    m_rows.clear();
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // "No users found" only answers a search that ran for the text in the field; a text too short
    // to search, or one still waiting for its search, says nothing of the kind.
    const QString typed = m_searchController->text();
    if (typed.size() < 2) {
        m_shownBody = Body::Start;
        column->addWidget(messages_ui::emptyState(toolkit::Glyph::Search, l10n.searchForUsers(), l10n.startTypingToFindPeople(),
                                                  m_params.isDarkMode, m_body),
                          1);
    } else if (m_answeredFor == typed && !m_searchFailure.isEmpty()) {
        // A search that failed says so and offers to run again; it never reads as nobody found.
        m_shownBody = Body::Failed;
        // A retry searches for the text this state was drawn for, at once and without the
        // debounce.
        QPointer<FindUsersModalState> self(this);
        column->addWidget(messages_ui::failureState(l10n.userSearchFailed(), m_searchFailure,
                                                    [self, typed] {
                                                        if (self) self->performSearch(typed);
                                                    },
                                                    m_params.isDarkMode, m_body),
                          1);
    } else if (!searchResults.isEmpty() || !hasQuery || m_answeredFor != typed) {
        // Also the state while a search is pending: with "an" answered and "ann" typed, the rows
        // for "an" stay. During the first search there are no rows yet, and the body is left
        // blank.
        m_shownBody = Body::Results;
        for (const messages::FoundUser& user : std::as_const(searchResults)) {
            QWidget* row = buildUserCard(user);
            row->setParent(m_body);
            m_rows.append(row);
            column->addWidget(row);
        }
        column->addStretch(1);
    } else {
        m_shownBody = Body::NoResults;
        column->addWidget(messages_ui::emptyState(messages_ui::personCross(), l10n.noUsersFound(), l10n.tryADifferentSearch(),
                                                  m_params.isDarkMode, m_body),
                          1);
    }
    emit changed();
}

QWidget* FindUsersModalState::buildUserCard(const messages::FoundUser& user) {
    // Copied, because the tap handler outlives the record: the next answer replaces searchResults.
    // The references below are used during this call only.
    const QString username = user.username;
    const QString& title = user.displayName;
    const bool business = user.business;
    const std::optional<QString>& avatar = user.avatar;
    QWidget* leading = nullptr;
    if (!avatar) {
        leading = defaultAvatar(business, nullptr);
    } else {
        const QString source = pictureAddress(*avatar);
        auto* image = new messages_ui::CandidateImage({source}, QSize(40, 40), 10, true);
        image->setFixedSize(40, 40);
        image->setPlaceholders(nullptr, defaultAvatar(business, nullptr));
        leading = image;
    }
    QPointer<FindUsersModalState> self(this);
    // Shared by the row and its chat button, so both start the same conversation.
    auto open = [self, username] { if (self) self->startConversation(username); };
    auto* chat = NuvexButton::icon(messages_ui::chatBubble(), open, 48, false);
    chat->setAccessibleName(AppLocalizations::of(this).a11yStartChat());
    chat->setObjectName(QStringLiteral("startChat"));
    auto* tile = new NuvexListTile({.title = title,
                                    .subtitle = QStringLiteral("@") + username,
                                    .leading = leading,
                                    .trailing = chat,
                                    .onTap = open});
    tile->setObjectName(QStringLiteral("user:") + username);
    return tile;
}
