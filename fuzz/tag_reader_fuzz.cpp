// The audio-metadata reader over any bytes (every format: the type comes from the content), as
// the scan reads a file (tags and properties) and as the cover command does (tags and pictures).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.hpp"
#include "local/audio_meta.hpp"
#include "local/cover.hpp"
#include "security/path_guard.hpp"

namespace {

const std::filesystem::path& input_file() {
  static const std::filesystem::path file = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : "/tmp") /
           ("tunegrove-fuzz-" + std::to_string(::getpid()) + ".mp3");
  }();
  return file;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ignored;
    std::filesystem::remove(input_file(), ignored);
  }
} remove_at_exit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(input_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto& file = input_file();
  (void)tg::classify_file_safety(file);
  // The scan reads through the descriptor of the file the guard looked up.
  const tg::GuardedFile guarded(file);
  const auto scanned = tg::read_audio_metadata(guarded, {.properties = true, .pictures = false});
  const auto covered = tg::read_audio_metadata(file, {.properties = false, .pictures = true});
  if (covered) {
    tg::fuzz::require(!scanned || scanned->type == covered->type, "one type for both reads");
    if (const auto* tag = covered->chosen_tag(); tag != nullptr && !tag->pictures.empty())
      (void)tg::cover_data_url(tag->pictures.front());
  }
  return 0;
}
