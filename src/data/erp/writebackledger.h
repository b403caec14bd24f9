#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace muhe {

inline constexpr auto kWriteBackLedgerFile = "writebackledger.db";

// Where an ERP queue lives, the same across restarts and instances: the server and database of an
// account set as xt_sysinfo names them.
struct ErpQueueId {
    QString server;
    QString database;
};

// A message the gateway accepted whose write-back has not succeeded yet.
struct LedgerEntry {
    ErpQueueId queue;
    int smsId = -1;
    QString mobile;
    QString content;
};

// The ledger of accepted messages awaiting their write-back: a small SQLite file of its own
// beside srvdbcfg.db, created by the program when the first entry is made, readable by its owner
// only. Several instances sharing the folder share it. An entry is on disk, synced, when add()
// returns, so that neither a killed process nor a power cut forgets that a message went out.
// Any thread; every member throws DatabaseError when the file cannot be used.
class WriteBackLedger {
public:
    explicit WriteBackLedger(QString path);
    ~WriteBackLedger();
    WriteBackLedger(const WriteBackLedger&) = delete;
    WriteBackLedger& operator=(const WriteBackLedger&) = delete;

    // Replaces an entry of the same queue and sms id.
    void add(const LedgerEntry& entry);
    // All of them, or none, in one transaction.
    void addAll(const QList<LedgerEntry>& entries);
    std::optional<LedgerEntry> find(const ErpQueueId& queue, int smsId);
    void remove(const ErpQueueId& queue, int smsId);
    void removeAll(const ErpQueueId& queue, const QList<int>& smsIds);
    // Drops the entries of rows that have left the queue: those below the lowest pending sms id,
    // or all of the queue when none is pending. Returns how many went.
    int forgetLeftRows(const ErpQueueId& queue, std::optional<int> lowestPendingSmsId);
    QList<LedgerEntry> entries();

    static constexpr std::size_t kKeptStatements = 7;

private:
    // False when the file does not exist and `create` is false: nothing was ever entered.
    bool open(bool create);

    // A statement prepared on the open file, kept for the next use (one of kKeptStatements).
    sqlite3_stmt* kept(int which);
    // Whether commits from now on are synced to the disk before they return.
    void setSynced(bool everyCommit);

    QString m_path;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::array<sqlite3_stmt*, kKeptStatements> m_kept{};
    bool m_syncEveryCommit = false; // as the file is opened
};

} // namespace muhe
