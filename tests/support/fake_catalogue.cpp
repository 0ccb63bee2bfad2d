/*
 * Runs a local HTTP server that plays two music catalogues, told apart by the first path segment,
 * /itunes or /deezer. A GET under either is turned into a CatalogueRequest, logged, handed to the
 * test's responder and answered after the reply's delay, all on a server thread; a path outside
 * both matches no route and leaves no record. env() gives the variables that ScopedEnv can set,
 * and itunes_body and deezer_body build replies. Server threads and the test share the request
 * log, so it is touched under the server's lock.
 */
#include "support/fake_catalogue.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>

#include "core/json.hpp"

namespace tg::test {

namespace {

// More than the lookup ever has in flight, so that a limit seen is the client's, not ours.
constexpr std::size_t server_threads = 48;

}  // namespace

FakeCatalogue::FakeCatalogue(CatalogueResponder responder)
    : responder_(std::move(responder)), server_(server_threads, true) {
  // One request per connection: stop() then never waits for an idle keep-alive client.
  server_.routes().Get(R"(/(itunes|deezer)(/.*))", [this](const httplib::Request& req, httplib::Response& res) {
    CatalogueRequest request;
    request.arrived = std::chrono::steady_clock::now();
    request.catalogue = req.matches[1];
    request.path = req.matches[2];
    const std::string prefix = "/" + request.catalogue;
    // Drops the prefix from the raw target, so "/itunes/search?term=a%20b" becomes
    // "/search?term=a%20b" with its escapes intact. std::min keeps the start inside the string,
    // since substr throws when it is past the end.
    request.target = req.target.substr(std::min(prefix.size(), req.target.size()));
    request.term = req.get_param_value(request.catalogue == "itunes" ? "term" : "q");
    request.entity = req.get_param_value("entity");
    request.country = req.get_param_value("country");
    request.limit = req.get_param_value("limit");
    request.user_agent = req.get_header_value("User-Agent");
    server_.begin([&] { requests_.push_back(request); });
    // Runs outside the lock, so slow answers can overlap and be counted together; a responder that
    // changes shared state must do its own locking.
    const CatalogueReply reply = responder_(request);
    server_.end_after(reply.delay);
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  });
  server_.start("fake catalogue");
}

FakeCatalogue::~FakeCatalogue() = default;

std::string FakeCatalogue::itunes_base() const { return server_.origin() + "/itunes"; }
std::string FakeCatalogue::deezer_base() const { return server_.origin() + "/deezer"; }

std::map<std::string, std::string> FakeCatalogue::env() const {
  return {{"TUNEGROVE_ITUNES_URL", itunes_base()}, {"TUNEGROVE_DEEZER_URL", deezer_base()}};
}

std::vector<CatalogueRequest> FakeCatalogue::requests() const {
  return server_.read([&] { return requests_; });
}

std::size_t FakeCatalogue::max_in_flight() const { return server_.max_in_flight(); }

ScopedEnv::ScopedEnv(const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // Copies the old value before setenv, which may invalidate the pointer from getenv. nullopt
    // records that the name was unset, so the destructor removes it instead of leaving it empty.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

std::string itunes_body(const std::vector<ITunesEntry>& results) {
  Json list = Json::array();
  for (const auto& entry : results) {
    Json item = {{"wrapperType", "track"}};
    if (entry.artist) item["artistName"] = *entry.artist;
    if (entry.track) item["trackName"] = *entry.track;
    if (entry.genre) item["primaryGenreName"] = *entry.genre;
    list.push_back(std::move(item));
  }
  return Json{{"resultCount", results.size()}, {"results", std::move(list)}}.dump();
}

std::string deezer_body(const std::vector<DeezerEntry>& albums) {
  Json list = Json::array();
  for (const auto& entry : albums) {
    Json item = {{"title", "album"}};
    if (entry.artist) item["artist"] = {{"name", *entry.artist}};
    if (entry.genre_id) item["genre_id"] = *entry.genre_id;
    list.push_back(std::move(item));
  }
  return Json{{"data", std::move(list)}, {"total", albums.size()}}.dump();
}

}  // namespace tg::test
