#include "services/product_record.h"

#include <cmath>
#include <cstring>

#include <QDebug>

#include "services/record_readers.h"
#include "utils/money.h"
#include "utils/money_display.h"

namespace catalogue {

// ---------------------------------------------------------------------------------------------
// Shared texts

namespace {
constexpr qsizetype kPooledLength = 64;   // longer texts rarely recur
}

QString StringPool::intern(const QString& text) {
    if (text.isEmpty() || text.size() > kPooledLength)
        return text;
    const qsizetype index = indexOf(text);
    return index < 0 ? text : m_texts.at(index);
}

qsizetype StringPool::indexOf(const QString& text) {
    const auto hit = m_index.constFind(text);
    if (hit != m_index.constEnd())
        return *hit;
    if (m_texts.size() >= kLimit)
        return -1;
    m_texts.append(text);
    m_index.insert(text, m_texts.size() - 1);
    return m_texts.size() - 1;
}

// ---------------------------------------------------------------------------------------------
// Packed records

namespace {

enum Tag : char { Invalid, Null, False, True, Integer, Real, Pooled, Text, List, Map };

void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

quint64 getVarint(const char*& p) {
    quint64 v = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return v;
    }
}

void putText(QByteArray& out, const QString& text, StringPool& pool) {
    const qsizetype index = text.size() <= kPooledLength ? pool.indexOf(text) : -1;
    if (index >= 0) {
        out.append(Pooled);
        putVarint(out, quint64(index));
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    out.append(Text);
    putVarint(out, quint64(utf8.size()));
    out.append(utf8);
}

void putValue(QByteArray& out, const QVariant& v, StringPool& pool) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        out.append(Invalid);
        return;
    case QMetaType::Nullptr:
        out.append(Null);
        return;
    case QMetaType::Bool:
        out.append(v.toBool() ? True : False);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const qint64 n = v.toLongLong();
        out.append(Integer);
        putVarint(out, (quint64(n) << 1) ^ quint64(n >> 63));
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        out.append(List);
        putVarint(out, quint64(list.size()));
        for (const QVariant& item : list)
            putValue(out, item, pool);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        out.append(Map);
        putVarint(out, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            putText(out, it.key(), pool);
            putValue(out, it.value(), pool);
        }
        return;
    }
    case QMetaType::QString:
        putText(out, v.toString(), pool);
        return;
    default:
        break;
    }
    if (v.canConvert<double>() && v.typeId() != QMetaType::QByteArray) {
        const double d = v.toDouble();
        out.append(Real);
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
        return;
    }
    putText(out, v.toString(), pool);
}

QString getText(const char*& p, char tag, const StringPool& pool) {
    if (tag == Pooled)
        return pool.at(qsizetype(getVarint(p)));
    const auto size = qsizetype(getVarint(p));
    QString text = QString::fromUtf8(p, size);
    p += size;
    return text;
}

QVariant getValue(const char*& p, const StringPool& pool) {
    const char tag = *p++;
    switch (tag) {
    case Null:
        return QVariant::fromValue(nullptr);
    case False:
        return false;
    case True:
        return true;
    case Integer: {
        const quint64 z = getVarint(p);
        return qint64((z >> 1) ^ (~(z & 1) + 1));
    }
    case Real: {
        double d = 0;
        std::memcpy(&d, p, sizeof d);
        p += sizeof d;
        return d;
    }
    case Pooled:
    case Text:
        return getText(p, tag, pool);
    case List: {
        const auto count = qsizetype(getVarint(p));
        QVariantList list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            list.append(getValue(p, pool));
        return list;
    }
    case Map: {
        const auto count = qsizetype(getVarint(p));
        QVariantMap map;
        for (qsizetype i = 0; i < count; ++i) {
            const char keyTag = *p++;
            const QString key = getText(p, keyTag, pool);
            map.insert(key, getValue(p, pool));
        }
        return map;
    }
    default:
        return {};
    }
}

}  // namespace

PackedRecord PackedRecord::pack(const QVariantMap& record, const std::shared_ptr<StringPool>& pool) {
    PackedRecord out;
    out.m_pool = pool;
    putValue(out.m_bytes, record, *pool);
    out.m_bytes.squeeze();
    return out;
}

QVariantMap PackedRecord::toMap() const {
    if (m_bytes.isEmpty() || !m_pool)
        return {};
    const char* p = m_bytes.constData();
    return getValue(p, *m_pool).toMap();
}

bool PackedRecord::operator==(const PackedRecord& other) const {
    if (m_pool == other.m_pool)
        return m_bytes == other.m_bytes;
    return toMap() == other.toMap();
}

// ---------------------------------------------------------------------------------------------
// Reading a product

std::optional<Money> priceOf(const QVariant& value) {
    if (records::isNumber(value) || value.typeId() == QMetaType::QString)
        return Money::fromValue(value);
    return std::nullopt;
}

QString dollarText(qint64 minor) {
    const bool negative = minor < 0;
    const quint64 magnitude = negative ? quint64(-(minor + 1)) + 1 : quint64(minor);
    return QStringLiteral("%1$%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QString> variantPriceRange(const Product& product) {
    if (!product.lowestPrice || !product.highestPrice)
        return std::nullopt;
    // As every other amount: in the display's currency and the number format of the language.
    const MoneyDisplay& display = MoneyDisplay::current();
    const QString lowest = display.show(*product.lowestPrice);
    if (*product.lowestPrice == *product.highestPrice)
        return lowest;
    return lowest + QStringLiteral("–") + display.show(*product.highestPrice);
}

namespace {

// A number, or numeric text; nullopt for anything else.
std::optional<double> numericValue(const QVariant& value) {
    if (records::isNumber(value))
        return value.toDouble();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(v))
        return v;
    return std::nullopt;
}

// Text parsed as a decimal number; 0 when it does not parse.
double parsedDecimal(const QVariant& value) {
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// A coordinate: numbers unchanged, text parsed (0 when it does not parse).
double coordinate(const QVariant& value) {
    return records::isNumber(value) ? value.toDouble() : parsedDecimal(records::textOf(value).value_or(QString()));
}

// Stock and minimum order: numbers and numeric text count, truncated; anything else counts 0 so
// that one odd record does not cost the whole catalogue.
qint64 quantityOf(const QVariantMap& variant, const QString& key, qint64 productId) {
    const QVariant raw = variant.value(key);
    if (records::isNull(raw))
        return 0;
    if (const std::optional<double> v = numericValue(raw))
        return qint64(std::trunc(*v));
    qDebug().noquote() << "⚠️ Product" << productId << "has a" << key << "that is not a number; counted as 0";
    return 0;
}

bool flagSet(const QVariant& value) { return records::flagOf(value, records::FlagForms::Strict); }

// The seller's name for a list row: a direct name, a nested seller or user record, other spellings.
QString listSellerName(const QVariantMap& product) {
    const QString direct = records::text(product, {QStringLiteral("seller_name"), QStringLiteral("sellerName"),
                                                   QStringLiteral("username")});
    if (!direct.isEmpty())
        return direct;
    for (const QString& owner : {QStringLiteral("seller"), QStringLiteral("user")}) {
        const QVariantMap nested = records::map(product, {owner});
        const QString name = records::text(nested, {QStringLiteral("name"), QStringLiteral("businessName"),
                                                    QStringLiteral("firstName")});
        if (!name.isEmpty())
            return name;
    }
    return records::text(product, {QStringLiteral("user_name"), QStringLiteral("userName"), QStringLiteral("createdBy"),
                                   QStringLiteral("created_by"), QStringLiteral("owner"),
                                   QStringLiteral("seller_username")});
}

ProductVariant readVariant(const QVariantMap& v, qint64 productId, StringPool& pool) {
    ProductVariant out;
    out.title = pool.intern(records::text(v, {QStringLiteral("title")}));
    out.unit = pool.intern(records::text(v, {QStringLiteral("unit")}));
    out.mainCategory = pool.intern(records::text(v, {QStringLiteral("mainCategory")}));
    out.stock = quantityOf(v, QStringLiteral("stock"), productId);
    out.minOrder = quantityOf(v, QStringLiteral("minOrder"), productId);
    out.alwaysAvailable = flagSet(v.value(QStringLiteral("alwaysAvailable")));
    out.organic = flagSet(v.value(QStringLiteral("organic")));
    if (const std::optional<Money> price = priceOf(v.value(QStringLiteral("price"))); price && price->isPositive())
        out.price = price;
    for (const QVariant& image : v.value(QStringLiteral("images")).toList()) {
        if (image.typeId() == QMetaType::QVariantMap)
            out.images << records::text(image.toMap(), {QStringLiteral("image_url"), QStringLiteral("url")});
        else if (const std::optional<QString> text = records::textOf(image))
            out.images << *text;
    }
    return out;
}

}  // namespace

Product readProduct(const QVariantMap& p, const std::shared_ptr<StringPool>& sharedPool) {
    const std::shared_ptr<StringPool> poolPtr = sharedPool ? sharedPool : std::make_shared<StringPool>();
    StringPool& pool = *poolPtr;
    Product out;
    out.id = records::integer(p, {QStringLiteral("id")});
    out.name = pool.intern(records::text(p, {QStringLiteral("name")}));
    out.description = pool.intern(records::text(p, {QStringLiteral("description")}));
    out.listImageUrl = records::text(p, {QStringLiteral("image_url")});
    out.city = pool.intern(records::text(p, {QStringLiteral("locationCity")}));
    out.incoterm = pool.intern(records::text(p, {QStringLiteral("incoterm")}));
    out.views = records::integer(p, {QStringLiteral("views"), QStringLiteral("view_count")});
    out.sellerName = pool.intern(listSellerName(p));
    out.ownCategory = pool.intern(records::text(p, {QStringLiteral("category")}));

    const QVariant lat = records::value(p, {QStringLiteral("lat"), QStringLiteral("latitude")});
    const QVariant lng = records::value(p, {QStringLiteral("lng"), QStringLiteral("longitude")});
    if (lat.isValid() && lng.isValid()) {
        out.latitude = coordinate(lat);
        out.longitude = coordinate(lng);
    }

    const QVariant username = p.value(QStringLiteral("username"));
    if (username.typeId() == QMetaType::QString)
        out.usernameText = pool.intern(username.toString());
    const QVariant sellerId = p.value(QStringLiteral("seller_id"));
    out.sellerIdAbsent = records::isNull(sellerId);
    if (sellerId.typeId() == QMetaType::QString)
        out.sellerIdText = sellerId.toString();

    const QVariant variantsValue = p.value(QStringLiteral("variants"));
    const QVariantList variants = variantsValue.toList();
    if (variantsValue.typeId() == QMetaType::QVariantList && !variants.isEmpty()) {
        out.variants.reserve(variants.size());
        for (const QVariant& v : variants)
            out.variants.append(readVariant(v.toMap(), out.id, pool));
        const QVariantMap first = variants.first().toMap();
        out.imageUrl = out.listImageUrl;
        const QVariantList images = first.value(QStringLiteral("images")).toList();
        if (out.imageUrl.isEmpty() && !images.isEmpty())
            out.imageUrl = images.first().toString();
        out.unit = out.variants.first().unit;
        out.cardSeller = pool.intern(records::text(p, {QStringLiteral("seller_name"), QStringLiteral("sellerName"),
                                                       QStringLiteral("seller"), QStringLiteral("username")}));
        QString category = out.variants.first().mainCategory;
        if (category.isEmpty() && !records::has(first, {QStringLiteral("mainCategory")}))
            category = out.ownCategory;
        out.category = category;
        for (const ProductVariant& v : std::as_const(out.variants)) {
            out.alwaysAvailable = out.alwaysAvailable || v.alwaysAvailable;
            out.organic = out.organic || v.organic;
            out.totalStock += v.stock;
            if (v.price) {
                out.lowestPrice = out.lowestPrice ? std::min(*out.lowestPrice, *v.price) : *v.price;
                out.highestPrice = out.highestPrice ? std::max(*out.highestPrice, *v.price) : *v.price;
            }
        }
        out.minOrder = out.variants.first().minOrder;
    } else {
        out.imageUrl = out.listImageUrl;
    }

    // The feed's price: the first variant's when it has one, else the product's own; its shipping
    // cost is no price. Text is parsed as a decimal (0 when it does not parse).
    const QVariantMap first = variants.isEmpty() ? QVariantMap() : variants.first().toMap();
    if (!variants.isEmpty() && !records::isNull(first.value(QStringLiteral("price"))))
        out.feedPriceMinor = priceOf(first.value(QStringLiteral("price"))).value_or(Money()).minor();
    else if (!records::isNull(p.value(QStringLiteral("price"))))
        out.feedPriceMinor = priceOf(p.value(QStringLiteral("price"))).value_or(Money()).minor();

    out.record = PackedRecord::pack(p, poolPtr);
    return out;
}

bool sameRecord(const Product& a, const Product& b) {
    if (&a == &b)
        return true;
    if (a.digest != 0 && b.digest != 0)
        return a.digest == b.digest && a.record.byteSize() == b.record.byteSize();
    return a.record == b.record;
}

ProductList readProducts(const QVariantList& records, const std::shared_ptr<StringPool>& sharedPool) {
    const std::shared_ptr<StringPool> pool = sharedPool ? sharedPool : std::make_shared<StringPool>();
    ProductList out;
    out.reserve(records.size());
    for (const QVariant& entry : records)
        out.append(std::make_shared<const Product>(readProduct(entry.toMap(), pool)));
    return out;
}

}  // namespace catalogue
