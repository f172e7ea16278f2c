/*
 * Holds the open sheets in opening order together with the index of the one in view. Opening
 * appends an entry and selects it; closing completes the entry's result, takes it off the list and
 * follows the chain of openers to choose what is shown next. Views learn of a change through
 * changed() and read the list again. disposeAllEntries emits nothing itself and leaves that to
 * setPanelAttached and closeAll.
 */
#include "kit/granivo_desktop_sheet_stack.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>

#include "kit/granivo_desktop_sheet_panel_host.h"

GranivoDesktopSheetStackController* GranivoDesktopSheetStackController::instance()
{
    // The application owns the controller, and the QPointer turns null when it is deleted, so a
    // later call cannot return a dangling pointer.
    static QPointer<GranivoDesktopSheetStackController> controller;
    if (!controller) {
        controller = new GranivoDesktopSheetStackController(QCoreApplication::instance());
    }
    return controller;
}

int GranivoDesktopSheetStackController::clampIndex(int index, int count)
{
    // An empty list needs its own case because std::clamp is undefined when the upper bound, here
    // -1, is below the lower. With 3 tabs, index 5 becomes 2.
    return count <= 0 ? 0 : std::clamp(index, 0, count - 1);
}

int GranivoDesktopSheetStackController::selectedIndex() const
{
    return clampIndex(m_selected, count());
}

DesktopSheetTabEntryPtr GranivoDesktopSheetStackController::openEntry(QWidget* content, QWidget* context, bool dismissible,
                                                                      std::optional<qreal> maxHeight, const QString& title)
{
    auto entry = std::make_shared<DesktopSheetTabEntry>();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The count tells apart two sheets opened in succession within the same microsecond.
    entry->id = QStringLiteral("ds_%1_%2").arg(qint64(micros)).arg(count());
    entry->title = title;
    entry->content = content;
    entry->maxHeight = maxHeight;
    entry->dismissible = dismissible;
    if (context && context->window()) {
        entry->openingWidth = context->window()->width();
    }
    // The opener is looked up before the append, while selectedIndex() still means the previously
    // shown tab; afterwards the entry could become its own opener. The first tab opened into an
    // empty list has none.
    entry->opener = entryHolding(context);
    if (!entry->opener && !m_entries.isEmpty()) {
        entry->opener = m_entries.at(selectedIndex());
    }
    m_entries.append(entry);
    m_selected = count() - 1;
    emit changed();
    return entry;
}

QCoro::Task<toolkit::PageResult> GranivoDesktopSheetStackController::pushSheet(QWidget* content, QWidget* context, bool dismissible,
                                                                                std::optional<qreal> maxHeight, const QString& title)
{
    return openEntry(content, context, dismissible, maxHeight, title)->result.future();
}

DesktopSheetTabEntryPtr GranivoDesktopSheetStackController::entryHolding(const QWidget* widget) const
{
    // Climbs the parents to the nearest page. A page whose entry has already left the list yields
    // nothing, so a closed tab never becomes an opener.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* page = qobject_cast<const DesktopStackedSheetPage*>(w)) {
            return m_entries.contains(page->entry()) ? page->entry() : DesktopSheetTabEntryPtr();
        }
        for (const auto& entry : m_entries) {
            // Content not yet placed in its page (opened and closed before the panel drew it).
            if (entry->content == w) {
                return entry;
            }
        }
    }
    return {};
}

DesktopSheetTabEntryPtr GranivoDesktopSheetStackController::entryFor(const QString& recordKey) const
{
    // Entries without a record have an empty key, so an empty search would match one of them.
    if (recordKey.isEmpty()) {
        return {};
    }
    for (const auto& entry : m_entries) {
        if (entry->recordKey == recordKey && entry->content) {
            return entry;
        }
    }
    return {};
}

bool GranivoDesktopSheetStackController::focusRecord(const QString& recordKey)
{
    const DesktopSheetTabEntryPtr entry = entryFor(recordKey);
    if (!entry) {
        return false;
    }
    select(int(m_entries.indexOf(entry)));
    return true;
}

void GranivoDesktopSheetStackController::retitle(const QWidget* content, const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    for (const auto& entry : m_entries) {
        // An unchanged title emits nothing, which spares the views a needless sync.
        if (entry->content == content && entry->title != trimmed) {
            entry->title = trimmed;
            emit changed();
            return;
        }
    }
}

void GranivoDesktopSheetStackController::select(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    m_selected = index;
    emit changed();
}

void GranivoDesktopSheetStackController::closeEntry(const DesktopSheetTabEntryPtr& entry, toolkit::PageResult result)
{
    // Taken before the removal, which shifts the positions.
    const DesktopSheetTabEntryPtr shown = m_entries.isEmpty() ? DesktopSheetTabEntryPtr() : m_entries.at(selectedIndex());
    if (entry) {
        entry->result.complete(std::move(result));   // no-op when already completed
        // A repeated close removes nothing, so the content is not scheduled for deletion again.
        // Content with a parent is left to that parent.
        if (m_entries.removeAll(entry) > 0 && entry->content && !entry->content->parent()) {
            // Never placed in a tab: nobody else owns it.
            entry->content->deleteLater();
        }
        // Tabs it opened now return to its own opener: no open tab holds a closed one.
        for (const auto& other : std::as_const(m_entries)) {
            // If A opened B and B opened C, closing B makes A the opener of C.
            if (other->opener == entry) {
                other->opener = entry->opener;
            }
        }
    }
    // By entry, not by position: the tab in view stays, or the closed one's opener comes back.
    DesktopSheetTabEntryPtr next = shown == entry && entry ? entry->opener : shown;
    // With tabs A, B, C and C opened from A, closing C in view shows A, not its neighbour B. The
    // walk ends because openers are always older entries.
    while (next && !m_entries.contains(next)) {
        next = next->opener;
    }
    // Without an open opener the old index is kept within range: closing the last of 3 tabs moves
    // 2 to 1.
    m_selected = next ? int(m_entries.indexOf(next)) : clampIndex(m_selected, count());
    // Released only after the walk above has read it, so whoever still holds the closed entry does
    // not keep its openers alive.
    if (entry) {
        entry->opener.reset();
    }
    emit changed();
}

void GranivoDesktopSheetStackController::setPanelAttached(bool attached)
{
    m_panelAttached = attached;
    if (!attached) {
        disposeAllEntries();
    }
    emit changed();
}

void GranivoDesktopSheetStackController::disposeAllEntries()
{
    // Completion only schedules the openers, so the walk cannot be disturbed by them.
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        entry->result.complete(std::nullopt);
    }
    for (const auto& entry : entries) {
        // Cuts the shared_ptr links between entries, so one held elsewhere does not keep the
        // others alive.
        entry->opener.reset();
        if (entry->content && !entry->content->parent()) {
            entry->content->deleteLater();
        }
    }
    m_entries.clear();
    m_selected = 0;
}

void GranivoDesktopSheetStackController::closeAll()
{
    if (m_entries.isEmpty()) {
        return;
    }
    disposeAllEntries();
    emit changed();
}
