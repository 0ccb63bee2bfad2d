/*
 * Case mapping takes two paths: pure ASCII text is folded byte by byte, anything else goes through
 * ICU's UTF-16 strings and back to UTF-8. Splitting decodes one scalar at a time, and collapsing
 * joins the resulting pieces again. The functions share no state.
 */
#include "core/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text.hpp"

namespace tg {

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string unicode_lower(std::string_view text) {
  // ASCII is by far the common case and maps onto itself byte for byte.
  if (is_ascii(text)) return ascii_lower(text);
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // under a Turkish locale.
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string unicode_upper(std::string_view text) {
  if (is_ascii(text)) return ascii_upper(text);
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  unicode.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

// The pieces are views into `text`, so its storage must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t here = pos;
    if (is_white_space(next_scalar(text, pos))) {
      // With two spaces between "a" and "b", the first closes "a" (1 > 0); the second finds here
      // == start == 2 and adds nothing.
      if (here > start) pieces.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

}  // namespace tg
