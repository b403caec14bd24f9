#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QTranslator;

namespace muhe {

// Qt's own texts (the buttons of message boxes, the context menu of text fields) in the
// language of the program: the system locale's own catalogue where Qt has one and the locale is
// neither English nor Chinese, else Chinese (zh_TW and the like keep their own Chinese script).
class QtTranslation {
public:
    // Loads the catalogue for `locale` from `folder` (Qt's translations folder by default).
    // Null when neither the locale's nor the Chinese catalogue is there.
    static std::unique_ptr<QTranslator> load(const QLocale& locale, const QString& folder = defaultFolder());
    // Loads it for the system locale and installs it for the life of the application; false,
    // with a warning on standard error, when no catalogue was found.
    static bool install();
    static QString defaultFolder();
};

} // namespace muhe
