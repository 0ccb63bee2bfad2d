#include "core/text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tg {

char32_t next_scalar(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return replacement_character;
  }
  if (pos + length > text.size()) {
    ++pos;
    return replacement_character;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return replacement_character;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return replacement_character;
  }
  pos += length;
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Plain ASCII, nearly every byte of a path or a tag, needs no decoding.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = next_scalar(text, pos);
    // A genuine U+FFFD is three bytes long; a replacement for a bad byte advances by one.
    if (c == replacement_character && pos - start == 1) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) append_utf8(out, next_scalar(text, pos));
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_scalar(text, pos);
  return count;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_scalar(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    if (!is_white_space(next_scalar(text, pos))) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

constexpr std::string_view mask = "…";

// Schemes whose credentials follow after white space, and names whose value is a credential,
// both compared without ASCII case ("accesstoken" is the camelCase accessToken).
constexpr std::string_view credential_schemes[] = {"bearer", "basic"};
constexpr std::string_view credential_names[] = {
    "access_token", "refresh_token", "id_token",      "token",         "accesstoken",
    "refreshtoken", "authorization", "client_secret", "code_verifier", "password",
};

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A byte that may be part of a credential: anything but white space, quotes and the
// punctuation that closes a value in JSON, forms, headers and markup.
bool is_credential_byte(char c) {
  return c != ' ' && c != '\t' && c != '\r' && c != '\n' && std::string_view("\"'\\&,;<>{}[]()").find(c) ==
                                                                    std::string_view::npos;
}

bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  return text.size() - at >= word.size() && ascii_iequals(text.substr(at, word.size()), word) &&
         (at + word.size() == text.size() || !is_word_byte(text[at + word.size()]));
}

std::size_t skip_while(std::string_view text, std::size_t at, std::string_view bytes) {
  while (at < text.size() && bytes.find(text[at]) != std::string_view::npos) ++at;
  return at;
}

std::size_t credential_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_credential_byte(text[at])) ++at;
  return at;
}

// Where the credential that a scheme or a name at `at` introduces begins and ends; nothing
// when none starts there.
std::optional<std::pair<std::size_t, std::size_t>> credential_at(std::string_view text, std::size_t at) {
  for (std::string_view scheme : credential_schemes) {
    if (!word_at(text, at, scheme)) continue;
    const std::size_t from = skip_while(text, at + scheme.size(), " \t");
    if (from == at + scheme.size()) continue;
    if (const std::size_t to = credential_end(text, from); to > from) return std::pair{from, to};
  }
  for (std::string_view name : credential_names) {
    if (!word_at(text, at, name)) continue;
    // "name": "v", name=v, name: v, and the same escaped inside a JSON string.
    std::size_t from = skip_while(text, at + name.size(), "\"'\\ \t");
    if (from >= text.size() || (text[from] != ':' && text[from] != '=')) continue;
    from = skip_while(text, from + 1, "\"'\\ \t");
    // "Authorization: Bearer x" leaves the scheme to show and its credential to the scheme's rule.
    const bool scheme_follows = std::ranges::any_of(credential_schemes, [&](std::string_view s) {
      return word_at(text, from, s) && from + s.size() < text.size() &&
             (text[from + s.size()] == ' ' || text[from + s.size()] == '\t');
    });
    if (scheme_follows) continue;
    if (const std::size_t to = credential_end(text, from); to > from) return std::pair{from, to};
  }
  return std::nullopt;
}

}  // namespace

std::string quoted_outside_text(std::string_view text) {
  // Masking only shortens, so the scan stops once more than the kept characters are out (at
  // most four bytes each).
  const std::size_t enough_bytes = quoted_text_characters * 4 + 4;
  std::string masked;
  for (std::size_t at = 0; at < text.size() && masked.size() <= enough_bytes;) {
    if (at == 0 || !is_word_byte(text[at - 1])) {
      if (const auto credential = credential_at(text, at)) {
        masked.append(text.substr(at, credential->first - at));
        masked.append(mask);
        at = credential->second;
        continue;
      }
    }
    masked.push_back(text[at++]);
  }
  const std::string valid = to_valid_utf8(masked);
  std::size_t end = 0;
  std::size_t characters = 0;
  while (end < valid.size() && characters < quoted_text_characters) {
    next_scalar(valid, end);
    ++characters;
  }
  if (end == valid.size()) return valid;
  return valid.substr(0, end) + std::string(mask);
}

}  // namespace tg
