// A VAN host stand-in on 127.0.0.1 for tests and manual runs: it speaks the
// host side of the ENQ / frame / ACK+EOT dialogue, answers approvals, network
// cancels and terminal registrations, keeps its approvals so that a cancel
// reverses one, records every frame, and misbehaves on request.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tiklo::sim {

enum class Behaviour {
    Normal,
    NoEnq,            // accept, then say nothing
    TripleEnq,        // ENQ three times
    WrongFirstByte,   // EOT instead of ENQ
    NakRequest,       // answer the request with NAK `count` times, then normally
    DropAnswer,       // read the request, never answer
    StallMidAnswer,   // send half of the answer, then stall
    BadLrc,           // send the answer with a wrong check byte `count` times
    Refuse,           // answer with the refusal code
    NoClosingEot,     // approve but never send the closing EOT
    CloseAfterEnq,    // close the connection right after the ENQ
    CloseAfterRequest,// close the connection after reading the request
    CancelNak,        // answer a network cancel with NAK every time
    Bare,             // no ENQ and no ACK wait: read a frame, answer it (the bare exchange)
};

struct Script {
    Behaviour behaviour = Behaviour::Normal;
    int count = 1;
    std::string refusalCode = "8001";
};

struct FrameRecord {
    int connection = 0;
    bool fromTerminal = false;
    std::string bytes;
};

struct Approval {
    int code = 0;
    std::string approvalNo;  // 8 characters, the first 6 unique
    bool reversed = false;
};

class VanHostSim {
public:
    VanHostSim();
    ~VanHostSim();
    // Listens on 127.0.0.1:port (0 = ephemeral); returns the port or -1.
    int start(int port = 0);
    void stop();
    int port() const { return port_; }

    // Behaviour for the next connections, one script per connection, in order;
    // connections beyond the queue behave normally.
    void push(Script script);
    void push(Behaviour b, int count = 1) { push(Script {b, count, "8001"}); }
    // How long stalls last at most (the sim always ends them).
    void setStallMs(int ms) { stallMs_ = ms; }
    void setReadTimeoutMs(int ms) { readTimeoutMs_ = ms; }
    // Terminal ID given out by registrations.
    void setAssignedTid(const std::string& tid);

    std::vector<FrameRecord> frames() const;
    std::vector<Approval> approvals() const;
    int connections() const { return connections_.load(); }
    // The frames one connection received from the terminal that start with STX.
    std::vector<std::string> requests() const;

private:
    void run();
    void serve(int connectionIndex, int fd);
    void record(int conn, bool fromTerminal, const std::string& bytes);
    std::string answerFor(const std::string& request, const Script& script, bool& isApproval, bool& waitsEot,
                          bool& isCancel);

    std::atomic<bool> running_ {false};
    std::atomic<int> connections_ {0};
    int listenFd_ = -1;
    int port_ = -1;
    int stallMs_ = 3000;
    int readTimeoutMs_ = 5000;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<Script> scripts_;
    std::vector<FrameRecord> frames_;
    std::vector<Approval> approvals_;
    std::string assignedTid_ = "QDN0000001      ";
    int nextApproval_ = 100001;
};

// LRC of the dialogue: XOR of the bytes after STX through ETX, OR 0x20.
char simLrc(const std::string& bytesAfterStx);

}  // namespace tiklo::sim
