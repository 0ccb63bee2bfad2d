#pragma once
// Who the program is: the identifier that names its data folder and its keyring entries.

namespace tg {

inline constexpr const char* app_identifier = "com.orvel.tunegrove";
inline constexpr const char* product_name = "Tunegrove";

}  // namespace tg
