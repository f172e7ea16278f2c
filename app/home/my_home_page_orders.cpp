// The home page's part in the Orders page: where its sheets open, who is signed in and the order's
// own sheet; and the relative dates the shell's pages write.

#include "home/my_home_page.h"

#include "l10n/app_localizations.h"
#include "sheet_openers.h"
#include "services/record_readers.h"
#include "utils/date_text.h"

namespace {
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString clockText(const QDateTime& date) { return twoDigits(date.time().hour()) + ':' + twoDigits(date.time().minute()); }
} // namespace

QWidget* MyHomePageState::sheetContext() const { return m_page.data(); }

QString MyHomePageState::accountName() const {
    if (!session->userUsername.trimmed().isEmpty())
        return session->userUsername;
    return session->currentUser ? session->currentUser->profile.username : QString();
}

void MyHomePageState::openOrderDetails(qint64 orderId, const QList<orders::SplitMember>& splitFamily,
                                       std::function<void()> onOrderUpdated) {
    if (SheetOpeners::standard().openOrderDetails(m_page, {.orderId = orderId,
                                                           .splitFamily = splitFamily,
                                                           .onOrderUpdated = std::move(onOrderUpdated),
                                                           .numberFormat = resolveNumberFormat()}))
        return;
    // An order the store no longer holds (the account changed under the tap) is said, not opened blank.
    notAvailableYet(AppLocalizations::of(m_page).orderDetails());
}

QString MyHomePageState::formatDate(const std::optional<QDateTime>& date) const {
    const AppLocalizations& l10n = m_page ? AppLocalizations::of(m_page) : AppLocalizations::current();
    if (!date)
        return l10n.noDate();
    if (!date->isValid())
        return l10n.invalidDateFormat();
    // Whole days back, rounded toward zero.
    const qint64 days = date->msecsTo(now()) / (24LL * 3600 * 1000);
    // A date a day or more ahead (a wrong clock) is written as the date itself.
    if (days == 0)
        return l10n.today() + QLatin1Char(' ') + clockText(*date);
    if (days == 1)
        return l10n.yesterday() + QLatin1Char(' ') + clockText(*date);
    if (days > 1 && days < 7)
        return l10n.daysAgo(int(days));
    if (days >= 7 && days < 30)
        return l10n.weeksAgo(int(days / 7));
    if (days >= 30 && days < 365)
        return l10n.monthsAgo(int(days / 30));
    return date_text::dayAndTime(date->date(), clockText(*date));
}
