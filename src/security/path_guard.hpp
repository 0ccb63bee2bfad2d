#pragma once
// The path and file guard: which folders a command may touch and which files may be read as
// audio. Every folder a command is asked to read or write, and every file that is scanned,
// organised, enriched or shown as a cover, passes here first. This is the policy: the tables of
// sensitive places, audio extensions and signatures, and the checks made with them; the lookup
// that resolves and opens each file once is `guarded_file.hpp`.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "security/guarded_file.hpp"

namespace tg {

class App;

/// The folders granted in this run, in canonical form; only ever grows, never saved.
/// One per App, in its state registry (`app.states.get_or_create<AuthorizedRoots>()`).
class AuthorizedRoots {
 public:
  /// Adds a canonical folder; a folder granted twice is held once.
  void insert(const std::filesystem::path& canonical_folder);
  /// The granted folders, in no particular order.
  std::vector<std::filesystem::path> folders() const;
  /// True when `canonical_path` lies under one of the granted folders (each re-canonicalised,
  /// or as stored when that fails), the lock held for the whole search.
  bool covers(const std::filesystem::path& canonical_path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> folders_;
};

/// Why a file is refused. The numbers are part of the command boundary.
enum class FileRejection : std::uint8_t {
  NotAudioExtension = 0,
  BlockedExtension = 1,
  SizeOutOfRange = 2,
  NotAudioContent = 3,
  SensitivePath = 4,
  NotRegularFile = 5,
};

/// The French label the organiser shows: "extension non audio", "type de fichier interdit",
/// "taille hors limites", "contenu non audio (signature invalide)", "chemin sensible",
/// "lecture impossible".
std::string_view file_rejection_label(FileRejection rejection);

inline constexpr std::string_view not_a_folder_text = "Ce chemin n'est pas un dossier.";
inline constexpr std::string_view sensitive_folder_text = "Ce dossier système ou sensible ne peut pas être importé.";
inline constexpr std::string_view scope_refused_prefix = "Impossible d’autoriser l’accès au dossier : ";

/// The path as UTF-8 text, invalid bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// True for system and secret locations (key folders, credential files, system folders, "/").
bool is_sensitive_path(const std::filesystem::path& path);

/// An existing, non-sensitive folder, in canonical form; otherwise the French refusal.
Result<std::filesystem::path> validate_import_folder(const std::filesystem::path& path);

/// Why the file may not be read as audio, or none when it is accepted. Never fails: any file-system
/// error is a refusal.
std::optional<FileRejection> classify_file_safety(const std::filesystem::path& file);

/// `classify_file_safety` of a file already looked up.
std::optional<FileRejection> classify_file_safety(const GuardedFile& file);

/// `classify_file_safety` of a file below a run's root, looked up from it (a sensitive name is
/// refused before any lookup).
std::optional<FileRejection> classify_file_safety(const std::filesystem::path& file, const GuardedRoot& root);

/// System companions such as ".DS_Store", "._x", "Thumbs.db".
bool is_junk_file_name(const std::filesystem::path& path);
/// The same test of a bare file name (as a folder listing gives it).
bool is_junk_name(std::string_view name);

/// The first bytes (one read of at most 64) agree with the extension. Behind a leading ID3v2 tag,
/// one more read of 64 bytes where the tag ends finds the signature of a type whose readers pass
/// over such a tag (FLAC, ADTS, Monkey's Audio, Musepack); an ".mp3" is taken by its name there.
bool is_genuine_audio_file(const std::filesystem::path& file);

/// `is_genuine_audio_file` of a file already looked up: the same reads, positioned, the
/// descriptor's position left unmoved.
bool is_genuine_audio_file(const GuardedFile& file);

/// The extension is "mp3" in any ASCII case.
bool has_mp3_extension(const std::filesystem::path& path);

/// The picture check of the cover reader: JPEG, PNG, GIF, BMP, TIFF or WebP of at most 8 MiB.
bool is_supported_cover_image(std::string_view bytes);

/// Accepts a folder the user chose, records it in AuthorizedRoots and grants it (recursively) to
/// the page's local-file scope. The application data folder and everything in it are refused.
/// Returns the canonical folder.
Result<std::filesystem::path> authorize_folder_access(App& app, std::string_view folder);

/// The path exists and lies under a folder granted in this run (and not in the application data
/// folder).
bool is_inside_authorized_root(App& app, const std::filesystem::path& path);

/// The path exists and lies under `base`, by whole components (never a mere text prefix).
bool path_is_within(const std::filesystem::path& base, const std::filesystem::path& path);

/// `path_is_within` for a base already in canonical form (resolved once by the caller, for a whole
/// run) and a file already looked up: no system call.
bool path_is_within(const std::filesystem::path& canonical_base, const GuardedFile& file);

/// The path lies in the application data folder (".token-key", the database): never to be granted,
/// read or written on the page's behalf. A path that does not exist is compared as given.
bool is_within_app_data(const App& app, const std::filesystem::path& path);

}  // namespace tg
