/*
 * Reads the browser's return to the loopback port and decides how the sign-in ends.
 * is_oauth_callback tells the callback from stray requests, parse_callback_query extracts its
 * fields, and judge_oauth_callback turns them into a code or an error with a flag that selects the
 * page. The fields stay optional throughout, because an absent key and an empty value are treated
 * differently.
 */
#include "spotify_api/oauth_callback.hpp"

#include "core/text.hpp"

namespace tg {

namespace {

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lenient on purpose: a browser's query is taken as it comes, a stray "%" kept as it is.
std::string decode_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. "a%2Fb%" becomes "a/b%": 2 and 15 give byte 47, and
    // the last "%" has no digits after it. A "+" is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  // Escapes can form bytes that are not UTF-8; the whole value is then emptied, which makes such a
  // code count as missing later.
  if (!is_valid_utf8(out)) out.clear();
  return out;
}

// Without a "?" find gives npos, and the whole target is the path.
std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

// The tables below fill these by position, so the sequence of the members matters. The texts enter
// the page unescaped and must already be valid in HTML, the accent in CSS.
struct PageTexts {
  std::string_view accent, title, message, badge;
};

constexpr PageTexts success_texts{
    "#7dffd4", "Compte lié", "Reviens dans Tunegrove — l’import démarre tout seul. Tu peux fermer cet onglet.", "OK"};
constexpr PageTexts failure_texts{
    "#ff8a7a", "Connexion interrompue",
    "Spotify n’a pas validé l’accès. Referme cet onglet et réessaie depuis Tunegrove.", "REFUS"};

}  // namespace

OAuthCallbackQuery parse_callback_query(std::string_view raw_target) {
  OAuthCallbackQuery query;
  // The views below point into this string, so it must live until the end of the function; the
  // decoded values are copies.
  const std::string valid = to_valid_utf8(raw_target);
  const std::string_view target = valid;
  const std::size_t start = target.find('?');
  if (start == std::string_view::npos) return query;
  std::string_view rest = target.substr(start + 1);
  // A second "?" ends the query: "/callback?code=a?x" leaves "code=a".
  rest = rest.substr(0, rest.find('?'));
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const std::size_t eq = piece.find('=');
    // A piece without "=" is all key with an empty value, so "code" alone gives a code that is
    // present but empty. Keys are compared without decoding.
    const std::string_view key = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // A repeated key overwrites the earlier one: "code=a&code=b" gives b.
    if (key == "code") query.code = decode_query_value(value);
    else if (key == "state") query.state = decode_query_value(value);
    else if (key == "error") query.error = decode_query_value(value);
    // Must come before the next step: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

bool is_oauth_callback(std::string_view method, std::string_view target) {
  if (method != "GET" || target_path(target) != oauth_callback_path) return false;
  const OAuthCallbackQuery query = parse_callback_query(target);
  // Presence is enough, even with an empty value. The state is not needed here; a callback without
  // it is accepted and then refused by judge_oauth_callback.
  return query.code || query.error;
}

// The sequence sets which error is reported: a refusal first, then a state that is absent or
// different, then a missing code. The code is handed out only after the state has matched.
OAuthCallbackOutcome judge_oauth_callback(const OAuthCallbackQuery& query, std::string_view expected_state) {
  if (query.error) return {fail("Spotify a refusé la connexion (" + *query.error + ")."), false};
  if (!query.state || *query.state != expected_state) return {fail(std::string(oauth_state_invalid_text)), false};
  if (!query.code || query.code->empty()) return {fail(spotify_missing_code_error()), false};
  return {*query.code, true};
}

std::string spotify_missing_code_error() { return std::string(spotify_missing_code_text); }

std::string oauth_result_page(bool success) {
  const PageTexts& t = success ? success_texts : failure_texts;
  std::string page =
      "<!doctype html>\n"
      "<html lang=\"fr\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Tunegrove · Spotify</title>\n"
      "<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">\n"
      "<link rel=\"preconnect\" href=\"https://fonts.gstatic.com\" crossorigin>\n"
      "<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=IBM+Plex+Sans:wght@400;500"
      "&amp;family=Syne:wght@700;800&amp;display=swap\">\n"
      "<style>\n"
      "*{box-sizing:border-box}\n"
      "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:32px 20px;background:#000;"
      "color:#f6f1e8;font-family:\"IBM Plex Sans\",system-ui,sans-serif;font-weight:400}\n"
      ".card{width:min(440px,100%);padding:2rem 1.8rem 1.7rem;border:1px solid rgba(228, 195, 145, 0.28);"
      "border-radius:22px;background:#050505;box-shadow:0 0 80px rgba(125, 255, 212, 0.08)}\n"
      ".eyebrow{margin:0;color:#e4c391;font-size:0.72rem;letter-spacing:0.18em;text-transform:uppercase}\n"
      "h1{margin:0.45rem 0 0.85rem;font-family:\"Syne\",system-ui,sans-serif;font-weight:800;font-size:2.1rem;"
      "letter-spacing:-0.04em}\n"
      ".tune{background:linear-gradient(120deg,#e4c391,#fff6e8 40%,#7dffd4);-webkit-background-clip:text;"
      "background-clip:text;-webkit-text-fill-color:transparent;color:transparent}\n"
      ".message{margin:0;color:#9a9288;line-height:1.55}\n"
      ".message strong{color:#f6f1e8;font-weight:500}\n"
      ".badge{display:inline-block;margin-top:1.25rem;padding:0.32rem 0.75rem;border-radius:999px;"
      "border:1px solid ACCENT;color:ACCENT;font-size:0.72rem;font-weight:600;letter-spacing:0.12em}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main class=\"card\">\n"
      "<p class=\"eyebrow\">MODULE CLOUD</p>\n"
      "<h1><span class=\"tune\">Tune</span>grove</h1>\n"
      "<p class=\"message\"><strong>TITLE</strong><br>MESSAGE</p>\n"
      "<span class=\"badge\">BADGE</span>\n"
      "</main>\n"
      "</body>\n"
      "</html>\n";
  // Replaces each occurrence of the slot, as ACCENT stands twice in the badge style. The search
  // resumes after the inserted value, so a value containing its own slot name cannot loop.
  // Matching is case-sensitive and leaves the "<title>" tag alone.
  auto fill = [&page](std::string_view slot, std::string_view value) {
    for (std::size_t at = page.find(slot); at != std::string::npos; at = page.find(slot, at + value.size()))
      page.replace(at, slot.size(), value);
  };
  // Later fills also search the texts already inserted, so a text must not contain the name of a
  // slot filled after it.
  fill("ACCENT", t.accent);
  fill("TITLE", t.title);
  fill("MESSAGE", t.message);
  fill("BADGE", t.badge);
  return page;
}

}  // namespace tg
