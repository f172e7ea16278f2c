// Schema and the demo data a new state file starts with.
#include "sandbox.h"

#include <cmath>
#include <iterator>
#include <limits>

#include <QHash>

namespace sandbox {

// Creates the tables and indexes in one script. Every statement has IF NOT EXISTS, so running it
// on a file that already has them changes nothing; for the same reason an edited column does not
// reach an existing table, and a layout change needs a new kSchemaVersion. Few links are enforced:
// products.seller_id is the one declared reference, and the other user, order and group ids are
// plain integers. The keys hold the rest: usernames and emails collide whatever their case, an
// order has at most one auction, and a driver has at most one bid in an auction.
void Sandbox::schema()
{
    // Money is kept in whole cents, in INTEGER columns named *_cents; quantities, places and
    // ratings stay reals. A state file of another layout is seeded afresh (kSchemaVersion).
    db_.script(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE COLLATE NOCASE, email TEXT UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL, salt TEXT NOT NULL, verified INTEGER NOT NULL DEFAULT 0,
  has_2fa INTEGER NOT NULL DEFAULT 0, twofa_code TEXT, role TEXT NOT NULL DEFAULT 'buyer',
  is_business INTEGER NOT NULL DEFAULT 0, terms_enabled INTEGER NOT NULL DEFAULT 0, terms_limit_cents INTEGER NOT NULL DEFAULT 0,
  profile TEXT NOT NULL DEFAULT '{}', settings TEXT NOT NULL DEFAULT '{}', created_at TEXT, last_login TEXT,
  tokens_valid_after INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS codes(id INTEGER PRIMARY KEY, username TEXT NOT NULL, kind TEXT NOT NULL, code TEXT NOT NULL,
  expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, created_at TEXT);
CREATE TABLE IF NOT EXISTS products(id INTEGER PRIMARY KEY, seller_id INTEGER NOT NULL REFERENCES users(id),
  data TEXT NOT NULL, views INTEGER NOT NULL DEFAULT 0, created_at TEXT);
CREATE TABLE IF NOT EXISTS cart_items(user_id INTEGER NOT NULL, product_id INTEGER NOT NULL, variant_idx INTEGER NOT NULL,
  quantity REAL NOT NULL, added_at TEXT, PRIMARY KEY(user_id, product_id, variant_idx));
CREATE TABLE IF NOT EXISTS favorites(user_id INTEGER NOT NULL, product_id INTEGER NOT NULL, created_at TEXT,
  PRIMARY KEY(user_id, product_id));
CREATE TABLE IF NOT EXISTS follows(user_id INTEGER NOT NULL, followed_id INTEGER NOT NULL, created_at TEXT,
  PRIMARY KEY(user_id, followed_id));
CREATE TABLE IF NOT EXISTS addresses(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, data TEXT NOT NULL,
  is_selected INTEGER NOT NULL DEFAULT 0, created_at TEXT);
CREATE TABLE IF NOT EXISTS purchase_groups(id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT,
  invite_code TEXT NOT NULL UNIQUE, owner_id INTEGER NOT NULL, require_approval_for_all INTEGER NOT NULL DEFAULT 0,
  approval_threshold_cents INTEGER NOT NULL DEFAULT 0, image_url TEXT, created_at TEXT);
CREATE TABLE IF NOT EXISTS group_members(group_id INTEGER NOT NULL, user_id INTEGER NOT NULL, role TEXT NOT NULL,
  requires_approval INTEGER NOT NULL DEFAULT 0, can_approve INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(group_id, user_id));
CREATE TABLE IF NOT EXISTS approvals(id INTEGER PRIMARY KEY, group_id INTEGER NOT NULL, requester_id INTEGER NOT NULL,
  total_amount_cents INTEGER NOT NULL, data TEXT NOT NULL, status TEXT NOT NULL, decided_by INTEGER, created_at TEXT);
CREATE TABLE IF NOT EXISTS orders(id INTEGER PRIMARY KEY, buyer_id INTEGER NOT NULL, seller_id INTEGER,
  data TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT, updated_at TEXT);
CREATE TABLE IF NOT EXISTS payment_intents(id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, amount_cents INTEGER NOT NULL,
  currency TEXT, status TEXT NOT NULL, method TEXT, description TEXT, created_at TEXT);
CREATE TABLE IF NOT EXISTS payment_keys(user_id INTEGER NOT NULL, key TEXT NOT NULL, intent_id TEXT NOT NULL,
  outcome TEXT, PRIMARY KEY(user_id, key));
CREATE TABLE IF NOT EXISTS payment_methods(id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, type TEXT NOT NULL,
  data TEXT NOT NULL, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT);
CREATE TABLE IF NOT EXISTS wallets(user_id INTEGER PRIMARY KEY, balance_cents INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS wallet_tx(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, type TEXT NOT NULL,
  amount_cents INTEGER NOT NULL, description TEXT, created_at TEXT);
CREATE TABLE IF NOT EXISTS virtual_accounts(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, type TEXT NOT NULL,
  data TEXT NOT NULL, created_at TEXT);
CREATE TABLE IF NOT EXISTS business_checks(id INTEGER PRIMARY KEY, user_id INTEGER, kind TEXT NOT NULL, data TEXT NOT NULL,
  created_at TEXT);
CREATE TABLE IF NOT EXISTS reminders(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, order_id TEXT, data TEXT NOT NULL,
  created_at TEXT);
CREATE TABLE IF NOT EXISTS drivers(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL UNIQUE, vehicle_type TEXT NOT NULL,
  lat REAL NOT NULL, lng REAL NOT NULL, rating REAL, review_count INTEGER, deliveries INTEGER, price_per_km_cents INTEGER,
  base_price_cents INTEGER, occupied INTEGER NOT NULL DEFAULT 0, cargo_capacity REAL, cargo_unit TEXT, sections INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS auctions(id INTEGER PRIMARY KEY, order_id INTEGER NOT NULL UNIQUE, status TEXT NOT NULL,
  started_at INTEGER NOT NULL, end_at INTEGER NOT NULL, params TEXT NOT NULL, accepted_bid_id INTEGER,
  max_bid_price_cents INTEGER, auto_accept_threshold_cents INTEGER);
CREATE TABLE IF NOT EXISTS bids(id INTEGER PRIMARY KEY, auction_id INTEGER NOT NULL, driver_id INTEGER NOT NULL,
  bid_amount_cents INTEGER NOT NULL, eta INTEGER, message TEXT, section_index INTEGER, created_at TEXT, UNIQUE(auction_id, driver_id));
CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, sender_id INTEGER NOT NULL, receiver_id INTEGER,
  group_id INTEGER, order_id INTEGER, recipient_type TEXT, content TEXT, message_type TEXT NOT NULL DEFAULT 'text',
  file_url TEXT, created_at TEXT, read INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS blocks(user_id INTEGER NOT NULL, blocked_id INTEGER NOT NULL, created_at TEXT,
  PRIMARY KEY(user_id, blocked_id));
CREATE TABLE IF NOT EXISTS notifications(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, kind TEXT, title TEXT,
  body TEXT, data TEXT, created_at TEXT, read INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS uploads(name TEXT PRIMARY KEY, user_id INTEGER NOT NULL, content_type TEXT, data TEXT,
  file_name TEXT, created_at TEXT);
CREATE TABLE IF NOT EXISTS reviews(order_id INTEGER NOT NULL, user_id INTEGER NOT NULL, rating INTEGER, created_at TEXT,
  PRIMARY KEY(order_id, user_id));
CREATE TABLE IF NOT EXISTS idempotent_replies(user_id INTEGER NOT NULL, key TEXT NOT NULL, request TEXT NOT NULL,
  status INTEGER NOT NULL, content_type TEXT, body TEXT NOT NULL, created_at TEXT, PRIMARY KEY(user_id, key));
CREATE INDEX IF NOT EXISTS idx_orders_buyer ON orders(buyer_id);
CREATE INDEX IF NOT EXISTS idx_messages_pair ON messages(sender_id, receiver_id);
)SQL");
}

namespace {

// A town that serves as a seller's home, as the place its products are sold from and as the centre
// around which drivers are set.
struct City {
    const char* name;
    const char* country;
    // Kept as text because a code may hold leading zeros or a hyphen, as Warsaw's does.
    const char* zip;
    const char* street;
    // Decimal degrees. seed() adds small offsets to them for products and drivers, so these are
    // the centre and not the exact stored places.
    double lat, lng;
};

// Position matters here: entry i is the town of seller i, and Category::sellers and the drivers'
// table also use these indexes. The first seven go to the sellers of the seeding loop, and the
// last, Berlin, to spree_markt, which is appended after the drivers. Reordering the entries moves
// sellers, products and drivers to other towns.
const City kCities[] = {
    {"Hamburg", "Germany", "20095", "Mönckebergstraße 7", 53.5511, 9.9937},
    {"Munich", "Germany", "80331", "Viktualienmarkt 3", 48.1351, 11.5820},
    {"Vienna", "Austria", "1010", "Naschmarkt 12", 48.2082, 16.3738},
    {"Lyon", "France", "69002", "Quai Saint-Antoine 20", 45.7640, 4.8357},
    {"Milan", "Italy", "20121", "Via Montenapoleone 8", 45.4642, 9.1900},
    {"Warsaw", "Poland", "00-001", "Nowy Świat 15", 52.2297, 21.0122},
    {"Rotterdam", "Netherlands", "3011", "Binnenrotte 101", 51.9244, 4.4777},
    {"Berlin", "Germany", "12043", "Karl-Marx-Straße 66", 52.4810, 13.4350},
};

// The catalogue's categories are the client's fixed category names, so that each of them finds
// products; a variant's mainCategory is the same name.
struct Category {
    // Two rows may share a name when their goods differ in transport or sellers, as the two
    // "Fruits & Vegetables" rows do. seed() also compares this text to set the gluten allergen, so
    // renaming the cereal or bakery rows changes that.
    const char* name;
    // Stored as the product's wagon_type. The exact values "refrigerated" and "meat" also give the
    // product its 2-6 degree requirement.
    const char* wagon;
    // "t" switches a product to tonne rules: a minimum order of 1 instead of 10, and flat shipping
    // rates. In descriptions "t" reads tonne, "l" litre, and anything else kilogram.
    const char* unit;
    // In the base catalogue the items alternate between the two: even positions go to the first
    // seller, odd ones to the second. With {2, 0}, Wheat Grade A goes to seller 2 and Malting
    // Barley to seller 0. Values must stay within 0 to 7, since they index both the seller list
    // and kCities.
    int sellers[2]; // index into the seller list
    // Must be at least 1, because the larger catalogue takes a remainder by it, and no more than
    // the entries filled in below: the unfilled slots hold null names and zero prices.
    int count;      // items used
    // Plain ASCII names: the larger catalogue reads them as Latin-1, which would garble a UTF-8
    // umlaut. kindOf() looks some of them up by their exact spelling.
    const char* items[7];
    // Price per unit as a decimal amount, not in cents; prices[i] belongs to items[i].
    double prices[7];
};

// The base catalogue: ten rows of seven items and seventeen of three, 121 products in all. The
// order of rows and items fixes each product's running number and so its id, stock, variants and
// shipping rates. A row added in the middle shifts everything after it, while one added at the end
// leaves the base products as they are. The seeded order names product 2, Malting Barley, by its
// number.
const Category kCategories[] = {
    {"Cereal Products", "grain_tipper", "t", {2, 0}, 7,
     {"Wheat Grade A", "Malting Barley", "Winter Rye", "Feed Oats", "Yellow Maize", "Spelt", "Buckwheat"},
     {265, 240, 210, 195, 230, 380, 520}},
    {"Fruits & Vegetables", "fresh_produce", "kg", {7, 3}, 7,
     {"Gala Apples", "Conference Pears", "Apricots", "Sweet Cherries", "Plums", "Table Grapes", "Strawberries"},
     {1.10, 1.35, 2.80, 4.20, 1.60, 2.40, 3.90}},
    {"Fruits & Vegetables", "fresh_produce", "kg", {5, 0}, 7,
     {"Potatoes", "Red Onions", "Carrots", "Vine Tomatoes", "White Cabbage", "Beetroot", "White Asparagus"},
     {0.45, 0.60, 0.55, 2.10, 0.40, 0.70, 7.50}},
    {"Dairy & Eggs", "refrigerated", "kg", {1, 6}, 7,
     {"Emmental", "Aged Gouda", "Sweet Cream Butter", "Raw Milk", "Natural Yoghurt", "Quark", "Mozzarella"},
     {9.80, 11.50, 6.90, 0.48, 1.90, 2.20, 7.40}},
    {"Meat & Sausages", "meat", "kg", {0, 1}, 7,
     {"Beef Sirloin", "Pork Loin", "Chicken Breast", "Lamb Shoulder", "Turkey Fillet", "Salami", "Black Forest Ham"},
     {21.0, 8.50, 7.20, 14.80, 9.90, 16.50, 18.90}},
    {"Spices & Oils", "vegetable_oil", "l", {4, 2}, 7,
     {"Extra Virgin Olive Oil", "Sunflower Oil", "Rapeseed Oil", "Pumpkin Seed Oil", "Walnut Oil", "Linseed Oil",
      "Grapeseed Oil"},
     {8.90, 1.70, 1.60, 14.50, 18.00, 9.50, 7.80}},
    {"Beverages", "beverage", "l", {3, 6}, 7,
     {"Cloudy Apple Juice", "Grape Must", "Mineral Water", "Dry Cider", "Lager (bulk)", "Red Wine (bulk)",
      "Elderflower Syrup"},
     {1.20, 1.80, 0.35, 2.40, 1.50, 3.20, 6.50}},
    {"Bakery Products", "bakery", "kg", {1, 5}, 7,
     {"Wheat Flour Type 405", "Rye Flour Type 1150", "Sourdough Bread", "Pretzels", "Frozen Croissants", "Rusks",
      "Panettone"},
     {0.70, 0.85, 3.40, 6.20, 7.90, 4.10, 12.00}},
    {"Spices & Oils", "spices_herbs", "kg", {4, 2}, 7,
     {"Sweet Paprika", "Caraway Seeds", "Mustard Seeds", "Dried Oregano", "Saffron Threads", "Juniper Berries", "Dill"},
     {12.0, 9.50, 4.80, 15.0, 4200.0, 22.0, 18.0}},
    {"Snacks & Sweets", "nuts_seeds", "kg", {4, 3}, 7,
     {"Hazelnuts", "Walnuts", "Almonds", "Sunflower Seeds", "Pumpkin Seeds", "Chestnuts", "Poppy Seeds"},
     {11.0, 12.5, 13.9, 2.90, 8.40, 5.60, 6.80}},
    // The other fixed categories, three products each.
    {"Jams & Spreads", "honey_jam", "kg", {7, 3}, 3, {"Apricot Jam", "Plum Butter", "Hazelnut Spread"}, {6.40, 5.20, 9.80}},
    {"Honey", "honey_jam", "kg", {7, 1}, 3, {"Forest Honey", "Acacia Honey", "Rapeseed Honey"}, {14.0, 16.5, 11.0}},
    {"Fish & Seafood", "fish_seafood", "kg", {6, 7}, 3, {"Smoked Trout", "North Sea Shrimps", "Herring Fillets"}, {24.0, 32.0, 9.50}},
    {"Cheese", "cheese_transport", "kg", {6, 1}, 3, {"Alpine Mountain Cheese", "Young Edam", "Camembert"}, {18.5, 8.90, 12.0}},
    {"Ice Cream", "frozen", "l", {7, 4}, 3, {"Vanilla Ice Cream", "Stracciatella Gelato", "Sour Cherry Sorbet"}, {7.50, 9.90, 8.20}},
    {"Bakery Products (frozen)", "frozen", "kg", {7, 5}, 3, {"Frozen Bread Rolls", "Frozen Apple Strudel", "Frozen Pizza Bases"}, {3.20, 6.80, 4.10}},
    {"Soups & Ready Meals", "meal_prep_catering", "kg", {7, 0}, 3, {"Goulash Soup", "Potato Soup", "Vegetable Lasagne"}, {5.90, 3.80, 7.20}},
    {"Salads & Delicacies", "charcuterie_delicatessen", "kg", {7, 4}, 3, {"Potato Salad", "Herring Salad", "Marinated Olives"}, {6.50, 11.0, 12.5}},
    {"Plants & Herbs", "fresh_produce", "kg", {7, 3}, 3, {"Fresh Basil", "Chives", "Lavender Bundles"}, {14.0, 9.00, 18.0}},
    {"Non-Food", "dry_goods", "kg", {5, 7}, 3, {"Jute Sacks", "Beeswax Candles", "Wooden Fruit Crates"}, {1.20, 22.0, 3.40}},
    {"Canned & Preserved", "dry_goods", "kg", {4, 7}, 3, {"Pickled Gherkins", "Sauerkraut", "Peeled Tomatoes"}, {2.90, 1.80, 1.60}},
    {"Pasta & Noodles", "dry_goods", "kg", {4, 7}, 3, {"Spaetzle", "Durum Spaghetti", "Egg Noodles"}, {3.60, 2.10, 3.10}},
    {"Sauces & Dips", "dry_goods", "l", {7, 4}, 3, {"Medium Mustard", "Tomato Ketchup", "Herb Quark Dip"}, {4.20, 3.10, 5.40}},
    {"Vegan & Vegetarian", "organic_bio", "kg", {7, 6}, 3, {"Smoked Tofu", "Oat Drink", "Lentil Patties"}, {8.80, 1.40, 9.60}},
    {"Organic Products", "organic_bio", "kg", {7, 0}, 3, {"Organic Eggs (30)", "Organic Whole Milk", "Organic Spelt Flakes"}, {9.00, 1.30, 4.50}},
    {"Regional Specialties", "charcuterie_delicatessen", "kg", {7, 1}, 3, {"Spreewald Gherkins", "Thuringian Sausages", "Bavarian Obatzda"}, {3.40, 12.0, 10.5}},
    {"Gift Items", "chocolate_confectionery", "kg", {7, 2}, 3, {"Gift Basket Classic", "Praline Box", "Honey Gift Set"}, {39.0, 28.0, 24.0}},
};

// What a buyer would call the goods whose name does not say it: the description names it, so a
// search for "cheese" finds every cheese of the seed; those of the Cheese category it finds by that.
QString kindOf(const char* item)
{
    // Built once, on the first call. Each value begins with a comma because it is put straight
    // after the product's name: "Emmental, a cheese sold by the kilogram in Munich."
    static const QHash<QString, QString> kinds{{"Emmental", ", a cheese"}, {"Aged Gouda", ", a cheese"},
                                               {"Mozzarella", ", a cheese"}, {"Bavarian Obatzda", ", a cheese spread"}};
    // An item that is not listed gives an empty string, which leaves its description without an
    // addition.
    return kinds.value(QString::fromUtf8(item));
}

} // namespace

// Fills empty tables with accounts, drivers, catalogue, addresses, wallets, payment methods, a
// group, an order and messages, in an order where each step uses ids from the ones before. Rows
// take their ids from insertion order: anna is user 1, the first seven sellers 5 to 11, the
// drivers 12 to 20 and spree_markt 21. Figures derive from counters instead of chance, so two new
// files hold the same goods and prices; salts, hashes and times differ. It needs schema() first
// and cannot run twice on one file, as usernames, method ids and the invite code are unique.
void Sandbox::seed()
{
    log("🌱 seeding a new state file");
    // One transaction holds all the inserts up to commit() at the end, so a run that breaks off
    // leaves no half-filled file, and SQLite need not sync to disk after each row.
    db_.begin();
    // Adds an account and returns its id. Accounts are stored as verified, so none has to confirm
    // an email first. Columns not named in the insert keep their defaults (no second factor, no
    // terms, empty settings), which is why the UPDATEs further down set these for single users.
    auto addUser = [this](const QString& username, const QString& email, const QString& password, const QString& role,
                          const QJsonObject& profile, bool business = false) {
        // A salt of its own for each account, so the sellers, who share one demo password, still
        // get different hashes. It is stored beside the hash, which cannot be recomputed without
        // it.
        const QString salt = randomToken(8);
        // The account is dated 200 days back (86400 * 200 = 17280000 seconds), before the order
        // history seeded below.
        db_.run("INSERT INTO users(username, email, password_hash, salt, verified, role, is_business, profile, created_at) "
                "VALUES(?, ?, ?, ?, 1, ?, ?, ?, ?)",
                {username, email, hashPassword(password, salt), salt, role, business ? 1 : 0, toText(profile),
                 isoIn(-86400 * 200)});
        // Read directly after the insert: the next insert on this connection would replace the
        // value.
        return db_.lastId();
    };

    // Demo buyers (passwords are demo data, listed in the README).
    const qint64 anna = addUser("anna", "anna@demo.granivo.test", "Anna-Demo-2024", "buyer",
                                {{"name", "Anna Keller"}, {"firstname", "Anna"}, {"lastname", "Keller"},
                                 {"phone", "+49 30 1234567"}, {"birthdate", "1990-04-12"}, {"street", "Torstraße"},
                                 {"house_number", "101"}, {"postal_code", "10119"}, {"city", "Berlin"}, {"country", "Germany"}});
    const qint64 ben = addUser("ben", "ben@demo.granivo.test", "Ben-Demo-2024", "buyer",
                               {{"name", "Ben Richter"}, {"firstname", "Ben"}, {"lastname", "Richter"},
                                {"phone", "+49 221 765432"}, {"city", "Cologne"}, {"country", "Germany"}});
    // Ben is the one seeded account with a second factor, and its code is fixed, so his sign-in
    // can be tried without reading a mail.
    db_.run("UPDATE users SET has_2fa = 1, twofa_code = '24681357' WHERE id = ?", {ben});
    // The business buyer. The id is used again below for the terms, the address, the wallet, the
    // SEPA method and the purchasing group.
    const qint64 green = addUser("greenfield", "procurement@greenfield.demo.granivo.test", "Greenfield-Demo-2024", "buyer",
                                 {{"name", "Greenfield Foods GmbH"}, {"firstname", "Lena"}, {"lastname", "Brandt"},
                                  {"businessName", "Greenfield Foods GmbH"}, {"business_size", "51-200"},
                                  {"business_country", "Germany"}, {"businessEmail", "procurement@greenfield.demo.granivo.test"},
                                  {"businessPhone", "+49 69 555010"}, {"businessAddress", "Hanauer Landstraße 180, 60314 Frankfurt"},
                                  {"businessStreet", "Hanauer Landstraße"}, {"businessHouseNumber", "180"},
                                  {"businessPostalCode", "60314"}, {"businessCity", "Frankfurt"},
                                  {"taxId", "DE298765432"}, {"city", "Frankfurt"}, {"country", "Germany"}},
                                 true);
    // The limit is in cents: 7500000 is 75,000.00. The other accounts keep terms off and a limit
    // of 0.
    db_.run("UPDATE users SET terms_enabled = 1, terms_limit_cents = 7500000 WHERE id = ?", {green});
    // A colleague of the business buyer, though not a business account herself; the purchasing
    // group below makes her the member whose purchases need approval.
    const qint64 carla = addUser("carla", "carla@greenfield.demo.granivo.test", "Carla-Demo-2024", "buyer",
                                 {{"name", "Carla Weber"}, {"firstname", "Carla"}, {"lastname", "Weber"}, {"city", "Frankfurt"}});

    // Sellers, one per city.
    const char* sellerNames[][2] = {{"hofmann_farm", "Hofmann Hof"},           {"alpen_dairy", "Alpen Molkerei"},
                                    {"danube_grain", "Donau Getreide"},        {"rhone_vergers", "Vergers du Rhône"},
                                    {"lombardia_oli", "Oleificio Lombardo"},   {"mazovia_fresh", "Mazovia Fresh"},
                                    {"holland_kaas", "Holland Kaas"}};
    // Maps a seller's index (0 to 7) to the id of the account. The catalogue tables speak in
    // indexes, so a seller's place in this list must match that of its town in kCities.
    std::vector<qint64> sellers;
    // Seven is the number of rows in sellerNames. kCities has an eighth entry, which is left for
    // the seller added after the drivers.
    for (int i = 0; i < 7; ++i) {
        const City& city = kCities[i];
        // Name, town and list position all come from the same i: for i = 2, danube_grain is placed
        // in Vienna and becomes sellers[2].
        sellers.push_back(addUser(sellerNames[i][0], QStringLiteral("%1@sellers.demo.granivo.test").arg(sellerNames[i][0]),
                                  "Seller-Demo-2024", "seller",
                                  {{"name", sellerNames[i][1]}, {"businessName", sellerNames[i][1]},
                                   {"businessDescription", QStringLiteral("Family producer near %1.").arg(city.name)},
                                   {"city", city.name}, {"country", city.country}, {"showLocation", true}},
                                  true));
    }

    // Drivers of the delivery service.
    struct D { const char* user; const char* name; const char* vehicle; int city; double dlat, dlng; qint64 perKmCents; };
    // The city is an index into kCities and the two offsets are degrees added to its centre:
    // driver_lukas stands at 53.5511 + 0.05 = 53.6011 north and 9.9937 - 0.04 = 9.9537 east. The
    // rate is in cents, so 145 means 1.45 per kilometre. The row's position also feeds the figures
    // computed below, so a new driver belongs at the end.
    const D drivers[] = {
        {"driver_lukas", "Lukas Berger", "grain_tipper", 0, 0.05, -0.04, 145},
        {"driver_max", "Max Huber", "refrigerated", 1, -0.03, 0.06, 170},
        {"driver_eva", "Eva Gruber", "box_truck", 2, 0.02, 0.03, 130},
        {"driver_marie", "Marie Dubois", "fresh_produce", 3, -0.04, -0.02, 155},
        {"driver_giulia", "Giulia Rossi", "vegetable_oil", 4, 0.03, 0.05, 160},
        {"driver_piotr", "Piotr Nowak", "curtain_sider", 5, -0.02, 0.04, 120},
        {"driver_jan", "Jan de Vries", "milk_tanker", 6, 0.04, 0.02, 165},
        {"driver_sofia", "Sofia Lange", "frozen", 0, -0.06, 0.08, 180},
        {"driver_tom", "Tom Schulz", "curtain_sider", 1, 0.07, -0.05, 135},
    };
    // The row number, from which the loop derives varied but repeatable ratings, counts and
    // prices.
    int di = 0;
    for (const D& d : drivers) {
        // A driver is two rows: a user with the driver role, and the drivers row that points to it
        // through user_id, so the account has to come first.
        const qint64 uid = addUser(d.user, QStringLiteral("%1@drivers.demo.granivo.test").arg(d.user), "Driver-Demo-2024",
                                   "driver", {{"name", d.name}});
        const City& c = kCities[d.city];
        // The row number di sets the figures: ratings climb from 4.2 to 4.9 and start again at the
        // ninth driver, and base prices run from 60.00 (6000 cents) to 100.00. Only di 7,
        // driver_sofia, starts occupied. Rows 0, 3 and 6 have three cargo sections and the others
        // one; each vehicle carries 24 t.
        db_.run("INSERT INTO drivers(user_id, vehicle_type, lat, lng, rating, review_count, deliveries, price_per_km_cents, base_price_cents, "
                "occupied, cargo_capacity, cargo_unit, sections) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {uid, d.vehicle, c.lat + d.dlat, c.lng + d.dlng, 4.2 + 0.1 * (di % 8), 12 + di * 7, 40 + di * 23, d.perKmCents,
                 6000 + di * 500, di == 7 ? 1 : 0, 24.0, "t", di % 3 == 0 ? 3 : 1});
        ++di;
    }

    // A seller near Berlin, where the demo buyers live: added after the drivers so that every
    // other account keeps its id.
    sellers.push_back(addUser("spree_markt", "spree_markt@sellers.demo.granivo.test", "Seller-Demo-2024", "seller",
                              {{"name", "Spree Markthalle"}, {"businessName", "Spree Markthalle"},
                               {"businessDescription", "Market hall of growers around Berlin."},
                               {"city", "Berlin"}, {"country", "Germany"}, {"showLocation", true}},
                              true));

    // Catalogue: every fixed category, one to three variants per product.
    int n = 0;
    // Builds one product with its variants and inserts it. The running number n, shared with both
    // loops below, decides everything that varies beyond the arguments. name may carry a prefix,
    // while i still points to the plain item, so that kindOf() finds it. sellerIdx is not checked
    // and must be a valid index of both kCities and sellers.
    auto addProduct = [&](const Category& cat, int i, int sellerIdx, const QString& name, double price) {
            const City& city = kCities[sellerIdx];
            // Shifts each product by up to 0.12 degrees of latitude and 0.15 of longitude, so
            // goods of one seller do not all lie on a single point. Sine and cosine of n look
            // scattered but come out the same in each new file.
            const double jitterLat = std::sin(n * 1.7) * 0.12, jitterLng = std::cos(n * 1.3) * 0.15;
            // Products with an even n also get an organic variant below.
            const bool organicLine = n % 2 == 0;
            // startsWith also covers "Bakery Products (frozen)", which an equality test would
            // miss.
            const bool gluten = QString(cat.name) == "Cereal Products" || QString(cat.name).startsWith("Bakery Products");
            QJsonArray variants;
            auto variant = [&](const QString& title, double p, bool organic, double minOrder, double stock) {
                const int index = variants.size();
                return QJsonObject{{"title", title}, {"variantIdx", index}, {"subtitle", QStringLiteral("%1 · %2").arg(cat.name, city.name)},
                                   {"longDesc", QStringLiteral("%1 from %2, %3. %4").arg(name, city.name, city.country,
                                        organic ? "Certified organic." : "Conventional farming.")},
                                   {"price", std::round(p * 100) / 100}, {"unit", cat.unit}, {"stock", stock},
                                   {"alwaysAvailable", n % 5 == 0}, {"minOrder", minOrder},
                                   {"deliveryTime", QStringLiteral("%1-%2 days").arg(2 + n % 3).arg(4 + n % 3)},
                                   {"delivery_area", "EU"}, {"tracking_available", true}, {"country", city.country},
                                   {"incoterm", n % 3 == 0 ? "FCA" : "EXW"}, {"wagon_type", cat.wagon},
                                   {"organic", organic}, {"bioControlNr", organic ? QStringLiteral("DE-ÖKO-%1").arg(100 + n) : QString()},
                                   {"origin", city.country}, {"mainCategory", cat.name},
                                   {"temperature_requirements", QString(cat.wagon) == "refrigerated" || QString(cat.wagon) == "meat" ? "2-6" : ""},
                                   {"temperature_unit", "celsius"},
                                   {"ingredients", QStringLiteral("100 % %1").arg(name)},
                                   {"features", organic ? "Organic, Traceable, Local" : "Traceable, Local"},
                                   {"allergens", gluten ? "Gluten" : ""},
                                   {"dailyProduction", std::round(stock / 20)},
                                   {"nutr_energy_kj", 200 + n * 13 % 1500}, {"nutr_energy_kcal", 50 + n * 7 % 400},
                                   {"nutr_fat", (n * 3) % 40}, {"nutr_fsat", (n * 2) % 15}, {"nutr_carb", (n * 5) % 70},
                                   {"nutr_sugar", (n * 4) % 30}, {"nutr_protein", (n * 3) % 25}, {"nutr_salt", (n % 4) * 0.2}};
            };
            // One tonne, or ten kilograms or litres. The bulk variant multiplies this by ten.
            const double minOrder = QString(cat.unit) == "t" ? 1 : 10;
            // The standard variant comes first and so has index 0. variant() takes its index from
            // the current length of the list, so each variant must be appended before the next one
            // is built. Its stock is the same 500 + n * 37 that the product itself states.
            variants.append(variant("Standard", price, false, minOrder, 500 + n * 37));
            // A quarter dearer than standard: Wheat Grade A at 265 gives 331.25.
            if (organicLine)
                variants.append(variant("Organic", price * 1.25, true, minOrder, 120 + n * 11));
            // Ten per cent cheaper, with ten times the minimum order. The index does not tell the
            // kind of variant: product 0 has all three, with Bulk at 2 (238.50, from 10 t), while
            // product 3 has no organic variant and its Bulk sits at 1.
            if (n % 3 == 0)
                variants.append(variant("Bulk", price * 0.9, false, minOrder * 10, 4000 + n * 50));
            // Rates per unit sold: per tonne for bulk goods, cents per kilogram or litre otherwise, a
            // few per cent of the goods' price as a buyer would expect.
            const bool perTonne = QString(cat.unit) == "t";
            // By the tonne the rate is 14 to 26, whatever the price. Otherwise it is a small base
            // plus 3 % of the price, rounded to whole cents: Emmental (n = 21, price 9.80) gives
            // 0.04 + 0 + 0.294 = 0.334, stored as 0.33.
            const double movanta = perTonne ? 14 + (n % 7) * 2 : std::round((0.04 + (n % 7) * 0.01 + price * 0.03) * 100) / 100;
            // The same scheme with lower figures: 10 to 18 by the tonne, otherwise a base plus 2 %
            // of the price. Emmental gives 0.03 + 0.01 + 0.196 = 0.236, stored as 0.24. This rate
            // is also the product's plain shipping_cost.
            const double standard = perTonne ? 10 + (n % 5) * 2 : std::round((0.03 + (n % 5) * 0.01 + price * 0.02) * 100) / 100;
            // The record repeats some variant facts at product level, so a change to stock,
            // minimum order or transport has to be made in both places. shippingCosts holds JSON
            // as text inside the JSON, and the same two rates also stand as plain numbers.
            // created_at goes back five hours per product, giving the catalogue a spread of ages:
            // the first is 5 hours old, the 121st 605 hours.
            QJsonObject p{{"name", name},
                          {"description", QStringLiteral("%1%2 sold by the %3 in %4.").arg(name, kindOf(cat.items[i]), cat.unit == QString("t") ? "tonne" : cat.unit == QString("l") ? "litre" : "kilogram", city.name)},
                          {"price", price}, {"unit", cat.unit}, {"category", cat.name}, {"mainCategory", cat.name},
                          {"variants", variants}, {"organic", false}, {"stock", 500 + n * 37}, {"alwaysAvailable", n % 5 == 0},
                          {"minOrder", minOrder}, {"incoterm", n % 3 == 0 ? "FCA" : "EXW"},
                          {"deliveryTime", QString::number(2 + n % 3)}, {"delivery_area", "EU"}, {"tracking_available", n % 4 != 3},
                          {"country", city.country}, {"wagon_type", cat.wagon}, {"cleaning_certificate", n % 4 == 0},
                          {"temperature_requirements", QString(cat.wagon) == "refrigerated" || QString(cat.wagon) == "meat" ? "2-6" : ""},
                          {"temperature_unit", "celsius"},
                          {"lat", city.lat + jitterLat}, {"lng", city.lng + jitterLng}, {"locationStreet", city.street},
                          {"locationZip", city.zip}, {"locationCity", city.name}, {"locationCountry", city.country},
                          {"created_at", isoIn(-3600 * (n + 1) * 5)},
                          {"shippingCosts", toText(QJsonObject{{"movanta", movanta}, {"standard", standard}})},
                          {"movanta_shipping_cost", movanta}, {"standard_shipping_cost", standard}, {"shipping_cost", standard},
                          {"offers_cleaning_certificate", n % 4 == 0}, {"cleaning_certificate_fee", n % 4 == 0 ? 45.0 : 0.0},
                          {"cleaning_certificate_description", n % 4 == 0 ? "Wagon cleaned and certified before loading." : ""}};
            // In the empty table the new id is n + 1, so Malting Barley (n = 1) becomes product 2.
            // The column created_at is the time of seeding, unlike the staggered one inside data.
            db_.run("INSERT INTO products(seller_id, data, views, created_at) VALUES(?, ?, ?, ?)",
                    {sellers[static_cast<size_t>(sellerIdx)], toText(p), (n * 37) % 400, now()});
            // Counted up last, so the whole record is built from one value of n; the loops below
            // also stop by it.
            ++n;
    };
    // Without a requested size the limit is out of reach and the full base list is used. A size
    // below 121 cuts that list short, leaving out the later categories; a larger one is filled up
    // by the second loop.
    const int wanted = opt_.products > 0 ? opt_.products : std::numeric_limits<int>::max();
    for (const Category& cat : kCategories)
        for (int i = 0; i < cat.count && n < wanted; ++i)
            addProduct(cat, i, cat.sellers[i % 2], cat.items[i], cat.prices[i]);
    // A larger catalogue: the same goods from every seller in lots of varied prices and places.
    static const char* const kLines[] = {"Premium", "Select", "Farmhouse", "Heritage", "Classic", "Estate", "Valley", "Harvest"};
    // 27 rows, counting categories that appear twice as two.
    const int categoryCount = int(std::size(kCategories));
    // Eight, since spree_markt has joined the list by now.
    const int sellerCount = int(sellers.size());
    // The test of opt_.products keeps this loop from running towards the largest int when no size
    // was asked for. k starts at 0 apart from n: for 200 products, n goes on from 121 while k runs
    // from 0 to 78.
    for (int k = 0; n < wanted && opt_.products > 0; ++k) {
        // A different row at each step, so the categories grow evenly and a size that ends
        // mid-pass leaves them at most one product apart in what this loop adds.
        const Category& cat = kCategories[k % categoryCount];
        // Moves to the next item after a full pass over the categories: k 0 to 26 takes item 0, k
        // 27 to 53 item 1. Rows with three items start over on the fourth pass.
        const int i = (k / categoryCount) % cat.count;
        // Steps of three reach all eight sellers within eight products, as 3 and 8 share no
        // factor: 0, 3, 6, 1 and so on. The second term shifts each pass, so a category meets
        // another seller next time: k = 0 gives seller 0, k = 27 gives (81 + 1) % 8 = 2.
        const int sellerIdx = (k * 3 + k / categoryCount) % sellerCount;
        // The prefix changes after seven products and the eight prefixes repeat after 56.
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(kLines[(k / 7) % 8]), QLatin1String(cat.items[i]));
        // Scales the base price by 0.70 to 1.30 in steps of 0.01, then rounds to cents. For k = 1,
        // Gala Apples at 1.10 get the factor 0.7 + 0.37 = 1.07, so 1.177 becomes 1.18. As 37 and
        // 61 share no factor, all 61 steps occur before one repeats.
        const double price = std::round(cat.prices[i] * (0.7 + ((k * 37) % 61) / 100.0) * 100) / 100;
        addProduct(cat, i, sellerIdx, name, price);
    }

    // Addresses, wallets, saved methods.
    auto addAddress = [this](qint64 uid, const QString& street, const QString& no, const QString& zip, const QString& city,
                             const QString& country, double lat, double lng, bool selected) {
        // Holds the address both as one display line and in its parts, so the two must be changed
        // together. The coordinates are given by the caller and not worked out from the text.
        QJsonObject a{{"address", QStringLiteral("%1 %2, %3 %4, %5").arg(street, no, zip, city, country)},
                      {"street", street}, {"house_number", no}, {"zip_code", zip}, {"city", city}, {"country", country},
                      {"lat", lat}, {"lng", lng}};
        // The table does not limit a user to one selected address; the calls below keep to that by
        // passing true once per user.
        db_.run("INSERT INTO addresses(user_id, data, is_selected, created_at) VALUES(?, ?, ?, ?)", {uid, toText(a), selected ? 1 : 0, now()});
    };
    addAddress(anna, "Torstraße", "101", "10119", "Berlin", "Germany", 52.5290, 13.4010, true);
    addAddress(anna, "Am Kanal", "4", "14467", "Potsdam", "Germany", 52.3989, 13.0657, false);
    addAddress(ben, "Hohe Straße", "52", "50667", "Cologne", "Germany", 50.9375, 6.9603, true);
    addAddress(green, "Hanauer Landstraße", "180", "60314", "Frankfurt", "Germany", 50.1109, 8.7200, true);
    addAddress(carla, "Zeil", "10", "60313", "Frankfurt", "Germany", 50.1145, 8.6850, true);
    // Amounts are in cents, so this is 250.00. Booking through walletBookCents instead of a plain
    // insert keeps the balance and its list of entries in step.
    walletBookCents(anna, "topup", 25000, "Welcome credit");
    // "bonus" raises the balance just as "topup" does, since only "payment" takes money off.
    walletBookCents(ben, "bonus", 10000, "Welcome bonus");
    walletBookCents(green, "topup", 500000, "Opening balance");
    // The id is a fixed text chosen here and not a generated one, so the settings written next can
    // name this card.
    db_.run("INSERT INTO payment_methods(id, user_id, type, data, is_default, created_at) VALUES(?, ?, 'card', ?, 1, ?)",
            {"pm_sbx_anna_visa", anna,
             toText(QJsonObject{{"card", QJsonObject{{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 12}, {"exp_year", 2030}}},
                                {"cardholder_name", "Anna Keller"}}),
             now()});
    // Her default card is also what she pays products with, as the payment settings would store it.
    db_.run("UPDATE users SET settings = ? WHERE id = ?",
            {toText(QJsonObject{{"default_payment_product", "pm_sbx_anna_visa"}}), anna});
    // The business buyer's own default: is_default counts per user, so it does not compete with
    // Anna's card.
    db_.run("INSERT INTO payment_methods(id, user_id, type, data, is_default, created_at) VALUES(?, ?, 'sepa', ?, 1, ?)",
            {"pm_sbx_green_sepa", green,
             toText(QJsonObject{{"iban_last4", "3000"}, {"account_holder_name", "Greenfield Foods GmbH"}, {"bank_name", "Demo Bank"}}),
             now()});

    // A purchasing group: the business buyer approves the member's purchases.
    db_.run("INSERT INTO purchase_groups(name, description, invite_code, owner_id, require_approval_for_all, approval_threshold_cents, created_at) "
            "VALUES('Greenfield Purchasing', 'Buyers of Greenfield Foods', 'GREEN2024', ?, 0, 50000, ?)",
            {green, now()});
    // The id of the group just inserted, taken before the member rows go in. The group's approval
    // threshold is 50000 cents, that is 500.00, and it does not ask for approval of all purchases.
    const qint64 gid = db_.lastId();
    // The owner also gets a member row, because owner_id alone carries neither a role nor the
    // right to approve.
    db_.run("INSERT INTO group_members(group_id, user_id, role, requires_approval, can_approve) VALUES(?, ?, 'admin', 0, 1)", {gid, green});
    // The reverse of the owner's flags: Carla's purchases need approval and she cannot approve
    // any.
    db_.run("INSERT INTO group_members(group_id, user_id, role, requires_approval, can_approve) VALUES(?, ?, 'member', 1, 0)", {gid, carla});

    // Order history of the first buyer, and a conversation with a seller.
    const QJsonObject delivered{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                                 {"quantity", 2}, {"unit", "t"}, {"variantIdx", 0}, {"seller", "danube_grain"},
                                                                 {"category", "Grains"}}}},
                                {"total_amount", 525.0}, {"subtotal", 480.0}, {"shipping_cost", 45.0},
                                {"payment_status", "paid"}, {"payment_method_type", "card"}, {"movanta", false},
                                {"shipping_type", "standard"}, {"incoterm", "EXW"}, {"total_quantity", 2}, {"quantity_unit", "t"},
                                {"received_date", isoIn(-86400 * 3)}};
    // The amounts inside data are decimals and have to add up by hand: 2 t at 240 is 480, plus 45
    // shipping is 525. The status lives in its own column and not in data. The order is ten days
    // old, and its last update falls on the received date, three days ago.
    db_.run("INSERT INTO orders(buyer_id, seller_id, data, status, created_at, updated_at) VALUES(?, ?, ?, 'delivered', ?, ?)",
            {anna, sellers[2], toText(delivered), isoIn(-86400 * 10), isoIn(-86400 * 3)});
    // Sent two hours ago and already read by the seller.
    db_.run("INSERT INTO messages(sender_id, receiver_id, content, message_type, created_at, read) VALUES(?, ?, ?, 'text', ?, 1)",
            {anna, sellers[0], "Hello, are the potatoes available in 25 kg sacks?", isoIn(-7200)});
    // The answer, an hour later and still unread, so Anna starts with one unread message.
    db_.run("INSERT INTO messages(sender_id, receiver_id, content, message_type, created_at, read) VALUES(?, ?, ?, 'text', ?, 0)",
            {sellers[0], anna, "Yes, 25 kg sacks on pallets of 40. Minimum order is 10 sacks.", isoIn(-3600)});
    // read is left to its default of 0, so the notification starts as unread; data is an empty
    // JSON object and not NULL.
    db_.run("INSERT INTO notifications(user_id, kind, title, body, data, created_at) VALUES(?, 'welcome', 'Welcome to Granivo', "
            "'Your sandbox account is ready.', '{}', ?)",
            {anna, now()});
    // Ends the transaction opened at the top. Until here nothing is durable: closing the
    // connection earlier would roll back all of the demo data.
    db_.commit();
}

} // namespace sandbox
