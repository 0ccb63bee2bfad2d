/*
 * Serves any GET path as an artist search: the request is logged under the server's lock, passed
 * to the responder, delayed, then answered with a whole body or an endless drip. musicbrainz_body
 * builds the JSON for a normal answer from a list of candidates.
 */
#include "support/fake_musicbrainz.hpp"

#include <httplib.h>

#include "core/json.hpp"

namespace tg::test {

FakeMusicBrainz::FakeMusicBrainz(std::function<MusicBrainzReply(const MusicBrainzRequest&)> responder)
    : responder_(std::move(responder)), server_(4, true) {
  server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    MusicBrainzRequest request{req.target, req.get_param_value("query"), req.get_header_value("User-Agent"),
                               std::chrono::steady_clock::now()};
    server_.begin([&] { requests_.push_back(request); });
    const MusicBrainzReply reply = responder_(request);
    // The answer stops counting as in flight here, before any body is sent, so a drip is not part
    // of the count.
    server_.end_after(reply.delay);
    res.status = reply.status;
    if (!reply.drips) {
      res.set_content(reply.body, "application/json");
      return;
    }
    // The provider runs after this handler has returned, so it captures this and none of the
    // handler's locals. It ends when pause() reports the stop or a write fails; until then it
    // holds one of the four server threads.
    res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
      return server_.pause(std::chrono::milliseconds(100)) && sink.write(" ", 1);
    });
  });
  server_.start("fake musicbrainz");
}

std::vector<MusicBrainzRequest> FakeMusicBrainz::requests() const {
  return server_.read([this] { return requests_; });
}

std::string musicbrainz_body(const std::vector<MbCandidate>& candidates) {
  Json artists = Json::array();
  for (const MbCandidate& c : candidates) {
    Json artist = {{"type", "Group"}};
    if (c.name) artist["name"] = *c.name;
    if (c.score) artist["score"] = *c.score;
    Json tags = Json::array();
    for (const auto& [name, count] : c.tags) {
      Json tag = {{"name", name}};
      // A tag without a count loses the "count" key, which differs from a count of 0.
      if (count) tag["count"] = *count;
      tags.push_back(std::move(tag));
    }
    artist["tags"] = std::move(tags);
    artists.push_back(std::move(artist));
  }
  return Json{{"created", "2026-01-01T00:00:00Z"}, {"artists", std::move(artists)}}.dump();
}

}  // namespace tg::test
