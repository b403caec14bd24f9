#include "app/appcontext.h"
#include "app/mainthreadhandover.h"
#include "headless/consoleui.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace muhe;

namespace {

// A stream into memory whose bytes can be read at any time.
class MemoryStream {
public:
    MemoryStream() { m_file = ::open_memstream(&m_buffer, &m_size); }
    ~MemoryStream()
    {
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::FILE* file() const { return m_file; }
    QByteArray bytes() const
    {
        std::fflush(m_file);
        return QByteArray(m_buffer, qsizetype(m_size));
    }

private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    std::FILE* m_file = nullptr;
};

// Control characters other than the line ends and the tabs between fields.
bool hasRawControls(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if ((code < 0x20 && byte != '\n' && byte != '\r' && byte != '\t') || code == 0x7F)
            return true;
    }
    return bytes.contains("\xC2\x9B"); // the C1 CSI in UTF-8
}

} // namespace

class TestConsoleUi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlCharactersNeverReachTheTerminal();
    void skippedAccountSetGetsALine();
};

void TestConsoleUi::controlCharactersNeverReachTheTerminal()
{
    QTemporaryDir dir;
    AppContext context;
    context.applyStartupDefaults(dir.path());
    // An account set's name comes from a row of xt_sysinfo.
    const QString hostile = QStringLiteral("甲\x1B]0;owned\x07\x1B[2J") + QChar(0x9B) + QStringLiteral("\r\n# 伪造");
    context.CurAccountName = hostile;
    context.ServiceText = QStringLiteral("已启动服务");
    context.GwStateText = QStringLiteral("发送中");
    MainThreadHandOver handOver(this);
    MemoryStream out;
    MemoryStream err;
    ConsoleUi ui(context, handOver, out.file(), err.file());

    ui.showAccountAndState();
    ui.showNotice(hostile);
    ui.journalEvent(JournalKind::Success, QStringLiteral("13800000000"), hostile, QString());

    QVERIFY(!hasRawControls(out.bytes()));
    QVERIFY(!hasRawControls(err.bytes()));
    QCOMPARE(out.bytes().count("\r\n"), 1);
    QCOMPARE(err.bytes().count('\n'), 2);
    QVERIFY(
        err.bytes().startsWith(QStringLiteral(R"(# 账套：甲\x1B]0;owned\x07\x1B[2J\x9B\r\n# 伪造 状态：)").toUtf8()));
}

// The status line goes out on changes of the state only, the account set changing at every step;
// an account set skipped for another instance is worth a line, and so is its end.
void TestConsoleUi::skippedAccountSetGetsALine()
{
    QTemporaryDir dir;
    AppContext context;
    context.applyStartupDefaults(dir.path());
    context.ServiceText = QStringLiteral("已启动服务");
    context.GwStateText = QStringLiteral("发送中");
    MainThreadHandOver handOver(this);
    MemoryStream out;
    MemoryStream err;
    ConsoleUi ui(context, handOver, out.file(), err.file());

    const auto show = [&](const QString& name, bool busy) {
        context.CurAccountName = name;
        context.CurAccountBusy = busy;
        ui.showAccountAndState();
    };
    show(QStringLiteral("甲"), false);
    show(QStringLiteral("乙"), false);
    show(QStringLiteral("乙"), true);
    show(QStringLiteral("乙"), true);
    show(QStringLiteral("甲"), false);
    show(QStringLiteral("乙"), false);
    QCOMPARE(QString::fromUtf8(err.bytes()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("# 账套：甲 状态：已启动服务(发送中)剩余()条"),
                          QStringLiteral("# 账套：乙(另一实例处理中) 状态：已启动服务(发送中)剩余()条"),
                          QStringLiteral("# 账套：甲 状态：已启动服务(发送中)剩余()条")}));
}

QTEST_GUILESS_MAIN(TestConsoleUi)
#include "tst_consoleui.moc"
