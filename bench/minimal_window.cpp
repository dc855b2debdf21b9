// The reference for the start-up figures: a minimal Qt Widgets window, started and measured
// the way the board is.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

class Probe : public QObject {
  public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !done) {
            done = true;
            std::printf(
                "first-paint-ns %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()));
            QTimer::singleShot(500, [] {
                std::FILE* f = std::fopen("/proc/self/status", "r");
                char line[256];
                while (f && std::fgets(line, sizeof line, f))
                    if (std::strncmp(line, "VmRSS:", 6) == 0) std::printf("%s", line);
                if (f) std::fclose(f);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(o, e);
    }
    bool done = false;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("hello"));
    w.resize(178, 672);
    Probe probe;
    w.installEventFilter(&probe);
    w.show();
    return app.exec();
}
