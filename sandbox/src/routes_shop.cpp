// Catalogue, cart, favourites, reviews, addresses and purchasing groups.
#include "sandbox.h"
#include "cents.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sandbox {

namespace {
// Shared head of the product queries. It ends right after the join, with no trailing space, so a
// caller can add a WHERE, an ORDER BY or a further JOIN and must start that piece with a space.
// The inner join drops a product whose seller has no users row, and seller_display is NULL when
// the profile holds no name.
const char* kProductSelect =
    "SELECT p.*, u.username AS seller_username, json_extract(u.profile, '$.name') AS seller_display "
    "FROM products p JOIN users u ON u.id = p.seller_id";

// Makes an eight-character code by reading the random token as hex pairs, one pair per character.
// It does not check that the code is unused; the group creation route repeats the call until it
// finds a free one.
QString inviteCode()
{
    // Exactly 32 characters, leaving out I, O, 0 and 1, which are easily confused. 32 divides the
    // 256 values of a hex pair evenly, so the remainder favours no character: 1f is 31 and gives
    // 9, 20 is 32 and wraps to A. Changing the length means changing the 32 below as well.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    const QString raw = Sandbox::randomToken(8);
    for (int i = 0; i < 8; ++i)
        s += QChar(alphabet[raw.mid(i * 2, 2).toInt(nullptr, 16) % 32]);
    return s;
}
} // namespace

// Registers the handlers, which run long after this function has returned. The helper lambdas
// below are locals, so the routes that use them capture them by copy with [=]; capturing them by
// reference would leave the handlers with dangling references. A handler reports failure by
// throwing HttpError and otherwise ends with its answer on the context.
void Sandbox::registerShop()
{
    // ---- catalogue ----
    route("GET", "/api/products", Auth::None, [this](Ctx& c) {
        // The version is obtained before the products are read and handed back with the finished
        // body. A change that comes in during the query therefore can't make a body built from
        // older rows pass for the newer version.
        int version = 0;
        std::shared_ptr<const CatalogueBodies> bodies = cachedCatalogue(&version);
        if (!bodies) {
            QJsonArray list;
            const std::string sql = std::string(kProductSelect) + " ORDER BY p.id";
            for (const auto& row : db_.query(sql.c_str()))
                list.append(productRecord(row));
            bodies = storeCatalogue(version, QJsonDocument(QJsonObject{{"success", true}, {"count", list.size()}, {"products", list}})
                                                 .toJson(QJsonDocument::Compact)
                                                 .toStdString());
        }
        // Compressed once, when the catalogue changed, not on every request.
        const bool packed = !bodies->gzip.empty() && c.acceptsGzip();
        // packed is worked out before this call because the move leaves bodies empty; reading
        // bodies->gzip afterwards would dereference a null pointer.
        c.sendCatalogue(std::move(bodies), packed);
    });

    route("GET", R"(/api/products/(\d+))", Auth::None, [this](Ctx& c) {
        const std::string sql = std::string(kProductSelect) + " WHERE p.id = ?";
        auto row = db_.one(sql.c_str(), {c.id(1)});
        if (!row)
            throw HttpError{404, "Product not found", {}};
        c.ok(QJsonObject{{"success", true}, {"product", productRecord(*row)}});
    });

    route("POST", R"(/api/products/(\d+)/view)", Auth::None, [this](Ctx& c) {
        // The number of changed rows doubles as the existence check: an unknown id updates nothing
        // and becomes a 404, with no separate lookup.
        if (db_.run("UPDATE products SET views = views + 1 WHERE id = ?", {c.id(1)}) == 0)
            throw HttpError{404, "Product not found", {}};
        // views is one of the product columns the cached list is built from, so a counted view has
        // to mark the catalogue as changed too.
        bumpCatalogue();
        c.ok(QJsonObject{{"success", true}, {"views", db_.scalar("SELECT views FROM products WHERE id = ?", {c.id(1)})}});
    });

    // ---- cart (the server refuses it without a session) ----
    // A cart line's product and variant, and the quantity one line may hold: at least the
    // variant's minimum order, at most its stock (unless it is always available) and never more
    // than the order route takes.
    struct LineLimits {
        double minimum = 0;
        // The starting ceiling. lineLimits can only lower it, through std::min with the stock, so
        // a huge stock figure does not raise what one line may hold.
        double maximum = kMaxLineQuantity;
        QString unit;
        QString name;
    };
    // Reads the limits from the product's JSON, taking each value from the variant first and from
    // the product when the variant lacks it. With a product minOrder of 5, a variant without its
    // own gets 5 and a variant with 2 gets 2. It throws 404 for an unknown product and 400 for an
    // index out of range, so callers get usable limits or no result.
    auto lineLimits = [this](qint64 productId, qint64 variant) {
        auto row = db_.one("SELECT data FROM products WHERE id = ?", {productId});
        if (!row)
            throw HttpError{404, "Product not found", {}};
        const QJsonObject p = parseObject(row->value("data").toString());
        const QJsonArray variants = p.value("variants").toArray();
        // A product without variants still counts as having one, at index 0, which stands for the
        // product itself. With three variants the valid indexes are 0 to 2, with none only 0.
        if (variant < 0 || variant >= std::max<qsizetype>(1, variants.size()))
            throw HttpError{400, "variantIdx out of range", {}};
        const QJsonObject v = variants.isEmpty() ? p : variants.at(variant).toObject();
        LineLimits l;
        l.minimum = v.value("minOrder").toDouble(p.value("minOrder").toDouble(0));
        l.unit = v.value("unit").toString(p.value("unit").toString());
        l.name = p.value("name").toString();
        const bool always = v.value("alwaysAvailable").toBool(p.value("alwaysAvailable").toBool(false));
        // The choice depends on the key being there, not on its type. A variant whose stock is
        // present but null hides the product's stock, and since null is not a number the line
        // below then leaves the general maximum in force.
        const QJsonValue stock = v.contains("stock") ? v.value("stock") : p.value("stock");
        if (!always && stock.isDouble())
            l.maximum = std::min(l.maximum, stock.toDouble());
        return l;
    };
    // Returns quietly when the quantity fits and throws 400 otherwise, with the limit in the
    // error's fields for the client. The 1e-9 margin on both sides absorbs floating-point error:
    // 0.1 + 0.2 is slightly more than 0.3 as a double, yet must pass a maximum of 0.3.
    auto checkLine = [](const LineLimits& l, double quantity) {
        if (quantity + 1e-9 < l.minimum)
            throw HttpError{400, QStringLiteral("The minimum order for %1 is %2 %3").arg(l.name).arg(l.minimum).arg(l.unit),
                            {{"error", "below_minimum_order"}, {"minimum_order", l.minimum}, {"unit", l.unit}}};
        if (quantity > l.maximum + 1e-9)
            throw HttpError{400, QStringLiteral("At most %1 %2 of %3 can be ordered").arg(l.maximum).arg(l.unit, l.name),
                            {{"error", "above_available_quantity"}, {"available_quantity", l.maximum}, {"unit", l.unit}}};
    };
    // A quantity is a JSON number, finite and positive: text, a flag or 1e400 is not one.
    auto quantityOf = [](const Ctx& c) {
        const QJsonValue q = c.body.value("quantity");
        // Writing the test as !(x > 0) also refuses NaN, for which x <= 0 would be false.
        // Fractions such as 0.5 pass; whether they suit the product is decided by checkLine.
        if (!q.isDouble() || !std::isfinite(q.toDouble()) || !(q.toDouble() > 0))
            throw HttpError{400, "quantity must be a positive number", {{"error", "invalid_quantity"}}};
        return q.toDouble();
    };

    route("GET", "/api/cart", Auth::Required, [this](Ctx& c) {
        QJsonArray items;
        // The order of adding comes first, then product and variant as tie-breakers, so lines with
        // the same added_at keep a stable order between requests.
        const std::string sql = "SELECT c.*, p.data AS pdata, u.username AS seller FROM cart_items c JOIN products p ON p.id = c.product_id "
                                "JOIN users u ON u.id = p.seller_id WHERE c.user_id = ? ORDER BY c.added_at, c.product_id, c.variant_idx";
        for (const auto& row : db_.query(sql.c_str(), {c.me().id})) {
            const QJsonObject p = parseObject(row.value("pdata").toString());
            const int v = row.value("variant_idx").toInt();
            // An index outside the array, as for a product without variants, yields an undefined
            // value and so an empty object. The price below then falls back to the product's own
            // instead of failing.
            const QJsonObject variant = p.value("variants").toArray().at(v).toObject();
            items.append(QJsonObject{{"productId", row.value("product_id")}, {"variantIdx", v},
                                     {"quantity", row.value("quantity")}, {"addedAt", row.value("added_at")},
                                     {"name", p.value("name")}, {"price", variant.value("price").toDouble(p.value("price").toDouble())},
                                     {"unit", p.value("unit")}, {"seller", row.value("seller")}, {"category", p.value("category")}});
        }
        c.ok(QJsonObject{{"success", true}, {"cartItems", items}, {"message", items.isEmpty() ? "Cart is empty" : "Cart loaded"}});
    });

    route("GET", "/api/cart/summary", Auth::Required, [this](Ctx& c) {
        // An aggregate without GROUP BY gives one row even for an empty cart, which is why row is
        // dereferenced unchecked. SUM over no rows is NULL, and COALESCE turns that into 0.
        // totalItems counts lines, not units: lines of 2 and 3 give 2 items and a quantity of 5.
        auto row = db_.one("SELECT COUNT(*) AS lines, COALESCE(SUM(quantity), 0) AS qty FROM cart_items WHERE user_id = ?", {c.me().id});
        c.ok(QJsonObject{{"success", true}, {"totalItems", row->value("lines")}, {"totalQuantity", row->value("qty")}});
    });

    route("POST", "/api/cart/add", Auth::Required, [=, this](Ctx& c) {
        const qint64 productId = c.integer("productId");
        const double quantity = quantityOf(c);
        // A missing or null variantIdx means variant 0, the index that lineLimits also accepts for
        // a product without variants.
        const qint64 variant = c.body.contains("variantIdx") && !c.body.value("variantIdx").isNull() ? c.integer("variantIdx") : 0;
        const LineLimits limits = lineLimits(productId, variant);
        // A repeated add joins the line: the line's new quantity is what must lie within the limits.
        auto line = db_.one("SELECT quantity FROM cart_items WHERE user_id = ? AND product_id = ? AND variant_idx = ?",
                            {c.me().id, productId, variant});
        checkLine(limits, quantity + (line ? line->value("quantity").toDouble() : 0.0));
        // One statement covers both cases, and it needs a unique key over user, product and
        // variant. An existing line of 2 and an add of 3 were checked as 5 above and are stored as
        // 5 here. Only the quantity is updated, so the line keeps its added_at and with it its
        // place in the cart.
        db_.run("INSERT INTO cart_items(user_id, product_id, variant_idx, quantity, added_at) VALUES(?, ?, ?, ?, ?) "
                "ON CONFLICT(user_id, product_id, variant_idx) DO UPDATE SET quantity = quantity + excluded.quantity",
                {c.me().id, productId, variant, quantity, now()});
        c.ok("Added to cart");
    });

    route("PUT", "/api/cart/update", Auth::Required, [=, this](Ctx& c) {
        const qint64 productId = c.integer("productId");
        if (!c.body.value("quantity").isDouble())
            throw HttpError{400, "quantity must be a number", {{"error", "invalid_quantity"}}};
        // This route takes the quantity as a whole number of hundredths, unlike the add route,
        // which takes the quantity itself: 250 here means 2.5. It also replaces the line's
        // quantity instead of adding to it.
        const qint64 hundredths = c.integer("quantity");
        const qint64 variant = c.body.contains("variantIdx") ? c.integer("variantIdx") : 0;
        if (hundredths < 0)
            throw HttpError{400, "quantity must not be negative", {}};
        // Zero means removal and skips the limits. Otherwise a minimum order would block it, and a
        // line whose product can no longer be found could not be taken out this way.
        if (hundredths > 0)
            checkLine(lineLimits(productId, variant), static_cast<double>(hundredths) / 100.0);
        // Holds the row count of whichever statement runs, so removing and changing share the same
        // 404 when the user has no such line. This route does not create a line.
        int changed;
        if (hundredths == 0)
            changed = db_.run("DELETE FROM cart_items WHERE user_id = ? AND product_id = ? AND variant_idx = ?", {c.me().id, productId, variant});
        else
            changed = db_.run("UPDATE cart_items SET quantity = ? WHERE user_id = ? AND product_id = ? AND variant_idx = ?",
                              {static_cast<double>(hundredths) / 100.0, c.me().id, productId, variant});
        if (changed == 0)
            throw HttpError{404, "Item not in cart", {}};
        c.ok("Quantity updated");
    });

    route("DELETE", R"(/api/cart/remove/(\d+))", Auth::Required, [this](Ctx& c) {
        // Stays true when the parameter is absent, because toLongLong is then not called and
        // variant 0 is meant. Text such as abc makes toLongLong set it to false, which gives a 400
        // instead of quietly removing variant 0.
        bool ok = true;
        const QString v = c.query("variantIdx");
        const qint64 variant = v.isEmpty() ? 0 : v.toLongLong(&ok);
        if (!ok)
            throw HttpError{400, "variantIdx must be an integer", {}};
        if (db_.run("DELETE FROM cart_items WHERE user_id = ? AND product_id = ? AND variant_idx = ?", {c.me().id, c.id(1), variant}) == 0)
            throw HttpError{404, "Item not in cart", {}};
        c.ok("Removed from cart");
    });

    route("DELETE", "/api/cart/clear", Auth::Required, [this](Ctx& c) {
        // The row count is ignored on purpose of the result: clearing an empty cart succeeds just
        // like clearing a full one.
        db_.run("DELETE FROM cart_items WHERE user_id = ?", {c.me().id});
        c.ok("Cart cleared");
    });

    // ---- favourites ----
    route("GET", "/api/users/favorites", Auth::Required, [this](Ctx& c) {
        QJsonArray list;
        // The shared select ends in its join, so another JOIN can follow directly, before the
        // WHERE. The list runs from the oldest favourite to the newest.
        const std::string sql = std::string(kProductSelect) + " JOIN favorites f ON f.product_id = p.id WHERE f.user_id = ? ORDER BY f.created_at";
        for (const auto& row : db_.query(sql.c_str(), {c.me().id})) {
            QJsonObject p = productRecord(row);
            p.insert("product_id", p.value("id"));
            list.append(p);
        }
        c.ok(QJsonObject{{"success", true}, {"favorites", list}});
    });

    route("POST", R"(/api/products/(\d+)/favorite)", Auth::Required, [this](Ctx& c) {
        const qint64 id = c.id(1);
        // Checked before the toggle, so an unknown id gets a 404 and no favourite is stored for
        // it.
        if (!db_.one("SELECT id FROM products WHERE id = ?", {id}))
            throw HttpError{404, "Product not found", {}};
        // The route is a toggle, and the delete itself finds out the current state. If it removed
        // a row, the product was a favourite and the work is done; if it removed none, the insert
        // below makes it one. Calling the route twice therefore restores the earlier state.
        if (db_.run("DELETE FROM favorites WHERE user_id = ? AND product_id = ?", {c.me().id, id}) > 0) {
            c.ok(QJsonObject{{"success", true}, {"message", "Removed from favorites"}, {"isFavorite", false}});
            return;
        }
        db_.run("INSERT INTO favorites(user_id, product_id, created_at) VALUES(?, ?, ?)", {c.me().id, id, now()});
        c.ok(QJsonObject{{"success", true}, {"message", "Added to favorites"}, {"isFavorite", true}});
    });

    // ---- reviews ----
    route("GET", R"(/api/reviews/status/(\d+))", Auth::Required, [this](Ctx& c) {
        // The caller must have a claim to the order before anything about its review is told.
        // Failure is answered as not found, so the reply does not reveal whether the order exists.
        if (!ownOrder(c, c.id(1), false))
            throw HttpError{404, "Order not found", {}};
        const bool reviewed = db_.one("SELECT 1 AS x FROM reviews WHERE order_id = ? AND user_id = ?", {c.id(1), c.me().id}).has_value();
        c.ok(QJsonObject{{"success", true}, {"hasReviewed", reviewed}});
    });
    route("POST", "/api/reviews", Auth::Required, [this](Ctx& c) {
        const qint64 orderId = c.integer("orderId");
        const qint64 rating = c.integer("rating");
        if (rating < 1 || rating > 5)
            throw HttpError{400, "rating must be 1 to 5", {}};
        if (!ownOrder(c, orderId, false))
            throw HttpError{404, "Order not found", {}};
        // Leaves the one-review rule to the table's uniqueness constraint: a conflicting row is
        // skipped, the count is 0 and the caller gets a 409. Without such a constraint this would
        // accept repeated reviews. Doing it in one statement leaves no gap between a check and the
        // insert.
        if (db_.run("INSERT OR IGNORE INTO reviews(order_id, user_id, rating, created_at) VALUES(?, ?, ?, ?)", {orderId, c.me().id, rating, now()}) == 0)
            throw HttpError{409, "Order already reviewed", {}};
        c.ok("Thank you for your review");
    });

    // ---- addresses ----
    auto addressRecord = [](const QJsonObject& row) {
        QJsonObject a = parseObject(row.value("data").toString());
        // The columns are inserted after the stored JSON has been parsed, so they win over keys of
        // the same name in it. The flag goes out under both spellings from the same column, so the
        // two can't disagree.
        a.insert("id", row.value("id"));
        a.insert("isSelected", row.value("is_selected").toInt() != 0);
        a.insert("is_selected", row.value("is_selected").toInt() != 0);
        return a;
    };
    // Builds the stored address from a fixed set of keys, so other keys in the request are
    // dropped. A missing or null field becomes an explicit null, which means that an update
    // replaces the whole address: leaving out city clears the city.
    auto addressBody = [](const Ctx& c) {
        QJsonObject a;
        for (const char* k : {"address", "street", "house_number", "zip_code", "city", "country"}) {
            const QJsonValue v = c.body.value(QLatin1String(k));
            if (!v.isUndefined() && !v.isNull() && !v.isString())
                throw HttpError{400, QStringLiteral("Field must be a text: %1").arg(QLatin1String(k)), {}};
            a.insert(QLatin1String(k), v.isString() ? v : QJsonValue(QJsonValue::Null));
        }
        // Coordinates have to be JSON numbers, and text such as "52.5" is refused. Their range is
        // not checked here.
        for (const char* k : {"lat", "lng"}) {
            const QJsonValue v = c.body.value(QLatin1String(k));
            if (!v.isUndefined() && !v.isNull() && !v.isDouble())
                throw HttpError{400, QStringLiteral("Field must be a number: %1").arg(QLatin1String(k)), {}};
            a.insert(QLatin1String(k), v.isDouble() ? v : QJsonValue(QJsonValue::Null));
        }
        // Either of the two fields is enough, and blanks alone do not count. A null reads as an
        // empty string here, so it is treated as missing.
        if (a.value("address").toString().trimmed().isEmpty() && a.value("street").toString().trimmed().isEmpty())
            throw HttpError{400, "Missing or invalid field: address", {}};
        return a;
    };

    route("GET", "/api/addresses", Auth::Required, [=, this](Ctx& c) {
        QJsonArray list;
        for (const auto& row : db_.query("SELECT * FROM addresses WHERE user_id = ? ORDER BY id", {c.me().id}))
            list.append(addressRecord(row));
        c.ok(QJsonObject{{"success", true}, {"addresses", list}});
    });

    route("POST", "/api/addresses", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject a = addressBody(c);
        // Counted before the insert, so 0 means this is the user's first address. That one becomes
        // the main address even if the request says isSelected false.
        const bool first = db_.scalar("SELECT COUNT(*) FROM addresses WHERE user_id = ?", {c.me().id}) == 0;
        const bool selected = first || c.body.value("isSelected").toBool(false);
        // The old mark is cleared before the new row goes in. After the insert, the same statement
        // would wipe the new address's mark as well.
        if (selected)
            db_.run("UPDATE addresses SET is_selected = 0 WHERE user_id = ?", {c.me().id});
        db_.run("INSERT INTO addresses(user_id, data, is_selected, created_at) VALUES(?, ?, ?, ?)", {c.me().id, toText(a), selected ? 1 : 0, now()});
        // Reads the new row back so that the answer carries the stored id and flag. lastId refers
        // to the latest insert, so no other insert may come between the two.
        auto row = db_.one("SELECT * FROM addresses WHERE id = ?", {db_.lastId()});
        c.ok(QJsonObject{{"success", true}, {"message", "Address added"}, {"address", addressRecord(*row)}});
    });

    route("PUT", R"(/api/addresses/(\d+))", Auth::Required, [=, this](Ctx& c) {
        const qint64 id = c.id(1);
        // Ownership is settled before the body is examined, and an address of another user looks
        // the same as a missing one.
        if (!db_.one("SELECT id FROM addresses WHERE id = ? AND user_id = ?", {id, c.me().id}))
            throw HttpError{404, "Address not found", {}};
        const QJsonObject a = addressBody(c);
        if (c.body.value("isSelected").toBool(false))
            db_.run("UPDATE addresses SET is_selected = 0 WHERE user_id = ?", {c.me().id});
        // isSelected can only set the mark here. False or a missing value keeps the current flag,
        // so an edit can't leave the user without a main address. When it is true, the statement
        // above has just cleared every address of the user, this one included, and the CASE sets
        // this one again.
        db_.run("UPDATE addresses SET data = ?, is_selected = CASE WHEN ? THEN 1 ELSE is_selected END WHERE id = ? AND user_id = ?",
                {toText(a), c.body.value("isSelected").toBool(false) ? 1 : 0, id, c.me().id});
        auto row = db_.one("SELECT * FROM addresses WHERE id = ?", {id});
        c.ok(QJsonObject{{"success", true}, {"message", "Address updated"}, {"address", addressRecord(*row)}});
    });

    route("DELETE", R"(/api/addresses/(\d+))", Auth::Required, [this](Ctx& c) {
        const qint64 id = c.id(1);
        // The flag has to be read before the delete, since it decides afterwards whether another
        // address must take over.
        auto row = db_.one("SELECT is_selected FROM addresses WHERE id = ? AND user_id = ?", {id, c.me().id});
        if (!row)
            throw HttpError{404, "Address not found", {}};
        db_.run("DELETE FROM addresses WHERE id = ? AND user_id = ?", {id, c.me().id});
        // The remaining address with the lowest id becomes the main one: with 3, 5 and 9 and 3
        // selected, deleting 3 selects 5. If none is left, MIN gives NULL, no id equals it and
        // nothing is changed.
        if (row->value("is_selected").toInt() != 0)
            db_.run("UPDATE addresses SET is_selected = 1 WHERE id = (SELECT MIN(id) FROM addresses WHERE user_id = ?)", {c.me().id});
        c.ok("Address deleted");
    });

    route("PUT", R"(/api/addresses/(\d+)/select)", Auth::Required, [this](Ctx& c) {
        const qint64 id = c.id(1);
        // Without this check, an id that is not the user's would match no row in the CASE below
        // and clear the mark on all of the user's addresses.
        if (!db_.one("SELECT id FROM addresses WHERE id = ? AND user_id = ?", {id, c.me().id}))
            throw HttpError{404, "Address not found", {}};
        // One statement both sets the new mark and clears the others, so there is no moment with
        // two main addresses or none.
        db_.run("UPDATE addresses SET is_selected = CASE WHEN id = ? THEN 1 ELSE 0 END WHERE user_id = ?", {id, c.me().id});
        c.ok("Main address set");
    });

    // ---- purchasing groups ----
    auto groupRecord = [this](qint64 groupId, qint64 userId) {
        // Builds the group as one user sees it: role and approval flags come from that user's
        // membership row, while the two counts cover the whole group. The join on membership means
        // a non-member gets no row, and so an empty object.
        auto g = db_.one("SELECT g.*, u.username AS owner_username, m.role, m.requires_approval, m.can_approve, "
                         "(SELECT COUNT(*) FROM group_members WHERE group_id = g.id) AS member_count, "
                         "(SELECT COUNT(*) FROM approvals WHERE group_id = g.id AND status = 'pending') AS pending_approvals "
                         "FROM purchase_groups g JOIN users u ON u.id = g.owner_id "
                         "JOIN group_members m ON m.group_id = g.id AND m.user_id = ? WHERE g.id = ?",
                         {userId, groupId});
        if (!g)
            return QJsonObject();
        // i_require_approval is true if either the member's own flag or the group-wide one is set.
        // The threshold is stored in cents and converted for the answer.
        return QJsonObject{{"id", g->value("id")}, {"name", g->value("name")}, {"description", g->value("description")},
                           {"invite_code", g->value("invite_code")}, {"owner_username", g->value("owner_username")},
                           {"my_role", g->value("role")}, {"member_count", g->value("member_count")},
                           {"pending_approvals", g->value("pending_approvals")}, {"created_at", g->value("created_at")},
                           {"i_require_approval", g->value("requires_approval").toInt() != 0 || g->value("require_approval_for_all").toInt() != 0},
                           {"i_can_approve", g->value("can_approve").toInt() != 0},
                           {"require_approval_for_all", g->value("require_approval_for_all").toInt() != 0},
                           {"approval_threshold", cents::json(cents::stored(g->value("approval_threshold_cents")))}, {"image_url", g->value("image_url")}};
    };
    // Returns the member's row together with the group's owner_id, or nothing. An unknown group
    // and one the user does not belong to give the same empty result, which the routes below
    // answer with the same 404.
    auto membership = [this](qint64 groupId, qint64 userId) {
        return db_.one("SELECT m.*, g.owner_id FROM group_members m JOIN purchase_groups g ON g.id = m.group_id "
                       "WHERE m.group_id = ? AND m.user_id = ?",
                       {groupId, userId});
    };

    route("GET", "/api/groups", Auth::Required, [=, this](Ctx& c) {
        QJsonArray list;
        for (const auto& row : db_.query("SELECT group_id FROM group_members WHERE user_id = ? ORDER BY group_id", {c.me().id}))
            list.append(groupRecord(static_cast<qint64>(row.value("group_id").toDouble()), c.me().id));
        c.ok(QJsonObject{{"success", true}, {"groups", list}});
    });

    route("POST", "/api/groups", Auth::Required, [=, this](Ctx& c) {
        const QString name = c.str("name").trimmed();
        // Measured after trimming, so surrounding blanks don't count towards the 80 characters.
        if (name.size() > 80)
            throw HttpError{400, "Group name too long", {}};
        QString code;
        // Draws again until no group has the code, because join-by-code looks a group up by its
        // code alone and expects a single match.
        do
            code = inviteCode();
        while (db_.one("SELECT id FROM purchase_groups WHERE invite_code = ?", {code}));
        db_.run("INSERT INTO purchase_groups(name, description, invite_code, owner_id, image_url, created_at) VALUES(?, ?, ?, ?, ?, ?)",
                {name, c.optStr("description"), code, c.me().id, c.body.value("image_url").isString() ? QVariant(c.optStr("image_url")) : QVariant(), now()});
        // Must be read before the next insert, which would replace it with the id of the
        // membership row.
        const qint64 gid = db_.lastId();
        // Creating the group does not by itself make the owner a member. This row does, and
        // groupRecord, the group list and the deletion all depend on it. The creator needs no
        // approval and may approve for others.
        db_.run("INSERT INTO group_members(group_id, user_id, role, requires_approval, can_approve) VALUES(?, ?, 'admin', 0, 1)", {gid, c.me().id});
        c.ok(QJsonObject{{"success", true}, {"message", "Group created"}, {"group", groupRecord(gid, c.me().id)}});
    });

    route("POST", "/api/groups/join-by-code", Auth::Required, [=, this](Ctx& c) {
        // Generated codes hold only capitals and digits, so upper-casing the input lets a code
        // typed in small letters match.
        const QString code = c.str("invite_code").trimmed().toUpper();
        auto g = db_.one("SELECT id FROM purchase_groups WHERE invite_code = ?", {code});
        if (!g)
            throw HttpError{404, "Invalid invite code", {}};
        const qint64 gid = static_cast<qint64>(g->value("id").toDouble());
        if (membership(gid, c.me().id))
            throw HttpError{409, "You are already a member of this group", {}};
        // A newcomer starts with the opposite rights of the creator: purchases need approval, and
        // the member may not approve any.
        db_.run("INSERT INTO group_members(group_id, user_id, role, requires_approval, can_approve) VALUES(?, ?, 'member', 1, 0)", {gid, c.me().id});
        c.ok(QJsonObject{{"success", true}, {"message", "Joined group"}, {"group", groupRecord(gid, c.me().id)}});
    });

    route("POST", R"(/api/groups/(\d+)/leave)", Auth::Required, [=, this](Ctx& c) {
        auto m = membership(c.id(1), c.me().id);
        if (!m)
            throw HttpError{404, "Group not found", {}};
        // The delete route needs both a membership row and ownership. If the owner could leave,
        // that lookup would find nothing and nobody could delete the group any more.
        if (static_cast<qint64>(m->value("owner_id").toDouble()) == c.me().id)
            throw HttpError{400, "The owner cannot leave the group; delete it instead", {}};
        db_.run("DELETE FROM group_members WHERE group_id = ? AND user_id = ?", {c.id(1), c.me().id});
        c.ok("You left the group");
    });

    route("DELETE", R"(/api/groups/(\d+))", Auth::Required, [=, this](Ctx& c) {
        auto m = membership(c.id(1), c.me().id);
        if (!m)
            throw HttpError{404, "Group not found", {}};
        if (static_cast<qint64>(m->value("owner_id").toDouble()) != c.me().id)
            throw HttpError{403, "Only the owner can delete the group", {}};
        // The rows that refer to the group go first and the group last, so no step leaves
        // approvals or memberships pointing at a group that is gone.
        db_.run("DELETE FROM approvals WHERE group_id = ?", {c.id(1)});
        db_.run("DELETE FROM group_members WHERE group_id = ?", {c.id(1)});
        db_.run("DELETE FROM purchase_groups WHERE id = ?", {c.id(1)});
        c.ok("Group deleted");
    });

    // A request's total is computed here: each item at the catalogue's price for its variant, and the
    // shipping that the order the checkout made for it (waiting for this approval) carries. The
    // client's figures are not kept; a total that differs from ours is refused.
    route("POST", R"(/api/groups/(\d+)/approvals)", Auth::Required, [=, this](Ctx& c) {
        const qint64 gid = c.id(1);
        if (!membership(gid, c.me().id))
            throw HttpError{404, "Group not found", {}};
        if (!c.body.value("cart_items").isArray() || c.body.value("cart_items").toArray().isEmpty())
            throw HttpError{400, "Missing or invalid field: cart_items", {}};
        // The requester's orders that wait for approval in this group, oldest first. The group's
        // id sits in the order's JSON, so it is compared here and not in the query. The loop below
        // uses the list up while it looks for shipping costs.
        std::vector<QJsonObject> waiting;
        for (const auto& row : db_.query("SELECT data FROM orders WHERE buyer_id = ? AND status = 'approval_requested' ORDER BY id", {c.me().id})) {
            const QJsonObject d = parseObject(row.value("data").toString());
            if (static_cast<qint64>(d.value("groupId").toDouble()) == gid)
                waiting.push_back(d);
        }
        QJsonArray items;
        // Both sums are whole cents, so adding many items builds up no rounding error.
        qint64 goods = 0, shipping = 0;
        for (const QJsonValue& v : c.body.value("cart_items").toArray()) {
            QJsonObject it = v.toObject();
            // The id may come under three names, tried in the order product_id, productId, id, and
            // as a number or as numeric text. Text that is not a number turns into 0 and is looked
            // up like any other id.
            const QJsonValue idValue = it.contains("product_id") ? it.value("product_id") : it.contains("productId") ? it.value("productId") : it.value("id");
            const qint64 productId = idValue.isDouble() ? static_cast<qint64>(idValue.toDouble()) : idValue.toString().toLongLong();
            auto row = db_.one("SELECT p.data, u.username AS seller FROM products p JOIN users u ON u.id = p.seller_id WHERE p.id = ?", {productId});
            if (!row)
                throw HttpError{400, QStringLiteral("cart_items names an unknown product: %1").arg(idValue.toVariant().toString()), {}};
            // A missing or non-numeric quantity becomes -1 and so fails the same test as a
            // negative one. The upper bound keeps the later multiplication by the price within
            // reason.
            const double qty = it.value("quantity").toDouble(-1);
            if (!std::isfinite(qty) || !(qty > 0) || qty > 1e7)
                throw HttpError{400, "Every item of cart_items needs a positive quantity", {}};
            const QJsonObject pd = parseObject(row->value("data").toString());
            const QJsonArray variants = pd.value("variants").toArray();
            // The item's variant, else the one of the requester's cart line of that product.
            int variantIdx = 0;
            if (it.value("variantIdx").isDouble()) {
                // toInt gives the default for a number that is not whole, so 1.5 becomes -1 and is
                // refused. For a product without variants any index from 0 up passes, since the
                // price then comes from the product itself.
                variantIdx = it.value("variantIdx").toInt(-1);
                if (variantIdx < 0 || (!variants.isEmpty() && variantIdx >= variants.size()))
                    throw HttpError{400, "cart_items names an unknown variant", {}};
            } else {
                // Guesses the variant from the cart when the item names none. A single line for
                // the product is taken whatever its quantity; among several, the first with the
                // same quantity wins. With variant 0 at 2 and variant 3 at 5, an item of 5 gets
                // variant 3. No match leaves variant 0.
                const auto lines = db_.query("SELECT variant_idx, quantity FROM cart_items WHERE user_id = ? AND product_id = ? ORDER BY variant_idx",
                                             {c.me().id, productId});
                for (const auto& line : lines)
                    if (lines.size() == 1 || std::abs(line.value("quantity").toDouble() - qty) < 1e-9) {
                        variantIdx = line.value("variant_idx").toInt();
                        break;
                    }
                // A cart line may name a variant the product no longer has, so the index is
                // checked again before the array is read with it.
                if (!variants.isEmpty() && variantIdx >= variants.size())
                    variantIdx = 0;
            }
            const QJsonObject var = variants.isEmpty() ? pd : variants.at(variantIdx).toObject();
            // The variant's price, or the product's when the variant has none. A missing price
            // turns into 0 and is refused below, so no request is stored with free goods.
            const qint64 price = cents::from(var.value("price").toDouble(pd.value("price").toDouble()));
            if (price <= 0)
                throw HttpError{409, "This product has no price", {}};
            // The amount is worked out and rounded per item, in cents: a price of 2.99 is 299, and
            // three of them make 897.
            const qint64 amount = cents::times(price, qty);
            goods += amount;
            // Looks for the waiting order that belongs to this item, comparing product, variant
            // and quantity with the order's first item only. An item without a matching order
            // simply adds no shipping.
            const auto made = std::find_if(waiting.begin(), waiting.end(), [&](const QJsonObject& order) {
                const QJsonObject first = order.value("items").toArray().first().toObject();
                return static_cast<qint64>(first.value("productId").toDouble()) == productId && first.value("variantIdx").toInt() == variantIdx &&
                       std::abs(first.value("quantity").toDouble() - qty) < 1e-9;
            });
            if (made != waiting.end()) {
                // The cost is read before the erase, which invalidates made. Erasing matters when
                // two items are alike: each then uses up an order of its own, and the shipping of
                // one order is not counted twice.
                shipping += cents::of(made->value("shipping_cost"), 0);
                waiting.erase(made);   // one order stands for one item
            }
            // The computed values overwrite what the item brought along under these keys, and they
            // are what an approver later sees. A product_name sent as text is kept; otherwise the
            // catalogue's name is filled in.
            it.insert("product_id", productId);
            if (!it.value("product_name").isString())
                it.insert("product_name", pd.value("name"));
            it.insert("variantIdx", variantIdx);
            it.insert("price", cents::json(price));
            it.insert("amount", cents::json(amount));
            it.insert("seller_username", row->value("seller"));
            items.append(it);
        }
        const qint64 total = goods + shipping;
        // total_amount is optional and serves only as a cross-check. Goods of 897 and shipping of
        // 490 make 1387 cents, so 13.87 passes and 13.86 is refused with the right total in the
        // error, which lets the client correct its display.
        if (c.body.contains("total_amount") && !c.body.value("total_amount").isNull()) {
            const qint64 asked = c.amountCents("total_amount");
            if (asked != total)
                throw HttpError{400,
                                QStringLiteral("total_amount %1 does not match the items: %2 at the catalogue's prices, shipping included")
                                    .arg(cents::text(asked), cents::text(total)),
                                {{"error", "total_mismatch"}, {"total_amount", cents::json(total)}}};
        }
        QJsonObject data{{"cart_items", items}, {"subtotal", cents::json(goods)}, {"shipping_cost", cents::json(shipping)}};
        if (c.body.contains("shipping_address"))
            data.insert("shipping_address", c.body.value("shipping_address"));
        // The total goes into its own column in cents, where the approval list and the
        // notification read it, while the items and the two partial sums stay in the JSON.
        db_.run("INSERT INTO approvals(group_id, requester_id, total_amount_cents, data, status, created_at) VALUES(?, ?, ?, ?, 'pending', ?)",
                {gid, c.me().id, total, toText(data), now()});
        c.ok(QJsonObject{{"success", true}, {"message", "Approval requested"}, {"approval_id", db_.lastId()},
                         {"total_amount", cents::json(total)}});
    });

    route("GET", "/api/groups/my-pending-approvals", Auth::Required, [this](Ctx& c) {
        QJsonArray list;
        // Lists open requests from every group in which the user may approve, not just one. The
        // user's own requests are left out, in line with the answering route, which refuses them.
        for (const auto& row : db_.query(
                 "SELECT a.*, u.username, json_extract(u.profile, '$.firstname') AS fn, json_extract(u.profile, '$.lastname') AS ln "
                 "FROM approvals a JOIN group_members m ON m.group_id = a.group_id AND m.user_id = ? AND m.can_approve = 1 "
                 "JOIN users u ON u.id = a.requester_id WHERE a.status = 'pending' AND a.requester_id != ? ORDER BY a.id",
                 {c.me().id, c.me().id})) {
            const QJsonObject data = parseObject(row.value("data").toString());
            list.append(QJsonObject{{"id", row.value("id")}, {"group_id", row.value("group_id")},
                                    {"requester_username", row.value("username")}, {"requester_firstname", row.value("fn")},
                                    {"requester_lastname", row.value("ln")}, {"total_amount", cents::json(cents::stored(row.value("total_amount_cents")))},
                                    {"cart_items", data.value("cart_items")}, {"shipping_cost", data.value("shipping_cost")},
                                    {"created_at", row.value("created_at")}, {"status", row.value("status")}});
        }
        c.ok(QJsonObject{{"success", true}, {"approvals", list}});
    });

    route("PUT", R"(/api/groups/(\d+)/approvals/(\d+))", Auth::Required, [=, this](Ctx& c) {
        const QString status = c.str("status");
        if (status != "approved" && status != "rejected")
            throw HttpError{400, "status must be approved or rejected", {}};
        auto m = membership(c.id(1), c.me().id);
        if (!m)
            throw HttpError{404, "Group not found", {}};
        // Being a member is not enough: the right to approve is a flag on the membership row and
        // is checked apart from the role.
        if (m->value("can_approve").toInt() == 0)
            throw HttpError{403, "You may not approve purchases in this group", {}};
        // The approval must belong to the group in the path, because the right to approve was
        // checked for that group only. Looked up by id alone, a request of another group could be
        // answered with this group's rights.
        auto a = db_.one("SELECT * FROM approvals WHERE id = ? AND group_id = ?", {c.id(2), c.id(1)});
        if (!a)
            throw HttpError{404, "Approval not found", {}};
        if (static_cast<qint64>(a->value("requester_id").toDouble()) == c.me().id)
            throw HttpError{403, "You cannot approve your own purchase", {}};
        // A decision is final. A second answer gets a 409, so it neither overwrites the first nor
        // sends the requester another notification.
        if (a->value("status").toString() != "pending")
            throw HttpError{409, "This approval was already answered", {}};
        db_.run("UPDATE approvals SET status = ?, decided_by = ? WHERE id = ?", {status, c.me().id, c.id(2)});
        // Tells the requester the outcome, with the total stored at the time of the request and
        // not one recomputed from current prices. The approval's id goes along as data so the
        // client can link the message to the request.
        db_.run("INSERT INTO notifications(user_id, kind, title, body, data, created_at) VALUES(?, 'approval', ?, ?, ?, ?)",
                {a->value("requester_id"), status == "approved" ? "Purchase approved" : "Purchase rejected",
                 QStringLiteral("Your purchase request of %1 was %2.").arg(cents::text(cents::stored(a->value("total_amount_cents"))), status),
                 toText(QJsonObject{{"approval_id", c.id(2)}}), now()});
        c.ok(status == "approved" ? "Purchase approved" : "Purchase rejected");
    });
}

} // namespace sandbox
