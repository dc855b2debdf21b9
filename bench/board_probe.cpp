// The board as the product starts it, with the first-paint probe on its window: the start-up
// figures measure the same code path as viscboard itself.
#include "FirstPaintProbe.h"

#include <App.h>

#include <QWidget>

int main(int argc, char** argv) {
    platform::FirstPaintProbe probe;
    return board::RunViscboard(argc, argv,
                               [&probe](QWidget& board) { board.installEventFilter(&probe); });
}
