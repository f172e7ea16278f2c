// The yardstick: a bare Qt Widgets program that opens one window of the runner's size and ends
// after its first frame, printing the same marker as granivo_new's start-up probe. With --stay it
// keeps its window open, as granivo_new does, for the measure from outside.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class Window : public QWidget {
public:
    explicit Window(bool stay) : m_stay(stay) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), palette().window());
        if (m_done) return;
        m_done = true;
        std::printf("granivo-first-frame\n");
        std::fflush(stdout);
        if (!m_stay)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    const bool m_stay;
    bool m_done = false;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w(app.arguments().contains(QStringLiteral("--stay")));
    w.setWindowTitle(QStringLiteral("bare"));
    w.setGeometry(10, 10, 1280, 720);
    w.show();
    return app.exec();
}
