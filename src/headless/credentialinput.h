#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>

namespace muhe {

// The values --set-login and --set-gateway ask for. On a terminal each is asked for with a
// prompt on standard error, a secret one without echo (and the terminal is put right again
// however the read ends, Ctrl-C included); from a pipe or a file they come one a line, in the
// order asked, so that scripts can give them without a password in any file, argument or
// history. A line is at most 4 KiB; its line end (LF or CR LF) is not part of the value.
class CredentialInput {
public:
    explicit CredentialInput(int fd = 0, std::FILE* prompts = stderr);

    bool interactive() const { return m_terminal; }
    // The next value; none at the end of the input, on a read error or for an over-long line.
    std::optional<QString> read(const QString& prompt, bool secret);

private:
    std::optional<QByteArray> readLine();

    int m_fd;
    std::FILE* m_prompts;
    bool m_terminal;
    QByteArray m_buffer;
    bool m_ended = false;
};

} // namespace muhe
