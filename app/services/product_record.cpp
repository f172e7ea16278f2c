/*
 * Turns catalogue records into Product values that carry typed fields and a compact copy of the
 * whole record. A packed record is a run of tagged values in which recurring short texts are
 * replaced by their index in a StringPool, so its bytes mean something only together with that
 * pool, which each record therefore holds. A QVariantMap is read by readFields and packed by
 * putValue; JSON text goes through ProductTextReader, where JsonPacker writes the packed form
 * directly and fieldsOf takes back just the members readFields needs.
 */
#include "services/product_record.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

// Returns the pool's own copy, so equal texts share one QString buffer. A text that is too long,
// or new to a full pool, comes back as it was given.
QString StringPool::intern(const QString& text) {
    if (text.isEmpty() || text.size() > kPooledLength)
        return text;
    const qsizetype index = indexOf(text);
    return index < 0 ? text : m_texts.at(index);
}

// Adds the text when it is not there yet, so a lookup can grow the pool. Texts are only appended
// here: packed records store these indexes, and moving or removing an entry would change what they
// say.
qsizetype StringPool::indexOf(const QString& text) {
    const auto hit = m_index.constFind(text);
    if (hit != m_index.constEnd())
        return *hit;
    // Checked after the lookup, so a full pool still finds the texts it has and refuses only new
    // ones.
    if (m_texts.size() >= kLimit)
        return -1;
    m_texts.append(text);
    m_index.insert(text, m_texts.size() - 1);
    return m_texts.size() - 1;
}

// ---------------------------------------------------------------------------------------------
// Packed records

namespace {

// The first byte of each packed value; what follows depends on it. Invalid, Null, False and True
// stand alone, Integer and Pooled are followed by a varint, Real by the bytes of a double, Text by
// a length and UTF-8, List and Map by a count and their values. A new tag with content needs its
// case in both getValue and skipValue, whose defaults consume nothing after the tag.
enum Tag : char { Invalid, Null, False, True, Integer, Real, Pooled, Text, List, Map };

// Seven bits a byte, lowest first, the high bit set while more follow. 300 is written as 0xAC
// 0x02: its low seven bits are 0x2C, with the high bit 0xAC, and 300 >> 7 is 2.
void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// Leaves p behind the number. It knows no end, so p must stand on a varint that putVarint wrote.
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
    // Pools a short text at its first sight, unlike PooledBytes, which waits for the second.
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

// Writes one value and everything inside it, depth first. The result holds no offsets, only counts
// and lengths, so it can be copied or embedded as it is.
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
        // Zigzag: the sign moves to the lowest bit so that small negative numbers stay short too.
        // 1 becomes 2, -1 becomes 1 and -2 becomes 3; as a plain unsigned number, -1 would take
        // ten bytes.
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
        // QVariantMap iterates by key, so the members are written in key order whatever order they
        // were inserted in.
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
    // A byte array also converts to double, so it is excluded by name and written as text below.
    // Other types that convert, a float for instance, are widened to a double.
    if (v.canConvert<double>() && v.typeId() != QMetaType::QByteArray) {
        const double d = v.toDouble();
        out.append(Real);
        // The double's bytes as they lie in memory, at any address; getValue copies them back with
        // memcpy because p need not be aligned for a double.
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
        return;
    }
    putText(out, v.toString(), pool);
}

// The caller has already consumed the tag, and p stands on the index or the length. Any tag but
// Pooled is taken as Text, so it may be called only for these two.
QString getText(const char*& p, char tag, const StringPool& pool) {
    if (tag == Pooled)
        return pool.at(qsizetype(getVarint(p)));
    const auto size = qsizetype(getVarint(p));
    QString text = QString::fromUtf8(p, size);
    p += size;
    return text;
}

// Reads one value and leaves p right behind it; lists and maps depend on that to find their next
// element.
QVariant getValue(const char*& p, const StringPool& pool) {
    const char tag = *p++;
    switch (tag) {
    case Null:
        // A JSON null comes back as a null pointer variant, not as an invalid one, so a key with
        // null stays different from a missing key.
        return QVariant::fromValue(nullptr);
    case False:
        return false;
    case True:
        return true;
    case Integer: {
        const quint64 z = getVarint(p);
        // Undoes the zigzag: for z = 3, z >> 1 is 1 and the mask is all ones, which gives -2; for
        // z = 2 the mask is 0, which gives 1.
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
            // Packed JSON may hold the same key twice; insert replaces the earlier value, so the
            // last one wins.
            map.insert(key, getValue(p, pool));
        }
        return map;
    }
    default:
        return {};
    }
}

// Must consume exactly the bytes getValue would, without building anything. One byte too few or
// too many and the members after it are read from the wrong place.
void skipValue(const char*& p) {
    switch (*p++) {
    case Integer:
    case Pooled:
        (void)getVarint(p);
        return;
    case Real:
        p += sizeof(double);
        return;
    case Text:
        // The right side of += is evaluated first, so the length is added to a p that already
        // stands behind the varint.
        p += qsizetype(getVarint(p));
        return;
    case List:
        for (quint64 i = 0, count = getVarint(p); i < count; ++i)
            skipValue(p);
        return;
    case Map:
        for (quint64 i = 0, count = getVarint(p); i < count; ++i) {
            skipValue(p);   // the key: Pooled or Text
            skipValue(p);
        }
        return;
    default:
        return;
    }
}

// The members of a packed map whose keys are wanted (by pool index); a key kept as text is
// compared by its text. nested: the list member whose object elements keep only nestedKeys.
QVariantMap fieldsOf(const char*& p, const StringPool& pool, const QList<bool>& keys, qsizetype nested = -1,
                     const QList<bool>* nestedKeys = nullptr) {
    // The tag is consumed even when the value is no map, and the empty result then says nothing
    // about where p stands. After a map, p is right behind it.
    QVariantMap out;
    if (*p++ != Map)
        return out;
    const quint64 count = getVarint(p);
    for (quint64 i = 0; i < count; ++i) {
        const char keyTag = *p++;
        qsizetype index = -1;
        QString key;
        if (keyTag == Pooled) {
            index = qsizetype(getVarint(p));
        } else {
            key = getText(p, keyTag, pool);
            // A key is written as text while the packer has no index for it, as on its first
            // sight. The scan covers only the wanted keys' range, not the whole pool.
            for (qsizetype k = 0; k < keys.size() && index < 0; ++k)
                if (keys.at(k) && pool.at(k) == key)
                    index = k;
        }
        // The keys list may be shorter than the pool, so an index past its end means unwanted. The
        // value must still be skipped, or the next key would be read out of its middle.
        if (index < 0 || index >= keys.size() || !keys.at(index)) {
            skipValue(p);
            continue;
        }
        // Null only when the key came as an index; the pool's copy is taken here, after the
        // filter, so unwanted keys cost no string.
        if (key.isNull())
            key = pool.at(index);
        // Just the elements' objects are filtered. An element of another type is read whole, so
        // the list keeps its length and order. The inner call has no nested member of its own, and
        // lists deeper down are read in full.
        if (index == nested && nestedKeys && *p == List) {
            ++p;
            const auto items = qsizetype(getVarint(p));
            QVariantList list;
            list.reserve(items);
            for (qsizetype k = 0; k < items; ++k)
                list.append(*p == Map ? QVariant(fieldsOf(p, pool, *nestedKeys)) : getValue(p, pool));
            out.insert(key, list);
        } else {
            out.insert(key, getValue(p, pool));
        }
    }
    return out;
}

// The pool's texts found by their UTF-8 bytes, without building a string, and the places in an
// object where the same key (and often the same value) comes in record after record.
class PooledBytes {
public:
    // The table starts empty even if the pool does not: a text pooled elsewhere gets its entry
    // here once it is looked up through the pool.
    explicit PooledBytes(StringPool& pool) : m_pool(pool) {}

    StringPool& pool() { return m_pool; }

    // The pool index of the text, or -1 when it is not pooled (yet, or the pool is full). slot:
    // the index found at this place in the last record, compared first. seenOnce: pooled now.
    qsizetype indexOf(QByteArrayView utf8, qsizetype* slot = nullptr, bool seenOnce = false) {
        // Records of one list tend to repeat their layout, so the index found at this place last
        // time is tried before any hashing. The bytes are still compared, so a wrong guess costs
        // one comparison and nothing more.
        if (slot && *slot >= 0 && sameText(*slot, utf8))
            return *slot;
        // The low bits choose the place in the table, the upper half is kept as a mark that rules
        // out other texts without reading their bytes.
        const size_t hash = qHashBits(utf8.data(), size_t(utf8.size()), 0x9e3779b9u);
        const auto mark = quint32(hash >> 32);
        size_t at = hash & (m_table.size() - 1);
        // Linear probing. It ends because grow keeps at least half of the places free, and when
        // nothing matches it leaves at on the free place where the new entry goes.
        for (; m_table[at].index >= 0; at = (at + 1) & (m_table.size() - 1))
            if (m_table[at].mark == mark && sameText(m_table[at].index, utf8)) {
                if (slot)
                    *slot = m_table[at].index;
                return m_table[at].index;
            }
        // seenOnce comes first, so a caller that wants the text pooled now skips the count of
        // sightings. After the pool has refused a text no new one is tried, though those in the
        // table are still found above.
        if (m_full || !(seenOnce || seenBefore(hash, mark)))
            return -1;
        const qsizetype index = m_pool.indexOf(QString::fromUtf8(utf8.data(), utf8.size()));
        if (index < 0) {
            m_full = true;
            return -1;
        }
        m_table[at] = {mark, qint32(index)};
        if (m_spans.size() <= size_t(index))
            m_spans.resize(size_t(index) + 1);
        m_spans[size_t(index)] = {m_bytes.size(), size_t(utf8.size())};
        m_bytes.append(utf8.data(), size_t(utf8.size()));
        // Grows as soon as more than half is used: the 513th entry turns 1024 places into 2048.
        // This must come after the span and the bytes are stored, since grow hashes the entries
        // from them.
        if (++m_used * 2 > m_table.size())
            grow();
        if (slot)
            *slot = index;
        return index;
    }

    // The slots of an object's member: its key's and its text value's.
    qsizetype* slot(int depth, qsizetype member, bool value) {
        // Objects at the same depth share their slots, two to a member: member 3 has its key at 6
        // and its value at 7. The pointer leads into a list that a later call may enlarge and
        // move, so it must be used before the next call.
        if (m_slots.size() <= depth)
            m_slots.resize(depth + 1);
        QList<qsizetype>& places = m_slots[depth];
        const qsizetype at = 2 * member + (value ? 1 : 0);
        if (places.size() <= at)
            places.resize(at + 1, -1);
        return &places[at];
    }

private:
    // An open table of pool indexes by their texts' hashes: a few bytes a text, no allocation each.
    struct Entry {
        quint32 mark = 0;
        qint32 index = -1;
    };

    // Compared by their bytes, kept for the texts in the table.
    bool sameText(qsizetype index, QByteArrayView utf8) const {
        if (size_t(index) >= m_spans.size())
            return false;
        const Span& span = m_spans[size_t(index)];
        // The offset check matters for the empty text: an index with no stored bytes has size 0 as
        // well, and only kNone tells the two apart.
        return span.size == size_t(utf8.size()) && span.offset != Span::kNone &&
               std::memcmp(m_bytes.data() + span.offset, utf8.data(), span.size) == 0;
    }

    void grow() {
        // Entries keep only half of their hash, so each is hashed again from its bytes, with the
        // same seed as in indexOf; another seed would put entries where the lookup does not
        // search. The texts are known to differ, so a free place is all that is sought.
        std::vector<Entry> old(m_table.size() * 2);
        old.swap(m_table);
        for (const Entry& e : old) {
            if (e.index < 0)
                continue;
            const Span& span = m_spans[size_t(e.index)];
            size_t at = qHashBits(m_bytes.data() + span.offset, span.size, 0x9e3779b9u) & (m_table.size() - 1);
            while (m_table[at].index >= 0)
                at = (at + 1) & (m_table.size() - 1);
            m_table[at] = e;
        }
    }

    // A text is pooled the second time it comes: a text seen once (a date, a serial number) costs
    // more in the pool than in its record. Told by a table of hashes; a collision pools a text
    // early and an overwritten entry pools it late, which changes nothing but its place.
    bool seenBefore(size_t hash, quint32 mark) {
        // The lowest bit is set so that an entry in use is never 0, the value of an untouched one.
        // A mark of 6 is stored as 7, and so is a mark of 7.
        quint32& entry = m_seen[(hash >> 7) & (kSeen - 1)];
        if (entry == (mark | 1u))
            return true;
        entry = mark | 1u;
        return false;
    }

    struct Span {
        static constexpr size_t kNone = ~size_t(0);
        // An offset, not a pointer, because the buffer of m_bytes moves when it grows.
        size_t offset = kNone;
        size_t size = 0;
    };

    // A power of two, since the place is cut out with kSeen - 1; the same holds for the 1024 of
    // m_table, which grow only doubles. 65536 entries of four bytes take 256 KiB for each
    // PooledBytes.
    static constexpr size_t kSeen = size_t(1) << 16;
    StringPool& m_pool;
    std::string m_bytes;          // the table's texts, one after another
    std::vector<Span> m_spans;    // by pool index
    std::vector<Entry> m_table = std::vector<Entry>(1024);
    size_t m_used = 0;
    bool m_full = false;
    QList<QList<qsizetype>> m_slots;
    std::vector<quint32> m_seen = std::vector<quint32>(kSeen, 0);
};

// JSON text written straight into the packed form, by the reply reader's rules (records::parseJson):
// the same texts, numbers and nesting it would give. What its fast paths do not cover (escapes,
// invalid UTF-8, very long texts) goes through the reply reader itself; anything it would refuse
// is refused.
class JsonPacker {
public:
    JsonPacker(QByteArrayView text, PooledBytes& texts, QByteArray& out)
        : m_p(text.data()), m_end(text.data() + text.size()), m_texts(texts), m_out(out) {}

    // Accepts exactly one value with nothing but white space around it. On false the output may
    // hold a part of the record, so the caller must discard it.
    bool run() {
        skipSpace();
        if (!value(1))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    // As the reply reader's bounds.
    static constexpr int kMaxDepth = 512;
    static constexpr qsizetype kMaxText = 10000;

    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Looks no further than the word itself: for "truex" it writes True, and the x is refused by
    // the caller, which expects a comma, a bracket or the end.
    bool word(const char* text, qsizetype size, Tag tag) {
        if (m_end - m_p < size || std::memcmp(m_p, text, size_t(size)) != 0)
            return false;
        m_p += size;
        m_out.append(tag);
        return true;
    }

    bool value(int depth) {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string(nullptr);
        case 't':
            return word("true", 4, True);
        case 'f':
            return word("false", 5, False);
        case 'n':
            return word("null", 4, Null);
        default:
            return number();
        }
    }

    // A count written once its elements are: one byte kept for it, widened when it needs more.
    void putCount(qsizetype at, quint64 count) {
        // Counts up to 127 fit the byte kept for them. 200 needs 0xC8 0x01, so all elements behind
        // it move by one byte. That breaks nothing: the packed form has no offsets, and the counts
        // still open in outer objects and lists stand before this one.
        if (count < 0x80) {
            m_out[at] = char(count);
            return;
        }
        QByteArray wide;
        putVarint(wide, count);
        m_out.replace(at, 1, wide);
    }

    bool object(int depth) {
        if (depth > kMaxDepth)
            return false;
        ++m_p;
        m_out.append(Map);
        const qsizetype countAt = m_out.size();
        // The 0 is a placeholder and also the right count for an empty object, which returns below
        // without calling putCount.
        m_out.append('\0');
        quint64 count = 0;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            // A quote is required after each comma too, so {"a":1,} is refused. The slot is used
            // up inside string before the value asks for its own.
            if (m_p >= m_end || *m_p != '"' || !string(m_texts.slot(depth, qsizetype(count), false)))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            // A text value is sent to string directly, because value would pass no slot and the
            // index from the last record could not be tried.
            if (m_p < m_end && *m_p == '"' ? !string(m_texts.slot(depth, qsizetype(count), true)) : !value(depth))
                return false;
            ++count;
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                putCount(countAt, count);
                return true;
            }
            return false;
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth)
            return false;
        ++m_p;
        m_out.append(List);
        const qsizetype countAt = m_out.size();
        m_out.append('\0');
        quint64 count = 0;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            // After a comma another value must come: for [1,] number meets the bracket and
            // refuses. Texts in a list get no slot and are looked up by hash each time.
            if (!value(depth))
                return false;
            ++count;
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                putCount(countAt, count);
                return true;
            }
            return false;
        }
    }

    bool string(qsizetype* slot) {
        const char* const start = m_p + 1;
        const char* q = start;
        unsigned char high = 0;
        // Stops at the first byte that needs a decision: the closing quote, an escape or a control
        // character. high gathers the bits of all bytes passed, so below 0x80 the text is plain
        // ASCII and needs no UTF-8 check.
        while (q < m_end) {
            const auto c = static_cast<unsigned char>(*q);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            high |= c;
            ++q;
        }
        const qsizetype size = q - start;
        const QByteArrayView bytes(start, size);
        // Without escapes, within the bound and valid UTF-8, its bytes are its text (decoded as
        // the reply reader decodes them, a leading byte-order mark dropped alike).
        if (q < m_end && *q == '"' && size <= kMaxText && (high < 0x80 || bytes.isValidUtf8())) {
            m_p = q + 1;
            // The limit is counted in bytes here: a text of 40 two-byte letters has 80 and is
            // stored as Text.
            const qsizetype index = size <= kPooledLength ? m_texts.indexOf(bytes, slot) : -1;
            if (index >= 0) {
                m_out.append(Pooled);
                putVarint(m_out, quint64(index));
            } else {
                m_out.append(Text);
                putVarint(m_out, quint64(size));
                m_out.append(start, size);
            }
            return true;
        }
        // Anything else is read by the reply reader, from the opening quote to the closing one.
        while (q < m_end && *q != '"')
            q += *q == '\\' ? 2 : 1;
        if (q >= m_end)
            return false;
        ++q;
        QVariant text;
        // The bytes are lent, not copied, and include both quotes, so the reply reader sees a
        // complete JSON text. Its result must be a string, which is then pooled through putText at
        // its first sight.
        if (!records::parseJson(QByteArray::fromRawData(m_p, q - m_p), &text, nullptr) ||
            text.typeId() != QMetaType::QString)
            return false;
        m_p = q;
        putText(m_out, text.toString(), m_texts.pool());
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const char* const start = m_p;
        bool integral = true;
        if (*m_p == '-')
            ++m_p;
        if (m_p >= m_end || !digit(*m_p))
            return false;
        // A leading 0 stands alone: of 012 only the 0 is read, and the caller refuses the 1 that
        // follows.
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p >= m_end || !digit(*m_p))
                return false;
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || !digit(*m_p))
                return false;
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        }
        const QByteArrayView digits(start, m_p - start);
        bool ok = false;
        if (integral) {
            // Fails for an integer beyond 64 bits, which then goes on as a double:
            // 9223372036854775807 is stored as Integer, 9223372036854775808 as Real.
            const qlonglong n = digits.toLongLong(&ok);
            if (ok) {
                m_out.append(Integer);
                putVarint(m_out, (quint64(n) << 1) ^ quint64(n >> 63));
                return true;
            }
        }
        const double d = digits.toDouble(&ok);
        // An overflow such as 1e999 reports failure but yields infinity, and is kept as that
        // instead of refusing the whole record.
        if (!ok && !std::isinf(d))
            return false;
        m_out.append(Real);
        m_out.append(reinterpret_cast<const char*>(&d), sizeof d);
        return true;
    }

    const char* m_p;
    const char* m_end;
    PooledBytes& m_texts;
    QByteArray& m_out;
};

}  // namespace

PackedRecord PackedRecord::pack(const QVariantMap& record, const std::shared_ptr<StringPool>& pool) {
    PackedRecord out;
    out.m_pool = pool;
    putValue(out.m_bytes, record, *pool);
    // Drops the spare room left by appending, as the bytes stay in memory for as long as the
    // record does.
    out.m_bytes.squeeze();
    return out;
}

// Decodes the whole record anew at each call, so a caller that needs several members should keep
// the map. A record never packed gives an empty one.
QVariantMap PackedRecord::toMap() const {
    if (m_bytes.isEmpty() || !m_pool)
        return {};
    const char* p = m_bytes.constData();
    return getValue(p, *m_pool).toMap();
}

bool PackedRecord::operator==(const PackedRecord& other) const {
    if (m_pool == other.m_pool)
        return m_bytes == other.m_bytes;
    // Two pools number their texts differently, so equal records can differ in their bytes; they
    // are compared unpacked.
    return toMap() == other.toMap();
}

// ---------------------------------------------------------------------------------------------
// Reading a product

std::optional<Money> priceOf(const QVariant& value) {
    // Flags, lists and objects have no price. Without this check they would reach
    // Money::fromValue.
    if (records::isNumber(value) || value.typeId() == QMetaType::QString)
        return Money::fromValue(value);
    return std::nullopt;
}

QString dollarText(qint64 minor) {
    const bool negative = minor < 0;
    // The smallest qint64 has no positive counterpart, so 1 is added before the sign is turned and
    // again after. For -5: -4, then 4, then 5, shown as "-$0.05".
    const quint64 magnitude = negative ? quint64(-(minor + 1)) + 1 : quint64(minor);
    return QStringLiteral("%1$%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QString> variantPriceRange(const Product& product) {
    // Both are unset when no variant has a positive price. Equal ends are shown once, not as a
    // range.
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
    // "12.9" counts 12 and -3.7 counts -3; "5 kg" is no number and ends in the log line below with
    // 0. A missing or null key counts 0 without a log line.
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

// Shares a text through the pool; without one, the text is kept as it is (read from a packed
// record, a recurring text already is the pool's).
struct Sharer {
    StringPool* pool = nullptr;
    QString operator()(const QString& text) const { return pool ? pool->intern(text) : text; }
};

ProductVariant readVariant(const QVariantMap& v, qint64 productId, const Sharer& share) {
    ProductVariant out;
    out.title = share(records::text(v, {QStringLiteral("title")}));
    out.unit = share(records::text(v, {QStringLiteral("unit")}));
    out.mainCategory = share(records::text(v, {QStringLiteral("mainCategory")}));
    out.stock = quantityOf(v, QStringLiteral("stock"), productId);
    out.minOrder = quantityOf(v, QStringLiteral("minOrder"), productId);
    out.alwaysAvailable = flagSet(v.value(QStringLiteral("alwaysAvailable")));
    out.organic = flagSet(v.value(QStringLiteral("organic")));
    // A price of zero or less is left unset, so it cannot become the lowest price of the product.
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

// The keys the typed fields are read from (below): all the text reader hands to them. A key read
// there must be listed here, else records read from a reply miss it (tst_catalogue_store's
// textReader compares both readers).
const QStringList& productKeys() {
    static const QStringList keys{
        QStringLiteral("id"),          QStringLiteral("name"),        QStringLiteral("description"),
        QStringLiteral("image_url"),   QStringLiteral("locationCity"), QStringLiteral("incoterm"),
        QStringLiteral("views"),       QStringLiteral("view_count"),  QStringLiteral("seller_name"),
        QStringLiteral("sellerName"),  QStringLiteral("username"),    QStringLiteral("seller"),
        QStringLiteral("user"),        QStringLiteral("user_name"),   QStringLiteral("userName"),
        QStringLiteral("createdBy"),   QStringLiteral("created_by"),  QStringLiteral("owner"),
        QStringLiteral("seller_username"), QStringLiteral("category"), QStringLiteral("lat"),
        QStringLiteral("latitude"),    QStringLiteral("lng"),         QStringLiteral("longitude"),
        QStringLiteral("seller_id"),   QStringLiteral("variants"),    QStringLiteral("price")};
    return keys;
}

// Applied to the objects inside "variants" only. "price" stands in both lists because each level
// is filtered by its own. A key newly read in readVariant belongs here as well.
const QStringList& variantKeys() {
    static const QStringList keys{QStringLiteral("title"),   QStringLiteral("unit"),     QStringLiteral("mainCategory"),
                                  QStringLiteral("stock"),   QStringLiteral("minOrder"), QStringLiteral("alwaysAvailable"),
                                  QStringLiteral("organic"), QStringLiteral("price"),    QStringLiteral("images")};
    return keys;
}

// The typed fields of a record; its packed form is the caller's.
Product readFields(const QVariantMap& p, const Sharer& share) {
    // Serves both ways in, so it may rely only on what a full map and a filtered one have in
    // common: the listed keys.
    Product out;
    out.id = records::integer(p, {QStringLiteral("id")});
    out.name = share(records::text(p, {QStringLiteral("name")}));
    out.description = share(records::text(p, {QStringLiteral("description")}));
    out.listImageUrl = records::text(p, {QStringLiteral("image_url")});
    out.city = share(records::text(p, {QStringLiteral("locationCity")}));
    out.incoterm = share(records::text(p, {QStringLiteral("incoterm")}));
    out.views = records::integer(p, {QStringLiteral("views"), QStringLiteral("view_count")});
    out.sellerName = share(listSellerName(p));
    out.ownCategory = share(records::text(p, {QStringLiteral("category")}));

    const QVariant lat = records::value(p, {QStringLiteral("lat"), QStringLiteral("latitude")});
    const QVariant lng = records::value(p, {QStringLiteral("lng"), QStringLiteral("longitude")});
    // A position needs both halves; with one missing, neither is set.
    if (lat.isValid() && lng.isValid()) {
        out.latitude = coordinate(lat);
        out.longitude = coordinate(lng);
    }

    const QVariant username = p.value(QStringLiteral("username"));
    if (username.typeId() == QMetaType::QString)
        out.usernameText = share(username.toString());
    const QVariant sellerId = p.value(QStringLiteral("seller_id"));
    // A numeric seller_id is not absent, yet leaves sellerIdText unset; the two fields together
    // tell the cases apart.
    out.sellerIdAbsent = records::isNull(sellerId);
    if (sellerId.typeId() == QMetaType::QString)
        out.sellerIdText = sellerId.toString();

    const QVariant variantsValue = p.value(QStringLiteral("variants"));
    const QVariantList variants = variantsValue.toList();
    // Without a non-empty list the else branch sets the image alone: unit, category, card seller,
    // stock and price range keep their defaults, even if the record has a category or a price of
    // its own.
    if (variantsValue.typeId() == QMetaType::QVariantList && !variants.isEmpty()) {
        out.variants.reserve(variants.size());
        for (const QVariant& v : variants)
            out.variants.append(readVariant(v.toMap(), out.id, share));
        const QVariantMap first = variants.first().toMap();
        out.imageUrl = out.listImageUrl;
        const QVariantList images = first.value(QStringLiteral("images")).toList();
        // Reached only when the record has no image of its own. Just a plain text entry helps
        // here, since an object turns into an empty string.
        if (out.imageUrl.isEmpty() && !images.isEmpty())
            out.imageUrl = images.first().toString();
        out.unit = out.variants.first().unit;
        out.cardSeller = share(records::text(p, {QStringLiteral("seller_name"), QStringLiteral("sellerName"),
                                                       QStringLiteral("seller"), QStringLiteral("username")}));
        QString category = out.variants.first().mainCategory;
        if (category.isEmpty() && !records::has(first, {QStringLiteral("mainCategory")}))
            category = out.ownCategory;
        out.category = category;
        // One available or organic variant marks the whole product, and stock is summed over all.
        // The range skips variants without a price: 5, none and 3 give 3 to 5.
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
    // A first variant whose price is there but of an unusable type, a list for instance, counts as
    // a default Money and does not fall back to the product's own price.
    if (!variants.isEmpty() && !records::isNull(first.value(QStringLiteral("price"))))
        out.feedPriceMinor = priceOf(first.value(QStringLiteral("price"))).value_or(Money()).minor();
    else if (!records::isNull(p.value(QStringLiteral("price"))))
        out.feedPriceMinor = priceOf(p.value(QStringLiteral("price"))).value_or(Money()).minor();

    return out;
}

}  // namespace

Product readProduct(const QVariantMap& p, const std::shared_ptr<StringPool>& sharedPool) {
    // Without a shared pool the product gets one of its own, which lives on through the record's
    // pointer. The fields and the packed bytes must use the same pool to share their texts.
    const std::shared_ptr<StringPool> poolPtr = sharedPool ? sharedPool : std::make_shared<StringPool>();
    Product out = readFields(p, Sharer{poolPtr.get()});
    out.record = PackedRecord::pack(p, poolPtr);
    return out;
}

struct ProductTextReader::State {
    // The pool must not be null, and its member must stay declared before texts, which is built
    // from a reference to it.
    explicit State(std::shared_ptr<StringPool> p) : pool(std::move(p)), texts(*pool) {}
    std::shared_ptr<StringPool> pool;
    PooledBytes texts;
    QList<bool> productKeys;   // by pool index: the product keys readFields reads
    QList<bool> variantKeys;   // and a variant's
    qsizetype variantsKey = -1;
    QByteArray scratch;
};

ProductTextReader::ProductTextReader(std::shared_ptr<StringPool> pool) : m(std::make_unique<State>(std::move(pool))) {
    // The keys are in the pool before any record: found by index in every record that has them.
    const auto mark = [&](const QStringList& keys, QList<bool>& wanted) {
        for (const QString& key : keys) {
            const QByteArray utf8 = key.toUtf8();
            // The true pools the key at its first sight. Under the rule of the second sight there
            // would be no index to mark yet.
            const qsizetype index = m->texts.indexOf(utf8, nullptr, true);
            if (index < 0)
                continue;
            if (wanted.size() <= index)
                wanted.resize(index + 1, false);
            wanted[index] = true;
        }
    };
    mark(productKeys(), m->productKeys);
    mark(variantKeys(), m->variantKeys);
    // Already pooled by the marking above, so this finds the same index; fieldsOf uses it to
    // recognise the member whose objects are filtered by the variant keys.
    m->variantsKey = m->texts.indexOf(QByteArrayView("variants"), nullptr, true);
}

ProductTextReader::~ProductTextReader() = default;

std::optional<Product> ProductTextReader::read(QByteArrayView text) {
    // Written into a buffer kept from record to record, then copied at its size.
    QByteArray& scratch = m->scratch;
    // resize(0) keeps the allocated room for the next record, where clear would give it back.
    scratch.resize(0);
    // Valid JSON that is no object, such as a list or a number, is refused as well.
    if (!JsonPacker(text, m->texts, scratch).run() || scratch.isEmpty() || scratch.at(0) != Map)
        return std::nullopt;
    const char* p = scratch.constData();
    // No pool is passed to the Sharer: pooled texts come out of getText as the pool's own copies,
    // and the rest would only fill the pool with texts seen once.
    Product out = readFields(fieldsOf(p, *m->pool, m->productKeys, m->variantsKey, &m->variantKeys), Sharer{});
    // A deep copy at the exact size; the record must not share the buffer that the next read
    // overwrites.
    out.record = PackedRecord(m->pool, QByteArray(scratch.constData(), scratch.size()));
    return out;
}

std::optional<qint64> integralId(const Product& product) {
    // Read from the record, not from the typed id, to see the original type: an id sent as "12" or
    // 12.0 gives none. It unpacks the whole record for this one value.
    const QVariant id = product.toMap().value(QStringLiteral("id"));
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return id.toLongLong();
    default:
        return std::nullopt;
    }
}

bool sameRecord(const Product& a, const Product& b) {
    if (&a == &b)
        return true;
    // A digest of 0 counts as not set; unless both are there, the records themselves are compared.
    if (a.digest != 0 && b.digest != 0)
        return a.digest == b.digest && a.record.byteSize() == b.record.byteSize();
    return a.record == b.record;
}

ProductList readProducts(const QVariantList& records, const std::shared_ptr<StringPool>& sharedPool) {
    // One pool for the whole list, so a city or unit that recurs in many products is stored once.
    const std::shared_ptr<StringPool> pool = sharedPool ? sharedPool : std::make_shared<StringPool>();
    ProductList out;
    out.reserve(records.size());
    for (const QVariant& entry : records)
        out.append(std::make_shared<const Product>(readProduct(entry.toMap(), pool)));
    return out;
}

}  // namespace catalogue
