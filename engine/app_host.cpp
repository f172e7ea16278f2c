/*
 * Holds the platform's brightness, text scale and locales, storing each change before its signal
 * goes out; a value equal to the current one emits nothing. The host constructed last is the
 * global instance.
 */
#include "engine/app_host.h"

namespace engine {
namespace {
AppHost* g_instance = nullptr;
}

AppHost::AppHost(QWidget* view, QStringList arguments, QObject* parent)
    : QObject(parent), m_view(view), m_arguments(std::move(arguments)), m_locales({QLocale::system()}) {
    g_instance = this;
}

AppHost::~AppHost() {
    // An older host's end must not clear a newer one's entry.
    if (g_instance == this) g_instance = nullptr;
}

AppHost* AppHost::instance() {
    return g_instance;
}

void AppHost::setPlatformBrightness(Brightness b) {
    if (b == m_brightness) return;
    m_brightness = b;
    Q_EMIT platformBrightnessChanged(b);
}

void AppHost::setPlatformTextScale(double scale) {
    if (qFuzzyCompare(scale, m_textScale)) return;
    m_textScale = scale;
    Q_EMIT platformTextScaleChanged(scale);
}

void AppHost::setPlatformLocales(const QList<QLocale>& locales) {
    if (locales == m_locales) return;
    m_locales = locales;
    Q_EMIT platformLocalesChanged(locales);
}

} // namespace engine
