#pragma once
// The page's files, Brotli-compressed into the executable at build time, and their serving.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js", …
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // once decompressed
};

// Generated from the page build and config/ (cmake/ui_assets.cmake).
std::span<const EmbeddedAsset> embedded_assets();
std::string_view embedded_app_config();
std::span<const unsigned char> embedded_window_icon();

/// The entry of exactly `path`, or null.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

/// The entry's original bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

/// The media type of a file, from its extension (page files, pictures and audio files).
std::string_view content_type_for(std::string_view path);

struct PageFile {
  std::string content_type;
  std::string bytes;
};

/// The page file a request path names ("/" is the page itself); none for an unknown path.
std::optional<PageFile> load_page_file(std::span<const EmbeddedAsset> table, std::string_view request_path);

}  // namespace tg
