// The byte-level dialogue with the VAN host over one TCP connection per call:
// ENQ wait, request with LRC, response with LRC check and NAK retries, ACK+EOT,
// the closing EOT of approvals and the network cancel when it does not come.
// Every read waits at most the remaining time of its step.
#pragma once

#include "engine_settings.h"
#include "tcp_socket.h"

#include <functional>
#include <optional>
#include <string>

namespace qdn::engine {

enum class ReadResult { Ok, Timeout, Error };

// One connection to the host with the frame-level operations.
class HostLink {
public:
    bool connect(const std::string& host, int port, long timeoutMs);
    // Waits for the first byte; accepts ENQ (and swallows up to two more ENQ already there).
    // `first` receives the byte that came when it is not ENQ.
    ReadResult waitEnq(long timeoutMs, char* first = nullptr);
    bool send(const std::string& bytes, long timeoutMs);
    // One frame by the frame rules (length-framed for the 2201 answer).
    ReadResult readFrame(const platform::Deadline& deadline, bool lengthFramed, std::string& frame);
    ReadResult readByte(const platform::Deadline& deadline, char& byte);
    void close() { conn_.close(); }

private:
    platform::TcpConnection conn_;
};

struct SessionRequest {
    std::string host;
    int port = 0;
    std::string request;  // as sent, without LRC
    int code = 0;
    bool secured = false;
    // Decodes (and stores) a registration answer on the secured path; returns what the caller gets.
    std::function<std::string(const std::string& response)> decodeRegistration;
    // Builds the network cancel from the saved response (nullopt: no cancel).
    std::function<std::optional<std::string>(const std::string& response)> buildCancel;
};

struct SessionResult {
    int result = 0;        // 1 answer received and acknowledged, 0 failure
    std::string response;  // the bytes for the caller (texts already in code page 949)
};

SessionResult runPosSession(const SessionRequest& request, const EngineSettings& settings);

// The bare exchange: send the frame with LRC, return the first frame that comes back.
SessionResult runBareExchange(const std::string& host, int port, const std::string& request,
                              const EngineSettings& settings);

}  // namespace qdn::engine
