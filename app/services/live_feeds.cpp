/*
 * Carries out one poll for a feed and reduces whatever happens to an outcome the poller can
 * schedule by. Orders go through ApiService; conversations and messages build their own request
 * and pass the entries read to ConversationsStore. The store is touched only after status, body
 * and success flag have been checked, so a failed poll leaves it as it was. Standard exceptions
 * are logged and turned into an outcome here.
 */
#include "services/live_feeds.h"

#include <chrono>

#include <QDebug>

#include "messaging/values/conversations_store.h"
#include "services/api_service.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"

namespace live_feeds {

namespace {

// Only 429 is told apart from other failures, because the poller slows down more for it.
LivePoller::Outcome outcomeOf(int status) {
    if (status == 200)
        return LivePoller::Outcome::Ok;
    return status == 429 ? LivePoller::Outcome::RateLimited : LivePoller::Outcome::Failed;
}

QCoro::Task<LivePoller::Outcome> fetchMessaging(LivePoller::Feed feed, QString key) {
    using namespace std::chrono_literals;
    const std::optional<QString> token = co_await messaging::resolveToken(messaging::TokenSteps::InMemoryOnly);
    // Without a token the poll ends before any request is sent.
    if (!token || token->isEmpty())
        co_return LivePoller::Outcome::Failed;
    const std::optional<QString> username = co_await messaging::resolveCurrentUsername(token);
    // One function serves both feeds: the list ignores key, while messages need it as the
    // conversation's part of the path.
    const bool list = feed == LivePoller::Feed::Conversations;
    messaging::Request request{.path = list ? QStringLiteral("/messages/conversations")
                                            : QStringLiteral("/messages/conversations/") + messaging::segment(key) +
                                                  QStringLiteral("/messages"),
                               .token = token,
                               .username = username,
                               .timeout = 10s};
    const ApiReply reply = co_await messaging::send(std::move(request));
    // Checked before the body is read, so an error reply is judged by its status and its body is
    // not parsed.
    if (reply.status != 200)
        co_return outcomeOf(reply.status);
    std::optional<messaging::ReplyBody> body;
    // A body that cannot be read ends as Failed here and does not reach the logging in fetch().
    try {
        body = messaging::ReplyBody::read(reply);
    } catch (const std::exception&) {
        co_return LivePoller::Outcome::Failed;
    }
    // A 200 can still carry a refusal or lack its list; handing that on would pass the store
    // something that is no answer.
    if (!body->success || !body->hasDataList())
        co_return LivePoller::Outcome::Failed;
    if (list)
        ConversationsStore::instance()->takeConversations(body->conversations());
    else
        ConversationsStore::instance()->takeMessages(key, body->messages());
    co_return LivePoller::Outcome::Ok;
}

}  // namespace

// The key is taken by value because the coroutine still needs it after it has been suspended.
QCoro::Task<LivePoller::Outcome> fetch(LivePoller::Feed feed, QString key) {
    try {
        if (feed == LivePoller::Feed::Orders) {
            // One list answers for every followed order; the reader hands it to the orders store.
            co_await ApiService::getUserOrders(ApiService::OrdersInReply::IdsOnly);
            co_return LivePoller::Outcome::Ok;
        }
        co_return co_await fetchMessaging(feed, key);
    } catch (const ApiException& e) {
        qDebug().noquote() << "⚠️ Live update not read:" << e.toString();
        // ApiException carries a status, so a 429 that arrives as an exception is treated like one
        // that arrives as a reply.
        co_return e.status() == 429 ? LivePoller::Outcome::RateLimited : LivePoller::Outcome::Failed;
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Live update not read:" << printableFailure(e);
        co_return LivePoller::Outcome::Failed;
    }
}

}  // namespace live_feeds
