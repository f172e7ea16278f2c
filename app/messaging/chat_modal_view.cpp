// The conversation screen's views: header, message list, file strip, input row, the sheets it
// opens and the download of attachments.
#include "messaging/chat_modal.h"
#include "messaging/values/conversations_store.h"
#include "services/live_poller.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "messaging/messages_records.h"
#include "messaging/messages_ui.h"
#include "services/native_calls.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_entrance.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "services/failure_text.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"
#include "toolkit/animation.h"
#include "toolkit/text_scale.h"

using messages_ui::label;

namespace {
// A function-local static handed out by reference, so setAutoInitForTesting can write through it.
// The constructor reads it once, at its end, so a change touches screens built afterwards and not
// those already open.
bool& autoInit() {
    static bool enabled = true;
    return enabled;
}

// Holds each screen from its constructor on. The entries are QPointers, which turn null when a
// screen is destroyed, so the destructor need not remove itself; openScreens clears out the nulls
// before it hands the list on.
QList<QPointer<ChatModalState>>& screens() {
    static QList<QPointer<ChatModalState>> list;
    return list;
}

// Unset means the platform's download folder. An optional is used so that "no override" stays
// apart from an override that is an empty path, which downloadFile reports as a folder it cannot
// use.
std::optional<QString>& downloadsOverride() {
    static std::optional<QString> folder;
    return folder;
}

// These literals are too large for an int and so pick QColor's QRgb constructor, which ignores the
// alpha byte: the colours are opaque. A translucent shade has to go through withOpacity.
const QColor kBlue(0xFF007AFF);
const QColor kRed(0xFFFF3B30);
const QColor kGreen(0xFF34C759);

// A rounded box painted in one colour.
class Bubble : public QWidget {
public:
    Bubble(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)), m_radius(radius) {}

protected:
    // The pen is switched off because an outline would add its own line around the shape. The fill
    // covers the whole widget, so the padding inside a bubble comes from its layout and not from
    // here.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// The address is taken by value because the coroutine suspends, and a reference to the caller's
// variable could be gone when it resumes. An address the system cannot launch and a call that
// throws both end as false, so callers need just one check; the exception's text goes to the log.
QCoro::Task<bool> launchExternal(QUrl url) {
    const QString text = url.toString();
    try {
        if (!co_await native::canLaunch(text)) co_return false;
        co_return co_await native::launch(text, native::LaunchMode::ExternalApplication);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Could not open a link: " + QString::fromUtf8(e.what());
    }
    co_return false;
}

// A sheet's content: a column with the kit's spacing. In the panel a tab is as tall as the
// panel, so each sheet ends its column with a stretch that keeps its rows together at the top.
QWidget* sheetColumn(QVBoxLayout*& column) {
    // The box has no parent yet: the caller fills it and passes it to NuvexBottomSheet::show. The
    // layout comes back through the reference parameter, so the caller's pointer may start as
    // null.
    auto* box = new QWidget;
    column = new QVBoxLayout(box);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    return box;
}
}  // namespace

// Nulls left by closed screens are removed first, so the result holds live pointers. They are
// plain pointers and are good just for immediate use: a screen closed later leaves them dangling.
QList<ChatModalState*> ChatModalState::openScreens() {
    QList<ChatModalState*> out;
    screens().removeAll(nullptr);
    for (const QPointer<ChatModalState>& s : std::as_const(screens()))
        out.append(s.data());
    return out;
}

// Has to be called before the screen is constructed, since the flag is looked at nowhere else in
// these methods. With false the screen is drawn but initializeChat is not started.
void ChatModalState::setAutoInitForTesting(bool enabled) {
    autoInit() = enabled;
}

// Passing nullopt goes back to the platform's folder. downloadsFolder reads the value at each
// download, so a change also counts for screens that are already open.
void ChatModalState::setDownloadsFolderForTesting(std::optional<QString> folder) {
    downloadsOverride() = std::move(folder);
}

// Builds the fixed frame once: header box, body, file strip and input row. The render methods
// later replace what is inside the first three, while the input row is just shown or hidden, so
// typed text and the cursor survive a redraw. The parameter has been moved from, so the body reads
// m_params and not params.
ChatModalState::ChatModalState(ChatModal params, QWidget* parent) : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("chatModal"));
    screens().append(this);
    NuvexTheme::setOverride(this, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    // An empty picture address leaves partnerImage unset, so the header has no picture source and
    // passes the avatar the name's initial alone.
    if (!m_params.profileImage.isEmpty()) partnerImage = m_params.profileImage;
    m_messageController = new NuvexTextController({}, this);

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_header = new QWidget(this);
    m_root->addWidget(m_header);
    m_bodyBox = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_bodyBox);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the body the height that the header, strip and input row leave over.
    // The others carry no stretch and keep to their own size.
    m_root->addWidget(m_bodyBox, 1);
    m_stripBox = new QWidget(this);
    m_root->addWidget(m_stripBox);

    m_inputRow = new QWidget(this);
    auto* inputColumn = new QVBoxLayout(m_inputRow);
    inputColumn->setContentsMargins(0, 0, 0, 0);
    inputColumn->setSpacing(0);
    inputColumn->addWidget(new NuvexDivider(QMarginsF(0, 0, 0, 0), m_inputRow));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 12);
    row->setSpacing(8);
    auto* attach = NuvexButton::icon(toolkit::Glyph::Plus, [this] { showAttachSheet(); }, 44, true, m_inputRow);
    attach->setAccessibleName(AppLocalizations::of(this).a11yAttach());
    attach->setObjectName(QStringLiteral("chatAttach"));
    row->addWidget(attach, 0, Qt::AlignBottom);
    NuvexTextFieldParams field;
    // The controller is shared by the field and the screen: sendMessage's button follows its
    // textChanged signal, so text set from code updates the button just as typing does.
    field.controller = m_messageController;
    field.hintText = AppLocalizations::of(this).typeMessage();
    field.keyboardType = NuvexKeyboardType::Multiline;
    field.maxLines = 4;
    field.minLines = 1;
    // Enter sends, Shift+Enter breaks the line.
    field.textInputAction = NuvexInputAction::Send;
    // The submitted text is ignored, since sendMessage takes no argument and works from the
    // screen's own state. This path does not pass through the button, so the button's enabled
    // state does not hold it back.
    field.onSubmitted = [this](const QString&) { sendMessage(); };
    m_input = new NuvexTextField(field, m_inputRow);
    m_input->setObjectName(QStringLiteral("chatInput"));
    row->addWidget(m_input, 1);
    m_sendButton = messages_ui::sendButton(m_inputRow);
    m_sendButton->setObjectName(QStringLiteral("chatSend"));
    row->addWidget(m_sendButton, 0, Qt::AlignBottom);
    m_sendSpinner = new GranivoLoadingIndicator(20, m_inputRow);
    m_sendSpinner->setFixedSize(m_sendButton->sizeHint());
    m_sendSpinner->hide();
    row->addWidget(m_sendSpinner, 0, Qt::AlignBottom);
    inputColumn->addLayout(row);
    m_root->addWidget(m_inputRow);
    // Covers changes of the text alone. A change of selectedFiles sends no such signal and reaches
    // the button through render, which calls updateSendButton too.
    connect(m_messageController, &NuvexTextController::textChanged, this, [this] { updateSendButton(); });

    // The conversation is a view of what the store holds of it: a message the poller (or any
    // other reply) brings, and every line sent from here, shows here and in the list's row at
    // once; the rows it does not name stay as they are.
    connect(ConversationsStore::instance(), &ConversationsStore::messagesChanged, this, [this](const QString& id) {
        // The signal is shared by the conversations of the store, so others are filtered out by
        // id. Messages in the store make an earlier load failure out of date, and clearing it
        // before renderBody takes the failure page or the notice away in the same pass. Header and
        // strip show nothing of the messages, so a full render is not needed.
        if (id != m_params.partnerId) return;
        if (ConversationsStore::instance()->hasMessages(id)) loadFailure.clear();
        if (isLoading) return;   // the load draws when it ends
        renderBody();
        emit changed();
    });
    // The predicate is asked through the screen itself, so a conversation that is open but hidden,
    // for instance behind another tab, answers false.
    LivePoller::watch(LivePoller::Feed::Messages, m_params.partnerId, this, [this] { return isVisible(); });
    // The app's look changed while the conversation is open: it takes the new one.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        // Just a real switch between light and dark goes further, because the rebuild below
        // discards the shown rows. The rows must be dropped before render: syncRows compares
        // records and not colours, so it would keep unchanged messages in their old look.
        const bool dark = NuvexTheme::appBrightness() == NuvexBrightness::Dark;
        if (dark == m_params.isDarkMode) return;
        m_params.isDarkMode = dark;
        NuvexTheme::setOverride(this, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        dropRows();   // every row takes the new colours
        render();
    });

    render();
    // The screen fades in as it opens.
    NuvexEntrance::fadeIn(this, 350, toolkit::curves::easeOut());
    // Loading starts last, when the frame, the store connection and a first drawing are in place,
    // because its results are drawn into those widgets.
    if (autoInit()) initializeChat();
}

ChatModalState::~ChatModalState() {
    // Lines still on their way stop with the screen: they wait, not sent, for a retry when the
    // conversation is opened again (under the same keys, so the server stores each once).
    ConversationsStore* store = ConversationsStore::instance();
    // Must come before the loop below. If markOutgoing makes the store announce a change, the
    // handler would draw into a screen that is being destroyed; QObject's own cleanup of
    // connections runs later than this body.
    store->disconnect(this);   // this screen draws nothing more
    // Lines already marked as failed are left as they are. The request key names the line in the
    // store, so the mark does not depend on this screen's rows, which go away with it.
    for (const messages::MessageRecord& m : store->outgoing(m_params.partnerId))
        if (!m.sendFailed) store->markOutgoing(m_params.partnerId, m.requestKey, true);
}

// A language change can reach the screen as several events. The pending flag lets the first one
// queue a rebuild and swallows the rest until that rebuild runs.
void ChatModalState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || m_languagePending) return;
    // Once, after every child has heard of the new language.
    m_languagePending = true;
    QPointer<ChatModalState> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self) return;
        // Cleared before the rebuild, so a further language change that arrives while the rows are
        // being made queues a new pass and is not lost.
        self->m_languagePending = false;
        self->dropRows();   // every row's words are the new language's
        self->render();
    }, Qt::QueuedConnection);
}

// The foreground colour of the conversation. It doubles as the fill of own bubbles, which is why
// text inside those takes the opposite colour: a dark screen has white own bubbles with black
// text.
QColor ChatModalState::ink() const {
    return m_params.isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
}

// Asks isHidden and not isVisible, because isVisible is also false while the screen itself is not
// on display. This way the answer depends on render's choice for the row alone.
bool ChatModalState::inputRowShown() const {
    return !m_inputRow->isHidden();
}

// Brings the whole screen in line with its fields and is the call to make after changing one of
// them. It can be called often: the header and the strip compare a key and return early when
// nothing they show has changed, and syncRows keeps the widgets of unchanged messages. Listeners
// hear of the new state last, when it is drawn.
void ChatModalState::render() {
    renderHeader();
    renderBody();
    renderFileStrip();
    m_inputRow->setVisible(!partnerBlocked);
    // Lines are sent from a queue: the button stays, and each line's bubble tells how it goes.
    m_sendSpinner->setVisible(false);
    updateSendButton();
    emit changed();
}

// An empty function is what the button gets when there is nothing to send. The text is not trimmed
// here, so a single blank already counts, and a chosen file is enough without text.
void ChatModalState::updateSendButton() {
    const bool enabled = !m_messageController->text().isEmpty() || !selectedFiles.isEmpty();
    m_sendButton->setOnPressed(enabled ? std::function<void()>([this] { sendMessage(); }) : std::function<void()>());
}

void ChatModalState::renderHeader() {
    // Drawn again only when what it shows changed.
    const QString headerKey = QStringList{m_params.partnerName, partnerImage.value_or(QString()), m_params.isDarkMode ? QStringLiteral("d") : QStringLiteral("l"),
                                          AppLocalizations::of(this).lang()}
                                  .join(QChar(0x1f));
    // The key joins name, picture, look and language with the control character 0x1f, which
    // ordinary names do not contain, so different values do not run together into the same key.
    // Anything new that the header shows has to join the key as well, or a change in it will not
    // be drawn.
    if (headerKey == m_headerKey) return;
    m_headerKey = headerKey;
    // The old layout is deleted at once because a widget takes no second layout while it has one.
    // Deleting a layout leaves its widgets alive, so they are removed separately, and with
    // deleteLater, since this may run from a click on one of these very buttons.
    delete m_header->layout();
    for (QWidget* child : m_header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* back = NuvexButton::icon(toolkit::Glyph::ChevronLeft, [this] { NuvexBottomSheet::hide(this); }, 40, true, m_header);
    back->setAccessibleName(AppLocalizations::of(this).back());
    row->addWidget(back);

    const bool dark = m_params.isDarkMode;
    QStringList sources;
    // Data addresses and those starting with "http", which covers https, are used as they stand.
    // Other references are paths on the server: "/img/a.png" and "img/a.png" both become the
    // origin followed by "/img/a.png", with a single slash between the two.
    if (partnerImage && !partnerImage->isEmpty()) {
        const QString image = *partnerImage;
        if (image.startsWith(QLatin1String("data:image/")))
            sources = {image};
        else if (image.startsWith(QLatin1String("http")))
            sources = {image};
        else
            sources = {messaging::serverOrigin() + QLatin1Char('/') + (image.startsWith(QLatin1Char('/')) ? image.mid(1) : image)};
    }
    const QString initial = m_params.partnerName.isEmpty() ? QString() : m_params.partnerName.left(1).toUpper();
    row->addWidget(messages_ui::avatar(sources, initial, 40, dark ? QColor(0xFF1C1C1E) : QColor(0xFFF2F2F7), ink(), m_header));

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // A group's key ("group:1") is the server's, not a name anyone knows the group by: the header
    // shows the group's name alone.
    const bool group = isGroupConversation();
    // A group name made of blanks counts as no name and gives way to the general word for groups.
    // In a one-to-one conversation the name is shown as it is, since the handle under it still
    // tells who the partner is.
    const QString shownName = group && m_params.partnerName.trimmed().isEmpty() ? AppLocalizations::of(this).groups()
                                                                               : m_params.partnerName;
    auto* title = label(shownName, 15, 600, ink(), m_header);
    title->setObjectName(QStringLiteral("chatTitle"));
    names->addWidget(title);
    if (!group) {
        auto* handle = label(QStringLiteral("@") + m_params.partnerId, 12, 400, QColor(0xFF8E8E93), m_header);
        handle->setObjectName(QStringLiteral("chatHandle"));
        names->addWidget(handle);
    }
    row->addLayout(names, 1);
    auto* options = NuvexButton::icon(messages_ui::ellipsis(), [this] { showOptionsBottomSheet(); }, 40, true, m_header);
    options->setAccessibleName(AppLocalizations::of(this).a11yChatOptions());
    options->setObjectName(QStringLiteral("chatOptions"));
    row->addWidget(options);
}

// Picks one of five contents and swaps widgets to match. The four that are not the list share
// m_stateBody; the list lives in m_scroll. Just one of the two pointers is set when the method
// returns, and syncRows runs for the list alone.
void ChatModalState::renderBody() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = m_params.isDarkMode;
    // The order of the tests is the order of precedence: loading hides everything, a block hides
    // the messages, and a failure fills the body just when there is nothing else to show. With
    // messages at hand the same failure becomes a notice above them.
    Body body = Body::Messages;
    if (isLoading)
        body = Body::Loading;
    else if (partnerBlocked)
        body = Body::Blocked;
    else if (messages().isEmpty() && !loadFailure.isEmpty())
        body = Body::Failed;
    else if (messages().isEmpty())
        body = Body::Empty;
    if (body != Body::Messages) {
        // Another content takes the list's place: the list goes, and its rows with it.
        if (m_scroll) {
            // Notice, rows and their layout are descendants of the scroll area and go with it, so
            // the pointers to them are cleared here; syncRows and dropRows rely on m_listColumn
            // being null without a list. The counters start over too: the next list enters like a
            // first one, with a single page of rows. Deletion waits for the event loop because the
            // call may come from a button inside the list.
            m_scroll->deleteLater();
            m_bodyLayout->removeWidget(m_scroll);
            m_scroll = nullptr;
            m_listBox = nullptr;
            m_listColumn = nullptr;
            m_staleNotice = nullptr;
            m_rows.clear();
            m_rowsEntered = false;
            m_wantedRows = rowsPerPage;
        }
        // The state content is made anew on each pass, even when its kind is the same, because its
        // words can differ: a second failed load may bring another loadFailure text.
        if (m_stateBody) {
            m_bodyLayout->removeWidget(m_stateBody);
            m_stateBody->deleteLater();
        }
        m_shownBody = body;
        if (body == Body::Loading) {
            m_stateBody = new GranivoLoadingIndicator(28, m_bodyBox);
            m_bodyLayout->addWidget(m_stateBody, 1, Qt::AlignCenter);
        } else if (body == Body::Blocked) {
            m_stateBody = messages_ui::emptyState(messages_ui::blocked(), l10n.userBlocked(), l10n.youHaveBlockedThisUser(), dark, m_bodyBox);
            m_bodyLayout->addWidget(m_stateBody, 1);
        } else if (body == Body::Failed) {
            // The button's callback holds a guarded pointer, so a press that is delivered while
            // the screen is going away does nothing.
            QPointer<ChatModalState> self(this);
            m_stateBody = messages_ui::failureState(l10n.failedToLoadMessages(), loadFailure,
                                                    [self] {
                                                        if (self) self->loadMessages();
                                                    },
                                                    dark, m_bodyBox);
            m_bodyLayout->addWidget(m_stateBody, 1);
        } else {
            m_stateBody = messages_ui::emptyState(messages_ui::chatBubble(), l10n.noMessagesYet(), l10n.sendTheFirstMessage(), dark, m_bodyBox);
            m_bodyLayout->addWidget(m_stateBody, 1);
        }
        return;
    }
    if (m_stateBody) {
        m_bodyLayout->removeWidget(m_stateBody);
        m_stateBody->deleteLater();
        m_stateBody = nullptr;
    }
    m_shownBody = Body::Messages;
    // The list is made the first time there are messages, and again after another content has
    // replaced it. Between those moments it is kept, and with it the scroll position and the rows.
    if (!m_scroll) {
        m_scroll = new QScrollArea(m_bodyBox);
        m_scroll->setObjectName(QStringLiteral("chatMessages"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        DesktopScrollBehavior::apply(m_scroll);
        m_listBox = new QWidget;
        m_listBox->setAutoFillBackground(false);
        m_listColumn = new QVBoxLayout(m_listBox);
        m_listColumn->setContentsMargins(20, 20, 20, 20);
        m_listColumn->setSpacing(12);
        // This stretch stays the last item of the column. It takes up spare height, so a few
        // messages sit at the top, and rows are inserted in front of it.
        m_listColumn->addStretch(1);
        m_scroll->setWidget(m_listBox);
        // The scroll area turns the fill on; the screen's own background shows through instead,
        // also while the screen fades in (a filled area inside a fade is drawn black).
        m_listBox->setAutoFillBackground(false);
        m_bodyLayout->addWidget(m_scroll, 1);
        messages_ui::styleScrollBar(m_scroll, ink());
        // A new list starts out pinned to its newest message. followEnd receives the address of
        // the flag, which is a member, so it outlives the scroll area that reads it.
        m_followEnd = true;
        messages_ui::followEnd(m_scroll, &m_followEnd);
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // QScrollBar sends this signal for the user's own scrolling and not for setValue, and
        // sends it before the value changes. Following is thus released first, and the next
        // handler turns it on again if the move ended at the bottom.
        connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            // Within 4 px of the end counts as the end: with a maximum of 1000, a value of 996
            // keeps following and 995 does not.
            m_followEnd = value >= bar->maximum() - 4;
            // Older messages get their rows as the list comes near its top.
            if (value <= 80 && bar->maximum() > 0) showOlderRows();
        });
    }
    // A reload that failed says so above the messages from before, with a retry.
    const bool stale = !loadFailure.isEmpty();
    // The failure text is kept on the notice as a property, so the notice stays untouched while
    // the same failure lasts and is replaced when the text changes or the failure is gone.
    if (m_staleNotice && (!stale || m_staleNotice->property("failure").toString() != loadFailure)) {
        m_listColumn->removeWidget(m_staleNotice);
        m_staleNotice->deleteLater();
        m_staleNotice = nullptr;
    }
    if (stale && !m_staleNotice) {
        QPointer<ChatModalState> self(this);
        m_staleNotice = messages_ui::staleNotice(l10n.failedToLoadMessages(), loadFailure,
                                                 [self] {
                                                     if (self) self->loadMessages();
                                                 },
                                                 dark, m_listBox);
        m_staleNotice->setProperty("failure", loadFailure);
        // The notice takes index 0 and has to be in place before syncRows, which shifts the rows
        // by one when m_staleNotice is set.
        m_listColumn->insertWidget(0, m_staleNotice);
    }
    syncRows();
}

namespace {
// A message's identity in the list: the key it was sent under while it has one, else its id.
QString rowKeyOf(const messages::MessageRecord& m) {
    // The prefixes keep the kinds apart: key "7" gives "k:7" and id 7 gives "m:7". Client key and
    // request key share a prefix, so a line shown under its request key keeps its row when a
    // record arrives carrying that same value as its client key. Time and text are the last resort
    // for a message with neither key nor id.
    if (!m.clientKey.isEmpty()) return QStringLiteral("k:") + m.clientKey;
    if (!m.requestKey.isEmpty()) return QStringLiteral("k:") + m.requestKey;
    if (m.id != 0) return QStringLiteral("m:") + QString::number(m.id);
    return QStringLiteral("t:") + m.createdAt.toString(Qt::ISODateWithMs) + QLatin1Char(':') + m.content;
}
}  // namespace

// Compares the rows on screen with the store's newest messages by key. Unchanged messages keep
// their widget, changed ones get a new widget in the same place, unknown ones are built, and rows
// whose message is gone are removed. Afterwards m_rows runs oldest first, in the order of the
// column.
void ChatModalState::syncRows() {
    if (!m_listColumn) return;
    const QList<messages::MessageRecord>& messages = this->messages();
    const qsizetype total = messages.size();
    // The newest rows have widgets; a message added at the end adds to them.
    int wanted = m_wantedRows;
    // Looks for the message of the last shown row, from the newest backwards, to learn how many
    // were added after it. With 30 rows shown and that message now third from the end, 30 + 2
    // gives 32, so the oldest visible row is not pushed out. The search stops after 1000 messages;
    // if nothing matches, the earlier count stands.
    if (!m_rows.isEmpty()) {
        const QString last = m_rows.constLast().key;
        for (qsizetype i = total - 1, seen = 0; i >= 0 && seen < 1000; --i, ++seen) {
            if (rowKeyOf(messages[i]) == last) {
                wanted = int(m_rows.size() + (total - 1 - i));
                break;
            }
        }
    }
    // At least one page, or all messages if there are fewer, and not more than there are. The
    // lower bound is itself capped by the total because std::clamp needs its bounds in order: with
    // 3 messages and a larger page both bounds are 3.
    wanted = int(std::clamp<qsizetype>(wanted, std::min<qsizetype>(total, rowsPerPage), total));
    m_wantedRows = wanted;
    const qsizetype first = total - wanted;

    // Finds an old row by its key. An entry is erased once its row has been taken over, so one
    // widget cannot be given to two messages.
    QHash<QString, qsizetype> had;
    had.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        had.insert(m_rows[i].key, i);
    QList<ShownRow> next;
    next.reserve(wanted);
    QSet<QString> keys;
    const bool entering = !m_rowsEntered;
    const int offset = m_staleNotice ? 1 : 0;
    for (qsizetype i = first; i < total; ++i) {
        const messages::MessageRecord& m = messages[i];
        // Keys within one pass have to be unique, as rows are looked up by them. A second message
        // with the same time and text gets "+" added to its key, a third "++".
        QString key = rowKeyOf(m);
        while (keys.contains(key)) key += QLatin1Char('+');
        keys.insert(key);
        const auto it = had.find(key);
        if (it != had.end()) {
            // The row is copied into the new list and the old entry's widget pointer is cleared.
            // The clean-up loop further down deletes the rows that still have a widget, so without
            // this the kept row would be deleted as well.
            ShownRow row = m_rows[*it];
            m_rows[*it].widget = nullptr;   // taken
            had.erase(it);
            if (row.record != m) {
                // Only this message changed: only its row is made again, in its place.
                QWidget* old = row.widget;
                const bool own = m.own;
                // A row made again takes over the settings of its former entrance if that still
                // exists; otherwise it gets these defaults. The false passed below stands where
                // new rows say whether they may enter, so a change of state does not replay the
                // entrance.
                NuvexEntranceParams params{.durationMs = 300, .offset = QPointF(own ? 30 : -30, 0)};
                if (row.entrance) params = row.entrance->params();
                row.widget = NuvexEntrance::forRow(buildMessage(m), params, false, row.entrance);
                // The new widget goes in at the old one's index before the old one is taken out,
                // so the rows around it keep their places. Should the old one not be in the
                // layout, the new one goes just before the closing stretch.
                const int at = m_listColumn->indexOf(old);
                m_listColumn->insertWidget(at >= 0 ? at : m_listColumn->count() - 1, row.widget);
                m_listColumn->removeWidget(old);
                old->deleteLater();
                row.record = m;
            }
            next.append(row);
            continue;
        }
        ShownRow row{key, m, nullptr, {}};
        // The place in the list sets the length of the entrance, 50 ms more for each row: position
        // 0 takes 300 ms and position 4 takes 300 + 50 * 4 = 500 ms. The step count is capped at
        // rowsPerPage, so a long list does not keep growing slower.
        const int position = int(next.size());
        // A row seen for the first time fades in from its own side: those of the opening one
        // after another, a later one on its own.
        const int duration = 300 + 50 * std::min(entering ? position : int(i - first), rowsPerPage);
        // After dropRows the rows return quietly, because the reader has already seen these
        // messages; m_quietRows tells that case apart. The very first filling of a list enters
        // even if the flag is set.
        row.widget = NuvexEntrance::forRow(buildMessage(m), {.durationMs = duration, .offset = QPointF(m.own ? 30 : -30, 0)},
                                           !m_rowsEntered || !m_quietRows, row.entrance);
        next.append(row);
    }
    // What still holds a widget here was not matched by any message in the new range, for instance
    // a line the store no longer has.
    for (const ShownRow& gone : std::as_const(m_rows)) {
        if (!gone.widget) continue;
        m_listColumn->removeWidget(gone.widget);
        gone.widget->deleteLater();
    }
    // Each row at its place, after the notice and before the closing stretch; those in place stay.
    for (int i = 0; i < next.size(); ++i) {
        QWidget* w = next[i].widget;
        // The walk goes from the top, so when row i is handled those before it are already in
        // place. A widget at its right index is not touched; others are taken out and put back at
        // i plus the offset.
        const int at = m_listColumn->indexOf(w);
        if (at == i + offset) continue;
        if (at >= 0) m_listColumn->removeWidget(w);
        m_listColumn->insertWidget(i + offset, w);
    }
    // The new list replaces the old one only now, since the loops above still needed the old
    // widgets. Quiet mode lasts for this one pass, so the next new message enters normally again.
    m_rows = std::move(next);
    m_rowsEntered = true;
    m_quietRows = false;
}

// Used when the look or the language changes, which no message record reflects. It leaves
// m_wantedRows as it is, so the same number of rows comes back, and clears both keys so that
// header and strip are drawn again too. The list stays empty until render is called, so a call to
// it must follow.
void ChatModalState::dropRows() {
    for (const ShownRow& row : std::as_const(m_rows)) {
        if (m_listColumn) m_listColumn->removeWidget(row.widget);
        row.widget->deleteLater();
    }
    m_rows.clear();
    m_quietRows = true;   // made again in place, without an entrance
    m_headerKey.clear();
    m_stripKey.clear();
}

// Called while scrolling near the top. It adds one page of older rows in front of those shown and
// leaves the existing widgets alone; once each message has a row it returns at once.
void ChatModalState::showOlderRows() {
    const QList<messages::MessageRecord>& messages = this->messages();
    if (!m_scroll || m_wantedRows >= messages.size()) return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The distance to the bottom is kept because the new rows change the height above the reader
    // and not below. With a maximum of 1000 and a value of 60 it is 940; when the maximum grows to
    // 1800, the value becomes 860 and the same message stays in view.
    const int fromBottom = bar->maximum() - bar->value();
    m_wantedRows += rowsPerPage;
    // The rows above grow the list: the place read stays where it was.
    QPointer<QScrollBar> guard(bar);
    // The handler has to run once and then disconnect itself, but the connection exists only after
    // connect returns. The shared handle is captured first and filled in afterwards, so the
    // handler can reach it.
    auto keep = std::make_shared<QMetaObject::Connection>();
    *keep = connect(bar, &QScrollBar::rangeChanged, this, [guard, fromBottom, keep](int, int max) {
        if (guard) guard->setValue(max - fromBottom);
        QObject::disconnect(*keep);
    });
    // The rows shown are the newest ones, so the older rows end where these begin. With 50
    // messages, 30 rows shown and a page of 30, the wanted count becomes 60 and first is -10,
    // raised to 0: messages 0 to 19 are built, and the count is set back to the real 50 at the
    // end.
    const int before = int(m_rows.size());
    // The older rows come before those shown: grown from the front.
    const qsizetype total = messages.size();
    const qsizetype first = total - m_wantedRows;
    QList<ShownRow> older;
    for (qsizetype i = std::max<qsizetype>(0, first); i < total - before; ++i) {
        const messages::MessageRecord& m = messages[i];
        ShownRow row{rowKeyOf(m), m, buildMessage(m), {}};
        older.append(row);
    }
    const int offset = m_staleNotice ? 1 : 0;
    // The older rows go in from the top, after the notice if there is one. They are built without
    // an entrance, as the reader is scrolling into them.
    for (int i = 0; i < older.size(); ++i)
        m_listColumn->insertWidget(offset + i, older[i].widget);
    older.append(m_rows);
    m_rows = std::move(older);
    m_wantedRows = int(m_rows.size());
}

void ChatModalState::renderFileStrip() {
    QStringList stripParts{m_params.isDarkMode ? QStringLiteral("d") : QStringLiteral("l"), AppLocalizations::of(this).lang()};
    // File and type of each choice go into the key together with look and language, so a file
    // added, removed or reordered changes it. As in the header, an unchanged key ends the method
    // early.
    for (const SelectedFile& f : std::as_const(selectedFiles))
        stripParts << f.file << f.type;
    const QString stripKey = stripParts.join(QChar(0x1f));
    if (stripKey == m_stripKey) return;
    m_stripKey = stripKey;
    delete m_stripBox->layout();
    for (QWidget* child : m_stripBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    m_chipTexts.clear();
    m_stripTitle.clear();
    // Without files the box is hidden and takes no height in the screen. This comes after the old
    // chips are removed and the recorded texts cleared, so nothing of the last selection stays
    // behind.
    m_stripBox->setVisible(!selectedFiles.isEmpty());
    if (selectedFiles.isEmpty()) return;
    auto* column = new QVBoxLayout(m_stripBox);
    column->setContentsMargins(16, 8, 16, 4);
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new messages_ui::GlyphView(messages_ui::paperclip(), 14, NuvexTheme::withOpacity(ink(), 0.6), m_stripBox));
    // The translated sentence holds the marks {count} and {max}, which are filled in here, so each
    // language can place the two numbers where it needs them.
    m_stripTitle = AppLocalizations::of(this)
                       .t(QStringLiteral("selected_files_count"))
                       .replace(QStringLiteral("{count}"), QString::number(selectedFiles.size()))
                       .replace(QStringLiteral("{max}"), QString::number(maxFiles));
    titleRow->addWidget(label(m_stripTitle, 12, 600, NuvexTheme::withOpacity(ink(), 0.7), m_stripBox), 1);
    column->addLayout(titleRow);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int i = 0; i < selectedFiles.size(); ++i) {
        const SelectedFile& entry = selectedFiles[i];
        const bool image = entry.type == QLatin1String("image");
        auto* chip = new Bubble(NuvexTheme::withOpacity(ink(), 0.06), 12, m_stripBox);
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 6, 6, 6);
        chipRow->setSpacing(6);
        chipRow->addWidget(new messages_ui::GlyphView(image ? messages_ui::picture() : messages_ui::document(), 16,
                                                      image ? kBlue : kRed, chip));
        const QString name = messages::chipName(entry.name);
        m_chipTexts.append(name);
        chipRow->addWidget(label(name, 12, 500, ink(), chip));
        // The chip remembers its index and not the file. That works because a removal changes the
        // strip's key, so the chips are built again with fresh indexes at the next render.
        auto* remove = NuvexButton::icon(toolkit::Glyph::Close, [this, i] { removeFileFromPreview(i); }, 38, false, chip);
        // The button's own settings are read, two colours are changed and the result is set again,
        // which keeps the press handler and size that icon gave it.
        remove->setParams([&] {
            NuvexButtonParams p = remove->params();
            p.backgroundColor = kRed;
            p.foregroundColor = QColor(Qt::white);
            return p;
        }());
        remove->setAccessibleName(AppLocalizations::of(this).remove());
        chipRow->addWidget(remove);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
}

// ---- message rows ---------------------------------------------------------------------------

QString ChatModalState::rowSender(const messages::MessageRecord& message) const {
    // Names the writer for the screen reader. Own messages use the word for "you"; in a group, or
    // when the partner has no name, the sender's id is used, and partnerName stands in if the
    // message carries no id.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (message.own) return l10n.messageSenderYou();
    // In a group every member writes: the sender's own name; one to one, the partner's.
    if (isGroupConversation() || m_params.partnerName.trimmed().isEmpty())
        return message.senderId.isEmpty() ? m_params.partnerName : message.senderId;
    return m_params.partnerName;
}

// Builds a row once from a record and does not update it later: syncRows makes a new row when the
// record changes. The result has no parent until the list's layout takes it in.
QWidget* ChatModalState::buildMessage(const messages::MessageRecord& message) {
    const bool own = message.own;
    const QString& kind = message.type;
    const bool pending = message.pending;
    const bool dark = m_params.isDarkMode;
    const AppLocalizations& l10n = AppLocalizations::of(this);

    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    // The side away from the writer keeps 60 px free, so even a long message shows whose it is:
    // own rows leave the gap on the left, the partner's on the right.
    line->setContentsMargins(own ? 60 : 0, 0, own ? 0 : 60, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const QColor fill = own ? ink() : NuvexTheme::withOpacity(ink(), dark ? 0.06 : 0.04);
    auto* bubble = new Bubble(fill, 25, row);
    bubble->setObjectName(own ? QStringLiteral("ownBubble") : QStringLiteral("partnerBubble"));
    NuvexAccessibility::setRole(bubble, QAccessible::ListItem);   // before anyone asks about it
    auto* inside = new QVBoxLayout(bubble);
    // Pictures get a narrow frame so that a 200 px image fits a narrow panel.
    if (kind == QLatin1String("image"))
        inside->setContentsMargins(6, 6, 6, 8);
    else
        inside->setContentsMargins(16, 12, 16, 12);
    // A type other than "image" or "pdf" is drawn as text, so a message of an unknown kind still
    // shows its content.
    QWidget* content = kind == QLatin1String("image") ? buildImageMessage(message, own)
                       : kind == QLatin1String("pdf") ? buildPdfMessage(message, own)
                                                      : buildTextMessage(message, own);
    content->setParent(bubble);
    inside->addWidget(content);
    // Used inside own bubbles, which are filled with ink, so it takes the opposite colour: black
    // on the white bubble of a dark screen.
    const QColor noteInk = NuvexTheme::withOpacity(dark ? QColor(Qt::black) : QColor(Qt::white), 0.7);
    QString state;
    // An own line has three looks. On its way, it has a spinner and a note inside the bubble;
    // failed, a note and a retry button under it; sent, neither. In the last case the state text
    // stays empty, and nothing is added to the accessible name.
    if (own && pending && !message.sendFailed) {
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        auto* spinner = new GranivoLoadingIndicator(12, bubble);
        spinner->setColor(noteInk);
        note->addWidget(spinner);
        state = l10n.sending();
        auto* sending = label(state, 11, 400, noteInk, bubble);
        sending->setObjectName(QStringLiteral("messageSending"));
        note->addWidget(sending);
        note->addStretch(1);
        inside->addLayout(note);
    }
    column->addWidget(bubble, 0, own ? Qt::AlignRight : Qt::AlignLeft);
    if (own && pending && message.sendFailed) {
        // Its words stay in the bubble; it says it was not sent and offers to send it again.
        auto* note = new QHBoxLayout;
        note->setSpacing(8);
        state = l10n.messageNotSent();
        auto* failed = label(state, 12, 600, kRed, row);
        failed->setObjectName(QStringLiteral("messageNotSent"));
        note->addStretch(1);
        note->addWidget(failed);
        QPointer<ChatModalState> self(this);
        auto* retry = new NuvexButton({.label = l10n.retry(),
                                       .onPressed = [self] {
                                           // Queued: the press ends before the rows change.
                                           QMetaObject::invokeMethod(self, [self] { if (self) self->retrySend(); }, Qt::QueuedConnection);
                                       },
                                       .icon = toolkit::Glyph::Refresh,
                                       .isSecondary = true,
                                       .height = 32},
                                      row);
        retry->setObjectName(QStringLiteral("messageRetry"));
        note->addWidget(retry);
        column->addLayout(note);
    }
    // An age that comes out empty leaves the time label away. The accessible name then uses the
    // word for "now", so the spoken sentence has no gap.
    const QString time = messages::formatAge(message.createdAt, l10n.now());
    if (!time.isEmpty()) {
        auto* stamp = label(time, 11, 400, NuvexTheme::withOpacity(ink(), 0.4), row);
        stamp->setObjectName(QStringLiteral("messageTime"));
        column->addWidget(stamp, 0, own ? Qt::AlignRight : Qt::AlignLeft);
    }
    // The stretch stands before the column for own messages and after it for others, which pushes
    // the row's content to its writer's side.
    if (own) line->addStretch(1);
    line->addLayout(column);
    if (!own) line->addStretch(1);
    // A screen reader reads who wrote it, when, and what.
    const QString words = kind == QLatin1String("image") || kind == QLatin1String("pdf") ? messages::displayNameOf(message)
                                                                                       : message.content;
    QString name = l10n.a11yMessageBubble(rowSender(message), time.isEmpty() ? l10n.now() : time, words);
    if (!state.isEmpty()) name += QStringLiteral(" (") + state + QLatin1Char(')');
    bubble->setAccessibleName(name);
    row->setObjectName(QStringLiteral("messageRow"));
    return row;
}

QWidget* ChatModalState::buildTextMessage(const messages::MessageRecord& message, bool own) {
    // Own text stands on a bubble filled with ink and so needs the opposite colour; other bubbles
    // are a faint tint of ink, on which ink itself can be read.
    const QColor color = own ? (m_params.isDarkMode ? QColor(Qt::black) : QColor(Qt::white)) : ink();
    auto* text = label(message.content, 15, 400, color, nullptr);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setObjectName(QStringLiteral("messageText"));
    // Room in a row: the list's width less its margins, the free 60 px and the bubble's padding.
    const int listWidth = m_bodyBox->width() - 8;
    // For a body 428 px wide this leaves 428 - 8 - 40 - 60 - 32 = 288 px. The 40 are the list's
    // side margins and the 32 the bubble's 16 px on each side, so a change to either has to be
    // made here too.
    messages_ui::fitWrappedLabel(text, listWidth - 40 - 60 - 32);
    return text;
}

QWidget* ChatModalState::buildPdfMessage(const messages::MessageRecord& message, bool own) {
    const QColor color = own ? (m_params.isDarkMode ? QColor(Qt::black) : QColor(Qt::white)) : ink();
    const QString name = messages::displayNameOf(message);
    const QString location = message.fileUrl;
    auto* card = new QWidget;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new messages_ui::GlyphView(messages_ui::document(), 28, kRed, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = label(name, 14, 500, color, card);
    title->setMaximumWidth(220);
    // A name wider than 220 px is cut with an ellipsis at the end. The full name still goes to the
    // sheet and the download, through the handler below.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 220));
    texts->addWidget(title);
    texts->addWidget(label(AppLocalizations::of(this).tapToView(), 12, 400, NuvexTheme::withOpacity(color, 0.6), card));
    row->addLayout(texts, 1);
    row->addWidget(new messages_ui::GlyphView(messages_ui::openExternal(), 16, NuvexTheme::withOpacity(color, 0.7), card));
    // A message without a file address gets an empty handler, so there is nothing to open by a
    // tap. Address and name are copied into the handler because the row outlives this call, and
    // the message reference need not.
    auto* tap = new NuvexTap(card, {.onTap = location.isEmpty() ? std::function<void()>()
                                                                : std::function<void()>([this, location, name] {
                                                                      showPdfViewer(normalizeFileUrl(location), name);
                                                                  })});
    tap->setObjectName(QStringLiteral("pdfMessage"));
    return tap;
}

QWidget* ChatModalState::buildImageMessage(const messages::MessageRecord& message, bool own) {
    const QColor color = own ? (m_params.isDarkMode ? QColor(Qt::black) : QColor(Qt::white)) : ink();
    const QString location = message.fileUrl;
    const QStringList candidates = buildFileUrlCandidates(location);
    const QString localPath = message.localFilePath;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QWidget* picture = nullptr;
    // The server's copy comes first, then the local file, and a plain picture glyph when neither
    // is known. The local path matters for a picture that has no address on the server yet.
    if (!candidates.isEmpty()) {
        auto* image = new messages_ui::CandidateImage(candidates, QSize(200, 200), 25, true, box);
        auto* loading = new QWidget;
        (new QVBoxLayout(loading))->addWidget(new GranivoLoadingIndicator(20, loading), 0, Qt::AlignCenter);
        auto* failed = new QWidget;
        auto* failedColumn = new QVBoxLayout(failed);
        failedColumn->setAlignment(Qt::AlignCenter);
        failedColumn->addWidget(new messages_ui::GlyphView(messages_ui::warning(), 24, NuvexTheme::withOpacity(color, 0.6), failed), 0,
                                Qt::AlignHCenter);
        auto* text = label(AppLocalizations::of(this).couldNotLoadImage(), 10, 400, NuvexTheme::withOpacity(color, 0.6), failed);
        text->setAlignment(Qt::AlignCenter);
        failedColumn->addWidget(text);
        image->setPlaceholders(loading, failed);
        auto* badge = new messages_ui::GlyphView(messages_ui::fullscreen(), 14, QColor(Qt::white), image);
        // Puts the 14 px badge 8 px from the top and right edges of the 200 px picture: 200 - 8 -
        // 14 = 178.
        badge->move(200 - 8 - 14, 8);
        picture = image;
    } else if (!localPath.isEmpty()) {
        picture = messages_ui::CandidateImage::fromFile(localPath, QSize(200, 200), 25, box);
    } else {
        picture = new messages_ui::GlyphView(messages_ui::picture(), 48, NuvexTheme::withOpacity(color, 0.4), box);
    }
    // Each side is capped at 200 px on its own, so a hint of 320 x 180 becomes 200 x 180. A widget
    // without a valid size hint gets the full square. The size is fixed so that a picture arriving
    // later does not move the rows.
    picture->setFixedSize(picture->sizeHint().isValid() ? picture->sizeHint().boundedTo(QSize(200, 200)) : QSize(200, 200));
    const QString name = messages::displayNameOf(message);
    QWidget* shown = picture;
    // Just a picture with an address opens the viewer, since showImageViewer builds its list of
    // sources from that address. The tap area then takes the picture's place in the column.
    if (!location.trimmed().isEmpty()) {
        auto* tap = new NuvexTap(picture, {.onTap = [this, location, name] { showImageViewer(location, name); }}, box);
        tap->setObjectName(QStringLiteral("imageMessage"));
        shown = tap;
    }
    column->addWidget(shown);
    const QString& content = message.content;
    if (messages::showsImageCaption(content)) {
        auto* caption = label(content, 14, 400, color, box);
        caption->setWordWrap(true);
        caption->setObjectName(QStringLiteral("imageCaption"));
        column->addWidget(caption);
    }
    return box;
}

// ---- scrolling --------------------------------------------------------------------------------

void ChatModalState::scrollToBottom() {
    // Following is switched on at once, and the movement waits for the event loop so that rows
    // added in this same turn can be laid out. By then the list may have been replaced by another
    // content, hence the check of m_scroll as well as of the screen.
    m_followEnd = true;
    QPointer<ChatModalState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_scroll) return;
        QScrollBar* bar = self->m_scroll->verticalScrollBar();
        // The maximum is read at each step, so the target moves along if the list grows meanwhile.
        // From 200 with a maximum of 1000 the halfway value is 600; if the maximum has grown to
        // 1200 by then, it is 700. The end thus lands on the real bottom.
        toolkit::animate(self->m_scroll, 300, toolkit::curves::easeOut(), [bar, from = bar->value()](qreal t) {
            bar->setValue(int(from + (bar->maximum() - from) * t));
        });
    });
}

// ---- file addresses and downloads -------------------------------------------------------------

QString ChatModalState::normalizeFileUrl(const QString& reference) const {
    return messages::normalizeFileUrl(reference, messaging::serverOrigin());
}

namespace {
// Files are fetched from the backend alone: a message that names another host would have the
// program fetch (show, or save) whatever that host serves, and tell it who is reading.
QStringList backendOnly(const QStringList& candidates) {
    const QUrl backend(messaging::serverOrigin());
    QStringList out;
    for (const QString& candidate : candidates) {
        const QUrl url(candidate);
        if (url.scheme().compare(backend.scheme(), Qt::CaseInsensitive) == 0 &&
            url.host().compare(backend.host(), Qt::CaseInsensitive) == 0 &&
            url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
                backend.port(backend.scheme() == QLatin1String("https") ? 443 : 80))
            out.append(candidate);
        else
            qDebug().noquote() << "⚠️ A chat file on another host was not fetched:" << url.host();
    }
    return out;
}
}  // namespace

// Pictures in the list, the viewer and openImage get their sources here. An empty list means that
// nothing usable was named or that it was all on another host; downloadFile runs the two steps
// itself because it words these cases differently.
QStringList ChatModalState::buildFileUrlCandidates(const QString& reference) const {
    return backendOnly(messages::buildFileUrlCandidates(reference, messaging::serverOrigin()));
}

QString ChatModalState::downloadsFolder() const {
    if (downloadsOverride()) return *downloadsOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Tries the possible addresses in turn until one answers 200, telling the user at the start and at
// the end. Address and name are taken by value because the coroutine suspends. The screen can be
// closed during a transfer, so self is checked after the wait, also when it ends in an exception,
// before the screen is used again.
QCoro::Task<void> ChatModalState::downloadFile(QString url, QString fileName) {
    QPointer<ChatModalState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    showSuccessSnackBar(l10n.downloadingFile(fileName));
    try {
        const QString folder = downloadsFolder();
        // mkpath creates missing parent folders and also succeeds when the folder already exists,
        // so a false here means that the folder cannot be made.
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            showErrorSnackBar(l10n.couldNotAccessDownloadsDirectory());
            co_return;
        }
        // The list before filtering is kept apart from the one after it: no address at all and
        // addresses on another host give the user different messages.
        const QStringList named = messages::buildFileUrlCandidates(url, messaging::serverOrigin());
        if (named.isEmpty()) {
            showErrorSnackBar(l10n.couldNotLoadImage());
            co_return;
        }
        const QStringList candidates = backendOnly(named);
        if (candidates.isEmpty()) {
            showErrorSnackBar(l10n.fileNotDownloaded());
            co_return;
        }
        // Streamed to disk with a time limit and a size cap; the file appears only when whole.
        const QString target = messages::uniqueTargetPath(folder, fileName);
        // The target path is chosen once, so the candidates share it. A lastStatus of 0 means that
        // no server answered with a refusal, and lastFailure holds the text of the latest
        // exception.
        bool found = false;
        int lastStatus = 0;
        std::optional<QString> lastFailure;
        // The inner try belongs to a single candidate: an address that throws is logged, and the
        // next one still gets its turn. The outer try catches what goes wrong outside the
        // attempts.
        for (const QString& candidate : candidates) {
            try {
                const QUrl address(candidate);
                const int status = co_await messaging::downloadToFile(address, target);
                if (!self) co_return;
                if (status == 200) {
                    found = true;
                    break;
                }
                lastStatus = status;
            } catch (const std::exception& e) {
                if (!self) co_return;
                qDebug().noquote() << "❌ Download attempt failed: " + printableFailure(e);
                lastFailure = userFailureText(e, QString(), l10n);
            }
        }
        if (!found) {
            // A refused download says so in a sentence; its status is for the log.
            if (lastStatus != 0)
                qDebug().noquote() << "❌ Download refused with status" << lastStatus;
            // A refusal outweighs an exception, whichever came first: with 404 from one address
            // and a timeout from the next, the general sentence is shown. The exception's own text
            // appears just when no server gave a status.
            showErrorSnackBar(lastStatus == 0 && lastFailure ? *lastFailure : l10n.fileNotDownloaded());
            co_return;
        }
        showSuccessSnackBar(l10n.downloadedToPath(messages::shownDownloadLocation(target)));
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error downloading file: " + printableFailure(e);
        showErrorSnackBar(failureNotice(AppLocalizations::of(self).fileNotDownloaded(), printableFailure(e)));
    }
}

QCoro::Task<void> ChatModalState::openPdf(QString url) {
    QPointer<ChatModalState> self(this);
    const QUrl parsed(url);
    // An invalid address is settled by the first test, and the launch is not attempted. The result
    // is a local value, so it can be read after the wait even if the screen is gone; self is
    // needed just for the message.
    const bool opened = parsed.isValid() && co_await launchExternal(parsed);
    if (self && !opened) showErrorSnackBar(AppLocalizations::of(this).couldNotOpenPdf());
}

QCoro::Task<void> ChatModalState::openImage(QString reference) {
    QPointer<ChatModalState> self(this);
    // Stops at the first address that launches. Success is checked before self, since nothing is
    // left to do then; a screen closed during the wait ends the attempts, and the error appears
    // when the whole list has failed.
    for (const QString& candidate : buildFileUrlCandidates(reference)) {
        const QUrl parsed(candidate);
        if (!parsed.isValid()) continue;
        if (co_await launchExternal(parsed)) co_return;
        if (!self) co_return;
    }
    if (self) showErrorSnackBar(AppLocalizations::of(this).couldNotOpenImageInBrowser());
}

// ---- sheets -----------------------------------------------------------------------------------

namespace {
// A button without a width limit, so those placed side by side in a sheet share its row. Secondary
// picks the quieter look for the choice that is not the main one.
NuvexButton* wideButton(const QString& text, toolkit::Glyph icon, bool secondary, std::function<void()> onPressed, QWidget* parent) {
    return new NuvexButton({.label = text,
                            .onPressed = std::move(onPressed),
                            .icon = std::move(icon),
                            .isSecondary = secondary,
                            .width = NuvexButton::unboundedWidth,
                            .height = 48},
                           parent);
}
}  // namespace

// Offers download and opening for one document. Both buttons put the sheet away first and then act
// on the screen, if it is still there, so the notices of downloadFile and openPdf are not shown
// behind the sheet.
void ChatModalState::showPdfViewer(const QString& url, const QString& displayName) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetColumn(column);
    sheet->setObjectName(QStringLiteral("pdfSheet"));
    // The sheet is made without a parent, so there is nothing to take the conversation's look
    // from; it is set here by hand and can differ from the app's.
    NuvexTheme::setOverride(sheet, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(new messages_ui::GlyphView(messages_ui::document(), 64, kRed, sheet), 0, Qt::AlignHCenter);
    auto* title = label(displayName, 20, 800, ink(), sheet);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(label(l10n::upperCase(l10n.pdfDocument(), l10n.lang()), 12, 600, NuvexTheme::withOpacity(ink(), 0.5), sheet), 0, Qt::AlignHCenter);
    auto* hint = label(l10n.chooseAnActionForThisPdfFile(), 14, 400, NuvexTheme::withOpacity(ink(), 0.6), sheet);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    QPointer<ChatModalState> self(this);
    buttons->addWidget(wideButton(l10n.download(), messages_ui::download(), false, [self, sheet, url, displayName] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->downloadFile(url, displayName);
    }, sheet));
    buttons->addWidget(wideButton(l10n.open(), toolkit::Glyph::Globe, true, [self, sheet, url] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->openPdf(url);
    }, sheet));
    column->addLayout(buttons);
    column->addStretch(1);
    NuvexBottomSheet::show(sheet, this, {});
}

void ChatModalState::showImageViewer(const QString& reference, const QString& displayName) {
    // With no source to show, no sheet opens at all. The buttons below get the original reference
    // and not one of these candidates, because downloadFile and openImage work out their own lists
    // from it.
    const QStringList candidates = buildFileUrlCandidates(reference);
    if (candidates.isEmpty()) return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetColumn(column);
    sheet->setObjectName(QStringLiteral("imageSheet"));
    NuvexTheme::setOverride(sheet, m_params.isDarkMode ? NuvexBrightness::Dark : NuvexBrightness::Light);
    column->addWidget(label(displayName, 18, 600, ink(), sheet));
    auto* image = new messages_ui::CandidateImage(candidates, QSize(1600, 1600), 25, false, sheet);
    image->setMinimumSize(200, 200);
    image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(new GranivoLoadingIndicator(28, loading), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(label(l10n.loadingImage(), 14, 400, NuvexTheme::withOpacity(ink(), 0.6), loading), 0, Qt::AlignHCenter);
    auto* failed = new QWidget;
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(new messages_ui::GlyphView(messages_ui::warning(), 48, NuvexTheme::withOpacity(ink(), 0.5), failed), 0,
                            Qt::AlignHCenter);
    failedColumn->addWidget(label(l10n.couldNotLoadImage(), 16, 500, NuvexTheme::withOpacity(ink(), 0.6), failed), 0, Qt::AlignHCenter);
    image->setPlaceholders(loading, failed);
    // The picture has the column's only stretch and takes the spare height itself, so this sheet
    // needs no closing stretch to hold its rows together.
    column->addWidget(image, 1);
    auto* buttons = new QHBoxLayout;
    QPointer<ChatModalState> self(this);
    buttons->addWidget(wideButton(l10n.download(), messages_ui::download(), false, [self, sheet, reference, displayName] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->downloadFile(reference, displayName);
    }, sheet));
    buttons->addWidget(wideButton(l10n.open(), toolkit::Glyph::Globe, true, [self, sheet, reference] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->openImage(reference);
    }, sheet));
    column->addLayout(buttons);
    NuvexSheetOptions options;
    // Leaves a tenth of the window free: a window 800 px high allows a sheet of 720 px.
    options.maxHeight = window()->height() * 0.9;
    NuvexBottomSheet::show(sheet, this, options);
}

// The parent serves twice: it owns the tile, and it is handed to upperCase along with the text, so
// it has to be a widget that already exists.
QWidget* ChatModalState::buildOptionTile(const QString& text, std::function<void()> onTap, const QColor& color, QWidget* parent) {
    auto* button = new NuvexButton({.label = l10n::upperCase(text, parent),
                                    .onPressed = std::move(onTap),
                                    .foregroundColor = color,
                                    .isSecondary = true,
                                    .width = NuvexButton::unboundedWidth,
                                    .height = 48},
                                   parent);
    return button;
}

void ChatModalState::showAttachSheet() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetColumn(column);
    sheet->setObjectName(QStringLiteral("attachSheet"));
    QPointer<ChatModalState> self(this);
    // The sheet is hidden before the choice starts, so it is out of the way when addImageToPreview
    // runs. The PDF tile below keeps the same order.
    auto* photo = NuvexListTile::navigation(messages_ui::picture(), [self, sheet] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->addImageToPreview();
    }, l10n.photo());
    photo->setParent(sheet);
    column->addWidget(photo);
    auto* pdf = NuvexListTile::navigation(messages_ui::document(), [self, sheet] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->addPdfToPreview();
    }, l10n.pdf());
    pdf->setParent(sheet);
    column->addWidget(pdf);
    column->addStretch(1);
    NuvexSheetOptions options;
    options.sheetTitle = l10n.attachAFile();   // its tab's name: the sheet has no heading
    NuvexBottomSheet::show(sheet, this, options);
}

void ChatModalState::showOptionsBottomSheet() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetColumn(column);
    sheet->setObjectName(QStringLiteral("chatOptionsSheet"));
    sheet->setWindowTitle(l10n.messageOptions());   // its tab's name
    QPointer<ChatModalState> self(this);
    // Shared by the option tiles. The action receives the screen as an argument and does not
    // capture it, so hiding the sheet and checking that the screen still exists are written once.
    // The tile copies sheet, action and guard, since the locals captured by reference here end
    // with this method.
    auto add = [&](const QString& text, const QColor& color, std::function<void(ChatModalState*)> action) {
        auto* tile = buildOptionTile(text, [self, sheet, action] {
            NuvexBottomSheet::hide(sheet);
            if (self) action(self);
        }, color, sheet);
        // The name is built from the translated text, so it changes with the language; code that
        // looks a tile up by name has to use the same words.
        tile->setObjectName(QStringLiteral("option:") + text);
        column->addWidget(tile);
    };
    // Files chosen while the partner is blocked could not be sent: the input row is hidden.
    const bool blocked = !isGroupConversation() && partnerBlocked;
    if (!blocked) {
        add(l10n.sendImage(), ink(), [](ChatModalState* s) { s->addImageToPreview(); });
        add(l10n.sendPdf(), ink(), [](ChatModalState* s) { s->addPdfToPreview(); });
    }
    // Groups get neither entry, since there is no single partner to block. Unblocking acts at
    // once, while blocking goes through showBlockDialog and its question first.
    if (!isGroupConversation()) {
        if (partnerBlocked)
            add(l10n.unblockUser(), kGreen, [](ChatModalState* s) { s->unblockUser(); });
        else
            add(l10n.blockUser(), kRed, [](ChatModalState* s) { s->showBlockDialog(); });
    }
    column->addStretch(1);
    NuvexBottomSheet::show(sheet, this, {});
}

// Asks before blocking. Nothing changes until the confirm button calls blockUser; cancel just puts
// the sheet away and so needs no pointer to the screen.
void ChatModalState::showBlockDialog() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetColumn(column);
    sheet->setObjectName(QStringLiteral("blockDialog"));
    column->addWidget(new messages_ui::GlyphView(messages_ui::blocked(), 56, kRed, sheet), 0, Qt::AlignHCenter);
    auto* title = label(l10n::upperCase(l10n.blockUser(), l10n.lang()), 24, 800, ink(), sheet);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);   // "BLOCK USER" runs past a narrow sheet in some languages
    column->addWidget(title);
    // The partner's name replaces the mark {name} in the translated question, so its place in the
    // sentence is up to each language.
    auto* text = label(AppLocalizations::of(this).t(QStringLiteral("block_user_question")).replace(QStringLiteral("{name}"), m_params.partnerName),
                       16, 400, NuvexTheme::withOpacity(ink(), 0.7), sheet);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    QPointer<ChatModalState> self(this);
    auto* cancel = wideButton(l10n.cancel(), {}, true, [sheet] { NuvexBottomSheet::hide(sheet); }, sheet);
    cancel->setObjectName(QStringLiteral("blockCancel"));
    buttons->addWidget(cancel);
    auto* confirm = wideButton(l10n.block(), {}, false, [self, sheet] {
        NuvexBottomSheet::hide(sheet);
        if (self) self->blockUser();
    }, sheet);
    confirm->setObjectName(QStringLiteral("blockConfirm"));
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    column->addStretch(1);
    NuvexBottomSheet::show(sheet, this, {});
}
