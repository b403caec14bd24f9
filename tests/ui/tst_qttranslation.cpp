#include "ui/qttranslation.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace muhe;

namespace {

// What a person reads of Qt's own texts: a message box's OK, Yes and No, and the first entries
// of a text field's context menu (without their short-cut keys).
QStringList qtTexts()
{
    QStringList texts;
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("是否确定退出系统？"),
                    QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    for (const auto button : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No})
        texts << box.button(button)->text();
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts.mid(0, 3 + 6); // undo, redo, cut, copy, paste, delete
}

const QStringList kSimplified{QStringLiteral("确定"),     QStringLiteral("是(&Y)"),   QStringLiteral("否(&N)"),
                              QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                              QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除")};

} // namespace

class TestQtTranslation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogueForTheLocale_data();
    void catalogueForTheLocale();
    void noCatalogueAtAll();
    void installedAtStart();
};

void TestQtTranslation::catalogueForTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Chinese") << QStringLiteral("zh_CN") << kSimplified;
    // Qt's texts are English: an English or C desktop gets the program's language.
    QTest::newRow("English") << QStringLiteral("en_US") << kSimplified;
    QTest::newRow("C") << QStringLiteral("C") << kSimplified;
    // A language Qt has no catalogue for.
    QTest::newRow("Vietnamese") << QStringLiteral("vi_VN") << kSimplified;
    // A locale with a catalogue of its own keeps it.
    QTest::newRow("Taiwan") << QStringLiteral("zh_TW")
                            << QStringList{
                                   QStringLiteral("確定"),     QStringLiteral("是(&Y)"),   QStringLiteral("否(&N)"),
                                   QStringLiteral("復原(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪下(&T)"),
                                   QStringLiteral("複製(&C)"), QStringLiteral("貼上(&P)"), QStringLiteral("刪除")};
    QTest::newRow("German") << QStringLiteral("de_DE")
                            << QStringList{QStringLiteral("OK"),
                                           QStringLiteral("&Ja"),
                                           QStringLiteral("&Nein"),
                                           QStringLiteral("&Rückgängig"),
                                           QStringLiteral("Wieder&herstellen"),
                                           QStringLiteral("&Ausschneiden"),
                                           QStringLiteral("&Kopieren"),
                                           QStringLiteral("Einf&ügen"),
                                           QStringLiteral("Löschen")};
}

void TestQtTranslation::catalogueForTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, texts);
    std::unique_ptr<QTranslator> translator = QtTranslation::load(QLocale(locale));
    QVERIFY(translator);
    QCoreApplication::installTranslator(translator.get());
    const QStringList shown = qtTexts();
    QCoreApplication::removeTranslator(translator.get());
    QCOMPARE(shown, texts);
}

void TestQtTranslation::noCatalogueAtAll()
{
    QTemporaryDir empty;
    QVERIFY(!QtTranslation::load(QLocale(QLocale::Chinese, QLocale::China), empty.path()));
}

void TestQtTranslation::installedAtStart()
{
    // The tests run with LC_ALL=C.UTF-8, as a server or a bare X session may.
    QVERIFY(QtTranslation::install());
    QCOMPARE(qtTexts(), kSimplified);
}

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
