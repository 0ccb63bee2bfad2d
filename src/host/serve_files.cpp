#include "host/serve_files.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fstream>
#include <memory>

#include "core/diag.hpp"
#include "host/assets.hpp"

namespace tg {

namespace fs = std::filesystem;

std::string random_secret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal_stop("no secure random source");
  static constexpr char hex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret.push_back(hex[b >> 4]);
    secret.push_back(hex[b & 15]);
  }
  return secret;
}

bool same_secret(std::string_view given, std::string_view secret) {
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

void answer_local_file(const LocalFileScope& scope, const std::string& requested, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  auto file = requested.find('\0') == std::string::npos ? scope.resolve(requested)
                                                        : Result<fs::path>(fail("NUL in path"));
  if (!file) {
    res.status = 403;
    res.set_content("refused", "text/plain");
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
  if (ec || !*stream) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  res.set_header("Accept-Ranges", "bytes");
  res.set_content_provider(size, std::string(content_type_for(file->native())),
                           [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buffer[64 * 1024];
                             stream->clear();
                             stream->seekg(static_cast<std::streamoff>(offset));
                             while (length > 0) {
                               const auto want = std::min(length, sizeof buffer);
                               stream->read(buffer, static_cast<std::streamsize>(want));
                               const auto got = static_cast<std::size_t>(stream->gcount());
                               if (got == 0 || !sink.write(buffer, got)) return false;
                               length -= got;
                             }
                             return true;
                           });
}

LocalFileServer::LocalFileServer(const LocalFileScope& scope) : scope_(scope), secret_(random_secret()) {}

LocalFileServer::~LocalFileServer() { stop(); }

Result<void> LocalFileServer::start() {
  server_.set_keep_alive_timeout(2);
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The Host check keeps other sites' pages (through a rebound name) away from the files.
    if (req.get_header_value("Host") != origin().substr(7)) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Get("/([0-9a-f]+)/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.matches[1].str(), secret_)) {
      res.status = 403;
      return;
    }
    answer_local_file(scope_, req.matches[2].str(), res);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return fail("cannot listen on 127.0.0.1");
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  return {};
}

void LocalFileServer::stop() {
  if (!listener_.joinable()) return;
  server_.stop();
  listener_.join();
}

std::string LocalFileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LocalFileServer::base_url() const { return origin() + "/" + secret_ + "/"; }

}  // namespace tg
