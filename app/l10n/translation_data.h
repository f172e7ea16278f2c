#pragma once

#include <cstdint>

// The constant texts written by app/l10n/gen/generate_l10n.py. Every language has one UTF-16 blob
// and one span per key of the English table (same index as kKeySpans); a key the language lacks
// has the offset kMissing.
namespace l10n_data {

struct Span {
    std::uint32_t offset;
    std::uint32_t length;
};
inline constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

struct Language {
    const char16_t* code;
    const char16_t* data;
    const Span* spans;
    int textCount;
};

extern const int kKeyCount;
extern const char16_t* const kKeyData;
extern const Span* const kKeySpans;
extern const int kLanguageCount;
extern const Language kLanguages[];

} // namespace l10n_data
