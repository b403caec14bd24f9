/*
 * Drives the gateway settings dialog through its widgets and checks where the input ends up: in
 * the DBConfig row of srvdbcfg.db and in the Gw values of the application context. Each test
 * builds its own GatewayFixture, sets the context or the table first, then calls open(), types
 * four texts and saves or closes. A successful save must change both places, while a refused,
 * cancelled or failed one must change neither. Message boxes are answered automatically and read
 * back from MessageBox::history(), which all tests share and init() therefore empties.
 */
#include "appfixture.h"

#include "data/connections/connectionregistry.h"
#include "ui/gatewaydialog.h"
#include "ui/messagebox.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

// Index i means the same setting here, in kWebColumns and in contextValues(): 0 account, 1
// password, 2 access code, 3 signature. The tests compare whole lists, so the three orders must
// change together.
const char* const kFields[] = {"Edit1", "MaskEdit2", "Edit2", "Edit3"};
const char* const kWebColumns[] = {"WebName", "WebPWD", "WebAcsCode", "WebSignature"};

// The dialog on a fresh srvdbcfg.db with an empty DBConfig.
struct GatewayFixture {
    GatewayFixture()
    {
        app.createConfigDatabase();
        registry = std::make_unique<ConnectionRegistry>(app.context);
    }

    // Separate from the constructor because the dialog takes its starting values from the context:
    // a test that needs a stored account or type must set it before this call.
    void open()
    {
        dialog = std::make_unique<GatewayDialog>(app.context, *registry, nullptr);
        dialog->show();
    }
    QLineEdit* field(int index) const { return dialog->findChild<QLineEdit*>(QString::fromLatin1(kFields[index])); }
    // Needs four texts, one per field in kFields order; at() asserts on a shorter list. setText()
    // replaces what the dialog had loaded.
    void type(const QStringList& texts) const
    {
        for (int i = 0; i < 4; ++i)
            field(i)->setText(texts.at(i));
    }
    void save() const { QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton); }
    QStringList contextValues() const
    {
        return {app.context.GwAccount, app.context.GwPassword, app.context.GwAccessCode, app.context.GwSignature};
    }
    // With no such row, value(row) gives an empty map and the result is four empty strings, so a
    // test that relies on the row existing also checks the row count.
    QStringList webColumns(int row = 0) const
    {
        QStringList values;
        for (const char* column : kWebColumns)
            values << app.configRows().value(row).value(QString::fromLatin1(column)).toString();
        return values;
    }

    // Destruction runs in reverse order: the dialog goes first, then the registry, and last the
    // context and folder that both were built on.
    AppFixture app;
    std::unique_ptr<ConnectionRegistry> registry;
    std::unique_ptr<GatewayDialog> dialog;
};

// QFile::permissions() also reports the current user's own rights as separate User flags. Masking
// them out leaves the owner, group and other bits, so the result can be compared with exactly the
// flags a test names.
QFileDevice::Permissions permissionsOf(const QString& path)
{
    return QFile::permissions(path) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

} // namespace

class TestGatewayDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void blankFieldsAreRefused_data();
    void blankFieldsAreRefused();
    void firstSaveAppendsWhatWasTyped();
    void laterSaveKeepsTheDatabaseColumns();
    void closingWritesNothing_data();
    void closingWritesNothing();
    void localDatabaseErrorKeepsTheDialogOpen();
};

void TestGatewayDialog::initTestCase()
{
    // Without an automatic answer a message box would wait for a user, and the click in save()
    // would not return.
    MessageBox::setFallbackAnswer(MessageBox::Answer::Ok);
}

void TestGatewayDialog::init()
{
    MessageBox::clearHistory();
}

// The number is an index into kFields, and each message names the field at that index.
void TestGatewayDialog::blankFieldsAreRefused_data()
{
    QTest::addColumn<int>("blank");
    QTest::addColumn<QString>("message");
    QTest::newRow("account") << 0 << QStringLiteral("短信账号不能为空！");
    QTest::newRow("password") << 1 << QStringLiteral("短信密码不能为空！");
    QTest::newRow("access code") << 2 << QStringLiteral("接入码不能为空！");
    QTest::newRow("signature") << 3 << QStringLiteral("短信签名不能为空！");
}

void TestGatewayDialog::blankFieldsAreRefused()
{
    QFETCH(int, blank);
    QFETCH(QString, message);
    GatewayFixture g;
    g.open();
    QStringList texts{QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), QStringLiteral("【沐禾】")};
    // White space alone has to count as blank, although a valid text keeps its outer spaces when
    // it is saved, as firstSaveAppendsWhatWasTyped() shows.
    texts[blank] = QStringLiteral("  \t ");
    // The fields after the blank one are left blank too: the first blank field is the one named.
    for (int i = blank + 1; i < 4; ++i)
        texts[i] = QString();
    // For blank = 1 the fields now hold "acc", white space, "" and "". Three of them are blank,
    // yet one box about the password is expected.
    g.type(texts);
    g.save();
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(MessageBox::history().first().text, message);
    QCOMPARE(MessageBox::history().first().caption, QStringLiteral("提示"));
    // focusWidget() gives the child that holds the focus within the dialog, so the check does not
    // depend on the dialog being the active window.
    QCOMPARE(g.dialog->focusWidget(), g.field(blank));
    QVERIFY(g.dialog->isVisible());
    QVERIFY(g.app.configRows().isEmpty());
    QCOMPARE(g.contextValues(), QStringList(4));
}

void TestGatewayDialog::firstSaveAppendsWhatWasTyped()
{
    GatewayFixture g;
    const QString file = g.app.file(QStringLiteral("srvdbcfg.db"));
    QCOMPARE(permissionsOf(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Type 1 must select the second button. The group is disabled, so the user cannot change the
    // type, and the save has to carry the 1 through to WebType and back to the context.
    g.app.context.GwType = 1;
    g.open();
    QCOMPARE(g.field(1)->echoMode(), QLineEdit::Password);
    QVERIFY(!g.dialog->findChild<QWidget*>(QStringLiteral("RadioGroup1"))->isEnabled());
    const auto types = g.dialog->findChildren<QRadioButton*>();
    QCOMPARE(types.size(), 2);
    QVERIFY(!types.at(0)->isChecked());
    QVERIFY(types.at(1)->isChecked());

    // Each text has a space at an edge or inside, so trimming any one of them would make the
    // comparisons with the column and the context fail.
    const QStringList typed{QStringLiteral(" acc "), QStringLiteral("p w "), QStringLiteral(" 01"),
                            QStringLiteral("【沐禾】 ")};
    g.type(typed);
    g.save();
    QVERIFY(MessageBox::history().isEmpty());
    QVERIFY(!g.dialog->isVisible());
    QCOMPARE(g.dialog->result(), int(QDialog::Accepted));
    const auto rows = g.app.configRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(g.webColumns(), typed);
    QCOMPARE(rows.first().value(QStringLiteral("WebType")).toInt(), 1);
    // The appended row fills the gateway columns only; the database server stays NULL rather than
    // becoming an empty text.
    QVERIFY(rows.first().value(QStringLiteral("Srv")).isNull());
    QCOMPARE(g.contextValues(), typed);
    QCOMPARE(g.app.context.GwType.load(), 1);
    QCOMPARE(permissionsOf(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestGatewayDialog::laterSaveKeepsTheDatabaseColumns()
{
    GatewayFixture g;
    // The values go in by column position: the four database columns, the four gateway columns,
    // then WebType. Only the middle four may differ after the save.
    g.app.execConfigSql({QStringLiteral("insert into DBConfig values ('db-host', 'KEL92_System', 'sa', 'Erp#1', "
                                        "'old', 'oldpw', '00', '【旧】', 2)")});
    // A file the user made readable for the group stays so.
    const QString file = g.app.file(QStringLiteral("srvdbcfg.db"));
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(file, shared));
    g.app.context.GwAccount = QStringLiteral("old");
    g.app.context.GwType = 2; // no button carries it: none is checked, and it goes back as it was
    g.open();
    QCOMPARE(g.field(0)->text(), QStringLiteral("old"));
    for (const QRadioButton* type : g.dialog->findChildren<QRadioButton*>())
        QVERIFY(!type->isChecked());

    g.type({QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), QStringLiteral("【沐禾】")});
    g.save();
    QVERIFY(!g.dialog->isVisible());
    const auto rows = g.app.configRows();
    // Still one row: a later save updates the existing one instead of appending a second.
    QCOMPARE(rows.size(), 1);
    const QVariantMap& row = rows.first();
    QCOMPARE(row.value(QStringLiteral("Srv")).toString(), QStringLiteral("db-host"));
    QCOMPARE(row.value(QStringLiteral("DB")).toString(), QStringLiteral("KEL92_System"));
    QCOMPARE(row.value(QStringLiteral("User")).toString(), QStringLiteral("sa"));
    QCOMPARE(row.value(QStringLiteral("PWD")).toString(), QStringLiteral("Erp#1"));
    QCOMPARE(g.webColumns(), (QStringList{QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"),
                                          QStringLiteral("【沐禾】")}));
    QCOMPARE(row.value(QStringLiteral("WebType")).toInt(), 2);
    QCOMPARE(permissionsOf(file), shared);
}

void TestGatewayDialog::closingWritesNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Esc") << true;
    QTest::newRow("取消") << false;
}

void TestGatewayDialog::closingWritesNothing()
{
    QFETCH(bool, escape);
    GatewayFixture g;
    g.app.context.GwAccount = QStringLiteral("old");
    g.open();
    g.type({QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), QStringLiteral("【沐禾】")});
    // The key goes to a line edit, as it would while the user is typing, and has to reach the
    // dialog from there. Both ways out must end as Rejected.
    if (escape)
        QTest::keyClick(g.field(2), Qt::Key_Escape);
    else
        QTest::mouseClick(g.dialog->findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
    QVERIFY(!g.dialog->isVisible());
    QCOMPARE(g.dialog->result(), int(QDialog::Rejected));
    QVERIFY(g.app.configRows().isEmpty());
    // Only the account was set before opening, so the other three are still empty; the typed texts
    // must not have reached the context.
    QCOMPARE(g.contextValues(), (QStringList{QStringLiteral("old"), QString(), QString(), QString()}));
}

void TestGatewayDialog::localDatabaseErrorKeepsTheDialogOpen()
{
    GatewayFixture g;
    // The file stays in place but the table is gone, so the dialog can open and the failure comes
    // when it saves.
    g.app.execConfigSql({QStringLiteral("drop table DBConfig")});
    g.app.context.GwAccount = QStringLiteral("old");
    g.open();
    g.type({QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), QStringLiteral("【沐禾】")});
    g.save();
    QCOMPARE(MessageBox::history().size(), 1);
    const MessageBox::Shown box = MessageBox::history().first();
    QCOMPARE(box.icon, MessageBox::Icon::Error);
    QVERIFY2(box.text.contains(QStringLiteral("DBConfig")), qPrintable(box.text));
    QVERIFY(g.dialog->isVisible());
    // The context must still match what is stored: after a failed write it keeps the old account,
    // and the dialog stays open with the input.
    QCOMPARE(g.contextValues(), (QStringList{QStringLiteral("old"), QString(), QString(), QString()}));
}

QTEST_MAIN(TestGatewayDialog)
#include "tst_gatewaydialog.moc"
