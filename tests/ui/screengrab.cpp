// Saves what the X display shows, window-manager frames included, as a PNG: the pictures of the
// screenshot script and the checks under a window manager.
//   screen-grab OUTPUT.png [x y width height]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: screen-grab OUTPUT.png [x y width height]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture = argc == 6 ? screen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]),
                                                           std::atoi(argv[4]), std::atoi(argv[5]))
                                      : screen->grabWindow(0);
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "screen-grab: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
