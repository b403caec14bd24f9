#pragma once

namespace muhe {

// What one gateway call asks: submit one message, or the account's remaining credit.
enum class GatewayAction { Send, Balance };

} // namespace muhe
