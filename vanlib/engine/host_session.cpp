/*
 * Runs the host dialogue over one TCP connection per attempt. HostLink wraps a connection with
 * deadline-bound connect, byte, ENQ, send and frame reads. runPosSession connects, waits for ENQ
 * and sends the request with its LRC. It reads the answer with up to three NAK or LRC retries,
 * sends ACK and EOT, then uses the code tables and the response to either return at once or wait
 * for the host's closing EOT. An approval left unclosed is cancelled over a new connection with
 * the message from the request's buildCancel. runBareExchange is a single send and read, and
 * results carry 1 with the host's frame or 0 with a CP949 text.
 */
#include "host_session.h"

#include "code_tables.h"
#include "control_bytes.h"
#include "cp949.h"
#include "day_log.h"
#include "fields.h"
#include "frame.h"
#include "masking.h"
#include "message_builder.h"

#include <chrono>
#include <thread>

namespace qdn::engine {

using platform::dayLog;
using platform::Deadline;
using platform::IoStatus;

namespace {

// Retry limit shared by resend-on-NAK and NAK-on-bad-LRC. runPosSession's counter also decides
// whether waitClosingEot grants its extra window.
constexpr int kMaxRetries = 3;

void pause(long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A frame for the log: masked, at most the log line's room.
std::string logView(const std::string& frame, bool isRequest) { return maskFrame(frame, isRequest); }

// Every failure is result 0, with the UTF-8 text converted to CP949 for the caller.
SessionResult fail(const char* utf8Text) { return SessionResult {0, platform::toCp949(utf8Text)}; }

}  // namespace

// conn_ reports which stage failed; only the log line depends on it, and the caller just sees
// false.
bool HostLink::connect(const std::string& host, int port, long timeoutMs) {
    std::string stage;
    int err = 0;
    if (conn_.connect(host, port, Deadline::afterMs(timeoutMs), &stage, &err)) return true;
    if (stage == "timeout") dayLog("DLL->VAN](%d)TIMEOUT[%d]=[%d]", __LINE__, static_cast<int>(timeoutMs), err);
    else if (stage == "socket") dayLog("DLL->VAN](%d)socket failed[%d]", __LINE__, err);
    else dayLog("DLL->VAN](%d)conn fail[%d]", __LINE__, err);
    return false;
}

// Any status other than Ok or Timeout becomes Error, which readFrame treats as the host closing
// the stream.
ReadResult HostLink::readByte(const Deadline& deadline, char& byte) {
    switch (conn_.readByte(byte, deadline)) {
    case IoStatus::Ok: return ReadResult::Ok;
    case IoStatus::Timeout: return ReadResult::Timeout;
    default: return ReadResult::Error;
    }
}

// The first byte is handed back through first even when it is not ENQ, which then counts as Error.
ReadResult HostLink::waitEnq(long timeoutMs, char* first) {
    char byte = 0;
    ReadResult r = readByte(Deadline::afterMs(timeoutMs), byte);
    if (r != ReadResult::Ok) return r;
    if (first) *first = byte;
    if (byte != ENQ) return ReadResult::Error;
    // A host may send its ENQ three times; take the repeats that are already there.
    char next = 0;
    // Only repeats already buffered are taken: each is peeked first and then read with a zero
    // deadline, so no extra wait happens and a non-ENQ byte stays unread.
    for (int i = 0; i < 2 && conn_.peekByte(next) && next == ENQ; ++i) readByte(Deadline::afterMs(0), next);
    return ReadResult::Ok;
}

// Both failure paths close the connection, so any later read on this link fails.
bool HostLink::send(const std::string& bytes, long timeoutMs) {
    if (bytes.empty()) {
        dayLog("DLL->VAN](%d)sendData len[0]", __LINE__);
        conn_.close();
        return false;
    }
    if (!conn_.sendAll(bytes, Deadline::afterMs(timeoutMs))) {
        dayLog("DLL->VAN](%d)!sendData equal[%d]", __LINE__, static_cast<int>(bytes.size()));
        conn_.close();
        return false;
    }
    return true;
}

// Feeds bytes to the reader chosen by lengthFramed until it completes. A complete frame is Ok, and
// a close after some bytes returns those bytes as Ok. A close with nothing is Error, a deadline
// with nothing is Timeout, and a deadline mid-frame returns the partial bytes as Error.
ReadResult HostLink::readFrame(const Deadline& deadline, bool lengthFramed, std::string& frame) {
    FrameReader plain;
    LengthFrameReader counted;
    for (;;) {
        char byte = 0;
        ReadResult r = readByte(deadline, byte);
        const std::string& held = lengthFramed ? counted.data() : plain.data();
        if (r == ReadResult::Timeout) {
            // Nothing at all is a time-out; a frame that stopped half-way is an error.
            if (held.empty()) return ReadResult::Timeout;
            frame = held;
            return ReadResult::Error;
        }
        if (r == ReadResult::Error) {
            // The host closed the stream: what arrived is the frame.
            if (held.empty()) return ReadResult::Error;
            frame = held;
            return ReadResult::Ok;
        }
        bool done = lengthFramed ? counted.push(byte) : plain.push(byte);
        if (done) {
            frame = lengthFramed ? counted.data() : plain.data();
            return ReadResult::Ok;
        }
    }
}

namespace {

enum class Closing { Approved, Cancel };

// Waits for the host's closing EOT; one extra wait when no retry was used yet.
Closing waitClosingEot(HostLink& link, const EngineSettings& s, int& retries, std::string& failText) {
    // Bytes other than EOT are skipped without extending the deadline. The extra window is granted
    // only while retries is 0, and granting it sets retries, so a response that needed a retry
    // gets no second wait.
    Deadline deadline = Deadline::afterMs(s.eotMs);
    for (;;) {
        char byte = 0;
        ReadResult r = link.readByte(deadline, byte);
        if (r == ReadResult::Ok) {
            if (byte == EOT) return Closing::Approved;
            continue;
        }
        if (r == ReadResult::Timeout && retries == 0) {
            dayLog("VAN->DLL](%d)EOT미수신-망취소", __LINE__);
            ++retries;
            deadline = Deadline::afterMs(s.eotMs);
            continue;
        }
        // A timeout after the extra window leaves failText empty; only a broken stream sets it.
        if (r == ReadResult::Error) failText = "EOT 미수신-망취소";
        return Closing::Cancel;
    }
}

// Sends the network cancel; true when the host acknowledged it.
bool sendNetworkCancel(const std::string& host, int port, const std::string& cancel, const EngineSettings& s) {
    // Uses its own connection and the cancel timeouts, and sends the cancel bytes as given. tries
    // runs from 0 to 3, so a host that keeps answering NAK gets four sends before the cancel
    // fails.
    HostLink link;
    if (!link.connect(host, port, s.connectMs)) {
        dayLog("DLL->APP](%d)망취소 Open Socket Error", __LINE__);
        return false;
    }
    dayLog("DLL->VAN](%d)망취소IP:[%s],Port:[%ld]Con OK", __LINE__, host.c_str(), static_cast<long>(port));
    if (link.waitEnq(s.cancelEnqMs) != ReadResult::Ok) {
        dayLog("%s", "망취소 WAIT ENQ ERROR-종료");
        return false;
    }
    // Masked once and reused for the log lines of every retry.
    std::string shown = logView(cancel, true);
    for (int tries = 0;; ++tries) {
        if (!link.send(cancel, s.connectMs)) {
            dayLog("DLL->APP](%d)망취소SEND_DATA FAIL[%.*s]-종료", __LINE__, static_cast<int>(shown.size()), shown.c_str());
            return false;
        }
        dayLog("DLL->APP](%d)망취소 SEND_DATA OK[%.*s]", __LINE__, static_cast<int>(shown.size()), shown.c_str());
        std::string reply;
        ReadResult r = link.readFrame(Deadline::afterMs(s.cancelReplyMs), false, reply);
        if (r == ReadResult::Ok && !reply.empty() && reply[0] == NAK) {
            if (tries < kMaxRetries) continue;
            dayLog("DLL->APP](%d)망취소 NAK RECV_DATA FAIL-재시도 회수초과[%d]", __LINE__, tries);
            return false;
        }
        if (r == ReadResult::Ok && !reply.empty() && reply[0] == ACK) {
            dayLog("%s", "망취소 ACK RECV_DATA OK-정상");
            return true;
        }
        // A timeout, a close or any other first byte ends the cancel as failed.
        dayLog("%s", "망취소 RECV_DATA FAIL-종료");
        return false;
    }
}

}  // namespace

SessionResult runPosSession(const SessionRequest& rq, const EngineSettings& s) {
    HostLink link;
    if (!link.connect(rq.host, rq.port, s.connectMs)) {
        dayLog("DLL->APP](%d)=[%s]", __LINE__, "Open Socket Error");
        return fail("Open Socket Error");
    }
    dayLog("DLL->VAN](%d)IP:[%s],Port=[%ld]Connect OK", __LINE__, rq.host.c_str(), static_cast<long>(rq.port));

    if (link.waitEnq(s.enqMs) != ReadResult::Ok) {
        dayLog("%s", "Recv ENQ FAIL-종료");
        return fail("WAIT ENQ ERROR");
    }
    dayLog("%s", "RECV ENQ OK");

    // The wire form is built once and resent unchanged after every NAK.
    const std::string wire = withLrc(rq.request);
    const std::string shown = logView(wire, true);
    // The 2200-2205 band only changes the send log line here.
    const bool bareFamily = rq.code >= 2200 && rq.code <= 2205;
    int retries = 0;
    std::string response;
    bool sendNeeded = true;
    for (;;) {
        if (sendNeeded) {
            if (!link.send(wire, s.responseMs)) {
                dayLog("DLL->APP](%d)SEND_DATA FAIL[%.*s]-종료", __LINE__, static_cast<int>(shown.size()), shown.c_str());
                return fail("SEND_DATA FAIL");
            }
            if (bareFamily) dayLog("DLL->VAN](%d)EB SEND_DATA OK=[%d]", __LINE__, static_cast<int>(wire.size()));
            else dayLog("DLL->VAN](%d)SEND_DATA OK=[%d]", __LINE__, static_cast<int>(wire.size()));
        }
        // Only code 2201 reads a length-framed answer; every other code uses the plain frame
        // reader.
        ReadResult r = link.readFrame(Deadline::afterMs(s.responseMs), rq.code == 2201, response);
        if (r == ReadResult::Timeout) {
            dayLog("%s", "RECV_DATA FAIL-종료");
            return fail("RECV_DATA TimeOut");
        }
        if (r == ReadResult::Error) {
            dayLog("%s", "RECV_DATA FAIL-종료");
            return fail("RECV_DATA ERROR");
        }
        // readFrame returns Ok only with at least one byte, so response[0] exists.
        if (response[0] == NAK) {
            if (retries < kMaxRetries) {
                ++retries;
                dayLog("VAN->DLL](%d)NAK RECV_DATA FAIL-재시도[%d]", __LINE__, retries);
                sendNeeded = true;
                continue;
            }
            dayLog("DLL->APP](%d)NAK RECV_DATA FAIL-재시도 회수초과[%d]", __LINE__, retries);
            return fail("LRC CHECK ERROR");
        }
        // Bad LRC: the host is asked with NAK to resend, and the answer is read again without
        // resending the request. retries is shared with the NAK branch, so two NAKs and one bad
        // LRC use all three.
        if (!lrcMatches(response)) {
            if (retries < kMaxRetries) {
                ++retries;
                if (!link.send(std::string(1, NAK), s.responseMs)) return fail("SEND_DATA FAIL");
                dayLog("DLL->VAN](%d)NAK 전송재시도[%d]", __LINE__, retries);
                sendNeeded = false;
                continue;
            }
            dayLog("DLL->APP](%d)LRC검증FAIL-재시도 회수초과[%d]", __LINE__, retries);
            return fail("LRC CHECK ERROR");
        }
        break;
    }
    std::string shownResp = logView(response, false);
    dayLog("VAN->DLL](%d)RECV_DATA OK[%.*s]", __LINE__, static_cast<int>(shownResp.size()), shownResp.c_str());
    // ACK and EOT go out before the response is judged, so the host is acknowledged even when a
    // cancel follows.
    if (!link.send(std::string {ACK, EOT}, s.responseMs)) return fail("SEND_DATA FAIL");
    dayLog("DLL->VAN](%d)ACK+EOT전송", __LINE__);
    const std::string saved = response;

    // Every successful return logs the masked output, closes the link and reports result 1.
    auto finish = [&](const std::string& out, const char* what) {
        std::string v = logView(out, false);
        dayLog("DLL->APP](%d)%s[%.*s]", __LINE__, platform::toCp949(what).c_str(), static_cast<int>(v.size()), v.c_str());
        link.close();
        return SessionResult {1, out};
    };
    // The registration decoder is used only for secured requests of code 9900 or 9904 that supply
    // one.
    const bool registration = rq.secured && isRegistrationCode(rq.code) && rq.decodeRegistration;
    auto code = responseCodeOf(saved, rq.code);
    // Approval needs a response code found by responseCodeOf that equals "0000".
    const bool approved = code && *code == "0000";

    bool closingWait = false;
    // 2200, 2201, 2202, 2204 and 2205 return the raw response at once with no closing wait; 2203
    // falls through to its own rule.
    if (isBareAnswerCode(rq.code)) return finish(saved, "EB응답");
    // 2203 waits for the closing EOT when the two bytes at offset 200 are "00", whether approved
    // or not.
    if (rq.code == 2203 && bytesAt(saved, 200, "00")) {
        closingWait = true;
    } else if (approved && waitsForClosingEot(rq.code)) {
        pause(s.pauseMs);
        closingWait = true;
    } else if (approved) {
        return finish(registration ? rq.decodeRegistration(saved) : saved, "정상응답");
    } else {
        // Not approved. Registration answers are decoded and returned, and a response without
        // "0000" at offset 17 is a rejection. A response with it is returned as normal, except
        // that 9000, 9300, 9600 and 9700 still wait for the closing EOT.
        pause(s.pauseMs);
        if (registration) {
            dayLog("DLL->APP](%d)ORG거절응답[%.*s]", __LINE__, static_cast<int>(shownResp.size()), shownResp.c_str());
            return finish(rq.decodeRegistration(saved), "거절응답");
        }
        if (!bytesAt(saved, 17, "0000")) {
            pause(s.pauseMs);
            return finish(saved, "거절응답");
        }
        if (rq.code == 9000 || rq.code == 9300 || rq.code == 9600 || rq.code == 9700) {
            pause(s.pauseMs);
            closingWait = true;
        } else {
            return finish(saved, "정상응답");
        }
    }

    // Closing EOT of an approval.
    std::string failText;
    // On EOT the saved approval is returned. On a timeout or a broken stream, the link is closed
    // before the new cancel connection and the approval is cancelled.
    if (closingWait && waitClosingEot(link, s, retries, failText) == Closing::Approved) {
        dayLog("VAN->DLL](%d)%s", __LINE__, platform::toCp949("EOT 수신OK").c_str());
        return finish(saved, "정상응답");
    }
    link.close();

    // The approval was not closed: cancel it on the network.
    bool acknowledged = false;
    // When there is no buildCancel, or it returns nullopt, no cancel is sent and the caller gets
    // the cancel-failed text.
    if (auto cancel = rq.buildCancel ? rq.buildCancel(saved) : std::nullopt) {
        acknowledged = sendNetworkCancel(rq.host, rq.port, *cancel, s);
    } else {
        dayLog("DLL->APP](%d)망취소 전문 생성 불가[%d]", __LINE__, rq.code);
    }
    // The result is 0 even when the host acknowledged the cancel. Only the text differs, and the
    // acknowledged text is chosen per code by cancelDoneText.
    std::string text = platform::toCp949(acknowledged ? cancelDoneText(rq.code) : "망취소 실패");
    dayLog("DLL->APP](%d)%s", __LINE__, text.c_str());
    return SessionResult {0, text};
}

// One connect, send and read, with no ENQ wait, LRC check, ACK or retry. The send uses the connect
// timeout and the read uses bareReplyMs. The link is closed before the read result is checked, and
// the raw reply is returned with 1.
SessionResult runBareExchange(const std::string& host, int port, const std::string& request,
                              const EngineSettings& s) {
    HostLink link;
    if (!link.connect(host, port, s.connectMs)) return fail("Open Socket Error");
    dayLog("APP->DLL](%d)IP :[%s], Port=[%ld] Connect OK", __LINE__, host.c_str(), static_cast<long>(port));
    std::string wire = withLrc(request);
    std::string shown = logView(wire, true);
    dayLog("APP->DLL](%d)Send:[%.*s]", __LINE__, static_cast<int>(shown.size()), shown.c_str());
    if (!link.send(wire, s.connectMs)) return fail("Host Send Error");
    std::string reply;
    ReadResult r = link.readFrame(Deadline::afterMs(s.bareReplyMs), false, reply);
    link.close();
    if (r == ReadResult::Timeout) return fail("ReadFromHost TimeOut");
    if (r != ReadResult::Ok) return fail("Host Data Read Error");
    std::string v = logView(reply, false);
    dayLog("DLL->APP](%d)[%.*s]", __LINE__, static_cast<int>(v.size()), v.c_str());
    return SessionResult {1, reply};
}

}  // namespace qdn::engine
