#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace muhe {

// Every message box of the program goes through here. A test answers boxes in advance, so that
// no modal box ever blocks it, and reads back what was shown.
class MessageBox {
public:
    enum class Answer { Ok, Yes, No };
    enum class Icon { Information, Question, Error };

    struct Shown {
        QString caption;
        QString text;
        Icon icon = Icon::Information;
        Answer answer = Answer::Ok;
    };

    // Caption "提示", information icon, OK.
    static void information(QWidget* parent, const QString& text);
    // An error the program could not handle otherwise: caption the application's title (or
    // name, before it is set), error icon, OK.
    static void error(QWidget* parent, const QString& text);
    static void setErrorCaption(const QString& caption);
    // Caption `caption`, question icon, Yes and No; closing the box counts as No.
    static Answer question(QWidget* parent, const QString& text, const QString& caption);

    // The next box shows nothing and gives `answer`; answers queue up in order.
    static void setNextAnswer(Answer answer);
    // Every box without a queued answer shows nothing and gives `answer`; nothing restores
    // showing boxes.
    static void setFallbackAnswer(std::optional<Answer> answer);
    static QList<Shown> history();
    // The program is asked to end: every box and dialog on screen closes (as with Esc), and
    // every later box shows nothing and gives OK, or No to a question.
    static void closeAllForExit();
    // Boxes show again after closeAllForExit: for tests that run several starts in one process.
    static void allowBoxesAgain();
    static void clearHistory();

private:
    static Answer show(QWidget* parent, const QString& caption, const QString& text, Icon icon);
};

} // namespace muhe
