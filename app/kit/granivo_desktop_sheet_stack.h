#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "toolkit/completer.h"
#include "toolkit/page_stack.h"

// One open sheet of the desktop panel.
struct DesktopSheetTabEntry {
    QString id;                       // "ds_<µs since epoch>_<entries before it>"
    QString title;
    QPointer<QWidget> content;        // as the opener built it; the tab's page takes it over
    std::optional<qreal> maxHeight;
    bool dismissible = true;
    toolkit::Completer<toolkit::PageResult> result;
    qreal openingWidth = 0;           // window width when the sheet was opened
    QString recordKey;                // the record it shows ("order:12"); empty: none
    // The tab it was opened from (the one holding the opener's context, else the one in view);
    // closing this tab shows that one, or the nearest of its own openers still open.
    std::shared_ptr<DesktopSheetTabEntry> opener;
};

using DesktopSheetTabEntryPtr = std::shared_ptr<DesktopSheetTabEntry>;

// The sheets open in the right-hand panel of the home page, one per tab, shared by the whole
// process. changed() follows every change; callers' results are delivered after it.
class GranivoDesktopSheetStackController : public QObject {
    Q_OBJECT
public:
    static GranivoDesktopSheetStackController* instance();

    bool isPanelAttached() const { return m_panelAttached; }
    // A copy: changing it changes nothing here.
    QList<DesktopSheetTabEntryPtr> entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // 0 when empty, otherwise the stored index clamped to the list.
    int selectedIndex() const;

    // Opens a new tab with the content and selects it; the task resolves with the value the
    // sheet was closed with, or nothing.
    QCoro::Task<toolkit::PageResult> pushSheet(QWidget* content, QWidget* context, bool dismissible,
                                               std::optional<qreal> maxHeight, const QString& title);
    // The same, returning the new entry (its completer carries the result).
    DesktopSheetTabEntryPtr openEntry(QWidget* content, QWidget* context, bool dismissible,
                                      std::optional<qreal> maxHeight, const QString& title);

    // The open entry showing the record, if any.
    DesktopSheetTabEntryPtr entryFor(const QString& recordKey) const;
    // Selects the record's tab when one is open; false when none is.
    bool focusRecord(const QString& recordKey);
    // A sheet's title changed (its language, its record): its tab follows.
    void retitle(const QWidget* content, const QString& title);

    void select(int index);
    // Closing the tab in view shows its opener (see DesktopSheetTabEntry::opener), else the tab
    // that takes its place; closing another tab leaves the one in view as it is.
    void closeEntry(const DesktopSheetTabEntryPtr& entry, toolkit::PageResult result = std::nullopt);
    void setPanelAttached(bool attached);
    void disposeAllEntries();
    // Closes every open sheet with no result (the account they showed has ended).
    void closeAll();

signals:
    void changed();

private:
    using QObject::QObject;
    static int clampIndex(int index, int count);
    // The open tab whose page holds the widget; none for a widget outside the panel's tabs.
    DesktopSheetTabEntryPtr entryHolding(const QWidget* widget) const;

    bool m_panelAttached = false;
    QList<DesktopSheetTabEntryPtr> m_entries;
    int m_selected = 0;
};
