/*
 * Passes the command line on; the board's result becomes the exit status.
 */
#include <App.h>

int main(int argc, char** argv) {
    return board::RunViscboard(argc, argv);
}
