/*
 * Turns bytes into Base64 text and back, with one encoder and one decoder shared by two alphabets.
 * An Alphabet gives the 64 symbols and says whether the text is padded; the reverse tables, built
 * at compile time, give the 6-bit value of a symbol. The public functions only pick the alphabet
 * and, for decoding, the table that belongs to it. A text that fails to decode gives an error and
 * no partial bytes.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace tg {

namespace {

struct Alphabet {
  std::string_view symbols;
  bool padded;
};

constexpr Alphabet standard{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true};
constexpr Alphabet url_safe{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false};

// Real values end at 63, so this mark cannot be confused with one.
constexpr std::uint8_t no_symbol = 0xFF;

constexpr std::array<std::uint8_t, 256> reverse_table(const Alphabet& alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(no_symbol);
  for (std::size_t i = 0; i < alphabet.symbols.size(); ++i)
    table[static_cast<unsigned char>(alphabet.symbols[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto standard_values = reverse_table(standard);
constexpr auto url_safe_values = reverse_table(url_safe);

std::string encode(std::string_view bytes, const Alphabet& alphabet) {
  std::string out;
  // Four symbols for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8, exact
  // when padded and enough for the 6 symbols of the unpadded form.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char, or a byte from 0x80 up would be sign-extended where char is signed
  // and overwrite the rest of the group.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet.symbols[(group >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero, which leaves the unused low bits zero as decode demands. The
    // single byte 0x4D gives the values 19 and 16, so "TQ==" or, unpadded, "TQ".
    const std::uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += alphabet.symbols[(group >> 18) & 0x3F];
    out += alphabet.symbols[(group >> 12) & 0x3F];
    if (rest == 2) out += alphabet.symbols[(group >> 6) & 0x3F];
    if (alphabet.padded) out.append(3 - rest, '=');
  }
  return out;
}

std::string invalid_symbol(std::string_view kind, unsigned char symbol, std::size_t offset) {
  return "Invalid " + std::string(kind) + "symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
         ".";
}

Result<std::string> decode(std::string_view text, const Alphabet& alphabet, const std::array<std::uint8_t, 256>& values) {
  std::size_t data_length = text.size();
  if (alphabet.padded) {
    if (text.size() % 4 != 0) return fail(text.size() % 4 == 1 ? "Invalid input length." : "Invalid padding");
    while (data_length > 0 && text.size() - data_length < 2 && text[data_length - 1] == '=') --data_length;
  }
  // One symbol left over holds 6 bits, too few for a byte.
  if (data_length % 4 == 1) return fail("Invalid input length.");
  // Padding must complete the last group exactly.
  if (alphabet.padded && data_length % 4 != 0 && text.size() - data_length != 4 - data_length % 4)
    return fail("Invalid padding");

  std::string out;
  out.reserve(data_length / 4 * 3 + 2);
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    const auto symbol = static_cast<unsigned char>(text[i]);
    const std::uint8_t value = values[symbol];
    if (value == no_symbol) return fail(invalid_symbol("", symbol, i));
    // At most 6 bits are still unread when a symbol arrives, so the mask drops only bits already
    // written out.
    group = (group << 6 | value) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  // The unused low bits of the last symbol must be zero, or two texts would give the same bytes.
  if (bits > 0 && (group & ((1u << bits) - 1)) != 0)
    return fail(invalid_symbol("last ", static_cast<unsigned char>(text[data_length - 1]), data_length - 1));
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, standard); }

Result<std::string> base64_decode(std::string_view text) { return decode(text, standard, standard_values); }

std::string base64url_encode_unpadded(std::string_view bytes) { return encode(bytes, url_safe); }

Result<std::string> base64url_decode_unpadded(std::string_view text) {
  return decode(text, url_safe, url_safe_values);
}

}  // namespace tg
