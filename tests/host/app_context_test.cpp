// The built-in configuration and the embedded page.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "host/app_context.hpp"
#include "host/assets.hpp"

namespace tg {
namespace {

// The literals repeat the built-in configuration, so a deliberate change of version, title or
// window size has to be made here too.
TEST(AppContext, IdentityAndWindow) {
  const auto context = build_app_context();
  EXPECT_EQ(context.product_name, "Tunegrove");
  EXPECT_EQ(context.version, "0.1.0");
  EXPECT_EQ(context.identifier, "com.orvel.tunegrove");
  EXPECT_EQ(context.description, "Tunegrove \u2014 trie ta musique Spotify et locale par genre");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Tunegrove");
  EXPECT_EQ(context.window.width, 1440);
  EXPECT_EQ(context.window.height, 900);
  EXPECT_EQ(context.window.min_width, 1080);
  EXPECT_EQ(context.window.min_height, 700);
  // Only the count is held, so adding or dropping a deny pattern means changing this number.
  EXPECT_EQ(context.local_file_deny.size(), 7u);
  EXPECT_FALSE(context.window_icon_png.empty());
}

TEST(AppContext, PolicyKeepsItsDirectivesInOrder) {
  const auto context = build_app_context();
  std::vector<std::string> names;
  for (const auto& d : context.policy) names.push_back(d.name);
  // The whole list is compared, so a directive that is missing, added or moved fails.
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "connect-src", "media-src", "img-src",
                                             "style-src", "font-src", "object-src", "base-uri", "form-action",
                                             "frame-ancestors"}));
  const std::string policy = content_security_policy(context);
  EXPECT_TRUE(policy.starts_with("default-src 'self'")) << policy;
  // Searching for the four directives as one run also pins the `; ` between them. `base-uri`,
  // `form-action` and `frame-ancestors` do not fall back to `default-src`, so without their own
  // entries they would restrict nothing.
  EXPECT_NE(policy.find("; object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'"),
            std::string::npos);
  // This is the debug build: the development server is admitted.
  EXPECT_NE(policy.find("script-src 'self' http://localhost:1420;"), std::string::npos) << policy;
  const std::string served = content_security_policy(
      context, {{"connect-src", {"http://127.0.0.1:5555"}}, {"media-src", {"http://127.0.0.1:6666", "x:"}}});
  EXPECT_NE(served.find("https://cloud.tunegrove.app http://127.0.0.1:5555; media-src"), std::string::npos) << served;
  EXPECT_NE(served.find(" blob: http://127.0.0.1:6666 x:; img-src"), std::string::npos) << served;
}

TEST(AppContext, PolicyAdmitsNoFontHostNorTheServicesOnlyTheCoreCalls) {
  // The fonts ship in the asset table; Spotify, iTunes and Deezer are reached by the core alone.
  const std::string policy = content_security_policy(build_app_context());
  // The host is looked for in the whole policy text, so it may not appear under any directive.
  for (const char* host : {"fonts.googleapis.com", "fonts.gstatic.com", "api.spotify.com", "accounts.spotify.com",
                           "itunes.apple.com", "api.deezer.com"})
    EXPECT_EQ(policy.find(host), std::string::npos) << host;
  // The semicolons on both sides make this the complete directive: one more source would break the
  // match.
  EXPECT_NE(policy.find("; font-src 'self' data:;"), std::string::npos) << policy;
  // The page's fallback paragraph carries a `style` attribute, which a browser would ignore
  // without `'unsafe-inline'` here.
  EXPECT_NE(policy.find("; style-src 'self' 'unsafe-inline';"), std::string::npos) << policy;
}

// The scheme is what stands before the first colon, compared without regard to case, so `HTTP:`
// passes. `mailto:` and `tel:` show that no `//` is needed. A text with no colon, or with nothing
// before it, has no scheme and is refused.
TEST(AppContext, OpenerSchemes) {
  const auto context = build_app_context();
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://example.org/", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
               {"tel:+33100000000", true},     {"file:///etc/passwd", false}, {"ftp://x", false},
               {"javascript:alert(1)", false}, {"no scheme", false},          {":x", false}};
  for (const auto& c : cases) EXPECT_EQ(opener_allows(context, c.url), c.allowed) << c.url;
}

TEST(EmbeddedAssets, OnePageOneBundleOneStyleSheet) {
  const auto table = embedded_assets();
  int scripts = 0, sheets = 0;
  for (const auto& asset : table) {
    auto bytes = decompress_asset(asset);
    // Ends the test here on a failure, because the next line reads through the result.
    ASSERT_TRUE(bytes) << asset.path;
    EXPECT_EQ(bytes->size(), asset.size);
    // Data that is already compressed, such as woff2, may grow slightly when packed again; 16
    // bytes are allowed for that.
    EXPECT_LT(asset.compressed_size, asset.size + 16) << asset.path;
    // The part after `index-` varies, so the name is matched by pattern. `regex_match` has to
    // cover the whole path, so a name such as `index-x.js.map` would not count as a script.
    if (std::regex_match(std::string(asset.path), std::regex("/assets/index-[A-Za-z0-9_-]+\\.js"))) ++scripts;
    if (std::regex_match(std::string(asset.path), std::regex("/assets/index-[A-Za-z0-9_-]+\\.css"))) ++sheets;
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(sheets, 1);
  // The three families in their weights, latin subset, woff2 only.
  std::vector<std::string> fonts;
  for (const auto& asset : table)
    if (asset.path.ends_with(".woff2")) fonts.emplace_back(asset.path);
  // The number of font files is exact, while the loop below looks for six faces by a part of their
  // path, leaving the folder and any suffix free.
  EXPECT_EQ(fonts.size(), 10u);
  for (const char* face : {"syne-latin-500-normal", "syne-latin-800-normal", "ibm-plex-sans-latin-400-normal",
                           "ibm-plex-sans-latin-700-normal", "ibm-plex-mono-latin-400-normal",
                           "ibm-plex-mono-latin-500-normal"})
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [&](const std::string& f) { return f.find(face) != f.npos; }))
        << face;
  ASSERT_NE(find_asset(table, "/favicon.svg"), nullptr);
  EXPECT_EQ(find_asset(table, "/missing"), nullptr);
  EXPECT_EQ(find_asset(table, "index.html"), nullptr);  // lookups are by exact path
}

// The address `/` stands for the page itself. The fragments below are searched byte for byte, so
// the order and quoting of attributes count as much as their values.
TEST(EmbeddedAssets, ThePage) {
  const auto page = load_page_file(embedded_assets(), "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  const std::string& html = page->bytes;
  EXPECT_NE(html.find(R"(<html lang="fr" data-fx-bg="off">)"), std::string::npos);
  EXPECT_NE(html.find(R"(<p id="boot-fallback" style="margin:2rem;font-family:system-ui;color:#7dffd4;opacity:0.7">)"
                      "Chargement Tunegrove\u2026</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Tunegrove</title>"), std::string::npos);
  EXPECT_EQ(html.find("preconnect"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);  // nothing from off the machine
  const auto title = html.find("<title>"), script = html.find("<script type=\"module\" crossorigin"),
             sheet = html.find("<link rel=\"stylesheet\" crossorigin");
  // Positions in the text give the order of the tags: title, then script, then style sheet.
  EXPECT_LT(title, script);
  EXPECT_LT(script, sheet);
  // `script-src` has no `'unsafe-inline'`, so the browser would refuse to run a script written
  // into the page.
  EXPECT_EQ(html.find("<script>"), std::string::npos);  // no inline script
  // An unknown path gives no file; it does not fall back to the page.
  EXPECT_FALSE(load_page_file(embedded_assets(), "/nope.js"));
}

// The extension is read without regard to case and only from the last path segment: the dot in
// `/a.b/noext` belongs to a folder, so the general binary type is given. A bare file name without
// a slash works too.
TEST(EmbeddedAssets, ContentTypes) {
  EXPECT_EQ(content_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/a/B.FLAC"), "audio/flac");
  EXPECT_EQ(content_type_for("/a.b/noext"), "application/octet-stream");
  EXPECT_EQ(content_type_for("song.mp3"), "audio/mpeg");
}

}  // namespace
}  // namespace tg
