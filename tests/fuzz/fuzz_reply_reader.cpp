// libFuzzer target: the reader every backend reply goes through (records::parseJson and the
// field readers). Whatever the bytes, it must not crash, and no text it keeps may be longer than
// the reader's bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtGlobal>

#include <QByteArray>
#include <QVariant>

#include "services/record_readers.h"

namespace {

constexpr qsizetype kMaxText = 10000;
constexpr qsizetype kMaxDataUrl = 1000000;

void walk(const QVariant& v, int depth) {
    if (depth > 600) std::abort();   // deeper than the reader allows
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QString t = v.toString();
        if (t.size() > (t.startsWith(QLatin1String("data:")) ? kMaxDataUrl : kMaxText)) std::abort();
        break;
    }
    case QMetaType::QVariantList:
        for (const QVariant& item : v.toList())
            walk(item, depth + 1);
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (it.key().size() > kMaxText) std::abort();
            walk(it.value(), depth + 1);
            // The field readers on every field, as the record readers call them.
            (void)records::text(m, {it.key()});
            (void)records::number(m, {it.key()});
            (void)records::integer(m, {it.key()});
            (void)records::flag(m, {it.key()}, records::FlagForms::Lenient);
            (void)records::list(m, {it.key()});
            (void)records::map(m, {it.key()});
        }
        break;
    }
    default:
        (void)records::textOf(v);
        (void)records::numberOf(v);
        (void)records::integerOf(v);
        break;
    }
}

}  // namespace

// The readers log what they refuse; millions of runs would only fill the screen.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariant out;
    QString error;
    if (records::parseJson(bytes, &out, &error))
        walk(out, 0);
    else if (error.isEmpty())
        std::abort();   // a refusal always says why
    return 0;
}
