#include "services/catalogue_store.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
// readNs: the time the records' reading took; entries: the index's entries of the records, when
// made as they were read.
void finish(Snapshot& out, const Baseline& before, qint64 readNs, QList<feed::FeedIndex::Entry> entries = {}) {
    mark(CatalogueStore::FetchMark::Read, readNs);
    out.products.squeeze();
    const ProductList& products = out.products;
    const auto tellIds = [&] {
        out.byId = positionsById(products);
        out.changes.emplace(before.generation, changesBetween(before.products, before.byId, products, out.byId));
    };
    // A large catalogue's ids are told beside its index, on a thread of their own: both only read
    // the records.
    constexpr qsizetype kSideBySide = 5000;
    std::thread ids;
    if (products.size() >= kSideBySide)
        ids = std::thread(tellIds);
    out.index.rebuild(products, std::move(entries));
    if (ids.joinable())
        ids.join();
    else
        tellIds();
    mark(CatalogueStore::FetchMark::Indexed);
}

// Records read on threads beside the one that finds them in the text (and expands it), with
// their index entries: whole elements gathered in batches, each batch read by whichever reader is
// free, and the records put together in the reply's order. Each reader has its own pool of shared
// texts (a record keeps its pool). A failed record stops the reading; the caller then reads the
// reply as a whole.
class ReadingThreads {
public:
    ReadingThreads() : m_readers(size_t(CatalogueStore::readerThreads())) {}
    ReadingThreads(const ReadingThreads&) = delete;
    ReadingThreads& operator=(const ReadingThreads&) = delete;
    ~ReadingThreads() { stop(); }

    // Takes one element's text; false once a record has failed.
    bool add(QByteArrayView text) {
        if (m_failed.load(std::memory_order_relaxed))
            return false;
        if (!m_open) {
            m_open = std::make_unique<Batch>();
            m_open->text = takeBuffer();
        }
        m_open->text.append(text.data(), text.size());
        m_open->ends.push_back(m_open->text.size());
        if (m_open->text.size() >= kBatchBytes)
            submit();
        return true;
    }

    // The time from the first batch handed over to the last one read.
    qint64 readNs() const { return m_lastReadNs > 0 ? m_lastReadNs - m_firstSubmitNs : 0; }

    struct Records {
        ProductList products;
        QList<feed::FeedIndex::Entry> entries;   // of the products, in their order
    };

    // Waits for every batch: the records in order, or nullopt when one failed.
    std::optional<Records> finish() {
        if (m_open)
            submit();
        stop();
        if (m_failed)
            return std::nullopt;
        if (m_batches.size() == 1)
            return Records{std::move(m_batches.front()->products), std::move(m_batches.front()->entries)};
        Records out;
        qsizetype total = 0;
        for (const auto& batch : m_batches)
            total += batch->products.size();
        out.products.reserve(total);
        out.entries.reserve(total);
        for (const auto& batch : m_batches) {
            out.products.append(batch->products);
            out.entries.append(std::move(batch->entries));
        }
        return out;
    }

private:
    // About a thousand records of a generated catalogue.
    static constexpr qsizetype kBatchBytes = 256 * 1024;

    // Batches waiting or being read at most: the text is not expanded much ahead of the reading.
    int bufferCount() const { return int(m_readers.size()) + 2; }

    struct Batch {
        QByteArray text;
        std::vector<qsizetype> ends;   // where each element's text ends
        ProductList products;
        QList<feed::FeedIndex::Entry> entries;
    };

    QByteArray takeBuffer() {
        std::unique_lock lock(m_mutex);
        // Read batches give their buffers back: the text is written over memory already in use
        // (new memory costs more to map than to fill).
        m_room.wait(lock, [&] { return !m_buffers.empty() || m_buffersMade < bufferCount(); });
        if (m_buffers.empty()) {
            ++m_buffersMade;
            QByteArray fresh;
            fresh.reserve(kBatchBytes + 64 * 1024);
            return fresh;
        }
        QByteArray buffer = std::move(m_buffers.back());
        m_buffers.pop_back();
        return buffer;
    }

    void submit() {
        Batch* batch = m_open.get();
        m_batches.push_back(std::move(m_open));
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(batch);
            if (m_started == 0)
                m_firstSubmitNs = m_clock.nsecsElapsed();
            // A reader more only while the ones running have batches waiting.
            if (m_started < m_readers.size() && m_queue.size() > m_idle) {
                std::thread& reader = m_readers[m_started++];
                reader = std::thread([this] { run(); });
            }
        }
        m_work.notify_one();
    }

    void run() {
        ProductTextReader reader(std::make_shared<StringPool>());
        feed::FeedIndex::EntryMaker entries;
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_work.wait(lock, [&] { return m_closed || !m_queue.empty(); });
            --m_idle;
            if (m_queue.empty())
                return;
            Batch* batch = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            read(*batch, reader, entries);
            lock.lock();
            m_lastReadNs = m_clock.nsecsElapsed();
            batch->text.resize(0);
            m_buffers.push_back(std::move(batch->text));
            m_room.notify_one();
        }
    }

    void read(Batch& batch, ProductTextReader& reader, feed::FeedIndex::EntryMaker& entries) {
        auto records = std::make_shared<std::vector<Product>>();
        records->reserve(batch.ends.size());
        batch.entries.reserve(qsizetype(batch.ends.size()));
        qsizetype from = 0;
        for (const qsizetype end : batch.ends) {
            if (m_failed.load(std::memory_order_relaxed))
                return;
            const QByteArrayView text(batch.text.constData() + from, end - from);
            from = end;
            std::optional<Product> product = reader.read(text);
            if (!product) {
                m_failed = true;
                return;
            }
            product->digest = qHashBits(text.data(), size_t(text.size()));
            batch.entries.append(entries.make(*product));
            records->push_back(std::move(*product));
        }
        // A batch's records share one owner: a list of the catalogue (a sort, a search's result)
        // counts its pointers on a hundred owners rather than on one per record, each elsewhere
        // in memory. A record kept after a reload keeps its batch (about a thousand records).
        batch.products.reserve(qsizetype(records->size()));
        for (const Product& product : std::as_const(*records))
            batch.products.append(ProductPtr(records, &product));
    }

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_work.notify_all();
        for (std::thread& reader : m_readers)
            if (reader.joinable())
                reader.join();
    }

    std::unique_ptr<Batch> m_open;                  // being filled
    std::vector<std::unique_ptr<Batch>> m_batches;  // every batch, in the reply's order
    std::atomic<bool> m_failed{false};
    QElapsedTimer m_clock{[] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }()};
    std::mutex m_mutex;
    std::condition_variable m_work, m_room;
    std::deque<Batch*> m_queue;                     // waiting to be read
    std::vector<QByteArray> m_buffers;              // free, with their room
    int m_buffersMade = 0;
    size_t m_idle = 0;                              // readers waiting for a batch
    bool m_closed = false;
    qint64 m_firstSubmitNs = 0, m_lastReadNs = 0;
    std::vector<std::thread> m_readers;
    size_t m_started = 0;
};

// A catalogue reply read as its text comes out of the decompressor, a piece at a time: the list's
// elements go to the text reader as soon as each is whole, the other members to the reply
// reader. It takes only what the whole-text reading would take alike; anything else (a damaged
// or odd reply, an element the text reader leaves alone) stops it, and the caller reads the
// reply as a whole, which also words the failure.
class StreamedCatalogue {
public:
    StreamedCatalogue(Snapshot& out, ReadingThreads& reading) : m_out(out), m_reading(reading) {}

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
                if (!m_reading.add(QByteArrayView(m_text.constData() + m_pos, end - m_pos)))
                    return false;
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
    ReadingThreads& m_reading;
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
    ReadingThreads reading;
    StreamedCatalogue stream(out, reading);
    QString error;
    constexpr qsizetype kPiece = 512 * 1024;
    if (!gzip_body::expandInPieces(compressed, kPiece, [&](QByteArrayView piece) { return stream.take(piece); }, &error) ||
        !stream.finish())
        return std::nullopt;
    std::optional<ReadingThreads::Records> records = reading.finish();
    if (!records)
        return std::nullopt;
    out.products = std::move(records->products);
    finish(out, before, reading.readNs(), std::move(records->entries));
    return out;
}

}  // namespace

Snapshot CatalogueStore::read(const QByteArray& utf8, const Baseline& before) {
    QElapsedTimer clock;
    clock.start();
    Snapshot out;
    QString error;
    qint64 readNs = 0;
    QList<feed::FeedIndex::Entry> entries;
    // Each record read from its text straight into its packed form; a reply with anything that
    // reader leaves alone (or no catalogue at all) is read again as a whole by the reply reader,
    // which also words the failure.
    bool ok = false;
    {
        ReadingThreads reading;
        ok = records::forEachListItemText(
            utf8, QStringLiteral("products"), [&](QByteArrayView text) { return reading.add(text); }, &out.rest,
            &out.listed, &error);
        std::optional<ReadingThreads::Records> records = reading.finish();
        ok = ok && records;
        if (ok) {
            out.products = std::move(records->products);
            entries = std::move(records->entries);
        }
        readNs = reading.readNs();
    }
    if (!ok) {
        out = Snapshot{};
        readNs = 0;
        auto pool = std::make_shared<StringPool>();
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
    finish(out, before, readNs ? readNs : clock.nsecsElapsed(), std::move(entries));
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

// A few, and not every core: the text comes out of the decompressor at several times the speed
// one reader reads it, and each reader's pool and buffers cost memory (about 2 MiB a reader for
// 100,000 products).
int CatalogueStore::readerThreads() { return std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 6); }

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
