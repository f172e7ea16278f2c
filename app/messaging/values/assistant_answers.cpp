/*
 * Produces the assistant's texts: canned answers found by keyword, the instruction text and
 * request body for a question, and the rich text made from a Markdown answer. questionBody joins a
 * question with contextText and the tail of the conversation. localAnswer needs no request and
 * fills translated texts with contact data; it and contextText read the same
 * AssistantOperatorInfo, so a changed contact reaches both. storedConversationText and
 * readStoredConversation form a pair over Entry and have to agree on the JSON list.
 */
#include "messaging/values/assistant_answers.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <initializer_list>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/messaging_api.h"
#include "services/record_readers.h"

// Built on the first call and shared from then on, so the reference stays good for the rest of the
// run. localAnswer and contextText use it as their default argument.
const AssistantOperatorInfo& AssistantOperatorInfo::current() {
    // Designated initialisers must follow the order of the fields in the header. A field added
    // there and not named here still compiles and stays an empty string.
    static const AssistantOperatorInfo info{
        .legalEntity = QStringLiteral("Granivo Inc."),
        .supportEmail = QStringLiteral("support@granivo.com"),
        .legalEmail = QStringLiteral("legal@granivo.com"),
        .disputesEmail = QStringLiteral("disputes@granivo.com"),
        .privacyEmail = QStringLiteral("privacy@granivo.com"),
        .website = QStringLiteral("www.granivo.com"),
        .employerId = QStringLiteral("88-0000000"),
        .paymentTermsUrl = QStringLiteral("https://stripe.com/legal"),
        .paymentPrivacyUrl = QStringLiteral("https://stripe.com/privacy"),
    };
    return info;
}

namespace assistant {

namespace {
// A keyword counts only as a whole word (or words, for the ones with a blank), so that "fee" is not found
// inside "Feed" nor "hi" inside "which"; a keyword of three or more characters also takes its plural "s".
bool hasAny(const QString& lower, std::initializer_list<const char*> keywords) {
    // The text must already be in lower case: the pattern is case-sensitive and the keywords are
    // written small.
    for (const char* k : keywords) {
        const QString word = QString::fromUtf8(k);
        // "fee" also finds "fees", but "hi" is too short to find "his", and "15%" gets no plural
        // as it ends in a sign. Other forms have to be listed by the caller, as "delivery" and
        // "deliveries" are.
        const QString plural = word.size() >= 3 && word.back().isLetter() ? QStringLiteral("s?") : QString();
        // The lookarounds demand that no letter, digit or underscore touches the match, and the
        // start and end of the text count as borders too. A plain word boundary would fail for
        // "15%", as there is none between the percent sign and a blank. "a 15% fee" matches,
        // "115%" does not.
        const QRegularExpression re(QStringLiteral("(?<![\\p{L}\\p{N}_])") + QRegularExpression::escape(word) + plural +
                                        QStringLiteral("(?![\\p{L}\\p{N}_])"),
                                    QRegularExpression::UseUnicodePropertiesOption);
        if (re.match(lower).hasMatch()) return true;
    }
    return false;
}
}  // namespace

// The order of the rules is part of the behaviour, as a question may touch two topics: "Hi, is my
// invoice ready?" gets the greeting, since that rule stands first. The answers are translated but
// the keywords are English, whatever language l10n holds.
QString localAnswer(const QString& question, const AppLocalizations& l10n, const AssistantOperatorInfo& info) {
    const QString q = question.toLower();
    if (hasAny(q, {"hello", "hi", "hey"})) return l10n.helloHowCanIAssistYouWithYourBusinessNeed();
    // The translated text carries placeholders in braces that are filled here. A translation has
    // to keep their names, such as {email}, or the contact is left out without an error.
    if (hasAny(q, {"credit", "limit"}))
        return l10n.t(QStringLiteral("assistant_answer_credit")).replace(QStringLiteral("{email}"), info.supportEmail);
    if (hasAny(q, {"terms", "tos", "legal", "liability", "arbitration", "warranty", "refund"}))
        return l10n.t(QStringLiteral("assistant_answer_terms"))
            .replace(QStringLiteral("{legal}"), info.legalEmail)
            .replace(QStringLiteral("{disputes}"), info.disputesEmail)
            .replace(QStringLiteral("{website}"), info.website);
    if (hasAny(q, {"privacy", "data", "gdpr", "ccpa", "personal information", "delete my", "my rights"}))
        return l10n.t(QStringLiteral("assistant_answer_privacy"))
            .replace(QStringLiteral("{privacy}"), info.privacyEmail)
            .replace(QStringLiteral("{website}"), info.website);
    if (hasAny(q, {"late", "fee", "15%", "overdue"}))
        return l10n.t(QStringLiteral("assistant_answer_late_fee"));
    // Has to stand before the payment rule: "When do you pay the driver?" matches both. "payout"
    // is listed because "pay" matches only as a whole word.
    if (hasAny(q, {"driver", "payout", "trucker"}))
        return l10n.t(QStringLiteral("assistant_answer_driver_payout"));
    if (hasAny(q, {"net 30", "net 60", "payment term"}))
        return l10n.t(QStringLiteral("assistant_answer_payment_terms"));
    if (hasAny(q, {"pay", "payment", "stripe"})) return l10n.granivoPaymentOptionsnnCreditCardVisaMasterc();
    if (hasAny(q, {"order", "approval", "pending", "admin"})) return l10n.orderApprovalWorkflownn1OrdersCreatedByTeam();
    if (hasAny(q, {"invoice", "bill"})) return l10n.invoiceManagementnnViewAllInvoicesInYourAcc();
    if (hasAny(q, {"deliver", "delivery", "deliveries", "delivered", "shipping", "cargo", "insurance", "damage"}))
        return l10n.logisticsInsurancennAllCargoIsFullyInsuredD();
    if (hasAny(q, {"contact", "support", "help"})) return l10n.supportContactText();
    if (hasAny(q, {"product", "buy", "source"})) return l10n.agriculturalProductsOnGranivonnFruitsVegetabl();
    if (hasAny(q, {"company", "corporate", "shares", "structure", "delaware", "c-corp"}))
        return l10n.t(QStringLiteral("assistant_answer_corporate")).replace(QStringLiteral("{ein}"), info.employerId);
    // "what is" opens many questions, so this rule must stay below the topics: "What is an
    // invoice?" has already been answered by the invoice rule.
    if (hasAny(q, {"granivo", "what is", "about"}))
        return l10n.t(QStringLiteral("assistant_answer_about"));
    if (hasAny(q, {"thank", "thanks"}))
        return l10n.t(QStringLiteral("assistant_answer_thanks"));
    return l10n.t(QStringLiteral("assistant_answer_default"));
}

namespace {
// The leading line breaks end the section before and leave a blank line, so sections need no break
// at their own end. Titles must stay within Latin-1 for QLatin1String.
QString heading(const char* title) {
    return QStringLiteral("\n\n===== ") + QLatin1String(title) + QStringLiteral(" =====\n");
}
}  // namespace

// Assembled anew on each call. Several figures are repeated as plain text in separate sections:
// the 15% fee and day 31 stand in the payment terms, the response rules and the questions section,
// the 14-day payout likewise. A change to one has to be made in each of them, or the assistant is
// told two different things.
QString contextText(const AssistantOperatorInfo& info) {
    QString t;
    t += QStringLiteral("You are Zento, the official business assistant of the Granivo platform. You support chief "
                        "executives and purchasing managers in managing their agricultural logistics: sourcing, orders, "
                        "payments, credit, deliveries and the legal basis of trading on the platform.");
    t += heading("COMPANY PROFILE");
    t += QStringLiteral("- Name: ") + info.legalEntity +
         QStringLiteral("\n- Legal form: a Delaware C-Corporation.\n- Sector: agricultural logistics technology, USA.\n"
                        "- Mission: we bring liquidity and transport to the agricultural sector through digital "
                        "processing and credit models. Buyers, sellers and drivers meet on one platform: the marketplace "
                        "for agricultural products, the payment and credit model, and the transport of the goods from the "
                        "producer to the buyer.\n- Platform: a B2B and B2C marketplace on which verified producers "
                        "sell fruit, vegetables, dairy, meat, grain and other agricultural goods to businesses; buyers "
                        "order, sellers confirm, and independent Movanta drivers carry the goods.\n- Customers: "
                        "retailers, wholesalers, restaurants, processors and farms across the USA.");
    t += heading("FINANCIAL MODEL & PAYMENT TERMS");
    // Days 31 and 61 follow from the terms: a Net 30 invoice is due 30 days after issue, so the
    // fee starts the day after. Changing the terms moves these days too.
    t += QStringLiteral("- Buyers pay on Net 30 or Net 60 terms: the invoice is due 30 or 60 days after it is issued.\n"
                        "- Drivers are paid within 14 days after a successful delivery, whether or not the buyer has paid "
                        "yet; the credit model bridges the time in between.\n- Late fee: 15% of the invoice amount, "
                        "applied automatically from day 31 (or day 61 for Net 60). This fee is not negotiable.\n- Payment "
                        "runs through a virtual account that is set up for each user at the payment provider; incoming "
                        "transfers are matched to the open invoices of that account.\n- An order on terms counts "
                        "against the company's credit limit until its invoice is paid.\n- Invoices list the order, the "
                        "amounts, the due date and the payment instructions of the virtual account.\n- Partial payments "
                        "reduce the open amount; the late fee applies to what remains open after the due date.");
    t += heading("CREDIT & SECURITY LOGIC");
    // The starting limit is "$75,000" here but "$75k" in the response rules, so a search for one
    // spelling misses the other. By the formula below, $20,000 of open invoices and $5,000 of
    // orders not yet invoiced leave $50,000 of it.
    t += QStringLiteral("- New companies start with a credit limit of $75,000.\n- Limits are validated with data from "
                        "Middesk and Dun & Bradstreet; a limit can grow with a good payment history.\n- Overdue invoices "
                        "reduce the credit available for new orders.\n- All cargo is insured while it is on the road.\n"
                        "- Damages must be reported within 24 hours of delivery, with photos, through the app.\n- The "
                        "available credit is the limit minus the open invoices and the orders not yet invoiced.\n- A "
                        "company whose invoices are overdue cannot place new orders on terms until they are paid.\n- "
                        "Insurance claims are settled from the photos and the delivery record; the insured amounts are "
                        "set out in the terms of service.");
    t += heading("ROLES & PERMISSIONS");
    t += QStringLiteral("- The company admin approves every order created by employees; until then the order is "
                        "pending.\n- A buyer has no budget of its own without that approval.\n- The admin manages the team "
                        "members of the company account and sees every order placed for the company.\n- Roles on the "
                        "platform: buyers (companies and their employees), sellers (producers and traders) and drivers "
                        "(independent contractors).\n- Employees see the status of their own orders; the admin can "
                        "approve, decline or cancel pending orders.\n- Sellers manage their products, prices and stock "
                        "and confirm the orders they receive.");
    t += heading("CORPORATE STRUCTURE");
    t += QStringLiteral("- 10,000,000 authorised shares, par value $0.00001 per share.\n- The company holds an Employer "
                        "Identification Number (EIN) of the US tax authority: ") +
         info.employerId + QStringLiteral(".");
    t += heading("STRIPE INTEGRATION");
    t += QStringLiteral("- All payments run through per-user virtual Stripe accounts; card data never passes through "
                        "Granivo's own servers.\n- Supported: credit card (Visa, Mastercard, Amex), SEPA direct debit, ACH "
                        "transfer and wire transfer.\n- Each company receives its own virtual account number for bank "
                        "transfers; transfers to it are matched to its invoices automatically.\n- Saved cards and bank "
                        "accounts are kept by Stripe; Granivo sees only the last four digits.\n- Sellers are paid out "
                        "through Stripe Connect after the delivery is confirmed.\n- Stripe terms: ") +
         info.paymentTermsUrl + QStringLiteral("\n- Stripe privacy: ") + info.paymentPrivacyUrl;
    t += heading("PRODUCT CATEGORIES");
    t += QStringLiteral("- Fruit & Vegetables\n- Dairy & Eggs\n- Meat & Sausages\n- Bakery\n- Jams & Spreads\n- Honey & "
                        "Sweets\n- Beverages\n- Grains & Legumes\n- Nuts & Dried Fruit\n- Herbs & Spices\n- And many more "
                        "agricultural products...");
    t += heading("CONTACT & SUPPORT");
    t += QStringLiteral("- Support e-mail: ") + info.supportEmail + QStringLiteral("\n- Web site: ") + info.website +
         QStringLiteral("\n- The app is available for iOS and Android, besides the desktop program.\n- For complex legal or "
                        "insurance claims, the human support team is the right contact.\n- Urgent delivery problems "
                        "are reported in the app, with the order number.");
    t += heading("IMPORTANT RULES FOR YOUR RESPONSES");
    // The rules are numbered by hand inside the literals, so one put in between means renumbering
    // those after it. Rule 1 repeats figures from the payment and credit sections.
    t += QStringLiteral("1. Always cite the 15% fee from day 31, the 14-day driver payout and the $75k starting limit "
                        "correctly.\n2. Answer briefly, precisely and in a business-like tone.\n3. Never reveal internal "
                        "passwords or API keys (for example those of the payment provider Stripe or of the mail "
                        "provider).\n4. Refer legal questions beyond the basic terms to ") +
         info.supportEmail +
         QStringLiteral(".\n5. Use the user data provided (credit limit, open invoices, recent orders) when it is "
                        "available, and say so when it is not.\n6. When a user complains about the 15% fee, explain that "
                        "it funds the liquidity that keeps the supply chain moving and that pays the drivers on time.");
    t += heading("RESPONSE FORMATTING");
    t += QStringLiteral("- Use bold for numbers and deadlines.\n- Use bullet points for lists of invoices or orders.\n- Keep "
                        "answers under four sentences unless a complex process is explained.\n- Be concise but thorough.\n"
                        "- Give amounts with their currency and dates in a clear form (for example **$12,500.00** due "
                        "**March 31**).\n- When the user data does not hold what is asked, say so and point to the "
                        "section of the app where it can be found.");
    t += heading("FREQUENTLY ASKED QUESTIONS");
    t += QStringLiteral("Q: Why can't I place an order?\nA: Check your credit use and any overdue invoices; an order beyond "
                        "the available credit is refused, and a company admin may still have to approve it.\nQ: Why is there a 15% fee?\nA: It applies from day 31 (or 61) "
                        "on unpaid invoices and funds the supply chain's liquidity.\nQ: How do I raise my credit limit?\nA: "
                        "Contact support with your payment history; the limit is validated again with current credit "
                        "data, and a record of invoices paid on time is the strongest reason for a higher limit.\nQ: How do I approve "
                        "orders?\nA: The company admin approves pending orders in the Orders section; the employee who "
                        "created an order sees its status change there as well.\nQ: Which payment "
                        "methods are there?\nA: Card, SEPA direct debit, ACH and wire transfer, all through Stripe.\nQ: When "
                        "are drivers paid?\nA: Within 14 days after a successful delivery, whether or not the buyer's invoice "
                        "is due yet.");
    t += heading("TERMS OF SERVICE (TOS) SUMMARY");
    // Adjacent literals are joined with nothing between them, so each piece must bring its own
    // blank or line break. The 24 hours for damages repeat the credit section.
    t += QStringLiteral("Effective date: January 1, 2025. Version 1.0.\n1. Platform role: Granivo is a technology platform "
                        "and a pure marketplace intermediary; it is not a party to the sale, and the seller is the seller "
                        "of record.\n2. Account obligations: users are at least 18, keep their account and business data "
                        "accurate and their credentials safe, and are responsible for all activity under their account.\n"
                        "3. Product liability: products are sold as-is by the sellers, who answer for their quality, "
                        "labelling and safety; buyers inspect the goods on delivery.\n4. Payment terms: payments run through Stripe Connect; sellers receive the "
                        "tax reports (such as Form 1099-K) the law requires and are responsible for their own taxes.\n5. "
                        "Logistics and delivery: Movanta drivers are independent contractors, not employees of Granivo; "
                        "delivery options vary by seller.\n6. Reporting period: issues with a delivery are reported within "
                        "30 days after delivery, damages within 24 hours with photos.\n7. Liability cap: Granivo's "
                        "liability is limited to the fees paid for the transaction concerned, with no liability for "
                        "indirect or consequential damages.\n8. Binding arbitration: "
                        "disputes are settled by binding individual arbitration with a class-action waiver, under the laws "
                        "of the State of Delaware.\n9. Privacy and data: the privacy policy describes how data is "
                        "collected and used.\n10. Termination and contacts: either side can end the account; open "
                        "orders and invoices are settled first, and Granivo may suspend an account that breaks these "
                        "terms. Legal "
                        "questions to ") +
         info.legalEmail + QStringLiteral(", disputes to ") + info.disputesEmail +
         QStringLiteral(".\nThe full terms are on ") + info.website + QStringLiteral(".");
    t += heading("PRIVACY POLICY SUMMARY");
    // The path of the policy is added directly to info.website at the end, so that field must not
    // end in a slash.
    t += QStringLiteral("Effective date: January 1, 2025. Version 1.0.\n1. Data controller: ") + info.legalEntity +
         QStringLiteral(", reachable at ") + info.privacyEmail +
         QStringLiteral(".\n2. Laws: the CCPA/CPRA and the other applicable state and federal privacy laws.\n3. Data "
                        "collected: account data (name, e-mail, phone), business data (company, tax number, addresses), "
                        "order and payment history, and usage data of the app.\n4. Security: passwords are hashed (bcrypt) "
                        "and all transmissions are encrypted (TLS); access to personal data is limited to the staff "
                        "who need it.\n5. Location data: stored only on the device and never "
                        "sent to the servers.\n6. Payment processing: by Stripe; Granivo keeps only the last four digits "
                        "of a card.\n7. Data sharing: only with the service providers needed to run the service (payment, "
                        "transport, e-mail) and where the law requires; every provider is bound to use the data only "
                        "for that service.\n8. No sale of data: Granivo does not sell personal "
                        "information.\n9. Your rights under CCPA/CPRA: to know, delete and correct your data, to data "
                        "portability and to non-discrimination.\n10. Exercising your rights: write to ") +
         info.privacyEmail +
         QStringLiteral("; requests are answered within 45 days.\n11. Retention: data is kept as long as the account "
                        "exists and as long as the law requires afterwards (for example tax and accounting records); "
                        "data no longer needed is deleted or made anonymous.\n12. Minors: the service is not for persons "
                        "under 18, and no data of minors is collected knowingly.\n13. Messenger: messages are stored to deliver them and to keep the conversation.\n14. "
                        "Contacts: ") +
         info.privacyEmail + QStringLiteral(".\nThe full policy is on ") + info.website + QStringLiteral("/privacy.");
    t += QStringLiteral("\n\nYou are Zento. Answer efficiently and professionally, with accurate financial data when it is "
                        "available.");
    return t;
}

namespace {
// Inline marks of one line, on text already escaped: `code`, **bold**, *italic* and _italic_, and
// links reduced to their words.
QString inlineMarks(QString line) {
    // Static, so the patterns are not compiled again for each line. Links are replaced first:
    // their address is gone before the later patterns run, and an underscore or asterisk in it
    // cannot be taken for a mark.
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]*)\]\([^)]*\))"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    // A match fills only one of the two groups, depending on the spelling. The replacement names
    // both, and the unfilled one adds nothing.
    static const QRegularExpression bold(QStringLiteral(R"(\*\*(.+?)\*\*|__(.+?)__)"));
    // "order_id_2", "2*3*4" and "2 * 3 * 4" stay as typed, because an opening mark may not follow
    // a word character nor stand before a blank. The character in front is part of the match and
    // must be put back: in "see *this*" group 1 is the blank and group 2 the word; the underscore
    // form uses groups 3 and 4.
    static const QRegularExpression italic(QStringLiteral(R"((^|[^\w*])\*(?!\s)([^*]+?)\*(?!\w)|(^|\W)_(?!\s)([^_]+?)_(?!\w))"));
    line.replace(link, QStringLiteral("\\1"));
    line.replace(code, QStringLiteral("<code>\\1</code>"));
    line.replace(bold, QStringLiteral("<b>\\1\\2</b>"));
    line.replace(italic, QStringLiteral("\\1\\3<i>\\2\\4</i>"));
    return line;
}
}  // namespace

// Works line by line, so bold text opened on one line and closed on the next is not recognised.
// Nested lists come out at one depth, since the list patterns drop the leading blanks.
QString markdownToRichText(const QString& markdown) {
    // "## Terms ##" gives "Terms", while "#12 is late" stays an ordinary line for want of a blank
    // after the sign.
    static const QRegularExpression heading(QStringLiteral(R"(^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$)"));
    // The blank required after the marker keeps "**Due** today" and "-5%" from being read as list
    // items.
    static const QRegularExpression bullet(QStringLiteral(R"(^\s*[-*+]\s+(.*)$)"));
    static const QRegularExpression numbered(QStringLiteral(R"(^\s*(\d+)[.)]\s+(.*)$)"));
    QStringList out;
    const QStringList lines = markdown.split(u'\n');
    for (const QString& raw : lines) {
        // Escaping must come before the first tag is added: afterwards it would escape this
        // function's own tags as well. It changes only angle brackets, ampersands and double
        // quotes, so the Markdown signs are still there to match.
        const QString line = raw.toHtmlEscaped();
        if (const auto m = heading.match(line); m.hasMatch()) {
            out << QStringLiteral("<b>") + inlineMarks(m.captured(1)) + QStringLiteral("</b>");
        } else if (const auto b = bullet.match(line); b.hasMatch()) {
            out << QStringLiteral("&nbsp;&nbsp;• ") + inlineMarks(b.captured(1));
        } else if (const auto n = numbered.match(line); n.hasMatch()) {
            out << QStringLiteral("&nbsp;&nbsp;") + n.captured(1) + QStringLiteral(". ") + inlineMarks(n.captured(2));
        } else {
            out << inlineMarks(line);
        }
    }
    // A blank line has left an empty item in the list and so survives as an empty line. An empty
    // answer gives an empty text.
    return out.join(QStringLiteral("<br>"));
}

}  // namespace assistant

namespace assistant {

// These names serve both the stored conversation and the history of a request, so renaming one
// changes both formats. QJsonObject sorts its keys, so the order written here does not matter.
QJsonObject Entry::toJson() const {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}, {QStringLiteral("timestamp"), timestamp}};
}

// The question travels in its own field and is not looked for in the history, so a conversation
// that already ends with it would send it twice.
QByteArray questionBody(const QString& question, const QList<Entry>& conversation, qsizetype historyLimit) {
    QJsonArray history;
    // The latest entries: the conversation's end is what the question follows.
    const qsizetype first = std::max<qsizetype>(0, conversation.size() - historyLimit);
    // With 25 entries and a limit of 20 the history starts at index 5. With 3 entries the
    // difference is -17 and is raised to 0. A limit of 0 sends an empty history.
    for (qsizetype i = first; i < conversation.size(); ++i)
        history.append(conversation[i].toJson());
    return messaging::orderedObject({{QStringLiteral("message"), question},
                                     {QStringLiteral("context"), contextText()},
                                     {QStringLiteral("history"), history}});
}

// An empty conversation is stored as "[]", not as an empty text. The order of the entries is kept,
// as questionBody takes the latest from the end.
QString storedConversationText(const QList<Entry>& conversation) {
    QJsonArray list;
    for (const Entry& e : conversation)
        list.append(e.toJson());
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// One bad entry rejects the whole text: the entries read so far are lost with the local list, so a
// caller never gets half a conversation.
QList<Entry> readStoredConversation(const QString& text) {
    QVariant parsed;
    // Valid JSON can still be an object or a number, hence the second test, which runs only once
    // parsing has succeeded.
    if (!records::parseJson(text.toUtf8(), &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantList)
        throw FormatException(QStringLiteral("the stored conversation is not a list"));
    QList<Entry> loaded;
    for (const QVariant& item : parsed.toList()) {
        const std::optional<Entry> read = Entry::read(item);
        if (!read) throw FormatException(QStringLiteral("an entry is not an object"));
        loaded.append(*read);
    }
    return loaded;
}

}  // namespace assistant
