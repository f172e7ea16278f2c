#include "config/app_config.h"

#include <string_view>

#include "app_config_build.h"

namespace {

constexpr std::string_view kApiUrl = GRANIVO_API_URL_VALUE;

constexpr bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A wrong value would move every request of the application, so catch it at build time.
static_assert(endsWith(kApiUrl, "/api"), "GRANIVO_API_URL must end in /api");
static_assert(kApiUrl.starts_with("https://") || kApiUrl.starts_with("http://127.0.0.1:") ||
                  kApiUrl.starts_with("http://localhost:"),
              "GRANIVO_API_URL must be an https:// origin (plain http only for a local sandbox)");

} // namespace

const QString AppConfig::apiUrl =
    QString::fromUtf8(kApiUrl.data(), static_cast<qsizetype>(kApiUrl.size()));
