/*
 * Reads values line by line from a descriptor, with prompts and hidden typing on a terminal.
 * read() prints the prompt, keeps an EchoOff alive just around the readLine() of a secret, and
 * turns the bytes into a QString. readLine() cuts lines out of m_buffer, which keeps what a block
 * read brought beyond the current line for the next call. The saved terminal state is global
 * because a signal handler can reach nothing else, so no two EchoOff objects may live at once.
 */
#include "headless/credentialinput.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace muhe {

namespace {

constexpr qsizetype kMaxLine = 4096;

// The terminal's settings while echo is off, for a signal that ends the read.
int g_echoFd = -1;
struct termios g_echoOn {};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void restoreEchoAndRaise(int signal)
{
    ::tcsetattr(g_echoFd, TCSANOW, &g_echoOn);
    // The signal is blocked while its handler runs, so the raised one arrives on return and takes
    // the default action, with the terminal already restored.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for as long as it lives.
class EchoOff {
public:
    explicit EchoOff(int fd)
    {
        // On failure g_echoFd stays -1, which makes the destructor do nothing.
        if (::tcgetattr(fd, &g_echoOn) != 0)
            return;
        // g_echoOn and g_echoFd must both be set before the handlers are installed, since a signal
        // may come right after.
        g_echoFd = fd;
        struct sigaction action {};
        action.sa_handler = restoreEchoAndRaise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &m_previous[i]);
        struct termios quiet = g_echoOn;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key's line feed, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (g_echoFd < 0)
            return;
        ::tcsetattr(g_echoFd, TCSANOW, &g_echoOn);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &m_previous[i], nullptr);
        g_echoFd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction m_previous[std::size(kEndingSignals)]{};
};

} // namespace

CredentialInput::CredentialInput(int fd, std::FILE* prompts)
    : m_fd(fd)
    , m_prompts(prompts)
    , m_terminal(::isatty(fd) == 1)
{}

std::optional<QString> CredentialInput::read(const QString& prompt, bool secret)
{
    std::optional<QByteArray> line;
    if (m_terminal) {
        const QByteArray shown = prompt.toUtf8();
        std::fwrite(shown.constData(), 1, static_cast<size_t>(shown.size()), m_prompts);
        std::fflush(m_prompts);
        if (secret) {
            const EchoOff quiet(m_fd);
            line = readLine();
        } else {
            line = readLine();
        }
    } else {
        line = readLine();
    }
    if (!line)
        return std::nullopt;
    // Typed "abc" with CR LF arrives here as "abc\r" and leaves as "abc"; one CR is removed at
    // most.
    if (line->endsWith('\r'))
        line->chop(1);
    return QString::fromUtf8(*line);
}

std::optional<QByteArray> CredentialInput::readLine()
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            return line;
        }
        // Reached with no line feed in the buffer: 4096 bytes read on, 4097 give up. The buffer is
        // kept, so later calls fail too.
        if (m_buffer.size() > kMaxLine)
            return std::nullopt;
        if (m_ended) {
            // Input "a\nb" gives "a", then "b", then nothing.
            if (m_buffer.isEmpty())
                return std::nullopt;
            return std::exchange(m_buffer, QByteArray()); // a last line without its line end
        }
        // One byte at a time on a terminal, so that nothing typed ahead is taken for the wrong
        // prompt's echo state; blocks of a pipe otherwise.
        char block[512];
        const ssize_t got = ::read(m_fd, block, m_terminal ? 1 : sizeof block);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            m_ended = true;
        else
            m_buffer.append(block, got);
    }
}

} // namespace muhe
