/*
 * Simulates a VAN host on loopback TCP so terminal code can be driven through normal and broken
 * exchanges. start() binds and runs one background thread that accepts connections one at a time
 * and serves each to the end before the next. Each connection takes the next queued Script, or a
 * default-constructed one when the queue is empty, and its behaviour picks where serve() deviates:
 * ENQ, read the request with NAKs, answer via answerFor, resend on NAK, closing EOT. Every
 * non-empty byte string in both directions, and every approval, is kept under mutex_, and the
 * getters return copies. The destructor calls stop(), which ends and joins the thread.
 */
#include "van_host_sim.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tiklo::sim {
namespace {

// Control bytes of the exchange, and FS as the field separator.
constexpr char STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, NAK = 0x15, FS = 0x1C;

using Clock = std::chrono::steady_clock;

// Clamped to 0 because poll treats a negative timeout as waiting forever.
int msLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
bool sendBytes(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Reads one frame from the terminal: a single control byte, or STX ... ETX LRC.
std::string readFrame(int fd, int timeoutMs) {
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        // The deadline covers the whole frame, not each byte. On timeout or close, whatever has
        // been read so far is returned, possibly partial or empty.
        if (::poll(&p, 1, msLeft(end)) <= 0) return out;
        char c;
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) return out;
        out += c;
        // A first byte other than STX is a one-byte control message such as ACK, NAK or EOT.
        if (out.size() == 1 && c != STX) return out;
        // Ends one byte after ETX, which takes the LRC.
        if (out.size() >= 2 && out[out.size() - 2] == ETX) return out;
        // Bounds a frame that never sends ETX.
        if (out.size() > 8192) return out;
    }
}

// Keeps empty fields, so "a", FS, FS, "b" splits into three fields, and an empty string gives one
// empty field.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        if (pos == std::string::npos) {
            f.push_back(s.substr(start));
            return f;
        }
        f.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// STX, fields joined by FS, ETX, then simLrc over everything after STX including ETX.
std::string frameOf(const std::vector<std::string>& fields) {
    std::string body;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) body += FS;
        body += fields[i];
    }
    body += ETX;
    return std::string(1, STX) + body + simLrc(body);
}

// Local time as 14 digits, year through seconds.
std::string now14() {
    time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buf;
}

// For these codes, the answer carries "A" in the second field, which moves the reply code to the
// third.
bool isThirdFieldCode(int c) {
    return (c >= 1120 && c <= 1125) || c == 1131 || c == 1135 || c == 1501 || c == 1506 || c == 2503 || c == 2504 ||
           c == 7601 || (c >= 7604 && c <= 7606) || c == 9404 || c == 9800;
}
bool isCashCode(int c) { return c == 7100 || c == 7107 || c == 7400 || c == 7407 || c == 7600 || c == 7607 || c == 7700 || c == 7707; }
// Compared as text, so a non-numeric code such as "TGXX" can match.
bool isCancelCode(const std::string& c) {
    static const char* codes[] = {"0609", "1109", "1909", "2209", "5109", "5209", "5409", "7609",
                                  "7619", "9009", "9609", "9709", "9408", "TGXX", "9809"};
    for (const char* k : codes)
        if (c == k) return true;
    return false;
}
// For these codes, an approved answer is followed by a closing EOT from the host.
bool waitsForEot(int c) {
    static const int codes[] = {600,  1100, 1103, 1104, 1105, 1106, 1113, 1115, 1120, 1121, 1122, 1125,
                                1700, 1704, 1900, 1904, 5100, 5200, 5400, 7100, 7107, 7400, 7407, 7600,
                                7601, 7605, 7607, 7700, 7707, 9000, 9300, 9400, 9404, 9600, 9700, 9800};
    for (int k : codes)
        if (c == k) return true;
    return false;
}

// A Base64 text of `n` bytes of a simple pattern (the sim's "public key").
std::string patternBase64(size_t n) {
    static const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Makes n/3*4 characters, for example 512 for n=384, with each character chosen by (i*7+3)%64.
    for (size_t i = 0; i < n / 3 * 4; ++i) out += chars[(i * 7 + 3) % 64];
    return out;
}

}  // namespace

// XOR of the bytes, then OR 0x20, so the result always has bit 5 set. An XOR of 0x01 gives 0x21.
char simLrc(const std::string& bytesAfterStx) {
    unsigned char x = 0;
    for (unsigned char c : bytesAfterStx) x ^= c;
    return static_cast<char>(x | 0x20);
}

VanHostSim::VanHostSim() = default;
VanHostSim::~VanHostSim() { stop(); }

// Binds the loopback address only. Port 0 asks the system for a free port, and getsockname reads
// back the real one. Returns -1 with listenFd_ reset if bind or listen fails.
int VanHostSim::start(int port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return -1;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Set before the thread starts, so run() does not exit at once.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return port_;
}

// Clearing running_ ends run() within its 50 ms poll and cuts stall and cancel loops short. A
// serve() waiting in readFrame returns only at its timeout. A second call finds nothing to join or
// close.
void VanHostSim::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

// One script is taken per connection, in push order.
void VanHostSim::push(Script script) {
    std::lock_guard<std::mutex> g(mutex_);
    scripts_.push_back(script);
}

void VanHostSim::setAssignedTid(const std::string& tid) {
    std::lock_guard<std::mutex> g(mutex_);
    assignedTid_ = tid;
    // Pads with spaces, or cuts down, to exactly 16 characters.
    assignedTid_.resize(16, ' ');
}

std::vector<FrameRecord> VanHostSim::frames() const {
    std::lock_guard<std::mutex> g(mutex_);
    return frames_;
}

std::vector<Approval> VanHostSim::approvals() const {
    std::lock_guard<std::mutex> g(mutex_);
    return approvals_;
}

// Keeps only terminal frames that start with STX. Control bytes, and an ACK stored together with
// the frame after it, are left out.
std::vector<std::string> VanHostSim::requests() const {
    std::vector<std::string> out;
    for (const auto& f : frames())
        if (f.fromTerminal && !f.bytes.empty() && f.bytes[0] == STX) out.push_back(f.bytes);
    return out;
}

void VanHostSim::record(int conn, bool fromTerminal, const std::string& bytes) {
    // Reads that timed out with nothing are not recorded.
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> g(mutex_);
    frames_.push_back(FrameRecord {conn, fromTerminal, bytes});
}

// Serves inline, so a second client waits in the listen backlog until the current exchange ends.
void VanHostSim::run() {
    while (running_) {
        pollfd p {listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Incremented before serving, so connection indices start at 1.
        int index = ++connections_;
        serve(index, fd);
        ::close(fd);
    }
}

std::string VanHostSim::answerFor(const std::string& request, const Script& script, bool& isApproval, bool& waitsEot,
                                  bool& isCancel) {
    // Strips STX and the final two bytes, ETX and LRC. Requests shorter than three bytes give an
    // empty body. Fields 0 to 2 are the header, the code and the terminal ID.
    std::string body = request.substr(1, request.size() >= 3 ? request.size() - 3 : 0);
    std::vector<std::string> f = split(body, FS);
    std::string header = f.size() > 0 ? f[0] : "";
    std::string codeText = f.size() > 1 ? f[1] : "";
    int code = std::atoi(codeText.c_str());
    std::string tid = f.size() > 2 ? f[2] : "";
    const bool refuse = script.behaviour == Behaviour::Refuse;
    const std::string rc = refuse ? script.refusalCode : "0000";
    isApproval = !refuse;
    isCancel = false;
    waitsEot = waitsForEot(code);

    // A cancel marks reversed every approval whose number starts with a six-character field of the
    // request. For example, approval "00000100" is reversed by a field "000001". The reply is one
    // ACK, or NAK under CancelNak.
    if (isCancelCode(codeText)) {
        isCancel = true;
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& a : approvals_)
            for (const auto& field : f)
                if (!a.reversed && field.size() == 6 && a.approvalNo.compare(0, 6, field) == 0) a.reversed = true;
        return std::string(1, script.behaviour == Behaviour::CancelNak ? NAK : ACK);
    }

    std::string approvalNo;
    {
        std::lock_guard<std::mutex> g(mutex_);
        char buf[16];
        // A number is drawn even for refusals and registrations, so recorded approvals can skip
        // numbers.
        std::snprintf(buf, sizeof buf, "%06d00", nextApproval_++);
        approvalNo = buf;
        // Registrations are never recorded as approvals.
        if (isApproval && code != 9900 && code != 9904) approvals_.push_back(Approval {code, approvalNo, false});
    }
    const std::string first = "QDNVAN0001";
    // Registration answer: header, reply code, terminal ID, a status text in field 3, empty fields
    // 4 to 13, then the key material and assigned TID, or "REFUSED" and an empty field when
    // refused.
    if (code == 9900 || code == 9904) {
        std::vector<std::string> r = {first, rc, tid};
        for (int i = 3; i < 14; ++i) r.push_back(i == 3 ? (refuse ? "REFUSED" : "REGISTERED") : "");
        std::lock_guard<std::mutex> g(mutex_);
        if (refuse) {
            r.push_back("REFUSED");
            r.push_back("");
        } else {
            r.push_back(patternBase64(384));
            r.push_back("1024");
            r.push_back("SEED1");
            r.push_back(std::string(1024, 'D'));
            r.push_back(assignedTid_);
        }
        return frameOf(r);
    }
    // This layout has no header field: reply code, approval number and time, built by hand.
    if (code == 9400 || code == 9402) {
        std::string b = rc + std::string(1, FS) + approvalNo + FS + now14();
        b += ETX;
        return std::string(1, STX) + b + simLrc(b);
    }
    if (isCashCode(code) || code == 7601 || code == 7605) {
        if (isThirdFieldCode(code)) return frameOf({first, "A", rc, approvalNo, now14(), "OK"});
        return frameOf({first, rc, approvalNo, "CASH", now14(), "OK"});
    }
    // The general layout puts the approval number at field 6, or at field 7 after the "A" marker.
    if (isThirdFieldCode(code))
        return frameOf({first, "A", rc, tid, "MSG", "", "", approvalNo, "", now14(), "OK"});
    return frameOf({first, rc, tid, "MSG", "", "", approvalNo, "", now14(), refuse ? "REFUSED" : "OK"});
}

void VanHostSim::serve(int conn, int fd) {
    Script script;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // An empty queue leaves the default-constructed Script.
        if (!scripts_.empty()) {
            script = scripts_.front();
            scripts_.pop_front();
        }
    }
    auto sendRec = [&](const std::string& s) {
        record(conn, false, s);
        return sendBytes(fd, s);
    };
    // Says nothing for stallMs_, or until the terminal closes the connection.
    auto stall = [&] {
        auto end = Clock::now() + std::chrono::milliseconds(stallMs_);
        while (running_ && Clock::now() < end) {
            pollfd p {fd, POLLIN, 0};
            // Polls in 10 ms steps so stop() ends the stall quickly. Bytes that arrive meanwhile
            // are recorded one at a time.
            if (::poll(&p, 1, 10) > 0) {
                char c;
                ssize_t n = ::recv(fd, &c, 1, 0);
                if (n <= 0) return;
                record(conn, true, std::string(1, c));
            }
        }
    };
    switch (script.behaviour) {
    // NoEnq stays silent. WrongFirstByte sends EOT where ENQ belongs and closes.
    case Behaviour::NoEnq: stall(); return;
    case Behaviour::WrongFirstByte: sendRec(std::string(1, EOT)); return;
    // All three ENQ bytes go out in one send.
    case Behaviour::TripleEnq: sendRec(std::string(3, ENQ)); break;
    // Reads one frame, answers once without ACK or NAK handling, then waits up to 200 ms for the
    // terminal to close.
    case Behaviour::Bare: {
        std::string req = readFrame(fd, readTimeoutMs_);
        record(conn, true, req);
        bool a = false, w = false, c = false;
        if (!req.empty()) sendRec(answerFor(req, script, a, w, c));
        pollfd p {fd, POLLIN, 0};
        ::poll(&p, 1, 200);
        return;
    }
    default: sendRec(std::string(1, ENQ)); break;
    }
    if (script.behaviour == Behaviour::CloseAfterEnq) return;

    // naks is how many well-formed requests still get a NAK. badLrc is how many answers still go
    // out with a broken LRC.
    int naks = script.behaviour == Behaviour::NakRequest ? script.count : 0;
    int badLrc = script.behaviour == Behaviour::BadLrc ? script.count : 0;
    std::string request;
    // Up to eight reads. After eight rejections, serving goes on with the last frame read.
    for (int attempt = 0; attempt < 8; ++attempt) {
        request = readFrame(fd, readTimeoutMs_);
        record(conn, true, request);
        if (request.empty()) return;
        // Rejects anything without STX or with an LRC that does not match the bytes between STX
        // and the LRC.
        if (request.size() < 3 || request[0] != STX || request.back() != simLrc(request.substr(1, request.size() - 2)) ||
            naks > 0) {
            if (naks > 0) --naks;
            sendRec(std::string(1, NAK));
            continue;
        }
        break;
    }
    if (script.behaviour == Behaviour::CloseAfterRequest) return;
    if (script.behaviour == Behaviour::DropAnswer) {
        stall();
        return;
    }
    bool approval = false, waitsEot = false, cancel = false;
    std::string answer = answerFor(request, script, approval, waitsEot, cancel);
    // On NAK, waits for the cancel to be resent and answers again, four times at most. No EOT
    // follows.
    if (cancel) {
        for (int i = 0; i < 4 && running_; ++i) {
            sendRec(answer);
            if (answer[0] != NAK) break;
            std::string again = readFrame(fd, readTimeoutMs_);
            record(conn, true, again);
            if (again.empty()) break;
        }
        return;
    }
    if (script.behaviour == Behaviour::StallMidAnswer) {
        // Half the answer, then silence.
        sendRec(answer.substr(0, answer.size() / 2));
        stall();
        return;
    }
    for (;;) {
        std::string out = answer;
        if (badLrc > 0) {
            --badLrc;
            // Flips the LRC's lowest bit, so 0x21 goes out as 0x20.
            out.back() = static_cast<char>(out.back() ^ 0x01);
        }
        sendRec(out);
        std::string reply = readFrame(fd, readTimeoutMs_);
        // An ACK followed by another frame, such as EOT, is recorded as one string.
        if (reply.size() == 1 && reply[0] == ACK) reply += readFrame(fd, readTimeoutMs_);
        record(conn, true, reply);
        // No reply closes the connection without EOT. A NAK resends the answer, and any other
        // reply ends the loop.
        if (reply.empty()) return;
        if (reply[0] == NAK) continue;
        break;
    }
    // The closing EOT goes out only for approvals with codes that wait for it. NoClosingEot stalls
    // instead.
    if (approval && waitsEot && script.behaviour != Behaviour::NoClosingEot) sendRec(std::string(1, EOT));
    if (script.behaviour == Behaviour::NoClosingEot) stall();
    // Let the terminal close first.
    pollfd p {fd, POLLIN, 0};
    ::poll(&p, 1, 200);
}

}  // namespace tiklo::sim
