#include "appfixture.h"
#include "ui/aboutdialog.h"
#include "urlrecorder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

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
};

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
    app.context.SiteUrl = QStringLiteral("https://www.muhe.example");
    UrlRecorder urls;
    AboutDialog dialog(app.context, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QGuiApplication::clipboard()->clear();

    auto* row = dialog.findChild<QLabel*>(label);
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), row->text());
    QCOMPARE(urls.opened.size(), 1);
    const QUrl expected = chat ? QUrl(QStringLiteral("https://%1/msgrd?v=3&uin=%2&site=qq&menu=yes")
                                          .arg(AboutDialog::chatUrl().host(), AboutDialog::contactQq()))
                               : QUrl(app.context.SiteUrl);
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

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
