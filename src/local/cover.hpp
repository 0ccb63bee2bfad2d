#pragma once
// Cover pictures for the library screens: the first picture embedded in an audio file, as a data
// URL the page can show at once.

#include <optional>
#include <string>

#include "local/audio_meta.hpp"

namespace tg {

class App;

/// "data:{mime};base64,{data}" for a picture the cover check accepts; none for an unknown or
/// oversized one (the MIME type from the declared type, else from the bytes; an undeclared TIFF
/// gives none).
std::optional<std::string> cover_data_url(const EmbeddedPicture& picture);

/// The command `load_track_cover`: the first picture of the file's chosen tag, for an acceptable
/// audio file inside a granted folder; none on every refusal and every error.
std::optional<std::string> load_track_cover(App& app, const std::string& path);

}  // namespace tg
