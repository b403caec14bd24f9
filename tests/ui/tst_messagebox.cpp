/*
 * Makes sure that text from outside, here a driver message holding HTML tags, is shown literally
 * by the three kinds of MessageBox. The call under test blocks while its box is open, so
 * answerTheBox() starts a timer first; the timer runs inside the box's own event loop, copies what
 * is needed into a SeenBox and closes the box, which lets the call return.
 */
#include "ui/messagebox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace muhe;

namespace {

struct SeenBox {
    // Not the expected PlainText, so a run in which no box was found fails the comparison.
    Qt::TextFormat format = Qt::AutoText;
    QString labelText;
};

// Waits for the box that `show` opens, notes what it shows and closes it with Escape.
SeenBox answerTheBox(const std::function<void()>& show)
{
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            seen.format = box->textFormat();
            // Qt gives the label with a message box's main text this object name.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                seen.labelText = label->text();
            // Ends the box's event loop; without it show() would not return.
            box->done(0);
            poll.stop();
        }
    });
    poll.start();
    show();
    return seen;
}

} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outsideTextShowsAsText_data();
    void outsideTextShowsAsText();
};

void TestMessageBox::outsideTextShowsAsText_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("information") << 0;
    QTest::newRow("error") << 1;
    QTest::newRow("question") << 2;
}

void TestMessageBox::outsideTextShowsAsText()
{
    QFETCH(int, kind);
    // A driver message that quotes what the server was told, markup and all.
    const QString driverMessage = QStringLiteral("[FreeTDS][SQL Server]Login failed for user "
                                                 "'<font color=red size=7>sa</font><img src=\"/etc/hostname\">'.");
    MessageBox::setFallbackAnswer(std::nullopt);
    const SeenBox seen = answerTheBox([&] {
        if (kind == 0)
            MessageBox::information(nullptr, driverMessage);
        else if (kind == 1)
            MessageBox::error(nullptr, driverMessage);
        else
            MessageBox::question(nullptr, driverMessage, QStringLiteral("询问"));
    });
    QCOMPARE(seen.format, Qt::PlainText);
    // QLabel returns the raw string in either format, so this proves only that nothing was escaped
    // or cut; the format check above proves it is drawn literally.
    QCOMPARE(seen.labelText, driverMessage);
    QCOMPARE(MessageBox::history().last().text, driverMessage);
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
