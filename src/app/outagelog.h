#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

namespace muhe {

// What the program cannot reach or write at the moment, and why. A line goes to the error log
// when a thing is lost and another when it is back, never while it stays lost: an ERP down for a
// night writes two lines, not one every polling step. An observer (the headless service's
// standard output) gets the same lines. Any thread.
class OutageLog {
public:
    // One thing that can be lost.
    struct Subject {
        QString key;  // what tells it from others: "erp", "account:3", "gateway"
        QString what; // how the lines name it: "账套 总公司（sysinfoid 3）"
        QString verb; // what cannot be done with it: "连接", "写入"
        QString tag;  // the error log's tag
        int a = -1;   // the error log's first number (an account set's sysinfoid)
    };
    // Gets each line as it went to the error log, without its line end.
    using Observer = std::function<void(const Subject& subject, const QString& line)>;

    static Subject erpSystemDatabase(const QString& database);
    static Subject accountSet(int sysInfoId, const QString& name);
    static Subject gateway();

    // `subject` failed, for `reason` (the driver's or libcurl's words): a line when it was not
    // lost already. The lines go to the error log of `appDir`, when it is not empty.
    void lost(const QString& appDir, const Subject& subject, const QString& reason);
    // `subject` worked: a line when it was lost.
    void reached(const QString& appDir, const Subject& subject);

    // What is lost now, in the order it was lost ("短信网关", "账套 总公司（sysinfoid 3）").
    QStringList lostNow() const;

    // Set before the first line.
    void setObserver(Observer observer);

private:
    void write(const QString& appDir, const Subject& subject, const QString& message);

    mutable std::mutex m_mutex;
    std::vector<Subject> m_lost; // guarded by m_mutex
    Observer m_observer;
};

} // namespace muhe
