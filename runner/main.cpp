#include <QApplication>
#include <QLibrary>
#include <QWidget>

#include <cstdio>

#include "engine/app_host.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("granivo_new"));
    window.resize(1280, 720);
    QLibrary lib(QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so"));
    auto entry = reinterpret_cast<GranivoAppMainFn>(lib.resolve("granivo_app_main"));
    if (!entry) {
        std::fprintf(stderr, "granivo_new: cannot load data/app.so: %s\n", qPrintable(lib.errorString()));
        return 1;
    }
    engine::AppHost host(&window, qapp.arguments().mid(1));
    if (entry(&host) != 0)
        return 1;
    window.show();
    return qapp.exec();
}
