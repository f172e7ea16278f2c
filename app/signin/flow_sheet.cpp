/*
 * Keeps at most one current sheet per named flow, in a table of guarded pointers that turn null
 * when a sheet is deleted, plus a closed mark for sheets that are still alive but dismissed.
 */
#include "signin/flow_sheet.h"

#include <QHash>
#include <QPointer>

#include "kit/granivo_desktop_sheet_stack.h"

namespace flow_sheet {

namespace {

const char* const kClosed = "flowSheetClosed";

QHash<QString, QPointer<QWidget>>& open() {
    static QHash<QString, QPointer<QWidget>> sheets;
    return sheets;
}

QString recordKeyOf(const QString& flow) { return QStringLiteral("flow:") + flow; }

} // namespace

QWidget* current(const QString& flow) {
    QWidget* sheet = open().value(flow).data();
    return sheet && !sheet->property(kClosed).toBool() ? sheet : nullptr;
}

bool bringForward(const QString& flow) {
    QWidget* sheet = current(flow);
    if (!sheet) return false;
    GranivoDesktopSheetStackController::instance()->focusRecord(recordKeyOf(flow));
    sheet->raise();
    if (QWidget* keys = sheet->focusWidget(); keys && keys->isVisible())
        keys->setFocus(Qt::OtherFocusReason);
    return true;
}

void show(const QString& flow, QWidget* sheet, QWidget* context, NuvexSheetOptions options) {
    close(flow);
    open().insert(flow, sheet);
    options.recordKey = recordKeyOf(flow);
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // whereas captures would die with the lambda when show() returns. It marks its own sheet, so a
    // replacement is unaffected.
    [](QPointer<QWidget> shown, QCoro::Task<toolkit::PageResult> task) -> QCoro::Task<void> {
        co_await std::move(task);
        if (shown) shown->setProperty(kClosed, true);
    }(sheet, NuvexBottomSheet::show(sheet, context, std::move(options)));
}

void close(const QString& flow) {
    if (QWidget* sheet = current(flow)) {
        // Marked before hiding, so current() already returns null while the sheet closes.
        sheet->setProperty(kClosed, true);
        NuvexBottomSheet::hide(sheet);
    }
    open().remove(flow);
}

} // namespace flow_sheet
