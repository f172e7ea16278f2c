/*
 * Answers file-open requests from the method channel with a Qt file dialog. The handler set at
 * registration looks up the current view for each call and passes it with the arguments to one
 * coroutine, which serves both single and multiple choice. That coroutine suspends while the
 * dialog is open, so the event loop keeps running. The requested extensions become the dialog's
 * name filter.
 */
#include "file_selector/file_selector_plugin.h"

#include "engine/engine.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace {
const QString kChannel = QStringLiteral("granivo/file_selector");

QCoro::Task<QVariant> runDialog(QPointer<QWidget> owner, QVariantMap args, bool multiple) {
    auto* dialog = new QFileDialog(owner ? owner->window() : nullptr);
    // The result and the selection are read after the dialog has closed, so closing must not
    // delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(
        FileSelectorNameFilter(args.value(QStringLiteral("acceptedExtensions")).toStringList()));
    const QString dir = args.value(QStringLiteral("initialDirectory")).toString();
    if (!dir.isEmpty()) dialog->setDirectory(dir);
    const QString confirm = args.value(QStringLiteral("confirmButtonText")).toString();
    if (!confirm.isEmpty()) dialog->setLabelText(QFileDialog::Accept, confirm);
    // The dialog is a child of the owner's window and can be destroyed with it; the guard is then
    // null and the dialog must not be touched.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard) co_return QVariant();
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{};
    dialog->deleteLater();
    // A cancelled multiple choice answers an empty list, a cancelled single choice null.
    if (multiple) co_return QVariant(files);
    co_return files.isEmpty() ? QVariant() : QVariant(files.constFirst());
}
} // namespace

QString FileSelectorNameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (QString e : extensions) {
        e = e.trimmed();
        // "..PNG" becomes "PNG", but "tar.gz" keeps its inner dot and is dropped below.
        while (e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        // Only plain extensions: anything else would change what the filter means.
        bool plain = !e.isEmpty();
        for (QChar c : std::as_const(e))
            plain = plain && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'));
        // Duplicates are compared with case: "pdf" and ".pdf" give one pattern, "png" and "PNG"
        // two.
        if (plain && !patterns.contains(QStringLiteral("*.") + e)) patterns.append(QStringLiteral("*.") + e);
    }
    // Also reached when no extension given was plain.
    if (patterns.isEmpty()) return QStringLiteral("All files (*)");
    return QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

void FileSelectorPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    QPointer<engine::PluginRegistrar> reg(registrar);
    registrar->setMethodCallHandler(
        kChannel, [reg](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            QPointer<QWidget> owner = reg ? reg->view() : nullptr;
            if (method == QLatin1String("openFile")) co_return co_await runDialog(owner, args.toMap(), false);
            if (method == QLatin1String("openFiles")) co_return co_await runDialog(owner, args.toMap(), true);
            throw engine::ChannelError(
                QStringLiteral("unimplemented"),
                QStringLiteral("not implemented: %1 on channel %2").arg(method, kChannel));
        });
}
