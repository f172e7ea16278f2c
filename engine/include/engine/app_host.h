#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QStringList>

class QWidget;

namespace engine {

enum class Brightness { Light, Dark };

// What the engine offers the application: its view to draw into, the launch arguments and the
// platform values the app root observes. Tests create one of their own and drive it.
class AppHost : public QObject {
    Q_OBJECT
public:
    explicit AppHost(QWidget* view = nullptr, QStringList arguments = {}, QObject* parent = nullptr);
    ~AppHost() override;

    // The process-wide host the engine created, or the last one a test created.
    static AppHost* instance();

    QWidget* view() const { return m_view; }
    const QStringList& arguments() const { return m_arguments; }

    Brightness platformBrightness() const { return m_brightness; }
    double platformTextScale() const { return m_textScale; }
    QList<QLocale> platformLocales() const { return m_locales; }

    void setPlatformBrightness(Brightness b);
    void setPlatformTextScale(double scale);
    void setPlatformLocales(const QList<QLocale>& locales);

Q_SIGNALS:
    void platformBrightnessChanged(engine::Brightness brightness);
    void platformTextScaleChanged(double scale);
    void platformLocalesChanged(const QList<QLocale>& locales);

private:
    QWidget* m_view = nullptr;
    QStringList m_arguments;
    Brightness m_brightness = Brightness::Light;
    double m_textScale = 1.0;
    QList<QLocale> m_locales;
};

} // namespace engine

// The application's exported entry point: the engine resolves it in data/app.so and calls it
// once with its host. The app builds its root widget inside host->view() and returns 0, or a
// non-zero value when it cannot start.
extern "C" int granivo_app_main(engine::AppHost* host);
using GranivoAppMainFn = int (*)(engine::AppHost*);
