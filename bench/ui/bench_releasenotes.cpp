// Release notes full of web addresses in the update dialog's notes box: the address finder, the
// notes' lay-out, the box's formatting up to its first paint (the window is busy that long), and
// the rest of the document's lay-out, which the box otherwise does in steps between events.
//   bench_releasenotes [bytes]   (default 1 MiB; runs on the offscreen platform unless told otherwise)
#include "tools/updatenotes.h"
#include "ui/releasenotesbox.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>

#include <cstdio>
#include <ctime>
#include <functional>

using namespace muhe;

namespace {

// Lines made by `line` from their number, up to `bytes` of UTF-8.
QString linesOfSize(qsizetype bytes, const std::function<QString(int)>& line)
{
    QString notes;
    qsizetype size = 0;
    for (int i = 0;; ++i) {
        const QString next = line(i) + QLatin1Char('\n');
        size += next.toUtf8().size();
        if (size > bytes)
            return notes;
        notes += next;
    }
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall time and the main thread's CPU time of `work`: on a busy machine the second is the figure
// that says what the work costs.
struct Took {
    double wall = 0;
    double cpu = 0;
};

Took measure(const std::function<void()>& work)
{
    QElapsedTimer timer;
    const double cpuBefore = threadCpuMilliseconds();
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1e6, threadCpuMilliseconds() - cpuBefore};
}

void print(const char* what, const Took& took, const char* note = "")
{
    std::printf("  %-32s %8.1f ms wall %8.1f ms CPU%s\n", what, took.wall, took.cpu, note);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const qsizetype bytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024 * 1024;

    // Lines like a release notes file whose every line carries two addresses, each its own.
    const QString content = linesOfSize(bytes, [](int i) {
        return QStringLiteral("修正：第%1条 https://www.muhe.example/news?id=%1 www.muhe.example/%1").arg(i);
    });
    QList<NotesLink> links;
    const Took finding = measure([&] { links = findWebAddresses(content); });
    UpdateNotes notes;
    const Took layingOut = measure([&] { notes = layOutNotes(content); });

    QTextBrowser box;
    box.resize(330, 150);
    box.setUndoRedoEnabled(false);
    box.show();
    const Took showing = measure([&] {
        showReleaseNotes(&box, notes);
        box.repaint();
    });
    const Took restOfLayout = measure([&] { box.document()->documentLayout()->documentSize(); });

    std::printf("release notes of %lld bytes, %lld characters, %lld addresses, %lld bold\n",
                static_cast<long long>(content.toUtf8().size()), static_cast<long long>(content.size()),
                static_cast<long long>(notes.links.size()), static_cast<long long>(notes.bold.size()));
    print("finding the addresses", finding);
    print("laying out the notes", layingOut);
    print("the box formatted and painted", showing);
    print("shown after", {layingOut.wall + showing.wall, layingOut.cpu + showing.cpu});
    print("the rest of the lay-out at once", restOfLayout, " (else in steps between events)");

    // Keyword lines: each is searched for in the whole text. Many equal ones after many
    // occurrences that are not whole words.
    QString keywords;
    for (int i = 0; i < 30000; ++i)
        keywords += QStringLiteral("x增加：");
    for (int i = 0; i < 40000; ++i)
        keywords += QStringLiteral("\n增加：");
    UpdateNotes keywordNotes;
    const Took keywordLayOut = measure([&] { keywordNotes = layOutNotes(keywords); });
    std::printf("release notes of 30,000 \"x增加：\" and 40,000 lines \"增加：\", %lld bold\n",
                static_cast<long long>(keywordNotes.bold.size()));
    print("laying out the notes", keywordLayOut);
    QTextBrowser keywordBox;
    keywordBox.setUndoRedoEnabled(false);
    print("the box formatted", measure([&] { showReleaseNotes(&keywordBox, keywordNotes); }));

    // Release lines, each its own: each line's text is searched for in the whole text, and each
    // is found only at its own line or at a longer one before it ("15正式版发布！" holds
    // "5正式版发布！", but not as a whole word).
    const QString releases = linesOfSize(bytes, [](int i) { return QStringLiteral("%1正式版发布！").arg(i); });
    UpdateNotes releaseNotes;
    const Took releaseLayOut = measure([&] { releaseNotes = layOutNotes(releases); });
    std::printf("release notes of %lld bytes of different lines \"<n>正式版发布！\", %lld bold\n",
                static_cast<long long>(releases.toUtf8().size()), static_cast<long long>(releaseNotes.bold.size()));
    print("laying out the notes", releaseLayOut);
    QTextBrowser releaseBox;
    releaseBox.setUndoRedoEnabled(false);
    print("the box formatted", measure([&] { showReleaseNotes(&releaseBox, releaseNotes); }));

    // One line: short addresses side by side without a line break, as a file made by a tool
    // that joins its lines may hold.
    QString oneLine;
    for (int i = 0; oneLine.size() < bytes; ++i)
        oneLine += QStringLiteral("www.%1 ").arg(i % 10);
    oneLine.truncate(bytes);
    UpdateNotes oneLineNotes;
    const Took oneLineLayOut = measure([&] { oneLineNotes = layOutNotes(oneLine); });
    std::printf("release notes of %lld bytes on one line, %lld addresses\n", static_cast<long long>(oneLine.size()),
                static_cast<long long>(oneLineNotes.links.size()));
    print("laying out the notes", oneLineLayOut);
    QTextBrowser oneLineBox;
    oneLineBox.resize(330, 150);
    oneLineBox.setUndoRedoEnabled(false);
    oneLineBox.show();
    const Took oneLineShowing = measure([&] {
        showReleaseNotes(&oneLineBox, oneLineNotes);
        oneLineBox.repaint();
    });
    print("the box formatted and painted", oneLineShowing);
    print("the rest of the lay-out at once", measure([&] { oneLineBox.document()->documentLayout()->documentSize(); }));
    print("the box emptied", measure([&] { oneLineBox.clear(); }));
    return 0;
}
