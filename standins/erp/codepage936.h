#pragma once

#include <QByteArray>
#include <QString>

namespace muhe::standin {

// The stand-in's varchar data is in code page 936 (GBK), as with the Chinese_PRC collations of a
// real SQL Server. A character the code page lacks (an emoji, say) becomes '?', as SQL Server
// stores it; bytes that are no GBK become U+FFFD.
QByteArray toCodePage936(const QString& text);
QString fromCodePage936(const QByteArray& bytes);

} // namespace muhe::standin
