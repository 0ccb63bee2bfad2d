// The path checks over any path text: the sensitive-folder and junk-name rules, containment,
// the page's file addresses against deny patterns, and the picture signature check.

#include <filesystem>

#include "fuzz_input.hpp"
#include "host/local_file_scope.hpp"
#include "security/path_guard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tg::fuzz::text_of(data, size);
  // Two paths from one input: before and after the first NUL byte.
  const auto split = text.find('\0');
  const std::string first(text.substr(0, split));
  const std::string second(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  const std::filesystem::path a(first), b(second);

  (void)tg::path_text(a);
  (void)tg::is_sensitive_path(a);
  (void)tg::is_junk_file_name(a);
  (void)tg::has_mp3_extension(a);
  (void)tg::is_supported_cover_image(text);
  (void)tg::path_is_within(a, b);
  // The page's file addresses: decoded, then matched against deny patterns of the usual shapes.
  if (const auto decoded = tg::percent_decode(text)) {
    for (const char* pattern : {"/home/user/.ssh/**", "**/.git/**", "**/*.key", "/etc/**", "**/secrets/*/?ey"})
      (void)tg::glob_match(pattern, *decoded);
  }
  return 0;
}
