#pragma once

#include <atomic>

namespace muhe {

class AppContext;
class ConnectDatabaseUi;

enum class LaunchMode { AtStartup = 0, FromMainWindow = 1 };

// The database dialog's connection attempt, run on a thread of its own. It makes the data
// module; at start-up, on the first attempt, it fills the dialog with the stored login, and when
// nothing is stored (no server and no database) it only puts the focus into the server box and
// tests nothing. Otherwise, under the wait overlay, it tests a direct connection with what the
// dialog holds and discovers the account sets of that login (everything that waits on the
// server happens here, never on the main thread). Success then, in one turn of the main thread
// and only while the dialog is still open, saves the login to DBConfig, publishes it
// (ErpLoginOk), writes [Other] Soft_ID (92 without a product), puts the account sets into the
// registry and closes the dialog; a failure is shown and the focus goes back to the server box.
// Once the dialog is closed nothing is saved, shown or published. `connectTried` is set once
// the attempt is done.
void ConnectDatabase(AppContext& context, ConnectDatabaseUi& ui, LaunchMode launchMode,
                     std::atomic<bool>& connectTried);

// Soft_ID written when no product is selected.
inline constexpr int kDefaultProductId = 92;

} // namespace muhe
