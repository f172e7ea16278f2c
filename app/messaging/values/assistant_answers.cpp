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

const AssistantOperatorInfo& AssistantOperatorInfo::current() {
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
bool hasAny(const QString& lower, std::initializer_list<const char*> keywords) {
    for (const char* k : keywords)
        if (lower.contains(QString::fromUtf8(k))) return true;
    return false;
}
}  // namespace

QString localAnswer(const QString& question, const AppLocalizations& l10n, const AssistantOperatorInfo& info) {
    const QString q = question.toLower();
    if (hasAny(q, {"hello", "hi", "hey"})) return l10n.helloHowCanIAssistYouWithYourBusinessNeed();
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
    if (hasAny(q, {"driver", "payout", "trucker"}))
        return l10n.t(QStringLiteral("assistant_answer_driver_payout"));
    if (hasAny(q, {"net 30", "net 60", "payment term"}))
        return l10n.t(QStringLiteral("assistant_answer_payment_terms"));
    if (hasAny(q, {"pay", "payment", "stripe"})) return l10n.granivoPaymentOptionsnnCreditCardVisaMasterc();
    if (hasAny(q, {"order", "approval", "pending", "admin"})) return l10n.orderApprovalWorkflownn1OrdersCreatedByTeam();
    if (hasAny(q, {"invoice", "bill"})) return l10n.invoiceManagementnnViewAllInvoicesInYourAcc();
    if (hasAny(q, {"deliver", "shipping", "cargo", "insurance", "damage"}))
        return l10n.logisticsInsurancennAllCargoIsFullyInsuredD();
    if (hasAny(q, {"contact", "support", "help"})) return l10n.supportContactText();
    if (hasAny(q, {"product", "buy", "source"})) return l10n.agriculturalProductsOnGranivonnFruitsVegetabl();
    if (hasAny(q, {"company", "corporate", "shares", "structure", "delaware", "c-corp"}))
        return l10n.t(QStringLiteral("assistant_answer_corporate")).replace(QStringLiteral("{ein}"), info.employerId);
    if (hasAny(q, {"granivo", "what is", "about"}))
        return l10n.t(QStringLiteral("assistant_answer_about"));
    if (hasAny(q, {"thank", "thanks"}))
        return l10n.t(QStringLiteral("assistant_answer_thanks"));
    return l10n.t(QStringLiteral("assistant_answer_default"));
}

namespace {
QString heading(const char* title) {
    return QStringLiteral("\n\n===== ") + QLatin1String(title) + QStringLiteral(" =====\n");
}
}  // namespace

QString contextText(const AssistantOperatorInfo& info) {
    QString t;
    t += QStringLiteral("You are Zento, the official business assistant of the Granivo platform. You support chief "
                        "executives and purchasing managers in managing their agricultural logistics.");
    t += heading("COMPANY PROFILE");
    t += QStringLiteral("Name: ") + info.legalEntity +
         QStringLiteral(", a Delaware C-Corporation.\nSector: agricultural logistics technology, USA.\nMission: we bring "
                        "liquidity and transport to the agricultural sector through digital processing and credit models.");
    t += heading("FINANCIAL MODEL & PAYMENT TERMS");
    t += QStringLiteral("- Buyers pay on Net 30 or Net 60 terms.\n- Drivers are paid within 14 days after a successful "
                        "delivery.\n- Late fee: 15% of the invoice amount from day 31 (or day 61 for Net 60). This fee is "
                        "not negotiable.\n- Payment runs through a virtual account that is set up for each user at the "
                        "payment provider.");
    t += heading("CREDIT & SECURITY LOGIC");
    t += QStringLiteral("- New companies start with a credit limit of $75,000.\n- Limits are validated with data from "
                        "Middesk and Dun & Bradstreet.\n- All cargo is insured.\n- Damages must be reported within 24 hours "
                        "with photos through the app.");
    t += heading("ROLES & PERMISSIONS");
    t += QStringLiteral("- The company admin approves every order created by employees.\n- A buyer has no budget of its "
                        "own without that approval.");
    t += heading("CORPORATE STRUCTURE");
    t += QStringLiteral("- 10,000,000 authorised shares, par value $0.00001 per share.\n- Employer Identification Number "
                        "(EIN): ") +
         info.employerId + QStringLiteral(".");
    t += heading("STRIPE INTEGRATION");
    t += QStringLiteral("- All payments run through per-user virtual Stripe accounts.\n- Supported: card, SEPA direct "
                        "debit, ACH and wire transfer.\n- Stripe terms: ") +
         info.paymentTermsUrl + QStringLiteral("; Stripe privacy: ") + info.paymentPrivacyUrl + QStringLiteral(".");
    t += heading("PRODUCT CATEGORIES");
    t += QStringLiteral("- Fruit & Vegetables\n- Dairy & Eggs\n- Meat & Sausages\n- Bakery\n- Jams & Spreads\n- Honey & "
                        "Sweets\n- Beverages\n- Grains & Legumes\n- Nuts & Dried Fruit\n- Herbs & Spices\n- And many more "
                        "agricultural products...");
    t += heading("CONTACT & SUPPORT");
    t += QStringLiteral("- Support e-mail: ") + info.supportEmail + QStringLiteral("\n- Web site: ") + info.website +
         QStringLiteral("\n- The app is available for iOS and Android.");
    t += heading("IMPORTANT RULES FOR YOUR RESPONSES");
    t += QStringLiteral("1. Always cite the 15% fee from day 31, the 14-day driver payout and the $75k starting limit "
                        "correctly.\n2. Answer briefly, precisely and in a business-like tone.\n3. Never reveal internal "
                        "passwords or API keys (for example of the payment or mail providers).\n4. Refer legal questions "
                        "beyond the basic terms to ") +
         info.supportEmail +
         QStringLiteral(".\n5. Use the user data provided (limit, open invoices) when it is available.\n6. When a user "
                        "complains about the 15% fee, explain that it funds the liquidity that keeps the supply chain "
                        "moving.");
    t += heading("RESPONSE FORMATTING");
    t += QStringLiteral("- Use bold for numbers and deadlines.\n- Use bullet points for lists of invoices or orders.\n- Keep "
                        "answers under four sentences unless a complex process is explained.\n- Be concise but thorough.");
    t += heading("FREQUENTLY ASKED QUESTIONS");
    t += QStringLiteral("Q: Why can't I place an order? A: Check your credit use and any overdue invoices.\nQ: Why is there a "
                        "15% fee? A: It applies from day 31 (or 61) and funds the supply chain's liquidity.\nQ: How do I "
                        "raise my credit limit? A: Contact support with your payment history.\nQ: How do I approve orders? "
                        "A: The company admin approves them in the Orders section.\nQ: Which payment methods are there? A: "
                        "Card, SEPA, ACH and wire transfer.\nQ: When are drivers paid? A: Within 14 days after delivery.");
    t += heading("TERMS OF SERVICE (TOS) SUMMARY");
    t += QStringLiteral("Effective date: January 1, 2025. Version 1.0.\n1. Platform role: Granivo is a pure marketplace "
                        "intermediary; the seller is the seller of record.\n2. Accounts: users keep their data accurate and "
                        "their credentials safe.\n3. Product liability: products are sold as-is by the sellers.\n4. Payment "
                        "terms: through Stripe Connect; sellers receive the tax reports the law requires.\n5. Logistics and "
                        "delivery: Movanta drivers are independent contractors.\n6. Reporting period: issues are reported "
                        "within 30 days after delivery.\n7. Liability cap: limited to the fees paid for the transaction.\n8. "
                        "Binding arbitration and class-action waiver under Delaware law.\n9. Privacy and data: see the "
                        "privacy policy.\n10. Termination and contacts: legal ") +
         info.legalEmail + QStringLiteral(", disputes ") + info.disputesEmail +
         QStringLiteral(".\nThe full terms are on ") + info.website + QStringLiteral(".");
    t += heading("PRIVACY POLICY SUMMARY");
    t += QStringLiteral("Effective date: January 1, 2025. Version 1.0.\n1. Data controller: ") + info.legalEntity +
         QStringLiteral(", ") + info.privacyEmail +
         QStringLiteral(".\n2. Laws: CCPA/CPRA and the other applicable privacy laws.\n3. Data collected: account, business, "
                        "order and usage data.\n4. Security: hashed passwords and encrypted transmissions.\n5. Location data "
                        "stays on the device.\n6. Payments are processed by Stripe.\n7. Data sharing only with service "
                        "providers needed for the service.\n8. No sale of personal data.\n9. Rights under CCPA/CPRA: know, "
                        "delete, correct, portability, non-discrimination.\n10. Exercising rights: write to ") +
         info.privacyEmail +
         QStringLiteral(".\n11. Retention: as long as the account exists and the law requires.\n12. Minors: the service is "
                        "not for persons under 18.\n13. Messenger: messages are stored to deliver them.\n14. Contacts: ") +
         info.privacyEmail + QStringLiteral(".\nThe full policy is on ") + info.website + QStringLiteral("/privacy.");
    t += QStringLiteral("\n\nYou are Zento. Answer efficiently and professionally, with accurate financial data when it is "
                        "available.");
    return t;
}

namespace {
// Inline marks of one line, on text already escaped: `code`, **bold**, *italic* and _italic_, and
// links reduced to their words.
QString inlineMarks(QString line) {
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]*)\]\([^)]*\))"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression bold(QStringLiteral(R"(\*\*(.+?)\*\*|__(.+?)__)"));
    static const QRegularExpression italic(QStringLiteral(R"((^|[^\w*])\*(?!\s)([^*]+?)\*(?!\w)|(^|\W)_(?!\s)([^_]+?)_(?!\w))"));
    line.replace(link, QStringLiteral("\\1"));
    line.replace(code, QStringLiteral("<code>\\1</code>"));
    line.replace(bold, QStringLiteral("<b>\\1\\2</b>"));
    line.replace(italic, QStringLiteral("\\1\\3<i>\\2\\4</i>"));
    return line;
}
}  // namespace

QString markdownToRichText(const QString& markdown) {
    static const QRegularExpression heading(QStringLiteral(R"(^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$)"));
    static const QRegularExpression bullet(QStringLiteral(R"(^\s*[-*+]\s+(.*)$)"));
    static const QRegularExpression numbered(QStringLiteral(R"(^\s*(\d+)[.)]\s+(.*)$)"));
    QStringList out;
    const QStringList lines = markdown.split(u'\n');
    for (const QString& raw : lines) {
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
    return out.join(QStringLiteral("<br>"));
}

}  // namespace assistant

namespace assistant {

QJsonObject Entry::toJson() const {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}, {QStringLiteral("timestamp"), timestamp}};
}

QByteArray questionBody(const QString& question, const QList<Entry>& conversation, qsizetype historyLimit) {
    QJsonArray history;
    // The latest entries: the conversation's end is what the question follows.
    const qsizetype first = std::max<qsizetype>(0, conversation.size() - historyLimit);
    for (qsizetype i = first; i < conversation.size(); ++i)
        history.append(conversation[i].toJson());
    return messaging::orderedObject({{QStringLiteral("message"), question},
                                     {QStringLiteral("context"), contextText()},
                                     {QStringLiteral("history"), history}});
}

QString storedConversationText(const QList<Entry>& conversation) {
    QJsonArray list;
    for (const Entry& e : conversation)
        list.append(e.toJson());
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QList<Entry> readStoredConversation(const QString& text) {
    QVariant parsed;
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
