#include "security/path_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

#include "app/app.hpp"
#include "core/text.hpp"
#include "security/audio_signature.hpp"
#include "security/guarded_file.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- the tables

struct RejectionRow {
  FileRejection rejection;
  std::string_view label;
};

constexpr RejectionRow rejection_rows[] = {
    {FileRejection::NotAudioExtension, "extension non audio"},
    {FileRejection::BlockedExtension, "type de fichier interdit"},
    {FileRejection::SizeOutOfRange, "taille hors limites"},
    {FileRejection::NotAudioContent, "contenu non audio (signature invalide)"},
    {FileRejection::SensitivePath, "chemin sensible"},
    {FileRejection::NotRegularFile, "lecture impossible"},
};

// Plain substrings of the lower-cased path text, tested in this order. The backslash forms are
// kept so that a name carrying one (a folder copied from another system) is caught as well.
constexpr std::string_view sensitive_fragments[] = {
    "\\windows\\system32", "\\windows\\syswow64", "\\windows\\winsxs", "\\program files\\",
    "\\program files (x86)\\", "\\$recycle.bin", "/etc/", "/usr/bin", "/usr/sbin", "/bin/", "/sbin/",
    "/System/Library", "/private/etc", "/.ssh/", "\\.ssh\\", "/.gnupg/", "\\.gnupg\\", "/.aws/",
    "\\.aws\\", "credentials.json", "id_rsa", "id_ed25519",
};

constexpr std::string_view sensitive_folder_names[] = {".ssh", ".aws", ".gnupg"};

constexpr std::string_view sensitive_top_level_names[] = {"windows", "program files", "program files (x86)"};

// The system's own top-level folders on Linux; "lib*" (lib, lib32, lib64, libexec, ...) is matched
// by prefix. /home, /media, /mnt, /srv, /opt, /var and /tmp hold user data and stay allowed.
constexpr std::string_view system_top_level_folders[] = {"etc", "proc", "sys", "dev", "boot", "root",
                                                         "run", "usr", "bin", "sbin"};

constexpr std::string_view blocked_extensions[] = {
    "exe", "dll", "bat", "cmd", "ps1", "vbs", "js",  "jse", "wsf",  "scr",     "msi",  "com",  "pif",
    "jar", "apk", "dmg", "iso", "img", "bin", "sh",  "bash", "zsh", "py",      "rb",   "php",  "html",
    "htm", "svg", "xml", "json", "lnk", "url", "reg", "sys", "drv", "cpl",     "msp",  "msu",  "cab",
    "zip", "rar", "7z",  "tar", "gz",  "xz",  "torrent", "docm", "xlsm", "pptm",
};

constexpr std::string_view audio_extensions[] = {"wv",  "mp3", "m4a", "aac",  "ogg",  "wav", "aif",
                                                 "ape", "mpc", "m4b", "flac", "opus", "aiff"};

constexpr std::string_view junk_file_names[] = {".ds_store", "thumbs.db", ".localized", "desktop.ini",
                                                "albumartsmall.jpg"};

constexpr std::uintmax_t smallest_audio_file = 256;
constexpr std::uintmax_t largest_audio_file = 524'288'000;
constexpr std::size_t content_probe_size = 64;
constexpr std::size_t largest_cover_image = 8'388'608;

struct AudioTypeRow {
  AudioType type;
  std::array<std::string_view, 3> extensions;  // empty slots unused
};

constexpr AudioTypeRow allowed_extensions_by_type[] = {
    {AudioType::aac, {"aac", "m4a"}},   {AudioType::aiff, {"aif", "aiff"}},
    {AudioType::ape, {"ape"}},          {AudioType::flac, {"flac"}},
    {AudioType::mpeg, {"mp3"}},         {AudioType::mp4, {"m4a", "m4b", "aac"}},
    {AudioType::mpc, {"mpc"}},          {AudioType::opus, {"ogg", "opus"}},
    {AudioType::vorbis, {"ogg"}},       {AudioType::speex, {"ogg"}},
    {AudioType::wav, {"wav"}},          {AudioType::wavpack, {"wv"}},
};

// Executables, documents and pictures that no audio extension may disguise.
constexpr std::string_view foreign_signatures[] = {
    std::string_view("\xCA\xFE\xBA\xBE", 4), "\x7F" "ELF", "MZ", "%PDF", std::string_view("\x89PNG", 4),
};

// ---------------------------------------------------------------- helpers

template <std::size_t N>
bool is_one_of(std::string_view text, const std::string_view (&table)[N]) {
  return std::find(std::begin(table), std::end(table), text) != std::end(table);
}

bool has_at(std::string_view bytes, std::size_t offset, std::string_view expected) {
  return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
}

/// The raw bytes after the last "." of the file name; none for a name without a dot and for a
/// name whose only dot leads it (".profile").
std::optional<std::string> raw_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

/// The extension as lower-cased UTF-8, or none when missing or not UTF-8.
std::optional<std::string> lower_extension(const fs::path& path) {
  auto ext = raw_extension(path);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  return ascii_lower(*ext);
}

/// Whole-component containment: `path` is `base` or lies below it.
bool lies_under(const fs::path& base, const fs::path& path) {
  if (base.empty()) return false;
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b) {
    if (b->empty()) continue;  // the trailing "" of "dir/"
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *b != *p) return false;
    ++p;
  }
  return true;
}

/// One read of at most `limit` bytes, none on a read failure. With an `offset` it reads there
/// without moving the descriptor (a regular file that is read or copied afterwards); otherwise
/// wherever a freshly opened descriptor stands, which any kind of file allows.
std::optional<std::string> read_head(int fd, std::size_t limit, std::optional<off_t> offset) {
  std::string buffer(limit, '\0');
  ssize_t got;
  do got = offset ? ::pread(fd, buffer.data(), limit, *offset) : ::read(fd, buffer.data(), limit);
  while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

fs::path canonical_or_weak(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return resolved;
}

}  // namespace

// ---------------------------------------------------------------- AuthorizedRoots

void AuthorizedRoots::insert(const fs::path& canonical_folder) {
  std::lock_guard lock(mutex_);
  folders_.insert(canonical_folder);
}

std::vector<fs::path> AuthorizedRoots::folders() const {
  std::lock_guard lock(mutex_);
  return {folders_.begin(), folders_.end()};
}

bool AuthorizedRoots::covers(const fs::path& canonical) const {
  std::lock_guard lock(mutex_);
  for (const auto& folder : folders_) {
    auto current = canonical_path(folder);
    if (lies_under(current ? *current : folder, canonical)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- the guard

std::string_view file_rejection_label(FileRejection rejection) {
  for (const auto& row : rejection_rows)
    if (row.rejection == rejection) return row.label;
  return {};
}

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }



namespace {

template <std::size_t N>
bool is_one_of_any_case(std::string_view text, const std::string_view (&table)[N]) {
  return std::any_of(std::begin(table), std::end(table), [&](std::string_view row) { return ascii_iequals(text, row); });
}

/// The fragments lower-cased once, not at every test: the guard runs for every file of a run.
const auto& lower_sensitive_fragments() {
  static const auto lowered = [] {
    std::array<std::string, std::size(sensitive_fragments)> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = ascii_lower(sensitive_fragments[i]);
    return rows;
  }();
  return lowered;
}

/// The first plain name of the path once "." and ".." are resolved by its text alone (what
/// `lexically_normal` would leave first), for a path with a root; none when nothing is left.
std::optional<std::string_view> first_normal_name(const fs::path& path) {
  std::optional<std::string_view> first;
  std::size_t depth = 0;
  for (const auto& component : path) {
    const std::string& name = component.native();
    if (name.empty() || name == "/" || name == ".") continue;
    if (name == "..") {
      if (depth > 0) --depth;  // ".." right below the root stays at the root
      continue;
    }
    if (depth++ == 0) first = name;
  }
  if (depth == 0) return std::nullopt;
  return first;
}

}  // namespace

bool is_sensitive_path(const fs::path& path) {
  const std::string text = ascii_lower(path_text(path));
  for (const std::string& fragment : lower_sensitive_fragments())
    if (text.find(fragment) != std::string::npos) return true;

  // The names are ASCII: comparing the raw bytes without case is comparing the lower-cased text.
  const std::string* top_level = nullptr;
  for (const auto& component : path) {
    if (!is_plain_name(component)) continue;
    if (is_one_of_any_case(component.native(), sensitive_folder_names)) return true;
    if (top_level == nullptr) top_level = &component.native();
  }
  if (top_level != nullptr && is_one_of_any_case(*top_level, sensitive_top_level_names)) return true;

  if (path.has_root_directory()) {
    // "/" itself (also as "/.", "//" or "/.."), and the system's own top-level folders.
    const auto first = first_normal_name(path);
    if (!first) return true;
    if (is_one_of(*first, system_top_level_folders) || first->starts_with("lib")) return true;
  }
  return false;
}

Result<fs::path> validate_import_folder(const fs::path& path) {
  std::error_code ec;
  // A NUL would make every system call see a shorter path than the one checked here.
  if (path.empty() || path.native().find('\0') != std::string::npos || !fs::is_directory(path, ec) || ec)
    return fail(std::string(not_a_folder_text));
  if (is_sensitive_path(path)) return fail(std::string(sensitive_folder_text));
  auto canonical = canonical_path(path);
  if (!canonical) return canonical;
  if (is_sensitive_path(*canonical)) return fail(std::string(sensitive_folder_text));
  return canonical;
}

std::optional<FileRejection> classify_file_safety(const fs::path& file) {
  // A sensitive name is refused before the file is even looked up.
  if (is_sensitive_path(file)) return FileRejection::SensitivePath;
  return classify_file_safety(GuardedFile(file));
}

namespace {

/// The checks after the path's own sensitivity test, which the caller made.
std::optional<FileRejection> classify_checked_path(const GuardedFile& guarded) {
  const fs::path& file = guarded.path();
  // A link named like a song may point at a key file: judge where it leads as well. A file found
  // by its own name (the common case below a run's root) leads nowhere else, and the test is pure.
  if (const auto& target = guarded.canonical();
      target && target->native() != file.native() && is_sensitive_path(*target))
    return FileRejection::SensitivePath;
  if (is_junk_file_name(file)) return FileRejection::NotAudioContent;

  const auto raw = raw_extension(file);
  if (raw && is_valid_utf8(*raw) && is_one_of(ascii_lower(*raw), blocked_extensions))
    return FileRejection::BlockedExtension;
  const auto ext = lower_extension(file);
  if (!ext || !is_one_of(*ext, audio_extensions)) return FileRejection::NotAudioExtension;

  const struct stat* info = guarded.metadata();
  if (info == nullptr || !S_ISREG(info->st_mode)) return FileRejection::NotRegularFile;
  const auto size = static_cast<std::uintmax_t>(info->st_size);
  if (size < smallest_audio_file || size > largest_audio_file) return FileRejection::SizeOutOfRange;

  if (!is_genuine_audio_file(guarded)) return FileRejection::NotAudioContent;
  return std::nullopt;
}

}  // namespace

std::optional<FileRejection> classify_file_safety(const fs::path& file, const GuardedRoot& root) {
  if (is_sensitive_path(file)) return FileRejection::SensitivePath;
  return classify_checked_path(GuardedFile(file, root));
}

std::optional<FileRejection> classify_file_safety(const GuardedFile& guarded) {
  if (is_sensitive_path(guarded.path())) return FileRejection::SensitivePath;
  return classify_checked_path(guarded);
}

bool is_junk_file_name(const fs::path& path) { return is_junk_name(path.filename().native()); }

bool is_junk_name(std::string_view name) {
  if (name.empty() || !is_valid_utf8(name)) return false;
  if (name.size() > 1 && name.starts_with("._")) return true;
  return is_one_of(ascii_lower(name), junk_file_names);
}

namespace {

bool extension_allowed_for(AudioType type, const fs::path& file) {
  const auto ext = lower_extension(file);
  if (!ext || ext->empty()) return false;
  for (const auto& row : allowed_extensions_by_type)
    if (row.type == type) return std::find(row.extensions.begin(), row.extensions.end(), *ext) != row.extensions.end();
  return false;
}

/// The content check on the first bytes read (none: the read failed) of the file open as `fd`.
bool is_genuine_audio_head(const std::optional<std::string>& head, int fd, const fs::path& file) {
  if (!head || head->size() < 4) return false;
  const std::string_view bytes = *head;

  // An AppleSingle or AppleDouble companion carries the audio file's name, not its sound.
  if (has_at(bytes, 0, std::string_view("\x00\x05\x16", 3)) && (bytes[3] == '\x00' || bytes[3] == '\x07'))
    return false;

  if (const auto type = detect_audio_type(bytes)) return extension_allowed_for(*type, file);
  // A leading ID3v2 tag: the stream's own signature follows it (one more read, where it ends).
  if (const auto tag_size = leading_id3v2_size(bytes)) {
    const auto after = read_head(fd, content_probe_size, static_cast<off_t>(*tag_size));
    const auto type = after ? detect_audio_type(*after) : std::nullopt;
    if (type && may_follow_id3v2(*type) && extension_allowed_for(*type, file)) return true;
  }
  for (std::string_view signature : foreign_signatures)
    if (bytes.starts_with(signature)) return false;
  return has_mp3_extension(file);
}

}  // namespace

bool is_genuine_audio_file(const fs::path& file) {
  const UniqueFd handle(::open(file.c_str(), guarded_read_flags));
  if (handle.get() < 0) return false;
  return is_genuine_audio_head(read_head(handle.get(), content_probe_size, std::nullopt), handle.get(), file);
}

bool is_genuine_audio_file(const GuardedFile& file) {
  const int fd = file.read_descriptor();
  if (fd < 0) return false;
  return is_genuine_audio_head(read_head(fd, content_probe_size, 0), fd, file.path());
}

bool has_mp3_extension(const fs::path& path) {
  const auto ext = raw_extension(path);
  return ext && ext->size() == 3 && ascii_iequals(*ext, "mp3");
}

bool is_supported_cover_image(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.size() > largest_cover_image) return false;
  constexpr std::string_view starts[] = {
      "\xFF\xD8\xFF",                                  // JPEG
      std::string_view("\x89PNG\r\n\x1A\n", 8),        // PNG
      "GIF87a", "GIF89a",                              // GIF
      "BM",                                            // BMP
      std::string_view("II*\x00", 4), std::string_view("MM\x00*", 4),  // TIFF
  };
  for (std::string_view start : starts)
    if (bytes.starts_with(start)) return true;
  return has_at(bytes, 0, "RIFF") && has_at(bytes, 8, "WEBP");
}

bool is_within_app_data(const App& app, const fs::path& path) {
  if (app.data_dir.empty()) return false;
  return lies_under(canonical_or_weak(app.data_dir), canonical_or_weak(path));
}

Result<fs::path> authorize_folder_access(App& app, std::string_view folder) {
  auto canonical = validate_import_folder(fs::path(folder));
  if (!canonical) return canonical;
  // The data folder holds the token key and the database: the page must never reach them.
  if (is_within_app_data(app, *canonical)) return fail(std::string(sensitive_folder_text));

  app.states.get_or_create<AuthorizedRoots>().insert(*canonical);
  try {
    app.shell().allow_local_folder(*canonical);
  } catch (const std::exception& e) {
    return fail(std::string(scope_refused_prefix) + to_valid_utf8(e.what()));
  }
  return canonical;
}

bool is_inside_authorized_root(App& app, const fs::path& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return false;
  if (is_within_app_data(app, *canonical)) return false;
  const auto* roots = app.states.get<AuthorizedRoots>();
  return roots != nullptr && roots->covers(*canonical);
}

bool path_is_within(const fs::path& base, const fs::path& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return false;
  auto canonical_base = canonical_path(base);
  return lies_under(canonical_base ? *canonical_base : base, *canonical);
}

bool path_is_within(const fs::path& canonical_base, const GuardedFile& file) {
  return file.canonical() && lies_under(canonical_base, *file.canonical());
}

}  // namespace tg
