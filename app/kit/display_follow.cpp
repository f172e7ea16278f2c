#include "kit/display_follow.h"

#include <QWidget>

#include "services/display_settings.h"

void followDisplaySettings(QWidget* view, std::function<void()> redraw) {
    DisplaySettings* settings = DisplaySettings::current();
    if (!settings || !view)
        return;
    // Queued: the home page sets the shown currency on the same signal; the view draws after it,
    // once for the keys of one change.
    QObject::connect(settings, &DisplaySettings::changed, view, [redraw = std::move(redraw)] { redraw(); }, Qt::QueuedConnection);
}
