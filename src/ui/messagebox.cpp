/*
 * Puts up information, error and question boxes, all of which pass through show(). It takes the
 * answer from the first source that has one: the queue, the exit flag, the fallback, and last a
 * real modal box. Whichever source answers, the call is added to the history. The state sits in
 * function-local statics, so it is shared by all callers and lasts until it is changed or cleared.
 */
#include "ui/messagebox.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include <deque>

namespace muhe {

namespace {

// Boxes are shown on the main thread only, so these need no lock.
std::deque<MessageBox::Answer>& queuedAnswers()
{
    static std::deque<MessageBox::Answer> answers;
    return answers;
}

// While this is empty, show() goes on to a real box.
std::optional<MessageBox::Answer>& fallbackAnswer()
{
    static std::optional<MessageBox::Answer> answer;
    return answer;
}

bool& ending()
{
    static bool flag = false;
    return flag;
}

QList<MessageBox::Shown>& shownBoxes()
{
    static QList<MessageBox::Shown> shown;
    return shown;
}

} // namespace

void MessageBox::information(QWidget* parent, const QString& text)
{
    show(parent, QStringLiteral("提示"), text, Icon::Information);
}

namespace {

QString& errorCaption()
{
    static QString caption;
    return caption;
}

} // namespace

// An empty caption, the initial state, means the application's display name.
void MessageBox::error(QWidget* parent, const QString& text)
{
    show(parent, errorCaption().isEmpty() ? QGuiApplication::applicationDisplayName() : errorCaption(), text,
         Icon::Error);
}

void MessageBox::setErrorCaption(const QString& caption)
{
    errorCaption() = caption;
}

MessageBox::Answer MessageBox::question(QWidget* parent, const QString& text, const QString& caption)
{
    return show(parent, caption, text, Icon::Question);
}

// Each box of any kind uses up one answer, oldest first: with Yes and No queued, an information()
// takes the Yes and the question() after it gets No.
void MessageBox::setNextAnswer(Answer answer)
{
    queuedAnswers().push_back(answer);
}

void MessageBox::setFallbackAnswer(std::optional<Answer> answer)
{
    fallbackAnswer() = answer;
}

QList<MessageBox::Shown> MessageBox::history()
{
    return shownBoxes();
}

void MessageBox::closeAllForExit()
{
    // Set before any dialog closes, so that code resuming after a reject() gets No or Ok at once
    // instead of opening another box.
    ending() = true;
    // Innermost first: a box over a dialog returns into the dialog, which then closes too.
    QList<QPointer<QDialog>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            open.prepend(dialog);
    }
    // A reject() can run slots that destroy another dialog in the list; its QPointer then reads
    // null and is skipped.
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog)
            dialog->reject();
    }
}

void MessageBox::allowBoxesAgain()
{
    ending() = false;
}

void MessageBox::clearHistory()
{
    shownBoxes().clear();
}

// Texts come from drivers, the gateway and the update site as often as from us: always plain
// text, never markup that would be rendered (fonts, colours, pictures loaded from files).
MessageBox::Answer MessageBox::show(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    Answer answer = Answer::Ok;
    if (!queuedAnswers().empty()) {
        answer = queuedAnswers().front();
        queuedAnswers().pop_front();
    } else if (ending()) {
        answer = icon == Icon::Question ? Answer::No : Answer::Ok;
    } else if (fallbackAnswer()) {
        answer = *fallbackAnswer();
    } else if (icon == Icon::Question) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        // Anything but Yes counts as No, including a box ended by reject() from closeAllForExit().
        answer = box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    } else {
        QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    // Added once the answer is known, so a box opened while another is still up comes before it in
    // the history.
    shownBoxes().append({caption, text, icon, answer});
    return answer;
}

} // namespace muhe
