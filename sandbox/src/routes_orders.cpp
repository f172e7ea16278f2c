// Orders, card payments and saved methods, wallet, net terms and business checks.
#include "sandbox.h"
#include "cents.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace sandbox {

namespace {

// Returns the digits of a card, account or security number. Invalid text gives an empty string,
// the same as empty input, so callers find both by testing the length.
QString digitsOnly(const QString& s)
{
    QString out;
    for (QChar ch : s)
        if (ch.isDigit())
            out += ch;
        else if (!ch.isSpace() && ch != '-')
            return QString(); // anything but digits, blanks and dashes makes it invalid
    return out;
}

// The Luhn check on a number already reduced to digits. An empty string from digitsOnly() fails at
// the length test.
bool luhn(const QString& number)
{
    if (number.size() < 12 || number.size() > 19)
        return false;
    int sum = 0;
    bool dbl = false;
    // Goes from the right because the last digit is the check digit and is not doubled; from there
    // every second digit is. In 4000000000000002 the 2 counts as it is and the 4 is doubled to 8,
    // which makes 10, so the number is valid.
    for (int i = static_cast<int>(number.size()) - 1; i >= 0; --i) {
        int d = number[i].digitValue();
        if (dbl) {
            d *= 2;
            // Taking 9 away equals adding up the two digits: 7 doubled is 14, and 14 - 9 = 5 = 1 +
            // 4.
            if (d > 9)
                d -= 9;
        }
        sum += d;
        dbl = !dbl;
    }
    return sum % 10 == 0;
}

// Goes by the first digits only and expects a clean number. The prefixes do not overlap, so the
// order of the tests is free; an unlisted prefix gets the neutral "card".
QString brandOf(const QString& number)
{
    if (number.startsWith('4'))
        return "visa";
    if (number.startsWith('5') || number.startsWith('2'))
        return "mastercard";
    if (number.startsWith("34") || number.startsWith("37"))
        return "amex";
    return "card";
}

// Documented test numbers: these are declined, every other valid number is approved.
QString declineReason(const QString& number)
{
    // Compares whole numbers, so blanks must be gone by now. The three numbers pass luhn(), which
    // callers run first; otherwise they would be refused as invalid before getting here.
    if (number == "4000000000000002")
        return "Your card was declined.";
    if (number == "4000000000009995")
        return "Your card has insufficient funds.";
    if (number == "4000000000000069")
        return "Your card has expired.";
    // An empty reason means approved.
    return QString();
}

// The standard IBAN check: form, then remainder 1 modulo 97. The argument is a copy, so the
// caller's text keeps its blanks and case.
bool validIban(QString iban)
{
    iban = iban.remove(' ').toUpper();
    static const QRegularExpression re(QStringLiteral("^[A-Z]{2}[0-9]{2}[A-Z0-9]{10,30}$"));
    if (!re.match(iban).hasMatch())
        return false;
    // The country code and the check digits move to the end, as the calculation requires.
    const QString moved = iban.mid(4) + iban.left(4);
    int rem = 0;
    for (QChar ch : moved) {
        const int v = ch.isDigit() ? ch.digitValue() : ch.unicode() - 'A' + 10;
        // A letter stands for two digits, from A = 10 to Z = 35, and so shifts by 100 where a
        // digit shifts by 10. Taking the remainder at each step keeps the number small: with rem 5
        // and a D (13), 513 % 97 = 28.
        rem = (v >= 10 ? (rem * 100 + v) : (rem * 10 + v)) % 97;
    }
    return rem == 1;
}

// Writes a one-page PDF by hand: the text stream, five objects, the table of their positions and
// the trailer. Each entry of the list becomes one line; nothing is wrapped and no second page is
// begun.
std::string makePdf(const QStringList& lines)
{
    // Begins at x 50, y 780 on a page 842 points high; TL sets 16 points between lines, and the T*
    // after each line moves down by that much.
    QString text = "BT /F1 12 Tf 50 780 Td 16 TL\n";
    for (const QString& l : lines) {
        QString esc = l;
        // Brackets delimit a string in PDF, so those in the text need a backslash. The backslash
        // itself is handled first, or the added ones would be doubled.
        esc.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        // Latin-1 keeps the page simple; other characters become '?'.
        text += "(" + QString::fromLatin1(esc.toLatin1()) + ") Tj T*\n";
    }
    text += "ET";
    // Converted to bytes before the objects are built, because /Length must count bytes.
    const QByteArray stream = text.toLatin1();
    // An object's number is its place in this list, counted from 1, and references such as "4 0 R"
    // rely on it. Moving an entry means changing the references.
    QList<QByteArray> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objs.size(); ++i) {
        // Taken before the object is appended, so that it marks the object's first byte. The
        // header line has 9 bytes, hence the first offset is 9.
        offsets << static_cast<int>(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const int xref = static_cast<int>(out.size());
    // The table starts with the fixed entry for object 0, so the count is one more than the list:
    // 6 for five objects.
    out += "xref\n0 " + QByteArray::number(objs.size() + 1) + "\n0000000000 65535 f \n";
    // An entry must be exactly 20 bytes long, which is why the offset is padded to ten digits and
    // a blank precedes the line break. The first one reads "0000000009 00000 n ".
    for (int off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the position of the table, from which a reader finds the objects.
    out += "trailer\n<< /Size " + QByteArray::number(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out.toStdString();
}

// Tells whether a payment method buys on credit. It decides which orders use up the credit limit,
// so a new name for terms has to be added here to be counted.
bool isTerms(const QString& method)
{
    return method == "payment_30_days" || method == "payment_60_days" || method == "net_30" || method == "net_60" || method == "business";
}

// Euros the sandbox's bank gives for one dollar (the rate the desktop shows euros at).
constexpr double kEuroPerDollar = 0.85;

// The company register the sandbox stands in for: only a business found here, under its tax id,
// is verified; anything else waits for a review.
struct RegisteredBusiness {
    // The name as it is written into the profile of an approved business.
    const char* name;
    // May contain dashes; registered() compares without them.
    const char* taxId;
};
// A business known under two ids takes two rows, as a row holds just one.
constexpr RegisteredBusiness kRegister[] = {
    {"Greenfield Foods GmbH", "DE298765432"},
    {"Greenfield Foods GmbH", "04523456789"}, // its tax number beside its VAT id
    {"Keller Feinkost GmbH", "DE814562390"},
    {"Spree Markthalle GmbH", "DE275148309"},
    {"Lakeside Provisions Inc", "84-2917365"},
};

// Finds the entry whose tax id and name both match. A null name searches by tax id alone, while an
// empty one that is not null has to match and so finds nothing.
std::optional<RegisteredBusiness> registered(const QString& name, const QString& taxId)
{
    // Reduces both sides to capital letters and digits, so "84-2917365" and "84 2917365" are the
    // same id, and spacing or case in a name does not matter.
    const auto norm = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]"))).toUpper(); };
    for (const RegisteredBusiness& b : kRegister)
        if (norm(QString::fromUtf8(b.taxId)) == norm(taxId) && (name.isNull() || norm(QString::fromUtf8(b.name)) == norm(name)))
            return b;
    return std::nullopt;
}

// The product's rate per unit sold for a kind of shipping, from its table (kept as JSON text).
double shippingRate(const QJsonObject& product, const QString& type)
{
    const QJsonValue costs = product.value("shippingCosts");
    // The table may come as an object or as JSON text, and both end up in the same form.
    const QJsonObject table = costs.isObject() ? costs.toObject() : parseObject(costs.toString());
    // A kind of shipping missing from the table costs nothing, and a negative rate is raised to 0
    // so that it cannot lower an order's price.
    return std::max(0.0, table.value(type).toDouble(0));
}

} // namespace

// Adds up, in cents, what the buyer still owes on terms. Order creation and the terms status both
// subtract this from the credit limit.
qint64 Sandbox::termsUsedCents(qint64 userId)
{
    qint64 used = 0;
    // Cancelled and rejected orders are left out, so closing an order on terms frees its credit
    // again.
    for (const auto& row : db_.query("SELECT data, status FROM orders WHERE buyer_id = ? AND status NOT IN ('cancelled', 'canceled', 'rejected')", {userId})) {
        const QJsonObject d = parseObject(row.value("data").toString());
        // The stored total includes an over-limit fee if there was one, so the fee uses up credit
        // too.
        if (isTerms(d.value("payment_method_type").toString()) && d.value("payment_status").toString() != "paid")
            used += cents::of(d.value("total_amount"), cents::of(d.value("totalAmount"), 0));
        // Tested apart from the goods, because the delivery can be deferred on terms when the
        // goods were paid otherwise. Unpaid goods of 200.00 and a deferred delivery of 30.00 make
        // 23000 cents.
        if (d.value("shipping_payment_status").toString() == "deferred" && isTerms(d.value("shipping_payment_type").toString()))
            used += cents::of(d.value("shipping_cost"), 0);
    }
    return used;
}

// Hands the order, payment, wallet and terms handlers to route(). They meet in the payment_intents
// table: card payments and wallet charges put a row there, an order names that row as its payment,
// and a refund subtracts the orders that name it. Amounts are worked out in cents and turned into
// dollars for storage in an order or for a reply.
void Sandbox::registerOrders()
{

    // ---- orders ----
    // The order's money is computed here from the catalogue: the client's totals, prices, statuses
    // and payment states are its own view and are not taken. Its payment state comes only from a
    // payment held here (a card payment or a wallet charge under the reference it names).
    route("POST", "/api/orders/create", Auth::Required, [=, this](Ctx& c) {
        const QJsonArray items = c.body.value("items").toArray();
        if (items.isEmpty())
            throw HttpError{400, "Missing or invalid field: items", {}};
        // Both spellings are accepted, and without either the delivery service is assumed.
        const QString shippingType = c.body.value("shipping_type").toString(c.body.value("shippingType").toString("movanta"));
        if (shippingType != "movanta" && shippingType != "standard")
            throw HttpError{400, "shipping_type must be movanta or standard", {}};
        // Decides whether shipping is part of the total. With goods 100.00, cleaning 25.00 and
        // shipping 12.00, the seller's own shipping gives 137.00; the delivery service gives
        // 125.00 and records the 12.00 as an estimate.
        const bool movanta = shippingType == "movanta";

        // The lines are written anew from the catalogue; from the client's items only the product,
        // the variant and the quantity are used.
        QJsonArray lines;
        qint64 goods = 0, shipping = 0, cleaning = 0;
        double quantity = 0;
        // These three hold the first item's product, its data and its variant, which speak for the
        // whole order further down.
        std::optional<QJsonObject> product;
        QJsonObject pdata;
        QJsonObject variant;
        for (const QJsonValue& v : items) {
            const QJsonObject it = v.toObject();
            // A productId that is missing or null gives way to id.
            const QJsonValue idValue = it.contains("productId") && !it.value("productId").isNull() ? it.value("productId") : it.value("id");
            // The id may be a number or text; text that is not a number becomes 0 and goes to the
            // lookup like any other id.
            const qint64 productId = idValue.isDouble() ? static_cast<qint64>(idValue.toDouble()) : idValue.toString().toLongLong();
            auto row = db_.one("SELECT p.*, u.username AS seller FROM products p JOIN users u ON u.id = p.seller_id WHERE p.id = ?", {productId});
            if (!row)
                throw HttpError{404, "Product not found", {}};
            // An order row has room for one seller_id, so goods of a second seller are refused.
            if (product && row->value("seller_id") != product->value("seller_id"))
                throw HttpError{400, "One order holds the goods of one seller", {}};
            const QJsonObject pd = parseObject(row->value("data").toString());
            const QJsonArray variants = pd.value("variants").toArray();
            // A missing or null index means the first variant. Something that is not a number
            // turns into -1 and is refused on the next line.
            const int variantIdx = it.value("variantIdx").isNull() || it.value("variantIdx").isUndefined() ? 0 : it.value("variantIdx").toInt(-1);
            if (variantIdx < 0 || (!variants.isEmpty() && variantIdx >= variants.size()))
                throw HttpError{400, "Unknown variant", {}};
            // A product without variants stands in as its own variant, so the lookups below work
            // the same way for both.
            const QJsonObject var = variants.isEmpty() ? pd : variants.at(variantIdx).toObject();
            const QJsonValue q = it.value("quantity");
            // Only a JSON number counts; the text "5" becomes -1 and is refused.
            const double qty = q.isDouble() ? q.toDouble() : -1;
            // Written as !(qty > 0) so that a value failing the comparison for any reason is
            // refused too. The upper bound keeps the multiplications below within range.
            if (!std::isfinite(qty) || !(qty > 0) || qty > kMaxLineQuantity)
                throw HttpError{400, "quantity must be a positive number", {{"error", "invalid_quantity"}}};
            const QString unit = var.value("unit").toString(pd.value("unit").toString());
            // The variant's own figure goes first and the product's is the fallback; unit, stock
            // and price follow the same rule.
            const double minimum = var.value("minOrder").toDouble(pd.value("minOrder").toDouble(0));
            // The small tolerance accepts a quantity that misses the minimum only through the
            // rounding of a double. The reply carries the minimum and the unit so that the client
            // can correct the quantity.
            if (qty + 1e-9 < minimum)
                throw HttpError{400, QStringLiteral("The minimum order for %1 is %2 %3").arg(pd.value("name").toString()).arg(minimum).arg(unit),
                                {{"error", "below_minimum_order"}, {"minimum_order", minimum}, {"unit", unit}}};
            // The stock limits the quantity only if it is a number and the goods are not marked as
            // always available; without a figure there is no upper limit here.
            const QJsonValue stock = var.contains("stock") ? var.value("stock") : pd.value("stock");
            if (!var.value("alwaysAvailable").toBool(pd.value("alwaysAvailable").toBool(false)) && stock.isDouble() &&
                qty > stock.toDouble() + 1e-9)
                throw HttpError{400, QStringLiteral("At most %1 %2 of %3 can be ordered").arg(stock.toDouble()).arg(unit, pd.value("name").toString()),
                                {{"error", "above_available_quantity"}, {"available_quantity", stock.toDouble()}, {"unit", unit}}};
            const qint64 price = cents::from(var.value("price").toDouble(pd.value("price").toDouble()));
            // Refused with 409, as the fault lies with the product and not with the request;
            // otherwise goods could be ordered for nothing.
            if (price <= 0)
                throw HttpError{409, "This product has no price", {}};
            // A price of 2.50 and a quantity of 12 add 3000 cents to goods. The shipping rate is
            // multiplied by the same quantity and kept in a sum of its own.
            const qint64 amount = cents::times(price, qty);
            goods += amount;
            shipping += cents::times(cents::from(shippingRate(pd, shippingType)), qty);
            quantity += qty;
            lines.append(QJsonObject{{"id", productId}, {"productId", productId}, {"name", pd.value("name")},
                                     {"variantIdx", variantIdx}, {"variant", var.value("title")}, {"price", cents::dollars(price)},
                                     {"quantity", qty}, {"unit", unit}, {"amount", cents::dollars(amount)},
                                     {"seller", row->value("seller")}, {"category", pd.value("category")}});
            // Only the first item gets here. Seller, pickup place, incoterm and cleaning offer of
            // the order are read from it.
            if (!product) {
                product = row;
                pdata = pd;
                variant = var;
            }
        }
        const QJsonValue wantsCleaning = c.body.value("requires_cleaning_certificate");
        // The client may send true or 1.
        const bool cleaningAsked = wantsCleaning.toBool(false) || wantsCleaning.toInt(0) == 1;
        // Charged once per order and only if the first product offers the certificate; the fee is
        // the seller's, not one named by the client.
        if (cleaningAsked && pdata.value("offers_cleaning_certificate").toBool())
            cleaning = cents::from(pdata.value("cleaning_certificate_fee").toDouble());
        // The delivery service's figure is an estimate: the driver's price is charged once a
        // driver is chosen. The seller's own shipping is a fixed rate paid with the goods.
        qint64 total = goods + cleaning + (movanta ? 0 : shipping);
        // Tested before a method is chosen, so an over-limit fee added later is not part of this
        // comparison.
        if (total > kMaxOrderCents)
            throw HttpError{400, QStringLiteral("An order may come to at most %1").arg(cents::dollars(kMaxOrderCents), 0, 'f', 2),
                            {{"error", "order_total_too_large"}}};

        QJsonObject data;
        QString method = c.optStr("payment_method_type");
        QString status = "pending";
        QString paymentStatus = "pending";
        // Anything but text counts as no reference at all.
        const QString paymentRef = c.body.value("paymentIntentId").isString() ? c.optStr("paymentIntentId") : QString();
        // A request for approval is recognised by its status or by its method and needs no payment
        // yet, only membership in the group that will decide.
        if (c.body.value("status").toString().toLower() == "approval_requested" || method == "approval_request") {
            const qint64 gid = static_cast<qint64>(c.num("groupId"));
            if (!db_.one("SELECT 1 AS x FROM group_members WHERE group_id = ? AND user_id = ?", {gid, c.me().id}))
                throw HttpError{404, "Group not found", {}};
            data.insert("is_approval_request", true);
            data.insert("groupId", gid);
            // Set even if the client named a terms method, so isTerms() does not count the waiting
            // request against the buyer's credit.
            method = "approval_request";
            status = "approval_requested";
        } else if (isTerms(method)) {
            // The account is read again, so the terms switch and the limit are those in the
            // database now.
            auto u = userById(c.me().id);
            if (u->row.value("terms_enabled").toInt() == 0)
                throw HttpError{403, "Net terms are not enabled for this account", {}};
            const qint64 limit = cents::stored(u->row.value("terms_limit_cents"));
            const qint64 used = termsUsedCents(c.me().id);
            QJsonObject details = c.body.value("payment_terms_details").toObject();
            // The new order is added to what is already owed; reaching the limit exactly is still
            // within it.
            if (used + total > limit) {
                // Past the limit the purchase goes through only when the buyer took the over-limit
                // fee: 1 % of the part above what was left, computed here.
                const bool agreed = details.value("is_over_limit").toBool() || c.body.value("is_over_limit").toBool();
                if (!agreed)
                    throw HttpError{402, "Net terms credit limit exceeded", {}};
                // Only the part above the remaining credit bears the fee. With a limit of
                // 25000.00, 24000.00 used and an order of 1500.00, 1000.00 is left and the excess
                // is 500.00. If the limit is already passed, nothing is left and the whole order
                // is excess.
                const qint64 excess = total - std::max<qint64>(0, limit - used);
                // One percent, rounded to the nearest cent by the added 50: 50000 gives 500, 149
                // gives 1 and 150 gives 2.
                const qint64 fee = (excess + 50) / 100;
                total += fee;
                data.insert("over_limit_fee", cents::dollars(fee));
                data.insert("is_over_limit", true);
                details.insert("over_limit_fee", cents::dollars(fee));
                details.insert("is_over_limit", true);
            } else {
                // Within the limit no fee applies, so one sent by the client is taken out before
                // the details are stored.
                details.remove("over_limit_fee");
                details.insert("is_over_limit", false);
            }
            // A method with 60 in its name runs for 60 days and the others, "business" among them,
            // for 30. The due date is worked out from this and not taken from the client.
            const int days = method.contains("60") ? 60 : 30;
            data.insert("payment_due_date", isoIn(86400LL * days));
            details.insert("term_days", days);
            data.insert("payment_terms_details", details);
            // Confirmed at once while payment_status stays "pending"; that pair is what
            // termsUsedCents() counts as open credit.
            status = "confirmed";
        } else if (paymentRef.isEmpty() && (method == "sepa" || method == "ach" || method == "wire")) {
            // A bank transfer to the account it names: the order waits for the money.
            const QString key = method + "_details";
            if (c.body.value(key).isObject())
                data.insert(key, c.body.value(key));
            // The client's date is used only if it can be read, lies in the future and is less
            // than 61 days away. Otherwise the transfer is due in 7 days.
            const QDateTime due = QDateTime::fromString(c.optStr("payment_due_date"), Qt::ISODateWithMs);
            const bool dueOk = due.isValid() && due > QDateTime::currentDateTimeUtc() && due < QDateTime::currentDateTimeUtc().addDays(61);
            data.insert("payment_due_date", dueOk ? c.optStr("payment_due_date") : isoIn(86400LL * 7));
            data.insert("bank_transfer", true);
            // The status stays "waiting" because no payment stands behind the order yet.
            status = "waiting";
        } else {
            // The methods that remain, and a bank method that comes with a reference, need a
            // payment made beforehand.
            if (paymentRef.isEmpty())
                throw HttpError{402, "A payment is required for this order", {{"error", "payment_required"}}};
            // The user id is part of the search, so a reference to somebody else's payment is
            // simply unknown.
            auto pi = db_.one("SELECT * FROM payment_intents WHERE id = ? AND user_id = ?", {paymentRef, c.me().id});
            if (!pi)
                throw HttpError{400, "Unknown payment intent", {}};
            const QString piStatus = pi->value("status").toString();
            if (piStatus == "failed" || piStatus == "canceled")
                throw HttpError{402, "Payment was not completed", {}};
            // After a refund the money has gone back, so the payment can carry no more orders.
            if (piStatus == "refunded")
                throw HttpError{409, "This payment was refunded", {}};
            // A repeated request (a retry after a lost reply) gets the order made the first time;
            // what the payment already carries counts against what it holds.
            qint64 carried = 0;
            // Two requests are taken for the same one when the payment and the first line agree in
            // product, variant and quantity.
            const QJsonObject first = lines.first().toObject();
            // Goes through the buyer's orders in any status. A closed order still counts towards
            // carried, since its part of the payment was given back when it was closed and cannot
            // be spent again.
            for (const auto& row : db_.query("SELECT id, data FROM orders WHERE buyer_id = ?", {c.me().id})) {
                const QJsonObject d = parseObject(row.value("data").toString());
                if (d.value("paymentIntentId").toString() != paymentRef)
                    continue;
                const QJsonObject it = d.value("items").toArray().first().toObject();
                // Orders marked as split or as having a parent are not taken for a repeat, but
                // their totals are still added below.
                if (!d.value("split_order").toBool() && !d.contains("parent_order_id") &&
                    static_cast<qint64>(it.value("productId").toDouble(it.value("id").toDouble())) == static_cast<qint64>(first.value("productId").toDouble()) &&
                    it.value("variantIdx").toInt() == first.value("variantIdx").toInt() &&
                    std::abs(it.value("quantity").toDouble() - first.value("quantity").toDouble()) < 1e-9) {
                    const qint64 known = static_cast<qint64>(row.value("id").toDouble());
                    auto existing = ownOrder(c, known);
                    // The repeat gets the existing order in the same form as a new one, and
                    // nothing is inserted or charged.
                    c.ok(QJsonObject{{"success", true}, {"message", "Order already created"}, {"orderId", QString::number(known)},
                                     {"order", orderRecord(*existing)}});
                    return;
                }
                carried += cents::from(d.value("total_amount").toDouble());
            }
            // A payment may carry several orders up to its amount. With 100.00 paid and 60.00
            // carried, an order of 40.00 passes and one of 40.01 is refused.
            if (carried + total > cents::stored(pi->value("amount_cents")))
                throw HttpError{402, "The payment does not cover this order", {{"error", "payment_short"}}};
            // A payment that still requires confirmation matches neither case and leaves the order
            // pending; the status sync below takes it up once the payment has gone through.
            if (piStatus == "succeeded") {
                paymentStatus = "paid";
                status = "confirmed";
            } else if (piStatus == "processing") {
                status = "waiting"; // a bank debit settles later
            }
            // The payment's own record overrules the method the client named, because closing the
            // order uses it to choose where the refund goes.
            if (pi->value("method").toString() == "wallet")
                method = "wallet";
            data.insert("paymentIntentId", paymentRef);
        }
        if (c.body.value("business_info").isObject())
            data.insert("business_info", c.body.value("business_info"));

        const QJsonObject addr = c.body.value("shippingAddress").toObject();
        data.insert("items", lines);
        data.insert("payment_method_type", method);
        data.insert("subtotal", cents::dollars(goods));
        data.insert("total_amount", cents::dollars(total));
        data.insert("commission_rate", 0.0);
        data.insert("platform_commission", 0.0);
        data.insert("seller_amount", cents::dollars(total));
        data.insert("requires_cleaning_certificate", cleaning > 0 ? 1 : 0);
        data.insert("cleaning_certificate_fee", cents::dollars(cleaning));
        data.insert("payment_status", paymentStatus);
        data.insert("seller_username", product->value("seller"));
        data.insert("pickup_lat", pdata.value("lat"));
        data.insert("pickup_lng", pdata.value("lng"));
        // Stored only as a pair, since half a position is of no use.
        if (addr.value("lat").isDouble() && addr.value("lng").isDouble()) {
            data.insert("delivery_lat", addr.value("lat"));
            data.insert("delivery_lng", addr.value("lng"));
        }
        // Stored under both spellings, so readers of either find the address.
        data.insert("shippingAddress", addr);
        data.insert("shipping_address", addr);
        data.insert("shipping_type", shippingType);
        data.insert("movanta", movanta);
        // With the delivery service the cost stays 0 until a driver is chosen, and the figure
        // worked out above is kept only as an estimate. The seller's own rate is final.
        if (movanta) {
            data.insert("shipping_estimate", cents::dollars(shipping));
            data.insert("shipping_cost", 0.0);
        } else {
            data.insert("shipping_cost", cents::dollars(shipping));
        }
        data.insert("incoterm", pdata.value("incoterm"));
        // EXW is the trade term under which the buyer arranges and pays the transport; under
        // another term, or none, the seller pays.
        const bool buyerPays = pdata.value("incoterm").toString() == "EXW";
        data.insert("buyer_pays_shipping", buyerPays);
        data.insert("seller_pays_shipping", !buyerPays);
        // The seller's own shipping is part of the total, so it is paid when the goods are. The
        // delivery service is settled separately: "pending" if the buyer pays, else "seller_pays".
        data.insert("shipping_payment_status", !movanta ? QString(paymentStatus == "paid" ? "paid" : "pending")
                                                        : QString(buyerPays ? "pending" : "seller_pays"));
        data.insert("total_quantity", quantity);
        // The unit is that of the first item, while total_quantity adds up all items.
        data.insert("quantity_unit", variant.value("unit").toString(pdata.value("unit").toString()));
        // The waiting terms are written into the order, so each order keeps the terms it was made
        // under.
        data.insert("waiting_free_minutes", 15);
        data.insert("waiting_rate_per_hour", 30.0);
        data.insert("buyer_waiting_charges", 0.0);
        data.insert("waiting_charges_paid", false);
        data.insert("security_code", randomDigits(6));
        data.insert("required_wagon_type", variant.value("wagon_type").toString(pdata.value("wagon_type").toString()));
        db_.run("INSERT INTO orders(buyer_id, seller_id, data, status, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?)",
                {c.me().id, product->value("seller_id"), toText(data), status, now(), now()});
        // Read before the notification is inserted, as that insert would change the last id.
        const qint64 id = db_.lastId();
        db_.run("INSERT INTO notifications(user_id, kind, title, body, data, created_at) VALUES(?, 'new_order', 'New order', ?, ?, ?)",
                {product->value("seller_id"), QStringLiteral("Order %1 for %2").arg(id).arg(pdata.value("name").toString()),
                 toText(QJsonObject{{"order_id", id}}), now()});
        // Read back so that the reply has the same shape as the one from the order routes.
        auto row = ownOrder(c, id);
        log(QStringLiteral("🧾 order %1 created by %2 (%3, %4)").arg(id).arg(c.me().username, status, QString::number(cents::dollars(total), 'f', 2)));
        c.ok(QJsonObject{{"success", true}, {"message", "Order created"}, {"orderId", QString::number(id)}, {"order", orderRecord(*row)}});
    });

    route("POST", "/api/notifications/order-success", Auth::Required, [this](Ctx& c) {
        const QString orderId = c.str("orderId");
        // The notice names the order's own total; the client's figure is its view of it.
        auto order = ownOrder(c, orderId.toLongLong(), false);
        if (!order)
            throw HttpError{404, "Order not found", {}};
        // Taken from the stored order. A missing total counts as 0.
        const qint64 total = cents::of(parseObject(order->value("data").toString()).value("total_amount"), 0);
        db_.run("INSERT INTO notifications(user_id, kind, title, body, data, created_at) VALUES(?, 'order_success', 'Order placed', ?, ?, ?)",
                {c.me().id, QStringLiteral("%1 – %2 USD").arg(c.optStr("productName"), cents::text(total)),
                 toText(QJsonObject{{"order_id", orderId}}), now()});
        c.ok("Notification sent");
    });
    // Lists the newest 200, while the unread figure comes from a query of its own and also counts
    // older ones.
    route("GET", "/api/notifications", Auth::Required, [this](Ctx& c) {
        QJsonArray list;
        for (const auto& row : db_.query("SELECT * FROM notifications WHERE user_id = ? ORDER BY id DESC LIMIT 200", {c.me().id}))
            list.append(QJsonObject{{"id", row.value("id")}, {"type", row.value("kind")}, {"title", row.value("title")},
                                    {"body", row.value("body")}, {"data", parseObject(row.value("data").toString())},
                                    {"created_at", row.value("created_at")}, {"read", row.value("read").toInt() != 0}});
        c.ok(QJsonObject{{"success", true}, {"notifications", list},
                         {"unread", db_.scalar("SELECT COUNT(*) FROM notifications WHERE user_id = ? AND read = 0", {c.me().id})}});
    });
    route("PUT", R"(/api/notifications/(\d+)/read)", Auth::Required, [this](Ctx& c) {
        // The owner is part of the condition, so another account's notification ends in 404 like
        // one that does not exist.
        if (db_.run("UPDATE notifications SET read = 1 WHERE id = ? AND user_id = ?", {c.id(1), c.me().id}) == 0)
            throw HttpError{404, "Notification not found", {}};
        c.ok("Marked as read");
    });

    route("GET", "/api/orders", Auth::Required, [this](Ctx& c) {
        QJsonArray list;
        // Lists what the caller bought, not what was sold. The LEFT JOIN keeps an order in the
        // list when its seller has no account row.
        for (const auto& row : db_.query("SELECT o.*, b.username AS buyer_username, s.username AS seller_username FROM orders o "
                                         "JOIN users b ON b.id = o.buyer_id LEFT JOIN users s ON s.id = o.seller_id "
                                         "WHERE o.buyer_id = ? ORDER BY o.id DESC",
                                         {c.me().id}))
            list.append(orderRecord(row));
        c.ok(QJsonObject{{"success", true}, {"count", list.size()}, {"orders", list}});
    });

    route("GET", R"(/api/orders/(\d+))", Auth::Required, [this](Ctx& c) {
        auto row = ownOrder(c, c.id(1));
        if (!row)
            throw HttpError{404, "Order not found", {}};
        c.ok(QJsonObject{{"success", true}, {"order", orderRecord(*row)}});
    });

    // Closes an order: the refund is worked out and booked first, then an open auction is removed,
    // and the new state is saved last.
    route("DELETE", R"(/api/orders/(\d+))", Auth::Required, [this](Ctx& c) {
        auto row = ownOrder(c, c.id(1), false);
        if (!row)
            throw HttpError{404, "Order not found", {}};
        const QString status = row->value("status").toString().toLower();
        // The statuses in which an order can still be closed; one that is not listed, "delivered"
        // for example, answers 409. A new early status must be added here to be closable.
        static const QStringList open = {"pending", "confirmed", "waiting", "approval_requested", "paid", "awaiting", "processing"};
        if (!open.contains(status))
            throw HttpError{409, QStringLiteral("An order that is %1 can no longer be closed").arg(status), {}};
        QJsonObject data = parseObject(row->value("data").toString());
        QJsonObject reply{{"success", true}, {"message", "Order closed"}};
        // A paid order's amount goes back the way it came: to the wallet, or to the card.
        if (data.value("payment_status").toString() == "paid") {
            const qint64 amount = cents::of(data.value("total_amount"), 0);
            auto pi = db_.one("SELECT method FROM payment_intents WHERE id = ? AND user_id = ?", {data.value("paymentIntentId").toString(), c.me().id});
            // Either sign is enough: the method stored with the order or the one on its payment.
            const bool wallet = data.value("payment_method_type").toString() == "wallet" || (pi && pi->value("method").toString() == "wallet");
            // Only a wallet refund moves money here. For a card the refund is written into the
            // order and the reply.
            if (wallet)
                walletBookCents(c.me().id, "refund", amount, QStringLiteral("Refund of order %1").arg(c.id(1)));
            // Moves the order away from "paid", the condition for the refund above. The amount and
            // the way it went are kept beside it.
            data.insert("payment_status", "refunded");
            data.insert("refund_amount", cents::json(amount));
            data.insert("refund_method", wallet ? "wallet" : "card");
            data.insert("refunded_at", now());
            reply.insert("refund", QJsonObject{{"amount", cents::json(amount)}, {"method", wallet ? "wallet" : "card"}});
            // Read after the booking, so that the balance includes the refund.
            if (wallet)
                reply.insert("wallet_balance", cents::json(walletCents(c.me().id)));
        }
        // An auction with an accepted bid is kept; one without it would go on for an order that is
        // closed.
        db_.run("DELETE FROM auctions WHERE order_id = ? AND accepted_bid_id IS NULL", {c.id(1)});
        saveOrder(c.id(1), data, "cancelled");
        c.ok(reply);
    });

    // Marks the goods as handed over, which ends the order's trip.
    route("PUT", R"(/api/orders/(\d+)/received)", Auth::Required, [this](Ctx& c) {
        auto row = ownOrder(c, c.id(1), false);
        if (!row)
            throw HttpError{404, "Order not found", {}};
        const QString status = row->value("status").toString().toLower();
        // An order that was cancelled, rejected or not yet approved has no goods to hand over.
        if (status == "cancelled" || status == "rejected" || status == "approval_requested")
            throw HttpError{409, QStringLiteral("An order that is %1 cannot be received").arg(status), {}};
        QJsonObject data = parseObject(row->value("data").toString());
        // The trip and the waiting as they stand at the hand-over: the waiting stops here.
        QString was = row->value("status").toString();
        orderAtNow(data, was);
        // Progress belongs to a running trip and is not kept in a delivered order.
        data.remove("trip_progress");
        data.insert("received_date", now());
        saveOrder(c.id(1), data, "delivered");
        c.ok(QJsonObject{{"success", true}, {"message", "Order marked as received"}, {"status", "delivered"}});
    });

    // Brings the caller's pending orders into line with their payments and reports how many
    // changed out of all their orders.
    route("GET", "/api/stripe/sync-order-statuses", Auth::Required, [this](Ctx& c) {
        int updated = 0, total = 0;
        for (const auto& row : db_.query("SELECT id, data, status FROM orders WHERE buyer_id = ?", {c.me().id})) {
            ++total;
            QJsonObject data = parseObject(row.value("data").toString());
            const QString pi = data.value("paymentIntentId").toString();
            // An order without a payment reference, such as a bank transfer, has nothing to
            // compare with.
            if (row.value("status").toString() != "pending" || pi.isEmpty())
                continue;
            auto intent = db_.one("SELECT status FROM payment_intents WHERE id = ? AND user_id = ?", {pi, c.me().id});
            if (intent && (intent->value("status").toString() == "succeeded" || intent->value("status").toString() == "processing")) {
                // Both outcomes confirm the order, but only a payment that succeeded makes it
                // "paid"; one still settling is noted as "processing".
                data.insert("payment_status", intent->value("status").toString() == "succeeded" ? "paid" : "processing");
                saveOrder(static_cast<qint64>(row.value("id").toDouble()), data, "confirmed");
                ++updated;
            }
        }
        c.ok(QJsonObject{{"success", true}, {"updated", updated}, {"total", total},
                         {"message", QStringLiteral("%1 of %2 orders updated").arg(updated).arg(total)}});
    });

    route("GET", R"(/api/orders/(\d+)/invoice)", Auth::Required, [this](Ctx& c) {
        auto row = ownOrder(c, c.id(1));
        if (!row)
            throw HttpError{404, "Order not found", {}};
        // The invoice is filled from the same record the client sees, not from the raw row.
        const QJsonObject o = orderRecord(*row);
        if (c.query("type") == "driver") {
            // The delivery service's invoice: only once a driver carries the order.
            if (!o.contains("driver_id"))
                throw HttpError{404, "There is no delivery invoice for this order yet", {{"error", "There is no delivery invoice for this order yet"}}};
            // Empty entries in the list become blank lines on the page.
            const QStringList lines = {"Movanta delivery invoice", QStringLiteral("Order %1").arg(o.value("order_number").toString()),
                                       QStringLiteral("Driver: %1").arg(o.value("driver_username").toString()), "",
                                       QStringLiteral("Delivery: %1 USD").arg(o.value("shipping_cost").toDouble(), 0, 'f', 2),
                                       QStringLiteral("Payment: %1").arg(o.value("shipping_payment_status").toString("pending"))};
            c.res.status = 200;
            c.res.set_content(makePdf(lines), "application/pdf");
            // "attachment" makes a browser save the file under this name instead of showing it.
            c.res.set_header("Content-Disposition", "attachment; filename=\"delivery-invoice-" + std::to_string(c.id(1)) + ".pdf\"");
            return;
        }
        QStringList lines = {"Granivo invoice", QStringLiteral("Order %1").arg(o.value("order_number").toString()),
                             QStringLiteral("Date: %1").arg(o.value("created_at").toString()),
                             QStringLiteral("Buyer: %1   Seller: %2").arg(o.value("username").toString(), o.value("seller_username").toString()), ""};
        for (const QJsonValue& it : o.value("items").toArray()) {
            const QJsonObject i = it.toObject();
            // The price is written with two decimals, the quantity as short as it can be: "12 x
            // Gala Apples @ 2.50 USD".
            lines << QStringLiteral("%1 x %2 @ %3 USD").arg(i.value("quantity").toDouble()).arg(i.value("name").toString()).arg(i.value("price").toDouble(), 0, 'f', 2);
        }
        lines << "" << QStringLiteral("Total: %1 USD").arg(o.value("total_amount").toDouble(), 0, 'f', 2);
        c.res.status = 200;
        c.res.set_content(makePdf(lines), "application/pdf");
        c.res.set_header("Content-Disposition", "attachment; filename=\"invoice-" + std::to_string(c.id(1)) + ".pdf\"");
    });

    // No mail goes out; a line in the log stands for it. The order is looked up first, so an
    // invoice can be requested only for an order the caller can reach.
    route("POST", R"(/api/orders/(\d+)/send-invoice)", Auth::Required, [this](Ctx& c) {
        if (!ownOrder(c, c.id(1)))
            throw HttpError{404, "Order not found", {}};
        log(QStringLiteral("📧 [mail to %1] invoice of order %2").arg(c.me().email).arg(c.id(1)));
        c.ok(QStringLiteral("Invoice sent to %1").arg(c.me().email));
    });

    // ---- card payments and saved methods ----
    auto methodRecord = [](const QJsonObject& row) {
        // The stored JSON comes first and the table's columns are written over it, so id, type and
        // default flag always come from the columns.
        QJsonObject m = parseObject(row.value("data").toString());
        m.insert("id", row.value("id"));
        m.insert("type", row.value("type"));
        m.insert("is_default", row.value("is_default").toInt() != 0);
        m.insert("created_at", row.value("created_at"));
        return m;
    };
    // Stores a method and keeps at most one default per account. The caller has checked the data
    // and cut it down to what may be kept.
    auto saveMethod = [this](qint64 userId, const QString& type, const QJsonObject& data, bool makeDefault) {
        const QString id = QStringLiteral("pm_sbx_%1").arg(randomToken(8));
        // Counted before the insert. The first method becomes the default even if the caller did
        // not ask for it.
        const bool first = db_.scalar("SELECT COUNT(*) FROM payment_methods WHERE user_id = ?", {userId}) == 0;
        // The old default is cleared before the insert; afterwards it would clear the new row's
        // flag as well.
        if (makeDefault || first)
            db_.run("UPDATE payment_methods SET is_default = 0 WHERE user_id = ?", {userId});
        db_.run("INSERT INTO payment_methods(id, user_id, type, data, is_default, created_at) VALUES(?, ?, ?, ?, ?, ?)",
                {id, userId, type, toText(data), (makeDefault || first) ? 1 : 0, now()});
        return id;
    };
    // Checks a card, saves it and sends the reply. Both card routes end here after reading their
    // own field names.
    auto saveCard = [=, this](Ctx& c, const QString& rawNumber, qint64 month, qint64 year, const QString& cvc, const QString& holder,
                              bool makeDefault) {
        const QString number = digitsOnly(rawNumber);
        // digitsOnly() has turned letters into an empty string, so they fail here as well.
        if (!luhn(number))
            throw HttpError{400, "Invalid card number", {}};
        if (month < 1 || month > 12 || year < 0)
            throw HttpError{400, "Invalid expiry date", {}};
        // A two-digit year belongs to this century: 31 becomes 2031. The list of saved cards then
        // holds four digits.
        const int fullYear = static_cast<int>(year < 100 ? 2000 + year : year);
        const QDate today = QDate::currentDate();
        // A card is good until the end of its month, so the current month still passes.
        if (fullYear < today.year() || (fullYear == today.year() && month < today.month()))
            throw HttpError{402, "Your card has expired.", {}};
        // Only the length is checked, 3 or 4 digits; the code is not stored.
        if (digitsOnly(cvc).size() < 3 || digitsOnly(cvc).size() > 4)
            throw HttpError{400, "Invalid security code", {}};
        // A declined card stops here and is not saved.
        if (const QString reason = declineReason(number); !reason.isEmpty())
            throw HttpError{402, reason, {{"decline_code", "card_declined"}}};
        // From the number only the brand and the last four digits are kept.
        const QJsonObject data{{"card", QJsonObject{{"brand", brandOf(number)}, {"last4", number.right(4)}, {"exp_month", month}, {"exp_year", fullYear}}},
                               {"cardholder_name", holder}};
        const QString id = saveMethod(c.me().id, "card", data, makeDefault);
        log(QStringLiteral("💳 card ending %1 saved for %2").arg(number.right(4), c.me().username));
        auto row = db_.one("SELECT * FROM payment_methods WHERE id = ?", {id});
        c.ok(QJsonObject{{"success", true}, {"message", "Card saved"}, {"paymentMethod", methodRecord(*row)}});
    };

    route("POST", "/api/stripe/payment-methods", Auth::Required, [=](Ctx& c) {
        const QJsonObject card = c.body.value("card").toObject();
        if (card.isEmpty() || !card.value("number").isString())
            throw HttpError{400, "Missing or invalid field: card", {}};
        // Going through QVariant accepts the figures as numbers or as text. A missing month
        // becomes 0, which the range check refuses.
        saveCard(c, card.value("number").toString(), static_cast<qint64>(card.value("exp_month").toVariant().toLongLong()),
                 static_cast<qint64>(card.value("exp_year").toVariant().toLongLong()), card.value("cvc").toVariant().toString(),
                 c.body.value("billing_details").toObject().value("name").toString().trimmed(), false);
    });
    route("POST", "/api/payment-methods/card", Auth::Required, [=](Ctx& c) {
        saveCard(c, c.str("cardNumber"), c.body.value("expiryMonth").toVariant().toLongLong(), c.body.value("expiryYear").toVariant().toLongLong(),
                 c.body.value("cvv").toVariant().toString(), c.optStr("cardholderName"), c.body.value("setAsDefault").toBool(false));
    });
    route("POST", "/api/payment-methods/sepa", Auth::Required, [=, this](Ctx& c) {
        // Cleaned here although validIban() cleans its own copy, because the last four characters
        // and the country are cut from this text.
        const QString iban = c.str("iban").remove(' ').toUpper();
        if (!validIban(iban))
            throw HttpError{400, "Invalid IBAN", {}};
        const QString id = saveMethod(c.me().id, "sepa",
                                      {{"iban_last4", iban.right(4)}, {"account_holder_name", c.str("accountHolderName")},
                                       {"bank_name", c.body.value("bankName")}, {"country", iban.left(2)}},
                                      c.body.value("setAsDefault").toBool(false));
        c.ok(QJsonObject{{"success", true}, {"message", "SEPA account saved"}, {"paymentMethod", methodRecord(*db_.one("SELECT * FROM payment_methods WHERE id = ?", {id}))}});
    });
    route("POST", "/api/payment-methods/ach", Auth::Required, [=, this](Ctx& c) {
        const QString type = c.body.value("paymentType").toString("ach");
        if (type != "ach" && type != "wire")
            throw HttpError{400, "paymentType must be ach or wire", {}};
        const QString routing = c.str("routingNumber").trimmed().toUpper();
        const QString account = digitsOnly(c.str("accountNumber"));
        // A SWIFT code has 8 characters, or 11 with a branch.
        static const QRegularExpression swift(QStringLiteral("^[A-Z]{6}[A-Z0-9]{2}([A-Z0-9]{3})?$"));
        static const QRegularExpression aba(QStringLiteral("^[0-9]{9}$"));
        // An ACH account needs a nine-digit routing number, while a wire accepts that or a SWIFT
        // code.
        if (type == "ach" ? !aba.match(routing).hasMatch() : !(swift.match(routing).hasMatch() || aba.match(routing).hasMatch()))
            throw HttpError{400, type == "ach" ? "Invalid routing number" : "Invalid SWIFT/BIC or routing code", {}};
        // Also catches an account number with letters in it, which digitsOnly() has turned into an
        // empty string.
        if (account.size() < 4 || account.size() > 17)
            throw HttpError{400, "Invalid account number", {}};
        QJsonObject data{{"account_number_last4", account.right(4)}, {"account_holder_name", c.str("accountHolderName")},
                         {"bank_name", c.body.value("bankName")}};
        data.insert(type == "wire" ? "swift_bic" : "routing_number", routing);
        const QString id = saveMethod(c.me().id, type, data, c.body.value("setAsDefault").toBool(false));
        c.ok(QJsonObject{{"success", true}, {"message", type == "wire" ? "Wire account saved" : "ACH account saved"},
                         {"paymentMethod", methodRecord(*db_.one("SELECT * FROM payment_methods WHERE id = ?", {id}))}});
    });
    route("POST", "/api/payment-methods/wise", Auth::Required, [=, this](Ctx& c) {
        const QString email = c.str("email").trimmed();
        // Only the @ is looked for, a check against slips of the keyboard.
        if (!email.contains('@'))
            throw HttpError{400, "Invalid e-mail address", {}};
        const QString id = saveMethod(c.me().id, "wise", {{"email", email}, {"account_holder_name", c.str("accountHolderName")}},
                                      c.body.value("setAsDefault").toBool(false));
        c.ok(QJsonObject{{"success", true}, {"message", "Wise account saved"}, {"paymentMethod", methodRecord(*db_.one("SELECT * FROM payment_methods WHERE id = ?", {id}))}});
    });
    // One handler for two paths, so both return the same list.
    auto listMethods = [=, this](Ctx& c) {
        QJsonArray list;
        for (const auto& row : db_.query("SELECT * FROM payment_methods WHERE user_id = ? ORDER BY created_at", {c.me().id}))
            list.append(methodRecord(row));
        c.ok(QJsonObject{{"success", true}, {"paymentMethods", list}});
    };
    route("GET", "/api/stripe/payment-methods", Auth::Required, listMethods);
    route("GET", "/api/payment-methods", Auth::Required, listMethods);
    // The pattern covers the characters of the ids given out by saveMethod(), such as the
    // underscores in "pm_sbx_".
    route("DELETE", R"(/api/payment-methods/([A-Za-z0-9_]+))", Auth::Required, [this](Ctx& c) {
        if (db_.run("DELETE FROM payment_methods WHERE id = ? AND user_id = ?", {c.match(1), c.me().id}) == 0)
            throw HttpError{404, "Payment method not found", {}};
        c.ok("Payment method removed");
    });
    route("GET", "/api/stripe/saved-cards", Auth::Required, [this](Ctx& c) {
        QJsonArray cards;
        // Cards alone, with the fields lifted out of the stored "card" object to the top level.
        for (const auto& row : db_.query("SELECT * FROM payment_methods WHERE user_id = ? AND type = 'card' ORDER BY created_at", {c.me().id})) {
            const QJsonObject card = parseObject(row.value("data").toString()).value("card").toObject();
            cards.append(QJsonObject{{"id", row.value("id")}, {"brand", card.value("brand")}, {"last4", card.value("last4")},
                                     {"exp_month", card.value("exp_month")}, {"exp_year", card.value("exp_year")},
                                     {"is_default", row.value("is_default").toInt() != 0}});
        }
        c.ok(QJsonObject{{"success", true}, {"cards", cards}});
    });

    route("POST", "/api/stripe/create-payment-intent", Auth::Required, [this](Ctx& c) {
        const qint64 amountCents = c.amountCents("amount");
        // Shares its upper bound with the order total, so one payment can cover the largest order.
        if (amountCents <= 0 || amountCents > kMaxOrderCents)
            throw HttpError{400, "amount must be a positive number", {}};
        const QString currency = c.body.value("currency").toString("usd").toLower();
        if (currency != "usd" && currency != "eur")
            throw HttpError{400, "currency must be usd or eur", {}};
        // One key is one press: the same key again (a retry after a lost reply) gets the outcome
        // of the first, approved or declined; a new attempt with another card comes with a new key.
        // The key is looked up as it stands, never as a pattern.
        const QString key = c.body.value("idempotency_key").isString() ? c.optStr("idempotency_key") : QString();
        if (key.size() > 255)
            throw HttpError{400, "idempotency_key must be at most 255 characters", {}};
        // Without a key there is no protection against repeats: each request makes a payment of
        // its own.
        if (!key.isEmpty()) {
            // The key is searched together with the user, so two accounts may use the same one.
            if (auto known = db_.one("SELECT p.*, k.outcome FROM payment_keys k JOIN payment_intents p ON p.id = k.intent_id WHERE k.user_id = ? AND k.key = ?",
                                     {c.me().id, key})) {
                // The same key with another amount is not a retry, and answering with the old
                // payment would hide that.
                if (cents::stored(known->value("amount_cents")) != amountCents)
                    throw HttpError{409, "This payment was already made for another amount", {}};
                // A declined payment is declined again in the same words, which were kept as the
                // key's outcome.
                if (known->value("status").toString() == "failed")
                    throw HttpError{402, known->value("outcome").toString(), {{"decline_code", "card_declined"}, {"replayed", true}}};
                const QString kid = known->value("id").toString();
                // The id, status and amount are those of the first time; the client secret is made
                // anew for this reply.
                c.ok(QJsonObject{{"success", true},
                                 {"paymentIntent", QJsonObject{{"id", kid}, {"payment_intent_id", kid}, {"client_secret", kid + "_secret_" + randomToken(8)},
                                                               {"status", known->value("status")}, {"amount", cents::json(cents::stored(known->value("amount_cents")))},
                                                               {"currency", known->value("currency")}, {"payment_method", known->value("method")}}}});
                return;
            }
        }
        const QJsonObject pd = c.body.value("payment_data").toObject();
        // Without a type the payment is left to be confirmed later, as in the last known case
        // below.
        const QString type = pd.value("type").toString("stripe");
        QString status = "succeeded";
        QString method = type;
        const QString id = QStringLiteral("pi_sbx_%1").arg(randomToken(10));
        if (type == "new_card") {
            const QString number = digitsOnly(pd.value("card_number").toString());
            // This and the expiry errors are thrown before anything is stored, so the same key can
            // be used again with corrected data.
            if (!luhn(number))
                throw HttpError{400, "Invalid card number", {}};
            // Expects month and year with a slash between them, such as "12/31".
            const QStringList exp = pd.value("expiry_date").toString().split('/');
            if (exp.size() != 2 || exp[0].toInt() < 1 || exp[0].toInt() > 12)
                throw HttpError{400, "Invalid expiry date", {}};
            // "12/31" and "12/2031" both give 2031.
            const int year = exp[1].trimmed().toInt() < 100 ? 2000 + exp[1].trimmed().toInt() : exp[1].trimmed().toInt();
            const QDate today = QDate::currentDate();
            // The same rule as for saved cards: the current month is still accepted.
            if (year < today.year() || (year == today.year() && exp[0].toInt() < today.month()))
                throw HttpError{402, "Your card has expired.", {}};
            const QString reason = declineReason(number);
            log(QStringLiteral("💳 payment of %1 %2 by card ending %3").arg(cents::dollars(amountCents), 0, 'f', 2).arg(currency, number.right(4)));
            if (!reason.isEmpty()) {
                // The declined attempt is stored before the error is thrown, so it appears in the
                // transactions and a retry with its key finds it.
                db_.run("INSERT INTO payment_intents(id, user_id, amount_cents, currency, status, method, description, created_at) VALUES(?, ?, ?, ?, 'failed', 'card', ?, ?)",
                        {id, c.me().id, amountCents, currency, c.optStr("description"), now()});
                if (!key.isEmpty())
                    db_.run("INSERT INTO payment_keys(user_id, key, intent_id, outcome) VALUES(?, ?, ?, ?)", {c.me().id, key, id, reason});
                throw HttpError{402, reason, {{"decline_code", "card_declined"}}};
            }
            method = "card";
        } else if (type == "saved_card" || type == "sepa" || type == "ach" || type == "wire") {
            // The saved card and the bank methods send the id under different names, but both are
            // searched in the same table and only among the caller's own.
            const QString pmId = type == "saved_card" ? pd.value("saved_card_id").toString() : pd.value("payment_method_id").toString();
            auto pm = db_.one("SELECT * FROM payment_methods WHERE id = ? AND user_id = ?", {pmId, c.me().id});
            if (!pm)
                throw HttpError{404, "Payment method not found", {}};
            // The stored type replaces the one in the request, so the payment records what was
            // really charged.
            method = pm->value("type").toString();
            if (type != "saved_card")
                status = "processing"; // bank debits settle later
        } else if (type == "google_pay" || type == "apple_pay" || type == "stripe") {
            // Approved outside this call. An order made with such a payment stays pending until
            // the payment's status changes.
            status = "requires_confirmation";
        } else {
            throw HttpError{400, "Unknown payment_data type", {}};
        }
        db_.run("INSERT INTO payment_intents(id, user_id, amount_cents, currency, status, method, description, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                {id, c.me().id, amountCents, currency, status, method, c.optStr("description"), now()});
        // Written after the payment, because the lookup above joins the key to the payment's row.
        if (!key.isEmpty())
            db_.run("INSERT INTO payment_keys(user_id, key, intent_id, outcome) VALUES(?, ?, ?, ?)", {c.me().id, key, id, status});
        const QJsonObject intent{{"id", id}, {"payment_intent_id", id}, {"client_secret", id + "_secret_" + randomToken(8)},
                                 {"status", status}, {"amount", cents::json(amountCents)}, {"currency", currency}, {"payment_method", method}};
        c.ok(QJsonObject{{"success", true}, {"paymentIntent", intent}});
    });

    route("GET", "/api/stripe/transactions", Auth::Required, [this](Ctx& c) {
        QJsonArray list;
        for (const auto& row : db_.query("SELECT * FROM payment_intents WHERE user_id = ? ORDER BY created_at DESC", {c.me().id}))
            list.append(QJsonObject{{"id", row.value("id")}, {"amount", cents::json(cents::stored(row.value("amount_cents")))}, {"currency", row.value("currency")},
                                    {"status", row.value("status")}, {"payment_method", row.value("method")},
                                    {"description", row.value("description")}, {"created_at", row.value("created_at")}});
        c.ok(QJsonObject{{"success", true}, {"transactions", list}});
    });

    route("GET", "/api/wallet/defaults", Auth::Required, [](Ctx& c) {
        // The choices live in the account's settings; where none was made, "card" is reported.
        const QJsonObject s = parseObject(c.me().row.value("settings").toString());
        c.ok(QJsonObject{{"success", true}, {"default_payment_product", s.value("default_payment_product").toString("card")},
                         {"default_payment_shipping", s.value("default_payment_shipping").toString("card")}});
    });
    route("PUT", "/api/wallet/defaults", Auth::Required, [this](Ctx& c) {
        QJsonObject s = parseObject(c.me().row.value("settings").toString());
        // Either field may be missing and then keeps its value. A refused value throws before the
        // update, so the settings are changed as a whole or not at all.
        for (const char* k : {"default_payment_product", "default_payment_shipping"}) {
            if (!c.body.contains(QLatin1String(k)))
                continue;
            const QString v = c.str(k);
            // Besides the two fixed words only the id of a method of the caller's own is accepted.
            if (v != "card" && v != "wallet" && !db_.one("SELECT id FROM payment_methods WHERE id = ? AND user_id = ?", {v, c.me().id}))
                throw HttpError{400, QStringLiteral("%1 must be card, wallet or one of your saved methods").arg(QLatin1String(k)), {}};
            s.insert(QLatin1String(k), v);
        }
        db_.run("UPDATE users SET settings = ? WHERE id = ?", {toText(s), c.me().id});
        // A saved method chosen for products becomes the method marked as the default.
        const QString product = c.body.contains(QLatin1String("default_payment_product")) ? c.str("default_payment_product") : QString();
        // One statement sets the chosen method and clears the others, so no moment has two
        // defaults.
        if (!product.isEmpty() && product != "card" && product != "wallet")
            db_.run("UPDATE payment_methods SET is_default = CASE WHEN id = ? THEN 1 ELSE 0 END WHERE user_id = ?", {product, c.me().id});
        c.ok(QJsonObject{{"success", true}, {"message", "Defaults saved"}, {"default_payment_product", s.value("default_payment_product").toString("card")},
                         {"default_payment_shipping", s.value("default_payment_shipping").toString("card")}});
    });

    // ---- wallet ----
    route("GET", "/api/wallet", Auth::Required, [this](Ctx& c) {
        // The balance comes from walletCents() and not from the entries listed, which stop at the
        // latest 100.
        QJsonArray tx;
        for (const auto& row : db_.query("SELECT * FROM wallet_tx WHERE user_id = ? ORDER BY id DESC LIMIT 100", {c.me().id}))
            tx.append(QJsonObject{{"id", row.value("id")}, {"type", row.value("type")}, {"amount", cents::json(cents::stored(row.value("amount_cents")))},
                                  {"description", row.value("description")}, {"created_at", row.value("created_at")}});
        c.ok(QJsonObject{{"success", true}, {"wallet", QJsonObject{{"balance", cents::json(walletCents(c.me().id))}, {"currency", "usd"}}}, {"transactions", tx}});
    });
    route("POST", "/api/wallet/topup", Auth::Required, [this](Ctx& c) {
        const qint64 amountCents = c.amountCents("amount");
        // The bound is in cents: 10000000 is 100000.00.
        if (amountCents <= 0 || amountCents > 10000000)
            throw HttpError{400, "amount must be between 0 and 100000", {}};
        // The money comes from a saved method, the named one or else the default: it is charged
        // there and the charge stands in the payment history beside the wallet's entry.
        std::optional<QJsonObject> pm;
        if (c.body.contains("paymentMethodId")) {
            pm = db_.one("SELECT * FROM payment_methods WHERE id = ? AND user_id = ?", {c.str("paymentMethodId"), c.me().id});
            if (!pm)
                throw HttpError{404, "Payment method not found", {}};
        } else {
            // The default sorts first. If none is marked, the oldest method is taken.
            pm = db_.one("SELECT * FROM payment_methods WHERE user_id = ? ORDER BY is_default DESC, created_at LIMIT 1", {c.me().id});
            if (!pm)
                throw HttpError{400, "Add a payment method before topping up", {{"error", "no_payment_method"}}};
        }
        const QString charge = QStringLiteral("pi_topup_") + randomToken(10);
        // Stored under the type of the method charged. It goes in before the wallet's entry, so
        // that db_.lastId() in the reply is the wallet entry's id, the one the receipt route looks
        // for.
        db_.run("INSERT INTO payment_intents(id, user_id, amount_cents, currency, status, method, description, created_at) "
                "VALUES(?, ?, ?, 'usd', 'succeeded', ?, 'Wallet top-up', ?)",
                {charge, c.me().id, amountCents, pm->value("type"), now()});
        walletBookCents(c.me().id, "topup", amountCents, "Wallet top-up");
        c.ok(QJsonObject{{"success", true}, {"message", "Wallet topped up"}, {"balance", cents::json(walletCents(c.me().id))},
                         {"transaction_id", db_.lastId()}, {"payment_intent_id", charge}, {"payment_method_id", pm->value("id")}});
    });
    // A wallet charge is kept as a payment under its reference (the client's reference_id, else one
    // of our own), so that orders can name it and a repeated request with the same reference
    // charges nothing twice.
    route("POST", "/api/wallet/pay", Auth::Required, [this](Ctx& c) {
        const qint64 amountCents = c.amountCents("amount");
        if (amountCents <= 0 || amountCents > kMaxOrderCents)
            throw HttpError{400, "amount must be positive and at most 10000000", {}};
        QString reference = c.body.value("reference_id").isString() ? c.optStr("reference_id").trimmed() : QString();
        static const QRegularExpression referenceForm(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        // The form is checked because the reference becomes the id of a stored payment and comes
        // back in later requests.
        if (!reference.isEmpty() && !referenceForm.match(reference).hasMatch())
            throw HttpError{400, "reference_id may hold only letters, digits, '_' and '-'", {}};
        if (!reference.isEmpty()) {
            // Searched without the user, since the id must be unique among all accounts. A hit by
            // someone else, or on a payment that is not a wallet charge, is a conflict.
            if (auto known = db_.one("SELECT * FROM payment_intents WHERE id = ?", {reference})) {
                if (static_cast<qint64>(known->value("user_id").toDouble()) != c.me().id || known->value("method").toString() != "wallet")
                    throw HttpError{409, "This payment reference is already in use", {}};
                if (known->value("status").toString() != "succeeded")
                    throw HttpError{409, "This payment was refunded", {}};
                // A repeat must agree in the amount as well; otherwise a new purchase would pass
                // as paid.
                if (cents::stored(known->value("amount_cents")) != amountCents)
                    throw HttpError{409, "This payment reference was used for another amount", {}};
                // Answers as the first request did, but books nothing; already_paid lets the
                // client tell the two apart.
                c.ok(QJsonObject{{"success", true}, {"message", "Already paid from wallet"}, {"already_paid", true},
                                 {"payment_reference", reference}, {"balance", cents::json(walletCents(c.me().id))}});
                return;
            }
        } else {
            // Time and random part make a clash unlikely, and the loop draws again if one happens.
            do
                reference = QStringLiteral("wallet_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(randomToken(6));
            while (db_.one("SELECT 1 AS x FROM payment_intents WHERE id = ?", {reference}));
        }
        // Tested after the repeat check: the first charge may have emptied the wallet, and its
        // retry must still succeed.
        if (walletCents(c.me().id) < amountCents)
            throw HttpError{402, "Insufficient wallet balance", {{"error", "insufficient_balance"}}};
        walletBookCents(c.me().id, "payment", amountCents, c.body.value("description").toString("Payment"));
        // Read before the payment is inserted, or the reply would not name the wallet entry.
        const qint64 tx = db_.lastId();
        // With this row the charge can pay for an order like a card payment does, and its method
        // "wallet" sends a later refund back to the wallet.
        db_.run("INSERT INTO payment_intents(id, user_id, amount_cents, currency, status, method, description, created_at) VALUES(?, ?, ?, 'usd', 'succeeded', 'wallet', ?, ?)",
                {reference, c.me().id, amountCents, c.body.value("description").toString("Payment"), now()});
        c.ok(QJsonObject{{"success", true}, {"message", "Paid from wallet"}, {"payment_reference", reference},
                         {"balance", cents::json(walletCents(c.me().id))}, {"transaction_id", tx}});
    });
    // Gives back what a payment holds beyond the orders made with it (a wallet charge to the
    // wallet, a card payment to its card); the payment then takes no further orders.
    auto refund = [this](Ctx& c, const QString& reference) {
        // The caller's own payments only; another account's reference is answered as not found.
        auto pi = db_.one("SELECT * FROM payment_intents WHERE id = ? AND user_id = ?", {reference, c.me().id});
        if (!pi)
            throw HttpError{404, "Payment not found", {}};
        const QString status = pi->value("status").toString();
        // A repeated refund succeeds with amount 0, so a retry does no harm.
        if (status == "refunded") {
            c.ok(QJsonObject{{"success", true}, {"message", "Already refunded"}, {"amount", 0.0}});
            return;
        }
        // A failed or unconfirmed payment took no money, so there is nothing to give back.
        if (status != "succeeded" && status != "processing")
            throw HttpError{409, "This payment cannot be refunded", {}};
        // Orders made with the payment keep their part; a closed one gave its part back when it closed.
        qint64 ordered = 0;
        for (const auto& row : db_.query("SELECT data FROM orders WHERE buyer_id = ?", {c.me().id})) {
            const QJsonObject d = parseObject(row.value("data").toString());
            if (d.value("paymentIntentId").toString() == reference)
                ordered += cents::of(d.value("total_amount"), 0);
        }
        // With 100.00 paid and orders of 60.00 made with it, 40.00 goes back. The result does not
        // fall below 0, even if the orders come to more.
        const qint64 back = std::max<qint64>(0, cents::stored(pi->value("amount_cents")) - ordered);
        // Marked before the money is booked. Order creation refuses a payment in this status, so
        // the amount given back cannot be spent on an order as well.
        db_.run("UPDATE payment_intents SET status = 'refunded' WHERE id = ?", {reference});
        // Only a wallet gets an entry, and only for an amount above 0. For other methods the
        // refund is the status, the log line and the reply.
        if (pi->value("method").toString() == "wallet" && back > 0)
            walletBookCents(c.me().id, "refund", back, QStringLiteral("Refund of %1").arg(reference));
        log(QStringLiteral("↩ refund of %1 on %2").arg(cents::text(back), reference));
        c.ok(QJsonObject{{"success", true}, {"message", "Payment refunded"}, {"amount", cents::json(back)}});
    };
    // Both routes share refund() and differ only in the field that names the payment.
    route("POST", "/api/wallet/refund", Auth::Required, [=](Ctx& c) { refund(c, c.str("reference_id")); });
    route("POST", "/api/stripe/refund", Auth::Required, [=](Ctx& c) { refund(c, c.str("payment_intent_id")); });
    route("GET", R"(/api/wallet/receipt/(\d+))", Auth::Required, [this](Ctx& c) {
        // A receipt is for an entry of the caller's own wallet; the id is the transaction_id from
        // paying or topping up.
        auto row = db_.one("SELECT * FROM wallet_tx WHERE id = ? AND user_id = ?", {c.id(1), c.me().id});
        if (!row)
            throw HttpError{404, "Transaction not found", {}};
        c.res.set_content(makePdf({"Granivo wallet receipt", QStringLiteral("Transaction %1").arg(c.id(1)),
                                   QStringLiteral("Type: %1").arg(row->value("type").toString()),
                                   QStringLiteral("Amount: %1 USD").arg(cents::text(cents::stored(row->value("amount_cents")))),
                                   QStringLiteral("Date: %1").arg(row->value("created_at").toString())}),
                          "application/pdf");
    });

    // ---- net terms and business checks ----
    route("GET", "/api/payment-methods/terms/status", Auth::Required, [=, this](Ctx& c) {
        const bool enabled = c.me().row.value("terms_enabled").toInt() != 0;
        // The limit is reported as 0 while terms are off, even if the account has one stored.
        const qint64 limit = enabled ? cents::stored(c.me().row.value("terms_limit_cents")) : 0;
        const qint64 used = termsUsedCents(c.me().id);
        // The nearest due date among the unpaid terms orders, capped at 30. Due in 50 and 12 days
        // gives 12, due in 50 alone gives 30, and an overdue order makes it negative.
        int days = 30;
        for (const auto& row : db_.query("SELECT data FROM orders WHERE buyer_id = ? AND status NOT IN ('cancelled')", {c.me().id})) {
            const QJsonObject d = parseObject(row.value("data").toString());
            if (isTerms(d.value("payment_method_type").toString()) && d.value("payment_status").toString() != "paid") {
                const auto due = QDateTime::fromString(d.value("payment_due_date").toString(), Qt::ISODateWithMs);
                // An order whose due date cannot be read is passed over.
                if (due.isValid())
                    days = std::min<int>(days, static_cast<int>(QDateTime::currentDateTimeUtc().daysTo(due)));
            }
        }
        // Nothing is left once the limit is passed, so available stops at 0 while used shows the
        // full sum.
        QJsonObject reply{{"success", true}, {"enabled", enabled}, {"used", cents::json(used)}, {"limit", cents::json(limit)},
                          {"available", cents::json(std::max<qint64>(0, limit - used))}, {"daysUntilDue", days}};
        // An approved business gets its details back, as the account and its approval hold them, so
        // that a purchase on terms does not ask for them again.
        const QJsonObject profile = parseObject(c.me().row.value("profile").toString());
        // Both conditions are needed: being a business, and terms switched on.
        if (enabled && c.me().row.value("is_business").toInt() != 0) {
            QJsonObject business{{"business_name", profile.value("businessName")}, {"tax_id", profile.value("taxId")},
                                 {"email", profile.value("businessEmail").toString(c.me().email)},
                                 {"phone", profile.value("businessPhone").toString(profile.value("phone").toString())},
                                 {"street", profile.value("businessStreet")}, {"house_number", profile.value("businessHouseNumber")},
                                 {"postal_code", profile.value("businessPostalCode")},
                                 {"city", profile.value("businessCity").toString(profile.value("city").toString())},
                                 {"country", profile.value("business_country").toString(profile.value("country").toString())}};
            // Removes the fields without a value, so the client gets only what is known. erase()
            // returns the next position, so the loop steps on by itself only when it keeps an
            // entry.
            for (auto it = business.begin(); it != business.end();)
                it = it.value().toString().trimmed().isEmpty() ? business.erase(it) : std::next(it);
            reply.insert("business", business);
            // The rail its terms invoices settle by: its saved bank account, the default first.
            if (auto pm = db_.one("SELECT type FROM payment_methods WHERE user_id = ? AND type IN ('sepa', 'ach') "
                                  "ORDER BY is_default DESC, created_at LIMIT 1",
                                  {c.me().id}))
                reply.insert("settlement_type", pm->value("type").toString());
        }
        c.ok(reply);
    });
    route("GET", "/api/stripe/monthly-payment-terms-usage", Auth::Required, [this](Ctx& c) {
        // Compared as the beginning of created_at, so a pattern such as "2031-04%" selects that
        // month.
        const QString month = QDate::currentDate().toString("yyyy-MM");
        qint64 usageCents = 0;
        for (const auto& row : db_.query("SELECT data FROM orders WHERE buyer_id = ? AND created_at LIKE ? AND status NOT IN ('cancelled')",
                                         {c.me().id, month + "%"})) {
            const QJsonObject d = parseObject(row.value("data").toString());
            // Counts what was bought on terms this month whether paid since or not, unlike
            // termsUsedCents(), which counts only what is still open.
            if (isTerms(d.value("payment_method_type").toString()))
                usageCents += cents::of(d.value("total_amount"), 0);
            if (d.value("shipping_payment_status").toString() == "deferred" && isTerms(d.value("shipping_payment_type").toString()))
                usageCents += cents::of(d.value("shipping_cost"), 0);
        }
        const qint64 limit = c.me().row.value("terms_enabled").toInt() != 0 ? cents::stored(c.me().row.value("terms_limit_cents")) : 0;
        c.ok(QJsonObject{{"success", true}, {"total_usage", cents::json(usageCents)}, {"limit", cents::json(limit)}});
    });
    route("POST", "/api/stripe/generate-virtual-account", Auth::Required, [this](Ctx& c) {
        const QString type = c.str("payment_type").toLower();
        if (type != "ach" && type != "sepa" && type != "wire")
            throw HttpError{400, "payment_type must be ach, sepa or wire", {}};
        // Without a business name the account's user name stands as the holder.
        const QString holder = c.body.value("business_name").toString().isEmpty() ? c.me().username : c.optStr("business_name");
        const QString country = c.body.value("country").toString(type == "sepa" ? "DE" : "US").toUpper();
        QJsonObject account{{"account_holder", QStringLiteral("Granivo Payments FBO %1").arg(holder)}};
        // The user id is padded to four digits and six random ones follow, so user 7 gets "0007"
        // and six more: ten digits in all.
        const QString digits = QStringLiteral("%1%2").arg(c.me().id, 4, 10, QChar('0')).arg(randomDigits(6));
        if (type == "sepa") {
            // A syntactically valid German IBAN of the sandbox's own bank code.
            const QString bban = "37040044" + digits.rightJustified(10, '0');
            QString check;
            // Tries the check digits 02 to 98. These 97 values give the 97 possible remainders
            // once each, so exactly one of them satisfies validIban().
            for (int cd = 2; cd < 99; ++cd) {
                const QString candidate = "DE" + QString::number(cd).rightJustified(2, '0') + bban;
                if (validIban(candidate)) {
                    check = candidate;
                    break;
                }
            }
            account.insert("iban", check);
            account.insert("bic", "COBADEFFXXX");
            // A euro account: what is paid into it is euros, at the bank's rate for a dollar.
            account.insert("currency", "eur");
            // Tells the client how to convert: a bill of 100 dollars is 85 euros at this rate.
            account.insert("exchange_rate", kEuroPerDollar);
        } else {
            account.insert("routing_number", "021000021");
            account.insert("account_number", "8800" + digits);
        }
        db_.run("INSERT INTO virtual_accounts(user_id, type, data, created_at) VALUES(?, ?, ?, ?)", {c.me().id, type, toText(account), now()});
        // A copy, so the stored account stays free of the reply's own fields. The client finds the
        // account's fields at the top level and again under "account".
        QJsonObject reply = account;
        reply.insert("success", true);
        reply.insert("type", type);
        reply.insert("country", country);
        reply.insert("account", account);
        c.ok(reply);
    });
    route("POST", "/api/stripe/check-business-eligibility", Auth::Required, [](Ctx& c) {
        const QString taxId = c.str("tax_id").trimmed().toUpper();
        const QJsonObject profile = parseObject(c.me().row.value("profile").toString());
        // Approved at once only if the account is a business with terms and the tax id is the one
        // in its profile, ignoring case.
        if (c.me().row.value("is_business").toInt() != 0 && profile.value("taxId").toString().toUpper() == taxId && c.me().row.value("terms_enabled").toInt() != 0) {
            c.ok(QJsonObject{{"success", true}, {"eligible", true}, {"status", "approved"},
                             {"business", QJsonObject{{"business_name", profile.value("businessName")}, {"tax_id", taxId}}},
                             {"message", "Business already verified"}});
            return;
        }
        // A look at the length alone: six characters or more lead on to the verification and
        // confirm nothing yet.
        const bool plausible = taxId.size() >= 6;
        c.ok(QJsonObject{{"success", true}, {"eligible", plausible}, {"status", plausible ? "pending" : "rejected"},
                         {"message", plausible ? "Verification required" : "Tax id not recognised"}});
    });
    route("POST", "/api/stripe/submit-business-verification", Auth::Required, [this](Ctx& c) {
        const QString name = c.str("businessName").trimmed();
        const QString taxId = c.str("taxId").trimmed().toUpper();
        // A tax id containing REJECT is turned down on purpose, which gives clients a way to see
        // that outcome.
        const bool rejected = taxId.size() < 6 || taxId.contains("REJECT");
        // A rejected id skips the register. An id that passes but is not found there with this
        // name stays pending.
        const std::optional<RegisteredBusiness> entry = rejected ? std::nullopt : registered(name, taxId);
        const bool found = entry.has_value();
        const QString status = rejected ? "rejected" : found ? "approved" : "pending";
        // Each submission is recorded whatever its outcome.
        db_.run("INSERT INTO business_checks(user_id, kind, data, created_at) VALUES(?, 'verification', ?, ?)", {c.me().id, toText(c.body), now()});
        if (found) {
            QJsonObject profile = parseObject(c.me().row.value("profile").toString());
            // Name and tax id are taken from the register's entry, so the profile gets its
            // spelling and not the one typed in.
            profile.insert("businessName", QString::fromUtf8(entry->name));
            profile.insert("taxId", QString::fromUtf8(entry->taxId));
            // The approved details are the business's from now on.
            for (const auto& [from, to] : {std::pair{"businessEmail", "businessEmail"}, {"businessPhone", "businessPhone"},
                                           {"street", "businessStreet"}, {"houseNumber", "businessHouseNumber"},
                                           {"postalCode", "businessPostalCode"}, {"city", "businessCity"}}) {
                // A blank value or one longer than 200 characters is passed over, and what the
                // profile held before stays.
                const QString value = c.body.value(QLatin1String(from)).toString().trimmed();
                if (!value.isEmpty() && value.size() <= 200)
                    profile.insert(QLatin1String(to), value);
            }
            // Makes the account a business and switches on its terms. A limit above 0 is kept, so
            // verifying again does not reset it; otherwise it becomes 2500000 cents, which is
            // 25000.00.
            db_.run("UPDATE users SET is_business = 1, terms_enabled = 1, terms_limit_cents = CASE WHEN terms_limit_cents > 0 THEN terms_limit_cents ELSE 2500000 END, "
                    "profile = ? WHERE id = ?",
                    {toText(profile), c.me().id});
        }
        log(QStringLiteral("📧 [mail to %1] business verification %2").arg(c.me().email, status));
        c.ok(QJsonObject{{"success", true}, {"status", status}, {"email_sent", true},
                         {"message", rejected ? "The business could not be verified"
                                     : found      ? "Business verified"
                                                  : "The business was not found in the company register; it will be reviewed"}});
    });
    route("POST", "/api/stripe/verify-business-realtime", Auth::None, [this](Ctx& c) {
        const QString name = c.str("businessName").trimmed();
        const QString country = c.str("country").trimmed().toUpper();
        const QString taxId = c.optStr("taxId").trimmed();
        const QString zip = c.optStr("postalCode").trimmed();
        static const QRegularExpression ein(QStringLiteral("^\\d{2}-?\\d{7}$"));
        // Passes a nine-digit number with or without the dash after the second digit, and also any
        // other id of at least 8 characters, such as a VAT id.
        const bool einValid = ein.match(taxId).hasMatch() || taxId.size() >= 8;
        // The postal code is optional; one that is given needs at least 4 characters.
        const bool zipValid = zip.isEmpty() || zip.size() >= 4;
        QString confidence = "medium";
        // The first test that matches decides. A name with "unknown" in it is not found even with
        // a good tax id, "high" needs a match in the register, a name under 3 characters is "low",
        // and the rest stay "medium".
        if (name.toLower().contains("unknown"))
            confidence = "not_found";
        else if (!taxId.isEmpty() && einValid && registered(name, taxId))
            confidence = "high";
        else if (name.size() < 3)
            confidence = "low";
        // This route needs no sign-in, so the check is stored without a user.
        db_.run("INSERT INTO business_checks(user_id, kind, data, created_at) VALUES(NULL, 'realtime', ?, ?)", {toText(c.body), now()});
        // The name returned is the one typed in, in capitals, or null when the result is
        // not_found; it is not read from the register.
        c.ok(QJsonObject{{"success", true}, {"confidence", confidence},
                         {"foundName", confidence == "not_found" ? QJsonValue(QJsonValue::Null) : QJsonValue(name.toUpper())},
                         {"jurisdiction", country}, {"checks", QJsonObject{{"smallPrivateFallback", confidence == "low"}}},
                         {"einValid", einValid}, {"zipValid", zipValid}});
    });
    route("POST", "/api/stripe/schedule-payment-reminder", Auth::Required, [this](Ctx& c) {
        // Going through QVariant accepts the order's id as a number or as text.
        const QString orderId = c.body.value("order_id").toVariant().toString();
        if (orderId.isEmpty())
            throw HttpError{400, "Missing or invalid field: order_id", {}};
        if (!ownOrder(c, orderId.toLongLong(), false))
            throw HttpError{404, "Order not found", {}};
        // Only stores the request, with the whole body as its data; nothing is sent from here.
        db_.run("INSERT INTO reminders(user_id, order_id, data, created_at) VALUES(?, ?, ?, ?)", {c.me().id, orderId, toText(c.body), now()});
        c.ok(QJsonObject{{"success", true}, {"message", "Reminder scheduled"}, {"reminder_id", db_.lastId()}});
    });
}

} // namespace sandbox
