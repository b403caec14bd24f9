#pragma once

#include "ui/serviceglance.h"

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace muhe {

// The program's own pictures, drawn as SVG and rendered at whatever size is asked for.
class Pictures {
public:
    static QIcon applicationIcon();
    // The tray icon for the service's state: the application icon with a mark at its lower
    // right, grey while the service is off, green while it runs, red while it fails.
    static QIcon trayIcon(ServiceGlance::State state);
    // The large button glyphs (32 x 32): 0 service on, 1 service off, 2 database, 5 exit,
    // 6 gateway; other indexes give a null icon.
    static QIcon largeImage(int index);
    // The list's status images (24 x 24), indexed as the journal kinds give them: 0 reminder,
    // 4 anomaly, 5 success, 8 failure, 9 started, 10 stopped; other indexes give a null icon.
    static QIcon statusImage(int index);
    // A dialog picture by name ("about-banner", "dbconfig-side", "gateway-large", "update"),
    // rendered to `size` (stretched); a null pixmap for an unknown name.
    static QPixmap picture(const QString& name, const QSize& size);

private:
    static QIcon iconFor(const QString& name);
};

} // namespace muhe
