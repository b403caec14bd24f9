#pragma once

#include "data/config/dbconfigstore.h"

#include <QString>

#include <functional>

namespace muhe {

class ConnectionRegistry;

// What the database dialog holds when a connection attempt reads it.
struct DialogInputs {
    ErpLogin login;     // server, database, login and password boxes
    int productId = -1; // the selected product's number, -1 when none is selected
};

// What the database dialog does for the connection routine. Every call runs on the main thread
// and returns once it has run there; once the dialog is gone, calls do nothing.
class ConnectDatabaseUi {
public:
    virtual ~ConnectDatabaseUi() = default;

    virtual void showWaitLoading(bool show) = 0;
    // Makes the data module unless it exists: its registry, or null with the user's message in
    // `error` when that failed (or the dialog is gone).
    virtual ConnectionRegistry* createDataModule(QString* error) = 0;
    virtual void fillFields(const ErpLogin& login) = 0;
    virtual DialogInputs inputs() = 0;
    virtual void showMessage(const QString& text) = 0;
    virtual void focusServer() = 0;
    // The end of a successful attempt: runs `publish` on the main thread in one turn with the
    // check that the dialog is still open (for a closed one it does not run), and closes the
    // dialog when `publish` returned an empty text. Returns what `publish` returned, empty when
    // it did not run.
    virtual QString publishAndClose(const std::function<QString()>& publish) = 0;
    virtual bool gone() const = 0;
};

} // namespace muhe
