#pragma once
// Small text files of the data folder (legacy JSON, the stored profile id).

#include <filesystem>
#include <optional>
#include <string>

namespace tg {

/// The whole file when it can be read and is valid UTF-8; none otherwise.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace tg
