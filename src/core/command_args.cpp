#include "core/command_args.hpp"

namespace tg {

namespace {

/// How much of the reader's message an answer quotes: its start names the value, its end what
/// was expected; an argument of megabytes in between would be answered whole.
constexpr std::size_t quoted_head = 240, quoted_tail = 120;

/// `at` moved back to the start of the UTF-8 sequence it falls in.
std::size_t sequence_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ");
  if (message.size() <= quoted_head + quoted_tail) return text.append(message);
  const std::size_t head_end = sequence_start(message, quoted_head);
  const std::size_t tail_start = sequence_start(message, message.size() - quoted_tail);
  return text.append(message.substr(0, head_end))
      .append("…")
      .append(message.substr(tail_start));
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

}  // namespace tg
