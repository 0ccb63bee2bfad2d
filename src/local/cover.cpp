/*
 * Finds the first embedded picture of an audio file and builds a data URL from it.
 * load_track_cover checks the path and the file before any metadata is parsed, then hands the
 * picture on; cover_data_url checks the picture itself and needs a MIME type for it, or there is
 * no result.
 */
#include "local/cover.hpp"

#include "core/base64.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace {

struct DeclaredMime {
  PictureType type;
  const char* mime;
};
constexpr DeclaredMime declared_mimes[] = {
    {PictureType::png, "image/png"}, {PictureType::jpeg, "image/jpeg"}, {PictureType::tiff, "image/tiff"},
    {PictureType::bmp, "image/bmp"}, {PictureType::gif, "image/gif"},
};

/// Signatures for a picture whose tag declares another type or none, first match wins.
struct SniffedMime {
  std::size_t min_size;
  std::string_view magic;
  const char* mime;
};
constexpr SniffedMime sniffed_mimes[] = {
    {3, "\xFF\xD8\xFF", "image/jpeg"},
    {4, "\x89PNG", "image/png"},
    {4, "GIF8", "image/gif"},
    {2, "BM", "image/bmp"},
};

const char* mime_of(const EmbeddedPicture& picture) {
  // A declared type is believed before the bytes are looked at; none and other have no row, so
  // they fall to the signatures.
  for (const auto& row : declared_mimes)
    if (row.type == picture.declared) return row.mime;
  const std::string_view data = picture.data;
  for (const auto& row : sniffed_mimes)
    if (data.size() >= row.min_size && data.starts_with(row.magic)) return row.mime;
  // RIFF alone is not enough, as WAV starts with it too; the form type stands at 8, after four
  // size bytes. The length check comes first because both parts need 12 bytes.
  if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP") return "image/webp";
  return nullptr;
}

}  // namespace

std::optional<std::string> cover_data_url(const EmbeddedPicture& picture) {
  if (!is_supported_cover_image(picture.data)) return std::nullopt;
  const char* mime = mime_of(picture);
  if (mime == nullptr) return std::nullopt;
  return std::string("data:") + mime + ";base64," + base64_encode(picture.data);
}

std::optional<std::string> load_track_cover(App& app, const std::string& path) {
  if (!is_inside_authorized_root(app, path)) return std::nullopt;
  if (classify_file_safety(path)) return std::nullopt;
  auto meta = read_audio_metadata(path, {.properties = false, .pictures = true});
  if (!meta) return std::nullopt;
  const AudioTag* tag = meta->chosen_tag();
  if (tag == nullptr || tag->pictures.empty()) return std::nullopt;
  return cover_data_url(tag->pictures.front());
}

}  // namespace tg
