#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "utils/money.h"

// The catalogue's product record: read once from the reply into typed fields (what the feed,
// its search and sorts, the cards and the favourites read), with the whole record kept in a packed
// form for the screens that show every field. Texts that recur across a catalogue (keys, sellers,
// categories, units, cities, incoterms) are one shared string each.
namespace catalogue {

// Interns texts while a catalogue is read. Used on one thread at a time; once the catalogue is
// handed over it is only read.
class StringPool {
public:
    // The shared copy of text; pooled while the pool has room, else text itself.
    QString intern(const QString& text);
    // The index of text in the pool, or -1 when it is full and text is not in it.
    qsizetype indexOf(const QString& text);
    const QString& at(qsizetype index) const { return m_texts.at(index); }
    qsizetype size() const { return m_texts.size(); }

private:
    static constexpr qsizetype kLimit = 1 << 17;
    QHash<QString, qsizetype> m_index;
    QList<QString> m_texts;
};

// A record's fields in a few bytes each: keys and short texts as indexes into the catalogue's
// pool, numbers and flags inline, other texts as UTF-8. toMap() gives back the record as read.
class PackedRecord {
public:
    PackedRecord() = default;
    static PackedRecord pack(const QVariantMap& record, const std::shared_ptr<StringPool>& pool);
    QVariantMap toMap() const;
    qsizetype byteSize() const { return m_bytes.size(); }
    bool operator==(const PackedRecord& other) const;

private:
    friend class ProductTextReader;
    PackedRecord(std::shared_ptr<const StringPool> pool, QByteArray bytes) : m_pool(std::move(pool)), m_bytes(std::move(bytes)) {}
    std::shared_ptr<const StringPool> m_pool;
    QByteArray m_bytes;
};

// Quantities (stock, minimum order) read as the feed counts them: numbers and numeric text,
// truncated; anything else counts 0.
struct ProductVariant {
    QString title;
    std::optional<Money> price;         // absent when the variant has no price above zero
    QString unit;
    QString mainCategory;
    qint64 stock = 0;
    qint64 minOrder = 0;
    bool alwaysAvailable = false;
    bool organic = false;
    QStringList images;                 // the variant's picture addresses, as given
};

struct Product {
    qint64 id = 0;
    QString name;
    QString description;
    QString imageUrl;          // the card's picture: the product's, else its first variant's first
    QString listImageUrl;      // the product's own picture (the favourites row)
    QString category;          // the first variant's mainCategory, else the product's category
    QString ownCategory;       // the product's own category
    QString unit;              // the first variant's unit
    QString cardSeller;        // the seller's name as the card shows it
    QString sellerName;        // the seller's name as the favourites row shows it; "" unknown
    QString city;              // locationCity
    QString incoterm;          // as given
    qint64 views = 0;
    // The price the feed sorts by: the first variant's price, else the product's own (cents).
    qint64 feedPriceMinor = 0;
    // The lowest and highest positive variant prices, when any variant has one.
    std::optional<Money> lowestPrice;
    std::optional<Money> highestPrice;
    qint64 totalStock = 0;
    qint64 minOrder = 0;       // the first variant's
    bool alwaysAvailable = false;
    bool organic = false;
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Who listed it, for the own-products count: the user name and seller id when given as text.
    std::optional<QString> usernameText;
    std::optional<QString> sellerIdText;
    bool sellerIdAbsent = true;
    QList<ProductVariant> variants;
    PackedRecord record;
    quint64 digest = 0;        // of the record's text in the reply: tells a changed record

    bool hasVariants() const { return !variants.isEmpty(); }
    Money feedPrice() const { return Money::fromMinor(feedPriceMinor); }
    // The whole record as the server sent it.
    QVariantMap toMap() const { return record.toMap(); }
};

using ProductPtr = std::shared_ptr<const Product>;
using ProductList = QList<ProductPtr>;

// The record's id when it was sent as an integer (no text, no fraction's form); none otherwise.
std::optional<qint64> integralId(const Product& product);

// Whether two records hold the same fields (the same object, the same text in the reply, or equal).
bool sameRecord(const Product& a, const Product& b);

// Reads one product record (the keys' several spellings, numbers given as text, flags).
Product readProduct(const QVariantMap& record, const std::shared_ptr<StringPool>& pool);
ProductList readProducts(const QVariantList& records, const std::shared_ptr<StringPool>& pool = {});

// Reads product records from their JSON text straight into the packed form, and the typed fields
// by readProduct's rules from the few fields they are read from, without a map of every field:
// a catalogue's records are most of its reply. Used on one thread at a time.
class ProductTextReader {
public:
    explicit ProductTextReader(std::shared_ptr<StringPool> pool);
    ~ProductTextReader();
    // The record of one product's text; nullopt when the text is not one JSON object or holds
    // anything this reader leaves to the reply reader (which then reads the whole reply).
    std::optional<Product> read(QByteArrayView text);

private:
    struct State;
    std::unique_ptr<State> m;
};

// A price as the catalogue reads it: a number, or a number's text, at its cent (rounded half
// away from zero from the digits as written); nullopt for anything else.
std::optional<Money> priceOf(const QVariant& value);
// "$1.50", "-$0.05": no grouping, whatever the number format.
QString dollarText(qint64 minor);
// The card's price text when any variant is priced; nullopt when the feed price is to be shown.
std::optional<QString> variantPriceRange(const Product& product);

}  // namespace catalogue
