#pragma once

#include "services/live_poller.h"

// The requests behind the poller's feeds; each hands what it reads to its store, whose views
// redraw from it.
namespace live_feeds {

QCoro::Task<LivePoller::Outcome> fetch(LivePoller::Feed feed, QString key);

}  // namespace live_feeds
