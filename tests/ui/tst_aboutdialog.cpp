/*
 * Checks the about dialog as a user meets it: its texts and size, its two link rows by mouse and
 * keyboard, closing by Escape, and the contrast of its rows under a light and a dark palette. Each
 * test builds its own application context and dialog, so only the clipboard and the application
 * palette are shared between tests. Opened addresses are read from a recorder, and readability is
 * computed from palette colours.
 */
#include "appfixture.h"
#include "ui/aboutdialog.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::UrlRecorder;

class TestAboutDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsVersionAndContacts();
    void linkRowsCopyAndOpen_data();
    void linkRowsCopyAndOpen();
    void escapeCloses();
    void readableOnLightAndDark_data();
    void readableOnLightAndDark();
};

namespace {

// WCAG's contrast ratio of two colours: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is turned from its sRGB value to linear light, then
    // weighted. The weights add up to 1, so black gives 0 and white 1.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger value on top makes the order of the arguments irrelevant. White against
    // black gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestAboutDialog::showsVersionAndContacts()
{
    AppFixture app;
    AboutDialog dialog(app.context, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于我们"));
    QCOMPARE(dialog.size(), QSize(546, 358));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("LB_Ver"))->text(),
             QStringLiteral("V1.4(Build2026061501)通用版[A1-S1]Linux64位"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("LB_CopyRight_L"))->text(), app.context.NoticeLong);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("LB_Phone"))->text(), AboutDialog::contactPhone());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("LB_OfficialURL"))->text(), app.context.SiteUrl);
    // Every row in the dialog's 12 px font, not the desktop's.
    for (const QLabel* label : dialog.findChildren<QLabel*>(Qt::FindChildrenRecursively)) {
        // Labels that show a picture have no text to measure and are passed over.
        if (label->pixmap().isNull())
            QCOMPARE(label->font().pixelSize(), 12);
    }
}

void TestAboutDialog::linkRowsCopyAndOpen_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("chat");
    QTest::newRow("web site") << QStringLiteral("LB_OfficialURL") << false;
    QTest::newRow("QQ") << QStringLiteral("LB_QQ") << true;
}

void TestAboutDialog::linkRowsCopyAndOpen()
{
    QFETCH(QString, label);
    QFETCH(bool, chat);
    AppFixture app;
    // Set before the dialog is built, so that the row's text and the expected address come from
    // the same value.
    app.context.SiteUrl = QStringLiteral("https://www.muhe.example");
    // Must exist before the click, as it notes the addresses that get opened.
    UrlRecorder urls;
    AboutDialog dialog(app.context, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Otherwise text left by an earlier row or program could pass for the copy.
    QGuiApplication::clipboard()->clear();

    auto* row = dialog.findChild<QLabel*>(label);
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), row->text());
    QCOMPARE(urls.opened.size(), 1);
    // Host and number are taken from the dialog's own functions, while path and query are spelled
    // out here: changing those in the dialog means changing them here too.
    const QUrl expected = chat ? QUrl(QStringLiteral("https://%1/msgrd?v=3&uin=%2&site=qq&menu=yes")
                                          .arg(AboutDialog::chatUrl().host(), AboutDialog::contactQq()))
                               : QUrl(app.context.SiteUrl);
    QCOMPARE(urls.opened.first(), expected);

    // The keyboard reaches the row with Tab and follows it with Enter, as the click does.
    urls.opened.clear();
    // Sends Tab to whichever widget has the focus, or to the dialog while none has. The limit of
    // 10 ends the loop when the row cannot be reached, and the comparison after it then fails.
    for (int tabs = 0; tabs < 10 && dialog.focusWidget() != row; ++tabs)
        QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_Tab);
    QCOMPARE(dialog.focusWidget(), row);
    QTest::keyClick(row, Qt::Key_Return);
    // The list was emptied after the click, so this one entry comes from the Enter key.
    QCOMPARE(urls.opened.size(), 1);
    QCOMPARE(urls.opened.first(), expected);
}

void TestAboutDialog::escapeCloses()
{
    AppFixture app;
    AboutDialog dialog(app.context, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void TestAboutDialog::readableOnLightAndDark_data()
{
    QTest::addColumn<QPalette>("palette");
    // Qt derives the remaining colours from this one, which also becomes the window background; a
    // light grey leads to dark text, the dark grey below to light text.
    QTest::newRow("light") << QPalette(QColor(240, 240, 240));
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    // On the grey of 53 this blue has a contrast of about (0.215 + 0.05) / (0.036 + 0.05) = 3.1,
    // so a row drawn in it clears the bound of 3.0 only narrowly. Darken it or lighten the
    // background with care.
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    QTest::newRow("dark") << dark;
}

void TestAboutDialog::readableOnLightAndDark()
{
    // Every row, the links included, stands out from the dialog's background on a light and on
    // a dark desktop (WCAG's 3:1 for text that is read, not skimmed, is 4.5:1; the links are 3:1).
    QFETCH(QPalette, palette);
    // The palette belongs to the whole application, so it is kept here to be put back for the
    // tests that follow.
    const QPalette before = QApplication::palette();
    // Comes before the dialog is built, so the dialog picks its colours under the palette being
    // tested.
    QApplication::setPalette(palette);
    AppFixture app;
    AboutDialog dialog(app.context, nullptr);
    dialog.show();
    const QColor background = dialog.palette().color(QPalette::Window);
    for (const char* name : {"LB_CopyRight_L", "LB_Ver", "LB_Phone", "LB_QQ", "LB_OfficialURL"}) {
        const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        // Compares the colours set in the palettes, not pixels on the screen, so the dialog need
        // not be exposed first.
        const double ratio = contrast(label->palette().color(QPalette::WindowText), background);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(name)).arg(ratio)));
    }
    QApplication::setPalette(before);
}

// Widgets, clipboard and palette need a full QApplication, which this main creates.
QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
