/*
 * Runs the page and its command bridge over loopback HTTP, without a desktop. A request first
 * passes the pre-routing checks (host, origin, token, body size); a bridge call then goes through
 * handle_call(), while events travel the other way, from the app through EventHub into the open
 * event streams. ServeForm::Impl holds what the routes share: the token, the port, the file scope
 * and the lock that runs calls one at a time. The App given to start() has to stay alive until
 * stop() has joined the listener thread, because the routes keep a pointer to it.
 */
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/diag.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "host/assets.hpp"
#include "host/dispatch.hpp"
#include "host/page_scripts.hpp"
#include "host/run.hpp"
#include "host/serve.hpp"
#include "host/serve_files.hpp"
#include "host/serve_requests.hpp"
#include "startup/setup.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr const char* token_cookie = "tunegrove_token";
constexpr const char* token_header = "X-Tunegrove-Token";
constexpr const char* bridge_prefix = "/__tunegrove/";
// Messages one stream may hold unsent before emit() closes it, so a stalled reader cannot pile up
// messages without end.
constexpr std::size_t event_backlog_limit = 4096;
// Longest silence on an event stream. The comment line sent after it also reveals a client that
// has gone, since a failed write ends the stream.
constexpr auto event_keep_alive = std::chrono::seconds(15);

void send_json(httplib::Response& res, int status, const std::string& json_text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(json_text, "application/json");
}

/// Every open event stream, each with its own backlog.
class EventHub final : public EventSink {
 public:
  // Shared by the hub and by the response that sends it, and freed when both have let go. `mutex`
  // guards the other fields once the stream is shared; code that needs both locks takes the hub's
  // first, then the stream's.
  struct Stream {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> backlog;
    bool closed = false;
    // False until the first chunk, which goes out without waiting so that a new client gets bytes
    // at once.
    bool greeted = false;
  };

  // Builds the server-sent event once and copies it into the backlogs; nothing is written to a
  // socket here, so a slow client does not hold up the caller. `payload_json` is pasted in
  // unescaped and must be JSON on a single line, as a line break would end the data field. Event
  // "x" with payload 1 becomes data: {"event":"x","payload":1} followed by a blank line.
  void emit(std::string_view event, std::string payload_json) override {
    std::string message = "data: {\"event\":";
    append_json_string(message, event);
    message += ",\"payload\":" + payload_json + "}\n\n";
    std::lock_guard lock(mutex_);
    for (const auto& stream : streams_) {
      std::lock_guard stream_lock(stream->mutex);
      // With 4096 messages waiting, the next one closes the stream instead of being queued. The
      // stream stays in the list until its response ends and calls forget().
      if (stream->backlog.size() >= event_backlog_limit) stream->closed = true;  // a reader that stopped reading
      else stream->backlog.push_back(message);
      stream->wake.notify_one();
    }
  }

  // Registers a new stream, closing and dropping the oldest when serve_stream_limit is reached, so
  // the newest connection wins. The dropped stream lives on through its response's own pointer,
  // which finds `closed` set and ends.
  std::shared_ptr<Stream> open() {
    auto stream = std::make_shared<Stream>();
    std::lock_guard lock(mutex_);
    // A connection that arrives after close_all() starts out closed: it sends its greeting, then
    // ends, and cannot hold up the join in stop().
    if (closing_) stream->closed = true;
    if (streams_.size() >= serve_stream_limit) {
      const auto oldest = streams_.front();
      streams_.erase(streams_.begin());
      std::lock_guard stream_lock(oldest->mutex);
      oldest->closed = true;
      oldest->wake.notify_one();
    }
    streams_.push_back(stream);
    return stream;
  }

  // Runs when a response is released, however it ended. For a stream that open() has already
  // dropped, the erase finds nothing.
  void forget(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    std::erase(streams_, stream);
  }

  // Sets `closing_` under the lock open() also takes, so a stream is either in the list and closed
  // here, or opened later and closed there.
  void close_all() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const auto& stream : streams_) {
      std::lock_guard stream_lock(stream->mutex);
      stream->closed = true;
      stream->wake.notify_one();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool closing_ = false;
};

/// The shell facilities without a desktop: the opener is recorded (and named on standard
/// error), folder-picker answers come from a queue that tests fill.
class ServeShell final : public ShellFacilities {
 public:
  explicit ServeShell(LocalFileScope& scope) : scope_(scope) {}

  // Nothing is opened; the address is only kept for record(). It is made valid UTF-8 first because
  // the record is later written out as JSON.
  void open_url(std::string_view url) override {
    diag("opener: would open " + to_valid_utf8(url));
    std::lock_guard lock(mutex_);
    record_.urls.emplace_back(to_valid_utf8(url));
  }
  void open_path(const fs::path& path) override {
    diag("opener: would open " + to_valid_utf8(path.native()));
    std::lock_guard lock(mutex_);
    record_.paths.push_back(to_valid_utf8(path.native()));
  }
  void reveal_path(const fs::path& path) override {
    diag("opener: would reveal " + to_valid_utf8(path.native()));
    std::lock_guard lock(mutex_);
    record_.revealed.push_back(to_valid_utf8(path.native()));
  }
  // A refused folder is logged, and the caller gets no error back.
  void allow_local_folder(const fs::path& folder) override {
    if (auto allowed = scope_.allow(folder); !allowed)
      diag("local files: cannot grant " + to_valid_utf8(folder.native()) + ": " + allowed.error());
  }

  // Returns a copy made under the lock, so the caller can read it while other threads go on
  // recording.
  OpenerRecord record() const {
    std::lock_guard lock(mutex_);
    return record_;
  }
  void queue_answers(std::vector<std::optional<std::string>> answers) {
    std::lock_guard lock(mutex_);
    for (auto& answer : answers) folder_answers_.push_back(std::move(answer));
  }
  /// The next queued answer; none when the queue is empty.
  std::optional<std::optional<std::string>> next_answer() {
    // The two levels of optional differ: the outer one is empty when nothing was queued, the inner
    // one when the queued answer is a cancelled picker.
    std::lock_guard lock(mutex_);
    if (folder_answers_.empty()) return std::nullopt;
    auto answer = std::move(folder_answers_.front());
    folder_answers_.pop_front();
    return answer;
  }

 private:
  LocalFileScope& scope_;
  mutable std::mutex mutex_;
  OpenerRecord record_;
  std::deque<std::optional<std::string>> folder_answers_;
};

// Takes HOME only when it is an absolute path; unset, empty or relative values give an empty path.
fs::path home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? fs::path(home) : fs::path();
}

}  // namespace

// The handlers capture `this`, so the object must stay in place while the listener runs. Member
// order matters too: `scope` is built before `shell`, which keeps a reference to it.
struct ServeForm::Impl {
  Impl(const AppContext& context, ServeOptions options)
      : context(context), options(options), scope(context.local_file_deny, home_folder()), shell(scope),
        token(random_secret()) {}

  const AppContext& context;
  ServeOptions options;
  LocalFileScope scope;
  ServeShell shell;
  EventHub events;
  // Drawn once at construction and not changed afterwards, so the server's threads read it without
  // a lock.
  std::string token;
  LoopbackHttpServer server;
  std::thread listener;
  // Zero until start() has bound the socket, then the port actually obtained. Like `policy` and
  // `app`, it is set before the listener thread starts, so handlers read it without a lock.
  std::uint16_t port = 0;
  std::string policy;
  App* app = nullptr;
  // Calls arrive on the server's threads; synchronous commands still run one at a time, as they
  // do on the window's event loop. Long commands only start their task under it.
  std::mutex calls;

  // The two spellings under which a browser may reach this server. refuse_unadmitted() counts on
  // both beginning with the same seven-character scheme.
  std::vector<std::string> own_origins() const {
    return {"http://127.0.0.1:" + std::to_string(port), "http://localhost:" + std::to_string(port)};
  }

  /// Host, Origin and token checks, then the body's size, all before any body is read; true when
  /// the request was answered (and its connection is to close) here.
  bool refuse_or_admit(const httplib::Request& req, httplib::Response& res) {
    // Admission comes first, so a caller without the token is told nothing about its body.
    if (!refuse_unadmitted(req, res) && !refuse_body(req, res)) return false;
    // The 303 that follows a correct token is also answered here, but it is below 400 and keeps
    // its connection.
    if (res.status >= 400) {
      // What is left of a refused body is never read: the answer drops the connection.
      take_ranges(req);
      res.set_header("Connection", "close");
      // The text moves into shared storage because the provider runs after this function has
      // returned. The declared size is that of the whole text, which is written in one go before
      // the connection drops.
      auto text = std::make_shared<std::string>(std::move(res.body));
      res.body.clear();
      res.set_content_provider(text->size(), "text/plain",
                               [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(text->data() + offset, length);
                                 return false;  // httplib drops a connection whose answer failed
                               });
    }
    return true;
  }

  bool refuse_body(const httplib::Request& req, httplib::Response& res) {
    const auto status = body_refusal(req.has_header("Transfer-Encoding"), req.get_header_value("Content-Length"));
    if (!status) return false;
    res.status = *status;
    res.set_content(*status == 413 ? "request too large" : *status == 411 ? "length required" : "malformed length",
                    "text/plain");
    return true;
  }

  // Returns true when the request must go no further, which covers the refusals and also the
  // redirect after a correct token. The body is not looked at.
  bool refuse_unadmitted(const httplib::Request& req, httplib::Response& res) {
    const auto origins = own_origins();
    const std::string host = req.get_header_value("Host");
    // Checking Host keeps out a foreign domain name that resolves to the loopback address.
    // substr(7) cuts the scheme and leaves host and port: on port 8080, localhost:8080 passes and
    // plain localhost does not.
    if (host != origins[0].substr(7) && host != origins[1].substr(7)) {
      res.status = 403;
      res.set_content("unknown host", "text/plain");
      return true;
    }
    // Browsers leave Origin out of ordinary navigations, so its absence is accepted here and the
    // token check below still applies. When present, it must name this server.
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != origins[0] && origin != origins[1]) {
        res.status = 403;
        res.set_content("foreign origin", "text/plain");
        return true;
      }
    }
    // Only the start page takes the token from the address. It is traded for a cookie, and the
    // redirect to the bare path removes it from the address bar.
    if (req.path == "/" && req.has_param("token")) {
      if (!same_secret(req.get_param_value("token"), token)) {
        res.status = 401;
        res.set_content("wrong token", "text/plain");
        return true;
      }
      res.status = 303;
      // HttpOnly hides the token from page scripts, and SameSite=Strict stops the browser from
      // sending it with requests that other sites start.
      res.set_header("Set-Cookie", std::string(token_cookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Location", "/");
      res.set_header("Cache-Control", "no-store");
      return true;
    }
    // A token header decides alone when present, even with a wrong value; the cookie counts only
    // without it.
    const std::string given = req.has_header(token_header) ? req.get_header_value(token_header)
                                                            : cookie_value(req.get_header_value("Cookie"), token_cookie);
    if (!same_secret(given, token)) {
      res.status = 401;
      res.set_content("token required", "text/plain");
      return true;
    }
    return false;
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    // Both headers are set before the lookup, so the 404 answer carries them as well.
    res.set_header("Content-Security-Policy", policy);
    res.set_header("Cache-Control", "no-cache");
    auto file = load_page_file(context.assets, req.path);
    if (!file) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (file->content_type.starts_with("text/html")) {
      // The bridge must exist before the page's own scripts run.
      const auto head = file->bytes.find("<head>");
      // Only the literal lowercase tag without attributes is found; 6 is its length, so the script
      // goes in right after it. A page without that tag is served unchanged.
      if (head != std::string::npos)
        file->bytes.insert(head + 6, "<script src=\"/__tunegrove/bridge.js\"></script>");
    }
    res.set_content(std::move(file->bytes), file->content_type);
  }

  void serve_local_file(const httplib::Request& req, httplib::Response& res) {
    answer_local_file(scope, req.matches[1], req, res);
  }

  // Returns once the provider is installed; httplib then calls it again and again, one chunk a
  // call, until it returns false. The pointer held by both lambdas keeps the stream alive even
  // after the hub has dropped it.
  void serve_events(httplib::Response& res) {
    auto stream = events.open();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::string chunk;
          {
            std::unique_lock lock(stream->mutex);
            if (!stream->greeted) {
              stream->greeted = true;
              chunk = ": connected\n\n";
            } else {
              // Waiting releases the lock, so emit() can add messages meanwhile. The predicate is
              // tested before the first wait, so a message queued between two chunks is sent
              // without delay.
              stream->wake.wait_for(lock, event_keep_alive,
                                    [&] { return stream->closed || !stream->backlog.empty(); });
              // Closing wins over the backlog: messages still queued at that point are not sent.
              if (stream->closed) return false;
              if (stream->backlog.empty()) chunk = ": keep-alive\n\n";
              for (auto& message : stream->backlog) chunk += message;
              stream->backlog.clear();
            }
          }
          // Written with the lock released: emit() takes this lock while holding the hub's, so a
          // slow socket would otherwise stall events for all streams.
          return sink.write(chunk.data(), chunk.size());
        },
        [this, stream](bool) { events.forget(stream); });
  }

  // Makes one HTTP answer out of a command that may finish later on another thread: the responder
  // fulfils a promise and this thread waits for it. A command's own error still travels with
  // status 200; 400 is for a body that is no call.
  void invoke(const httplib::Request& req, httplib::Response& res) {
    auto call = decode_bridge_call(req.body);
    if (!call) {
      send_json(res, 400, bridge_answer(Reply::reject(std::move(call.error()))));
      return;
    }
    // Shared because handle_call() copies the responder, while a promise can only be moved.
    // set_value throws when called twice, so a command must answer exactly once.
    auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    {
      std::lock_guard one_at_a_time(calls);
      handle_call(*app, call->cmd, std::move(call->args),
                  [answer](Reply reply) { answer->set_value(std::move(reply)); });
    }
    // Waits after `calls` is released, so a long command holds up only its own request. The wait
    // has no time limit, which is why run_serve() asks the runtime to stop before it joins the
    // server.
    send_json(res, 200, bridge_answer(future.get()));
  }

  void open_url(const httplib::Request& req, httplib::Response& res) {
    // A parse failure becomes a discarded value, so the one condition below covers both bad JSON
    // and a wrong shape.
    Json body = parse_json(req.body).value_or(Json(Json::value_t::discarded));
    if (body.is_discarded() || !body.is_object() || !body.contains("url") || !body["url"].is_string()) {
      send_json(res, 400, bridge_answer(Reply::reject("malformed request")));
      return;
    }
    const std::string url = body["url"].get<std::string>();
    // An address that is not allowed never reaches the shell, and is reported like a command's
    // error, with status 200.
    if (!opener_allows(context, url)) {
      send_json(res, 200, bridge_answer(Reply::reject("address not allowed: " + url)));
      return;
    }
    shell.open_url(url);
    send_json(res, 200, "{\"ok\":null}");
  }

  void pick_folder(httplib::Response& res) {
    // A queued cancel is an answer too: it uses up one entry and does not fall through to the
    // cases below.
    if (auto answer = shell.next_answer()) {
      send_json(res, 200, bridge_answer(Reply::resolve(to_json_text(*answer))));
      return;
    }
    // With the test hooks an empty queue is a cancelled picker; otherwise the page asks.
    send_json(res, 200, options.test_hooks ? "{\"ok\":null}" : "{\"ask\":true}");
  }

#ifdef TUNEGROVE_DEBUG_BUILD
  // Only the debug build (the one the tests drive) carries these routes.
  void add_test_routes() {
    // An entry that is not a string stands for a cancelled picker: ["/a", null] queues one folder
    // and one cancel. A body of another shape queues nothing and is still answered with ok.
    server.Post("/__tunegrove/test/folder-answers", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = parse_json(req.body).value_or(Json(Json::value_t::discarded));
      std::vector<std::optional<std::string>> answers;
      if (!body.is_discarded() && body.is_object() && body.contains("answers") && body["answers"].is_array())
        for (const auto& answer : body["answers"])
          answers.push_back(answer.is_string() ? std::optional(answer.get<std::string>()) : std::nullopt);
      shell.queue_answers(std::move(answers));
      send_json(res, 200, "{\"ok\":null}");
    });
    server.Get("/__tunegrove/test/opened", [this](const httplib::Request&, httplib::Response& res) {
      const auto record = shell.record();
      JsonWriter w;
      w.begin_object().key("urls");
      write_json(w, record.urls);
      w.key("paths");
      write_json(w, record.paths);
      w.key("revealed");
      write_json(w, record.revealed);
      w.end_object();
      send_json(res, 200, w.take());
    });
    server.Post("/__tunegrove/test/allow-folder", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = parse_json(req.body).value_or(Json(Json::value_t::discarded));
      if (body.is_discarded() || !body.is_object() || !body.contains("folder") || !body["folder"].is_string()) {
        send_json(res, 400, bridge_answer(Reply::reject("malformed request")));
        return;
      }
      shell.allow_local_folder(body["folder"].get<std::string>());
      send_json(res, 200, "{\"ok\":null}");
    });
    server.Post("/__tunegrove/test/emit", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = parse_json(req.body).value_or(Json(Json::value_t::discarded));
      if (body.is_discarded() || !body.is_object() || !body.contains("event") || !body["event"].is_string()) {
        send_json(res, 400, bridge_answer(Reply::reject("malformed request")));
        return;
      }
      // A missing payload is emitted as null.
      app->emit(body["event"].get<std::string>(), to_json_text(body.value("payload", Json())));
      send_json(res, 200, "{\"ok\":null}");
    });
  }
#endif

  // httplib tries the patterns of a method in the order they were added, so the catch-all GET has
  // to stay last, after the test routes as well.
  void add_routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return refuse_or_admit(req, res) ? httplib::Server::HandlerResponse::Handled
                                       : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/__tunegrove/bridge.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-cache");
      res.set_content(page_script(serve_transport_script), "text/javascript; charset=utf-8");
    });
    server.Post("/__tunegrove/invoke", [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
    server.Post("/__tunegrove/open_url", [this](const httplib::Request& req, httplib::Response& res) { open_url(req, res); });
    server.Post("/__tunegrove/pick_folder", [this](const httplib::Request&, httplib::Response& res) { pick_folder(res); });
    server.Get("/__tunegrove/events", [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });
    server.Get("/__tunegrove/file/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      serve_local_file(req, res);
    });
#ifdef TUNEGROVE_DEBUG_BUILD
    if (options.test_hooks) add_test_routes();
#endif
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // An unknown bridge path ends here instead of being looked up among the page's files.
      if (req.path.starts_with(bridge_prefix)) {
        res.status = 404;
        return;
      }
      serve_page(req, res);
    });
  }
};

ServeForm::ServeForm(const AppContext& context, ServeOptions options)
    : impl_(std::make_unique<Impl>(context, options)) {}

ServeForm::~ServeForm() { stop(); }

EventSink& ServeForm::events() { return impl_->events; }
ShellFacilities& ServeForm::shell() { return impl_->shell; }
LocalFileScope& ServeForm::scope() { return impl_->scope; }
std::uint16_t ServeForm::port() const { return impl_->port; }
const std::string& ServeForm::token() const { return impl_->token; }
OpenerRecord ServeForm::opener_record() const { return impl_->shell.record(); }

// Meaningful only after start(), which sets the port.
std::string ServeForm::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

// The steps depend on each other: the port must be known before the policy can name this server's
// origins, and both must be set before the listener starts. When binding fails no thread exists
// yet, so a later stop() does nothing.
Result<void> ServeForm::start(App& app) {
  auto& impl = *impl_;
  impl.app = &app;
  impl.scope.protect_folder(app.data_dir);
  impl.server.set_payload_max_length(serve_body_limit);
  impl.add_routes();
  auto bound = impl.server.bind_loopback(impl.options.port);
  if (!bound) return fail(std::move(bound.error()));
  impl.port = *bound;
  impl.policy = content_security_policy(impl.context, {{"connect-src", impl.own_origins()}});
  impl.listener = std::thread([&impl] { impl.server.listen_after_bind(); });
  return {};
}

// Does nothing when the listener never started or has already been joined, so the destructor may
// call it again.
void ServeForm::stop() {
  auto& impl = *impl_;
  if (!impl.listener.joinable()) return;
  // Closed before the server stops: a provider waiting for events would otherwise keep its thread,
  // and the join with it, until the next keep-alive.
  impl.events.close_all();
  impl.server.stop();
  impl.listener.join();
}

// Serves until SIGINT or SIGTERM arrives, then shuts down in order and returns 0.
int run_serve(const AppContext& context, std::uint16_t port) {
  // The listener's threads inherit this mask, so only the wait below sees the signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  bool test_hooks = false;
#ifdef TUNEGROVE_DEBUG_BUILD
  const char* hooks = std::getenv("TUNEGROVE_SERVE_TEST_HOOKS");
  test_hooks = hooks != nullptr && std::string_view(hooks) == "1";
#endif
  // Built before App, which is given its event sink and shell. Destruction runs the other way
  // round, App first, so form.stop() below must be explicit: handlers use App until the listener
  // is joined.
  ServeForm form(context, ServeOptions{port, test_hooks});
  App app(form.events(), form.shell());
  if (auto ready = setup_app(app); !ready) fatal_stop("setup failed: " + ready.error());
  if (auto started = form.start(app); !started) fatal_stop("serve: " + started.error());
  std::printf("Tunegrove: %s\n", form.address().c_str());
  // Standard output is fully buffered on a pipe; without the flush, a program waiting for the
  // address would not see it.
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  app.runtime.request_stop();  // a sign-in waiting for the browser ends, and its call with it
  form.stop();
  return 0;
}

}  // namespace tg
