#pragma once

#include <QString>

#include <memory>

namespace muhe {

class AppContext;
class ConnectionRegistry;

// The data module: the connection registry, made once per program (the desktop program's the first
// time the ERP login is tested, the service's and its commands' at their start) and kept until the
// program ends. Making it does what comes with it: no upgrade pending, the update addresses and
// the upgrader's path computed, a leftover upgrader (and the temporary files of unfinished
// downloads) removed, then the registry with its definitions, and DataModuleCreated.
class DataModule {
public:
    explicit DataModule(AppContext& context);
    // A module around a registry that exists already (the main window's).
    DataModule(AppContext& context, ConnectionRegistry& existing);
    ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    // Makes the module unless it exists. Returns an empty text, or the user's message when it
    // could not be made (the next call tries again).
    QString create();
    bool created() const { return m_registry != nullptr; }
    // Only after a successful create().
    ConnectionRegistry& registry() { return *m_registry; }

private:
    AppContext& m_context;
    std::unique_ptr<ConnectionRegistry> m_owned;
    ConnectionRegistry* m_registry = nullptr;
};

} // namespace muhe
