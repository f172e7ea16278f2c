#include "services/catalogue_store.h"

#include <cstring>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include "services/api_service.h"
#include "services/gzip_body.h"
#include "services/off_thread.h"
#include "services/record_readers.h"

namespace catalogue {

CatalogueStore::CatalogueStore(QObject* parent) : QObject(parent) {}

ProductPtr CatalogueStore::product(qint64 id) const {
    const auto hit = m_byId.constFind(id);
    return hit == m_byId.constEnd() ? ProductPtr() : m_products.at(*hit);
}

namespace {

std::function<void(CatalogueStore::FetchMark, qint64)>& markHook() {
    static std::function<void(CatalogueStore::FetchMark, qint64)> hook;
    return hook;
}

void mark(CatalogueStore::FetchMark at, qint64 ns = 0) {
    if (const auto& hook = markHook())
        hook(at, ns);
}

QHash<qint64, qsizetype> positionsById(const ProductList& products) {
    QHash<qint64, qsizetype> byId;
    byId.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i)
        if (!byId.contains(products.at(i)->id))   // the first of an id is the one found
            byId.insert(products.at(i)->id, i);
    return byId;
}

// The ids of records new, gone or different in now against before.
QList<qint64> changesBetween(const ProductList& before, const QHash<qint64, qsizetype>& beforeById,
                             const ProductList& now, const QHash<qint64, qsizetype>& nowById) {
    QList<qint64> ids;
    for (const ProductPtr& p : now) {
        const auto hit = beforeById.constFind(p->id);
        const Product* old = hit == beforeById.constEnd() ? nullptr : before.at(*hit).get();
        if (!old || old->digest != p->digest || (p->digest == 0 && !(old->record == p->record)))
            ids.append(p->id);
    }
    for (const ProductPtr& old : before)
        if (!nowById.contains(old->id))
            ids.append(old->id);
    return ids;
}

// The catalogue read, in the form it is handed over: indexed and compared with before.
// readNs: the time the records' reading took.
void finish(Snapshot& out, const Baseline& before, qint64 readNs) {
    mark(CatalogueStore::FetchMark::Read, readNs);
    out.products.squeeze();
    out.index.rebuild(out.products);
    out.byId = positionsById(out.products);
    out.changes.emplace(before.generation, changesBetween(before.products, before.byId, out.products, out.byId));
    mark(CatalogueStore::FetchMark::Indexed);
}

// A catalogue reply read as its text comes out of the decompressor, a piece at a time: the list's
// elements go to the text reader as soon as each is whole, the other members to the reply
// reader. It takes only what the whole-text reading would take alike; anything else (a damaged
// or odd reply, an element the text reader leaves alone) stops it, and the caller reads the
// reply as a whole, which also words the failure.
class StreamedCatalogue {
public:
    StreamedCatalogue(Snapshot& out, ProductTextReader& reader) : m_out(out), m_reader(reader) {}

    // Takes the next piece of text; false once the reply is no longer one it takes.
    bool take(QByteArrayView piece) {
        // What is left of the last piece moves to the front of the buffer, which keeps its room.
        const qsizetype left = m_text.size() - m_pos;
        if (m_pos > 0) {
            std::memmove(m_text.data(), m_text.constData() + m_pos, size_t(left));
            m_text.resize(left);
            if (m_scan >= 0)
                m_scan -= m_pos;
            m_pos = 0;
        }
        m_text.append(piece.data(), piece.size());
        return step(false);
    }

    // The text has ended: whether the reply was whole and taken.
    bool finish() { return step(true) && m_state == State::Done; }

private:
    enum class State { Start, Key, Colon, Member, MemberNext, Element, ElementNext, Done };

    void skipSpace() {
        while (m_pos < m_text.size()) {
            const char c = m_text.at(m_pos);
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            ++m_pos;
        }
    }

    // The end of the value at m_pos, once it is in the text: brackets and strings followed from
    // where the last look stopped. -1: not yet whole; -2: not a value this reader takes.
    qsizetype valueEnd(bool final) {
        const char* const text = m_text.constData();
        const qsizetype size = m_text.size();
        if (m_scan < 0) {
            m_scan = m_pos;
            m_depth = 0;
            m_inString = false;
        }
        const char first = text[m_pos];
        if (first != '{' && first != '[' && first != '"') {
            // A scalar ends at the next delimiter (or with the text).
            qsizetype q = m_pos;
            while (q < size && !std::strchr(",]} \n\r\t", text[q]))
                ++q;
            if (q == size && !final)
                return -1;
            m_scan = -1;
            return q;
        }
        qsizetype q = m_scan;
        while (q < size) {
            if (m_inString) {
                // Texts are most of a catalogue: their closing quote is searched for, not walked to.
                const auto* quote = static_cast<const char*>(std::memchr(text + q, '"', size_t(size - q)));
                if (!quote) {
                    // Looked at again from the backslashes at the end, which may escape what follows.
                    q = size;
                    while (q > m_scan && text[q - 1] == '\\')
                        --q;
                    m_scan = q;
                    return final ? -2 : -1;
                }
                const qsizetype at = quote - text;
                qsizetype escapes = 0;
                while (text[at - 1 - escapes] == '\\')
                    ++escapes;
                q = at + 1;
                if (escapes % 2 == 0) {
                    m_inString = false;
                    if (m_depth == 0) {
                        m_scan = -1;
                        return q;
                    }
                }
                continue;
            }
            const char c = text[q++];
            if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                ++m_depth;
            } else if ((c == '}' || c == ']') && --m_depth == 0) {
                m_scan = -1;
                return q;
            }
        }
        m_scan = q;
        return final ? -2 : -1;
    }

    // A member's key or value read by the reply reader.
    std::optional<QVariant> parsed(qsizetype from, qsizetype to) const {
        QVariant value;
        if (!records::parseJson(QByteArray::fromRawData(m_text.constData() + from, to - from), &value, nullptr))
            return std::nullopt;
        return value;
    }

    bool step(bool final) {
        for (;;) {
            skipSpace();
            if (m_pos >= m_text.size())
                return !final || m_state == State::Done;
            const char c = m_text.at(m_pos);
            switch (m_state) {
            case State::Start:
                if (c == '[') {
                    m_inObject = false;
                    m_out.listed = true;
                    m_state = State::Element;
                    m_firstElement = true;
                } else if (c == '{') {
                    m_inObject = true;
                    m_state = State::Key;
                    m_firstMember = true;
                } else {
                    return false;
                }
                ++m_pos;
                break;
            case State::Key: {
                if (c == '}' && m_firstMember) {
                    ++m_pos;
                    m_state = State::Done;
                    break;
                }
                if (c != '"')
                    return false;
                const qsizetype end = valueEnd(final);
                if (end == -1)
                    return true;
                const std::optional<QVariant> key = end < 0 ? std::nullopt : parsed(m_pos, end);
                if (!key)
                    return false;
                m_key = key->toString();
                m_pos = end;
                m_firstMember = false;
                m_state = State::Colon;
                break;
            }
            case State::Colon:
                if (c != ':')
                    return false;
                ++m_pos;
                m_state = State::Member;
                break;
            case State::Member: {
                if (!m_streamed && m_key == QLatin1String("products") && c == '[') {
                    // A later member of the same name would replace it in a map; the first is read.
                    m_streamed = true;
                    m_out.listed = true;
                    ++m_pos;
                    m_state = State::Element;
                    m_firstElement = true;
                    break;
                }
                const qsizetype end = valueEnd(final);
                if (end == -1)
                    return true;
                const std::optional<QVariant> value = end < 0 ? std::nullopt : parsed(m_pos, end);
                if (!value)
                    return false;
                if (m_key != QLatin1String("products"))
                    m_out.rest.insert(m_key, *value);
                m_pos = end;
                m_state = State::MemberNext;
                break;
            }
            case State::MemberNext:
                ++m_pos;
                if (c == ',')
                    m_state = State::Key;
                else if (c == '}')
                    m_state = State::Done;
                else
                    return false;
                break;
            case State::Element: {
                if (c == ']' && m_firstElement) {
                    ++m_pos;
                    m_state = m_inObject ? State::MemberNext : State::Done;
                    break;
                }
                const qsizetype end = valueEnd(final);
                if (end == -1)
                    return true;
                if (end < 0)
                    return false;
                const QByteArrayView text(m_text.constData() + m_pos, end - m_pos);
                std::optional<Product> product = m_reader.read(text);
                if (!product)
                    return false;
                product->digest = qHashBits(text.data(), size_t(text.size()));
                m_out.products.append(std::make_shared<const Product>(std::move(*product)));
                m_pos = end;
                m_firstElement = false;
                m_state = State::ElementNext;
                break;
            }
            case State::ElementNext:
                ++m_pos;
                if (c == ',')
                    m_state = State::Element;
                else if (c == ']')
                    m_state = m_inObject ? State::MemberNext : State::Done;
                else
                    return false;
                break;
            case State::Done:
                return false;   // anything after the document
            }
        }
    }

    Snapshot& m_out;
    ProductTextReader& m_reader;
    QByteArray m_text;
    qsizetype m_pos = 0;
    // Where the look for the end of the value at m_pos stopped, and what it had found.
    qsizetype m_scan = -1;
    int m_depth = 0;
    bool m_inString = false;
    State m_state = State::Start;
    bool m_inObject = false;
    bool m_firstMember = false;
    bool m_firstElement = false;
    bool m_streamed = false;
    QString m_key;
};

// Whether the reply's text is its bytes (UTF-8), so that the expanded bytes can be read as they come.
bool textIsItsBytes(const ApiReply& reply) {
    const QByteArray probe = QByteArrayLiteral("\xc3\xa9");
    return ApiReply{.status = reply.status, .body = probe, .contentType = reply.contentType}.utf8() == probe;
}

// A compressed catalogue read as it is expanded; nullopt when it is to be read as a whole.
std::optional<Snapshot> readExpanding(const QByteArray& compressed, const Baseline& before) {
    Snapshot out;
    ProductTextReader reader(std::make_shared<StringPool>());
    StreamedCatalogue stream(out, reader);
    QString error;
    constexpr qsizetype kPiece = 512 * 1024;
    qint64 readNs = 0;
    QElapsedTimer clock;
    const auto take = [&](QByteArrayView piece) {
        clock.start();
        const bool taken = stream.take(piece);
        readNs += clock.nsecsElapsed();
        return taken;
    };
    if (!gzip_body::expandInPieces(compressed, kPiece, take, &error) || !stream.finish())
        return std::nullopt;
    finish(out, before, readNs);
    return out;
}

}  // namespace

Snapshot CatalogueStore::read(const QByteArray& utf8, const Baseline& before) {
    QElapsedTimer clock;
    clock.start();
    Snapshot out;
    auto pool = std::make_shared<StringPool>();
    QString error;
    // Each record read from its text straight into its packed form; a reply with anything that
    // reader leaves alone (or no catalogue at all) is read again as a whole by the reply reader,
    // which also words the failure.
    ProductTextReader reader(pool);
    bool ok = records::forEachListItemText(
        utf8, QStringLiteral("products"),
        [&](QByteArrayView text) {
            std::optional<Product> product = reader.read(text);
            if (!product)
                return false;
            product->digest = qHashBits(text.data(), size_t(text.size()));
            out.products.append(std::make_shared<const Product>(std::move(*product)));
            return true;
        },
        &out.rest, &out.listed, &error);
    if (!ok) {
        out = Snapshot{};
        pool = std::make_shared<StringPool>();
        ok = records::forEachListItem(
            utf8, QStringLiteral("products"),
            [&](QVariant&& item, QByteArrayView text) {
                Product product = readProduct(item.toMap(), pool);
                product.digest = qHashBits(text.data(), size_t(text.size()));
                out.products.append(std::make_shared<const Product>(std::move(product)));
            },
            &out.rest, &out.listed, &error);
    }
    if (!ok) {
        out = Snapshot{};
        out.formatError = error;
        return out;
    }
    finish(out, before, clock.nsecsElapsed());
    return out;
}

namespace {

std::function<void()>& readHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

QCoro::Task<Snapshot> CatalogueStore::fetch(Baseline before) {
    Snapshot snapshot;
    // Named rather than temporaries of the co_await expressions: the compiler may destroy such a
    // temporary twice.
    const std::function<QCoro::Task<void>(const ApiReply&)> readOffThread =
        [&snapshot, &before](const ApiReply& reply) -> QCoro::Task<void> {
        // The reply's text is expanded, decoded, read and indexed away from the UI thread, on a
        // copy of the reply (the worker may outlive this frame).
        mark(FetchMark::BodyDone);
        auto work = [reply = ApiReply(reply), before, hook = readHook()] {
            mark(FetchMark::ReadStarted);
            if (hook)
                hook();
            if (!gzip_body::isCompressed(reply.body))
                return read(reply.utf8(), before);
            if (textIsItsBytes(reply))
                if (std::optional<Snapshot> read = readExpanding(reply.body, before))
                    return std::move(*read);
            try {
                return read(gzip_body::expandedReply(reply).utf8(), before);
            } catch (const FormatException& e) {
                Snapshot failed;
                failed.formatError = e.detail();
                return failed;
            }
        };
        QFuture<Snapshot> pending = offThread<Snapshot>(std::move(work));
        snapshot = co_await pending;
        mark(FetchMark::HandedOver);
        if (!snapshot.formatError.isEmpty())
            throw FormatException(snapshot.formatError);
    };
    co_await ApiService::getProductsWith(readOffThread);
    co_return snapshot;
}

void CatalogueStore::setReadHookForTesting(std::function<void()> hook) { readHook() = std::move(hook); }

void CatalogueStore::setFetchMarkHookForTesting(std::function<void(FetchMark, qint64)> hook) {
    markHook() = std::move(hook);
}

void CatalogueStore::replace(Snapshot snapshot) {
    if (snapshot.byId.isEmpty() && !snapshot.products.isEmpty())
        snapshot.byId = positionsById(snapshot.products);
    // Told on the worker against these records; else (the store changed meanwhile) here.
    QList<qint64> changedIds = snapshot.changes && snapshot.changes->first == m_generation
                                   ? std::move(snapshot.changes->second)
                                   : changesBetween(m_products, m_byId, snapshot.products, snapshot.byId);
    m_products = std::move(snapshot.products);
    m_index = std::move(snapshot.index);
    m_byId = std::move(snapshot.byId);
    ++m_generation;
    if (!changedIds.isEmpty())
        emit changed(changedIds);
}

void CatalogueStore::replace(ProductList products) {
    Snapshot snapshot;
    snapshot.products = std::move(products);
    snapshot.index.rebuild(snapshot.products);
    snapshot.byId = positionsById(snapshot.products);
    replace(std::move(snapshot));
}

}  // namespace catalogue
