// Cost of one text lookup: a hit in the locale's own language, an English fallback, a key that no
// language holds, and the first lookup of the process, which builds the table.
#include "l10n/app_localizations.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cstdio>

namespace {

// A table with a text for every key in English and German, so that a German hit can be measured
// while the shipped German file may still be partial.
const TranslationTable& fullGermanTable()
{
    static const TranslationTable table = [] {
        const QHash<QString, QString> english = TranslationTable::instance().language(u"en");
        QHash<QString, QString> german;
        for (auto it = english.cbegin(); it != english.cend(); ++it)
            german.insert(it.key(), QStringLiteral("de ") + it.value());
        return TranslationTable({{QStringLiteral("en"), english}, {QStringLiteral("de"), german}});
    }();
    return table;
}

const QString kKey = QStringLiteral("payment_method");

void BM_HitInLocaleLanguage(benchmark::State& state)
{
    const TranslationTable& table = fullGermanTable();
    const AppLocale locale(QStringLiteral("de"), {}, QStringLiteral("AT"));
    for (auto _ : state)
        benchmark::DoNotOptimize(AppLocalizations::lookup(table, locale, kKey));
}
BENCHMARK(BM_HitInLocaleLanguage);

void BM_HitEnglish(benchmark::State& state)
{
    const AppLocalizations l10n(AppLocale(QStringLiteral("en"), {}, QStringLiteral("US")));
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n.t(kKey));
}
BENCHMARK(BM_HitEnglish);

void BM_EnglishFallback(benchmark::State& state)
{
    // Latvian lacks every key of the English-only set.
    const AppLocalizations l10n(AppLocale(QStringLiteral("lv"), {}, QStringLiteral("LV")));
    const QString key = QStringLiteral("section_company");
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n.t(key));
}
BENCHMARK(BM_EnglishFallback);

void BM_LanguageOutsideTable(benchmark::State& state)
{
    const AppLocalizations l10n(AppLocale(QStringLiteral("ja"), {}, QStringLiteral("JP")));
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n.t(kKey));
}
BENCHMARK(BM_LanguageOutsideTable);

void BM_MissingKeyWithAlias(benchmark::State& state)
{
    const AppLocalizations l10n(AppLocale(QStringLiteral("de")));
    const QString key = QStringLiteral("register_step_of_total");
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n.t(key));
}
BENCHMARK(BM_MissingKeyWithAlias);

void BM_Getter(benchmark::State& state)
{
    const AppLocalizations l10n(AppLocale(QStringLiteral("pl")));
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n.cardNumber());
}
BENCHMARK(BM_Getter);

void BM_PlaceholderMethod(benchmark::State& state)
{
    const AppLocalizations l10n(AppLocale(QStringLiteral("en")));
    const QString error = QStringLiteral("connection refused");
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n.errorGeneric(error));
}
BENCHMARK(BM_PlaceholderMethod);

} // namespace

int main(int argc, char** argv)
{
    // The first lookup of the process builds the table; measured once, before anything else
    // touches it.
    QElapsedTimer timer;
    timer.start();
    const QString first = AppLocalizations(AppLocale()).t(QStringLiteral("orders"));
    const double firstMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("first lookup (builds the table of %lld languages): %.3f ms -> \"%s\"\n",
                static_cast<long long>(TranslationTable::instance().languageCodes().size()), firstMs,
                qPrintable(first));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
