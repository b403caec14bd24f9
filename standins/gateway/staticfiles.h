#pragma once

#include "httpreply.h"

#include <QByteArray>
#include <QString>

namespace muhe::standin {

// The file under `root` that a GET target names: 200 with its bytes, 404 when it is missing, is
// not a plain file or lies outside `root`.
HttpReply serveStaticFile(const QString& root, const QByteArray& target);

} // namespace muhe::standin
