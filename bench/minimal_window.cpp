// The reference for the start-up figures: a minimal Qt Widgets window, started and measured
// the way the board is.
#include "FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("hello"));
    w.resize(178, 672);
    platform::FirstPaintProbe probe;
    w.installEventFilter(&probe);
    w.show();
    return app.exec();
}
