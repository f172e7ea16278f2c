// Parses a generated catalogue reply (10,000 products, about 5 MB) the way ApiService::getProducts
// does and reads every product through the record readers. Prints the time per run and the peak
// resident memory the parse added, next to the targets (150 ms, 4x the body size).

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include "services/api_service.h"
#include "services/record_readers.h"

namespace {

// Finds the line that starts with the field name, colon included, and takes the number before its
// unit: "VmRSS:   1234 kB" gives 1234. -1 means that the file could not be opened or has no such
// line.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeak() {
    // If the file cannot be opened, nothing is reported and VmHWM keeps its earlier high, which
    // the next growth figure then includes.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5"); // resets VmHWM to the current resident size
}

QByteArray catalogueReply(int products, int targetBytes) {
    // The fixed seed gives the same body on every start, so timings can be compared. The values
    // depend on the order of the draws: a draw added or moved below changes those after it.
    QRandomGenerator rng(42);
    static const char* categories[] = {"Grain", "Oilseeds", "Dairy", "Fruit", "Vegetables", "Meat"};
    static const char* wagons[] = {"grain_tipper", "refrigerated", "milk_tanker", "dry_goods", "frozen"};
    QByteArray out;
    out.reserve(targetBytes + targetBytes / 8);
    out += R"({"success":true,"products":[)";
    // 5,000,000 / 10,000 = 500 bytes for each product; products must not be 0.
    const int perProduct = targetBytes / products;
    for (int i = 0; i < products; ++i) {
        QByteArray p;
        p.reserve(perProduct + 64);
        p += "{\"id\":" + QByteArray::number(i + 1);
        p += ",\"name\":\"Product " + QByteArray::number(i) + "\"";
        p += ",\"price\":" + QByteArray::number(1 + rng.bounded(100000) / 100.0, 'f', 2);
        p += ",\"unit\":\"kg\",\"username\":\"seller_" + QByteArray::number(rng.bounded(500)) + "\"";
        p += ",\"seller_id\":" + QByteArray::number(rng.bounded(500));
        p += ",\"category\":\"" + QByteArray(categories[i % 6]) + "\"";
        p += ",\"image_url\":\"/img/" + QByteArray::number(i) + ".jpg\"";
        p += ",\"organic\":" + QByteArray(i % 3 ? "false" : "true");
        // Stock is sent as a quoted string and views as a bare number, so the integer reads in
        // main meet both forms.
        p += ",\"stock\":\"" + QByteArray::number(rng.bounded(10000)) + "\",\"alwaysAvailable\":0";
        p += ",\"minOrder\":25,\"incoterm\":\"EXW\",\"lat\":52.52,\"lng\":13.405";
        p += ",\"locationCity\":\"Berlin\",\"views\":" + QByteArray::number(rng.bounded(5000));
        p += ",\"created_at\":\"2026-11-0" + QByteArray::number(1 + i % 9) + "T10:00:00Z\"";
        // In the raw literal the backslashes reach the body: shippingCosts is a JSON string with
        // escaped quotes inside, not a nested object.
        p += R"(,"shippingCosts":"{\"movanta\":12.5,\"standard\":9}")";
        p += ",\"variants\":[{\"title\":\"Standard\",\"price\":10.5,\"unit\":\"kg\",\"wagon_type\":\"" +
             QByteArray(wagons[i % 5]) + "\"}]";
        p += ",\"description\":\"";
        const qsizetype fixedPart = p.size();
        while (p.size() < perProduct - 2)
            p += "Fresh goods from the region. ";
        // Cuts the last filler sentence so that the closing quote and brace bring the record to
        // perProduct: 498 + 2 = 500. The lower bound fixedPart keeps the cut out of the fields
        // before the description; a record already longer than that stays whole.
        p.truncate(std::max<qsizetype>(fixedPart, perProduct - 2));
        p += "\"}";
        if (i) out += ',';
        out += p;
    }
    out += "]}";
    return out;
}

// Map entries in a parsed document, nested ones included.
qint64 mapEntries(const QVariant& value) {
    // Only map keys count; a list adds nothing but what its elements hold. A generated product has
    // 21 keys and its one variant 4, so 10,000 products plus the two top-level keys make 250,002.
    qint64 n = 0;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        n += map.size();
        for (const QVariant& v : map) n += mapEntries(v);
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : value.toList()) n += mapEntries(v);
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    // A value that is not a number reads as 0 and is raised to 1, so total / runs never divides by
    // zero; "--runs" without a value leaves the default of 5.
    if (runsAt >= 0 && runsAt + 1 < args.size()) runs = std::max(1, args.at(runsAt + 1).toInt());

    const QByteArray body = catalogueReply(10000, 5 * 1000 * 1000);
    std::printf("reply: %lld bytes, 10000 products\n", static_cast<long long>(body.size()));

    double best = 1e9;
    double total = 0;
    qint64 peakGrowthKb = 0;
    for (int run = 0; run < runs; ++run) {
        // The reply is filled before the peak is reset and the clock started, so this setup is in
        // neither measurement.
        ApiReply reply;
        reply.status = 200;
        reply.body = body;
        reply.contentType = "application/json; charset=utf-8";
        resetPeak();
        // The baseline is read right after the reset, when peak and resident size are about equal;
        // what VmHWM later shows above it is the growth of this run.
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        double priceSum = 0;
        qint64 organic = 0;
        int count = 0;
        {
            // parsed and products live until the end of this block, after time and peak are taken.
            // Freeing them is therefore not timed, and they are gone before the next run sets its
            // baseline.
            const QVariantMap parsed = reply.jsonObject();
            const QVariantList products = records::list(parsed, {QStringLiteral("products")});
            for (const QVariant& entry : products) {
                const QVariantMap p = entry.toMap();
                priceSum += records::number(p, {QStringLiteral("price")});
                organic += records::flag(p, {QStringLiteral("organic")}) ? 1 : 0;
                const QString seller =
                    records::text(p, {QStringLiteral("username"), QStringLiteral("seller_name"),
                                      QStringLiteral("sellerName"), QStringLiteral("seller")});
                const qint64 stock = records::integer(p, {QStringLiteral("stock")});
                const qint64 views =
                    records::integer(p, {QStringLiteral("views"), QStringLiteral("view_count")});
                // Counts the products whose seller was found, not the list's entries; every
                // generated product has a username.
                count += seller.isEmpty() ? 0 : 1;
                // Adds zero, yet uses stock and views, so both reads have a use without changing
                // the printed price sum.
                priceSum += static_cast<double>(stock + views) * 0.0;
            }
            // The clock is read before /proc is, which keeps the cost of statusKb out of the time.
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            const qint64 peak = statusKb("VmHWM:");
            best = std::min(best, ms);
            total += ms;
            // Time is judged by the fastest run but memory by the largest growth, since later runs
            // may reuse heap memory that is already resident and so grow less.
            peakGrowthKb = std::max(peakGrowthKb, peak - before);
            std::printf("run %d: %.1f ms, peak growth %lld kB (%d products, %lld organic, price sum %.0f)\n",
                        run + 1, ms, static_cast<long long>(peak - before), count,
                        static_cast<long long>(organic), priceSum);
        }
    }
    // What the record type alone costs: every map entry is a tree node of its own (links, key,
    // value) in a heap block of its own, whatever the parser does. Counted after the timed runs, so
    // that its own parse does not hide their peak.
    qint64 entries = 0;
    {
        ApiReply reply;
        reply.status = 200;
        reply.body = body;
        entries = mapEntries(reply.json());
    }
    // With a QString of 24 bytes and a QVariant of 32 this is 88 bytes; 250,002 entries then take
    // about 22 MB, some 4.4 times a 5 MB body.
    const double nodeBytes = 32.0 + sizeof(QString) + sizeof(QVariant);
    std::printf("map entries: %lld, at least %.0f bytes each (plus the heap's block header) as QVariantMap nodes = %.2fx the body\n",
                static_cast<long long>(entries), nodeBytes,
                static_cast<double>(entries) * nodeBytes / static_cast<double>(body.size()));

    // The kB of /proc are 1024 bytes: a growth of 14,650 kB over a body of 5,000,000 bytes gives
    // 3.0. The targets are only printed; the exit code is 0 whether or not they are met.
    const double ratio = static_cast<double>(peakGrowthKb) * 1024.0 / static_cast<double>(body.size());
    std::printf("best %.1f ms, mean %.1f ms (target < 150 ms)\n", best, total / runs);
    std::printf("peak memory added by parsing: %.1f MB = %.2fx the body (target < 4x)\n",
                static_cast<double>(peakGrowthKb) / 1024.0, ratio);
    // The peak counts from the last successful resetPeak, so after the loop it covers the last run
    // and the parse for mapEntries.
    std::printf("peak RSS of the process: %lld kB\n", static_cast<long long>(statusKb("VmHWM:")));
    return 0;
}
