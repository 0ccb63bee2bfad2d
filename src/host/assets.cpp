/*
 * Serves the page's files from an in-memory table of Brotli-compressed entries. load_page_file is
 * the path through it: it maps the request path to an entry, decompresses that entry and pairs the
 * bytes with a media type taken from the extension. Nothing is cached, so each load decompresses
 * again and returns bytes the caller owns.
 */
#include "host/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

#include "core/diag.hpp"
#include "core/text.hpp"

namespace tg {

namespace {

// Keys keep their dot and must be lower case, because content_type_for lowers the extension before
// comparing.
constexpr std::pair<std::string_view, std::string_view> content_types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".mp3", "audio/mpeg"},
    {".flac", "audio/flac"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".spx", "audio/ogg"},
    {".m4a", "audio/mp4"},
    {".mp4", "audio/mp4"},
    {".aac", "audio/aac"},
    {".wav", "audio/wav"},
    {".aif", "audio/aiff"},
    {".aiff", "audio/aiff"},
    {".wv", "audio/x-wavpack"},
    {".ape", "audio/x-ape"},
    {".mpc", "audio/x-musepack"},
};

}  // namespace

// The result points into the table's own storage, so it is valid only as long as that storage is.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
  return it == table.end() ? nullptr : &*it;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // In and out value: the decoder reads it as the room available and overwrites it with the bytes
  // produced. With a recorded size of 100, a stream of 120 bytes fails for lack of room, while one
  // of 90 succeeds and is caught only by the size comparison.
  std::size_t size = out.size();
  const auto status = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
    return fail("embedded asset " + std::string(asset.path) + " is damaged");
  return out;
}

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has its dot at 3 and its slash
  // at 5, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string extension = ascii_lower(path.substr(dot));
  for (const auto& [ext, type] : content_types)
    if (ext == extension) return type;
  return "application/octet-stream";
}

std::optional<PageFile> load_page_file(std::span<const EmbeddedAsset> table, std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  const EmbeddedAsset* asset = find_asset(table, request_path);
  if (asset == nullptr) return std::nullopt;
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    // A damaged entry looks like an unknown path to the caller; this log line is the only trace of
    // the difference.
    diag(bytes.error());
    return std::nullopt;
  }
  return PageFile{std::string(content_type_for(asset->path)), std::move(*bytes)};
}

}  // namespace tg
