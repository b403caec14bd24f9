/*
 * Picks a catalogue of Qt's own texts and hands it to the application. load() tries the given
 * locale first, unless that is English or C, then Chinese, and leaves the translator to the
 * caller. install() does this for the system locale and needs the application object to exist
 * already.
 */
#include "ui/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace muhe {

namespace {

const auto kCatalogue = QStringLiteral("qtbase");

bool loadFor(QTranslator& translator, const QLocale& locale, const QString& folder)
{
    return translator.load(locale, kCatalogue, QStringLiteral("_"), folder);
}

} // namespace

QString QtTranslation::defaultFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

std::unique_ptr<QTranslator> QtTranslation::load(const QLocale& locale, const QString& folder)
{
    auto translator = std::make_unique<QTranslator>();
    // Qt's texts are English already; an English or C locale gets the program's language.
    const bool ownCatalogue = locale.language() != QLocale::English && locale.language() != QLocale::C;
    if (ownCatalogue && loadFor(*translator, locale, folder))
        return translator;
    if (loadFor(*translator, QLocale(QLocale::Chinese, QLocale::China), folder))
        return translator;
    return nullptr;
}

bool QtTranslation::install()
{
    std::unique_ptr<QTranslator> translator = load(QLocale::system());
    if (!translator) {
        qWarning("Qt's Chinese texts (qtbase_zh_CN.qm, package qt6-translations-l10n) are missing in %s: "
                 "buttons and menus of Qt stay in English",
                 qPrintable(defaultFolder()));
        return false;
    }
    // installTranslator() takes no ownership. The parent does, so the translator lives as long as
    // the application and is deleted with it.
    QTranslator* installed = translator.release();
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
    return true;
}

} // namespace muhe
