/*
 * Turns a status code from the server into the word shown on screen. The code is first brought to
 * one spelling and compared with a fixed list; a match picks the translated text, and whatever
 * matches nothing is rebuilt from its own words. The capitals variant works on that result, so
 * both share one list.
 */
#include "l10n/status_words.h"

#include <QStringList>

#include "l10n/app_localizations.h"
#include "l10n/language_names.h"

namespace l10n {

QString statusWord(const AppLocalizations& l10n, QStringView status)
{
    // Brings "Ready for Pickup" and "READY_FOR_PICKUP" alike to "ready_for_pickup". The literals
    // compared below must therefore be lower case with underscores; one with a capital or a space
    // would never match.
    const QString s = status.trimmed().toString().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    if (s == u"pending")
        return l10n.pending();
    if (s == u"confirmed" || s == u"succeeded")
        return l10n.confirmed();
    if (s == u"accepted")
        return l10n.accepted();
    if (s == u"processing")
        return l10n.processing();
    if (s == u"shipped")
        return l10n.shipped();
    if (s == u"in_transit")
        return l10n.transit();
    if (s == u"delivered")
        return l10n.delivered();
    if (s == u"cancelled" || s == u"canceled")
        return l10n.cancelled();
    if (s == u"paid")
        return l10n.paid();
    if (s == u"failed")
        return l10n.failed();
    if (s == u"ready_for_pickup")
        return l10n.readyForPickup();
    if (s == u"ready")
        return l10n.ready();
    if (s == u"picked_up")
        return l10n.pickedUp();
    if (s == u"buyer_check_in")
        return l10n.statusBuyerCheckIn();
    if (s == u"completed")
        return l10n.statusCompleted();
    if (s == u"refunded")
        return l10n.statusRefunded();
    if (s == u"active")
        return l10n.statusActive();
    if (s == u"open")
        return l10n.statusOpen();
    if (s == u"awaiting")
        return l10n.statusAwaiting();
    if (s == u"closed")
        return l10n.statusClosed();
    if (s == u"rejected")
        return l10n.statusRejected();
    if (s == u"net_terms")
        return l10n.netTermsMethod();
    if (s == u"card")
        return l10n.cardTab();
    // Empty parts are dropped, so "on__hold" gives "On Hold" with a single space, and an empty
    // status gives an empty text.
    QStringList words = s.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& w : words)
        w = w.left(1).toUpper() + w.mid(1);
    return words.join(QLatin1Char(' '));
}

QString statusWordUpper(const AppLocalizations& l10n, QStringView status)
{
    return upperCase(statusWord(l10n, status), l10n.lang());
}

} // namespace l10n
