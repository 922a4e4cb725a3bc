#include "sim/payserver/PaySimulator.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace tiklo::sim {

namespace {
// Binds an API path to the SimState member that computes its answer. The handler calls it through
// the member pointer on state_.
struct Endpoint {
  const char* path;
  Json::Value (SimState::*answer)(const Json::Value&);
};
// Every endpoint of the payment server API.
const Endpoint kEndpoints[] = {
    {"/pos/v1/registration", &SimState::Register},
    {"/pos/v3/services", &SimState::Services},
    {"/pos/v1/getBizNumberChangeAllow", &SimState::BizNumberChange},
    {"/auth/v1/authentication", &SimState::Authenticate},
    {"/payment/v1/approval", &SimState::Approve},
    {"/payment/v1/cancel", &SimState::Cancel},
    {"/payment/v1/networkcancel", &SimState::NetworkCancel},
    {"/pos/v1/dongleStatus", &SimState::DongleStatus},
};

struct ModeRow {
  Mode mode;
  const char* name;
};
// Holds the names accepted in /sim/control's "mode" field. ModeFromName and ModeName search this
// table in both directions, so a mode missing here can't be set by name, and ModeName returns ""
// for it.
const ModeRow kModes[] = {
    {Mode::Normal, "normal"},     {Mode::Error, "error"},           {Mode::Silent, "silent"},
    {Mode::Late, "late"},         {Mode::InvalidJson, "invalidJson"}, {Mode::CloseEarly, "closeEarly"},
    {Mode::Large, "large"},
};

const char* kJson = "application/json; charset=utf-8";

// Writes compact JSON with UTF-8 kept as is rather than escaped, so each journal entry stays on
// one line.
std::string WriteJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// Only a JSON object counts as success. Arrays, scalars and parse errors all return false.
bool ReadJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errors;
  try {
    return r->parse(text.data(), text.data() + text.size(), out, &errors) && out->isObject();
  } catch (const std::exception&) {
    return false;  // nested too deeply
  }
}

// Formats the whole seconds in UTC, then appends the millisecond remainder zero-padded to three
// digits. For example, a remainder of 5 gives ".005Z".
std::string IsoNow(long long* epochMs) {
  auto now = std::chrono::system_clock::now();
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (epochMs) *epochMs = ms;
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03lldZ", buf, ms % 1000);
  return out;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF. Bytes above 0x7F are negative where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

std::optional<Mode> ModeFromName(const std::string& name) {
  for (const auto& row : kModes)
    if (name == row.name) return row.mode;
  return std::nullopt;
}

const char* ModeName(Mode mode) {
  for (const auto& row : kModes)
    if (row.mode == mode) return row.name;
  return "";
}

// Expects a lower-case name, since Record stores header names lower-cased. A missing header gives
// "", the same result as an empty value.
std::string RecordedRequest::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

PaySimulator::PaySimulator(SimOptions options) : options_(std::move(options)) {}

// Stopping here joins the listen thread before the members its handlers use are destroyed.
PaySimulator::~PaySimulator() { Stop(); }

// port_ is 0 until Start binds successfully, so the URL is meaningful only after that.
std::string PaySimulator::BaseUrl() const { return "https://" + options_.host + ":" + std::to_string(port_); }

// Handlers are installed before binding. stopping_ is reset before the listen thread starts;
// otherwise waits after an earlier Stop would return at once.
bool PaySimulator::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (options_.certDir.empty()) return fail("no certificate folder");
  std::string why;
  if (!GenerateTestPki(options_.certDir, options_.certHosts, &pki_, &why)) return fail(why);
  server_ = std::make_unique<httplib::SSLServer>(pki_.serverCert.c_str(), pki_.serverKey.c_str());
  if (!server_->is_valid()) return fail("TLS server set-up failed");
  Install();
  // With port 0 the system picks a free port, which bind_to_any_port returns, so port_ always
  // holds the real port.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
    if (port_ <= 0) return fail("cannot bind " + options_.host);
  } else {
    if (!server_->bind_to_port(options_.host, options_.port)) return fail("cannot bind port " + std::to_string(options_.port));
    port_ = options_.port;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls for up to 500 × 10 ms, about five seconds, for the listen thread to report running.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server_->is_running()) return fail("server did not start");
  return true;
}

// stopping_ is set and waiters are woken before server_->stop(). That way handlers sleeping in
// SleepUnlessStopped return and the thread can be joined. Calling Stop twice or before Start
// works, because server_ and thread_ are checked first.
void PaySimulator::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

// Returns true if the whole time passed and false if Stop interrupted the wait. A negative ms
// counts as zero.
bool PaySimulator::SleepUnlessStopped(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&] { return stopping_; });
}

// A missing entry already means Normal, so setting Normal just removes the entry.
void PaySimulator::SetBehaviour(const std::string& path, const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (behaviour.mode == Mode::Normal)
    behaviours_.erase(path);
  else
    behaviours_[path] = behaviour;
}

void PaySimulator::ClearBehaviours() {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviours_.clear();
}

// Returns a copy. A positive times counts down per request, and the entry is removed at zero, so
// times=2 affects the next two requests. Zero or negative counts never change.
std::optional<Behaviour> PaySimulator::TakeBehaviour(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = behaviours_.find(path);
  if (it == behaviours_.end()) return std::nullopt;
  Behaviour b = it->second;
  if (it->second.times > 0 && --it->second.times == 0) behaviours_.erase(it);
  return b;
}

// Returns a copy taken under the lock, so callers can iterate while handlers keep appending.
std::vector<RecordedRequest> PaySimulator::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> PaySimulator::RequestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : Requests())
    if (r.path == path) out.push_back(r);
  return out;
}

void PaySimulator::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// The entry and its JSON line are built outside the lock. Storing the entry and appending to the
// journal happen together under mutex_, so journal lines keep the order of requests_ and don't
// interleave. If the journal file can't be opened, nothing is written.
void PaySimulator::Record(const httplib::Request& req) {
  RecordedRequest r;
  r.time = IsoNow(&r.epochMs);
  r.method = req.method;
  r.path = req.path;
  r.version = req.version;
  for (const auto& [k, v] : req.headers) r.headers[Lower(k)] = v;
  r.body = req.body;
  Json::Value line;
  line["time"] = r.time;
  line["epochMs"] = static_cast<Json::Int64>(r.epochMs);
  line["method"] = r.method;
  line["path"] = r.path;
  line["version"] = r.version;
  for (const auto& [k, v] : r.headers) line["headers"][k] = v;
  line["body"] = r.body;
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(r));
  if (!options_.journalPath.empty()) {
    std::ofstream out(options_.journalPath, std::ios::app | std::ios::binary);
    out << WriteJson(line) << '\n';
  }
}

void PaySimulator::Install() {
  auto& srv = *server_;
  for (const auto& ep : kEndpoints) {
    Endpoint endpoint = ep;
    // Each handler captures its own copy of the endpoint to know which SimState member to call.
    srv.Post(endpoint.path, [this, endpoint](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // A counted behaviour loses one use on every request, including the modes that return early
      // below.
      Behaviour b = TakeBehaviour(req.path).value_or(Behaviour{});
      switch (b.mode) {
        case Mode::Error:
          res.status = b.httpStatus;
          res.set_content(WriteJson(ErrorAnswer(b.resultCode, b.message)), kJson);
          return;
        case Mode::Silent:
          // Silent waits delayMs, or silentLimitMs when delayMs is 0. It then declares a 16-byte
          // body, but the provider writes nothing and returns false, so the client gets only the
          // head before the connection ends.
          SleepUnlessStopped(b.delayMs > 0 ? b.delayMs : options_.silentLimitMs);
          res.set_content_provider(16, kJson, [](size_t, size_t, httplib::DataSink&) { return false; });
          return;
        case Mode::InvalidJson:
          // The body is cut off partway through an object while the status stays 200.
          res.set_content("{\"resultCode\":0,\"message\":\"OK\",\"result\":{\"posTid\":", kJson);
          return;
        case Mode::Late:
          // If Stop interrupts the delay, the handler returns without filling in the normal
          // answer.
          if (!SleepUnlessStopped(b.delayMs)) return;
          break;
        default:
          break;
      }
      Json::Value request;
      // A body that doesn't parse, or isn't an object, gets resultCode 9000 and never reaches
      // SimState.
      Json::Value answer = ReadJson(req.body, &request) ? (state_.*(endpoint.answer))(request)
                                                        : ErrorAnswer(9000, "요청 형식 오류");
      std::string text = WriteJson(answer);
      if (b.mode == Mode::Large) {
        // overhead is the length of the added member, 16 characters. For a 100-byte answer and
        // size 40000, the padding is 40000-100-16 = 39884 x's, so the text comes to 40000 bytes.
        // Answers already at or above that length are left unpadded.
        const size_t overhead = std::string(",\"simPadding\":\"\"").size();
        if (b.size > text.size() + overhead) {
          answer["simPadding"] = std::string(b.size - text.size() - overhead, 'x');
          text = WriteJson(answer);
        }
      }
      if (b.mode == Mode::CloseEarly) {
        // The full length is declared, but only the first half is written, once, before returning
        // false. For example, a 101-byte answer sends 50 bytes and then closes. The shared pointer
        // keeps the text alive after the handler returns.
        auto shared = std::make_shared<std::string>(std::move(text));
        res.set_content_provider(shared->size(), kJson,
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write(shared->data(), shared->size() / 2);
                                   return false;
                                 });
        return;
      }
      res.set_content(text, kJson);
    });
  }

  // Files get the same recording and behaviour lookup as API endpoints. Error mode answers "Not
  // Found" with its own httpStatus, and a missing folder, name or file gives 404.
  auto serveFile = [this](const httplib::Request& req, httplib::Response& res) {
    Record(req);
    Behaviour b = TakeBehaviour(req.path).value_or(Behaviour{});
    std::string name = req.matches.size() > 1 ? req.matches[1].str() : std::string();
    std::ifstream in(options_.filesDir + "/" + name, std::ios::binary);
    if (options_.filesDir.empty() || name.empty() || name[0] == '.' || !in || b.mode == Mode::Error) {
      res.status = b.mode == Mode::Error ? b.httpStatus : 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    auto data = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (b.mode == Mode::CloseEarly) {
      res.set_content_provider(data->size(), "application/octet-stream",
                               [data](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(data->data(), data->size() / 2);
                                 return false;
                               });
      return;
    }
    res.set_content(*data, "application/octet-stream");
  };
  // The pattern allows no "/", so the captured name is a single component under filesDir. Both GET
  // and POST serve files.
  srv.Post(R"(/files/([A-Za-z0-9_][A-Za-z0-9._-]*))", serveFile);
  srv.Get(R"(/files/([A-Za-z0-9_][A-Za-z0-9._-]*))", serveFile);

  // The /sim/ routes don't call Record, so control traffic never appears in the journal or in
  // Requests().
  srv.Post("/sim/control", [this](const httplib::Request& req, httplib::Response& res) { HandleControl(req, res); });
  // Reset clears behaviours and recorded requests but leaves state_ untouched.
  srv.Post("/sim/reset", [this](const httplib::Request&, httplib::Response& res) {
    ClearBehaviours();
    ClearRequests();
    res.set_content(WriteJson(OkAnswer()), kJson);
  });
  // The list keeps only time, method, path and body. Headers, version and epochMs appear only in
  // the journal and in Requests().
  srv.Get("/sim/requests", [this](const httplib::Request&, httplib::Response& res) {
    Json::Value list(Json::arrayValue);
    for (const auto& r : Requests()) {
      Json::Value e;
      e["time"] = r.time;
      e["method"] = r.method;
      e["path"] = r.path;
      e["body"] = r.body;
      list.append(e);
    }
    res.set_content(WriteJson(list), kJson);
  });
  srv.Get("/sim/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(WriteJson(state_.Snapshot()), kJson);
  });
}

// path and mode are required strings. Other fields are applied only when they have the right JSON
// type; otherwise they keep the Behaviour defaults.
void PaySimulator::HandleControl(const httplib::Request& req, httplib::Response& res) {
  Json::Value in;
  if (!ReadJson(req.body, &in) || !in["path"].isString() || !in["mode"].isString()) {
    res.status = 400;
    res.set_content(WriteJson(ErrorAnswer(9001, "path and mode are required")), kJson);
    return;
  }
  auto mode = ModeFromName(in["mode"].asString());
  if (!mode) {
    res.status = 400;
    res.set_content(WriteJson(ErrorAnswer(9002, "unknown mode")), kJson);
    return;
  }
  Behaviour b;
  b.mode = *mode;
  if (in["resultCode"].isInt()) b.resultCode = in["resultCode"].asInt();
  if (in["message"].isString()) b.message = in["message"].asString();
  if (in["httpStatus"].isInt()) b.httpStatus = in["httpStatus"].asInt();
  // Example: delayMs -5 becomes 0 and 900000 becomes 600000. size is capped at 16 << 20 = 16777216
  // bytes, and times is taken as given.
  if (in["delayMs"].isInt()) b.delayMs = std::clamp(in["delayMs"].asInt(), 0, 600000);
  if (in["size"].isUInt()) b.size = std::min<size_t>(in["size"].asUInt(), 16u << 20);
  if (in["times"].isInt()) b.times = in["times"].asInt();
  SetBehaviour(in["path"].asString(), b);
  res.set_content(WriteJson(OkAnswer()), kJson);
}

}  // namespace tiklo::sim
