#pragma once

#include <atomic>

namespace muhe {

class AppContext;
class ConnectDatabaseUi;
class DataModule;

enum class LaunchMode { AtStartup = 0, FromMainWindow = 1 };

// The database dialog's connection attempt, run on a thread of its own: under the wait overlay
// it makes the data module, fills the dialog with the stored login (only at start-up and only
// on the first attempt), tests a direct connection with what the dialog holds and saves it to
// DBConfig. Success publishes the login (ErpLoginOk), writes [Other] Soft_ID (92 without a
// product), rebuilds the registry with the account sets and closes the dialog; a failure is
// shown and the focus goes back to the server box. `connectTried` is set once the test is done.
void ConnectDatabase(AppContext& context, DataModule& dataModule, ConnectDatabaseUi& ui, LaunchMode launchMode,
                     std::atomic<bool>& connectTried);

// Soft_ID written when no product is selected.
inline constexpr int kDefaultProductId = 92;

} // namespace muhe
