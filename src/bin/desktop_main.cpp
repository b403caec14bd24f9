/*
 * Starts the desktop program and returns its result as exit code.
 */
#include "ui/desktopapplication.h"

int main(int argc, char** argv)
{
    return muhe::runDesktopApplication(argc, argv);
}
