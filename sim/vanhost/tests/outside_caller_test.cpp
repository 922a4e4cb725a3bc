// Drives libQDNDLL.so the way a POS program does: loaded with dlopen, exports
// looked up by name, transactions run against the VAN host simulator.
#include "cp949.h"
#include "file_util.h"
#include "ini_file.h"
#include "key_store.h"
#include "named_mutex.h"
#include "van_host_sim.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>

using namespace tiklo::sim;
using qdn::platform::RootKey;

namespace {

// Requests are built without an LRC. The library appends it, as the last test shows by dropping
// one trailing byte.
constexpr char STX = 0x02, ETX = 0x03, FS = 0x1C;

using HostFn = int (*)(const char*, int, const char*, char*);
using DeleteFn = int (*)(const char*, const char*, char*);

// Loads the library with RTLD_NOW, so unresolved symbols fail at dlopen. Any export that dlsym
// cannot find stays null. SetUp checks only the handle and QDNDataProcPos.
struct Library {
    void* handle = nullptr;
    HostFn dataProcPos = nullptr;
    HostFn dataProcess = nullptr;
    DeleteFn bizDelete = nullptr;
    Library() {
        handle = ::dlopen(QDNDLL_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        dataProcPos = reinterpret_cast<HostFn>(::dlsym(handle, "QDNDataProcPos"));
        dataProcess = reinterpret_cast<HostFn>(::dlsym(handle, "DataProcess_QDN"));
        bizDelete = reinterpret_cast<DeleteFn>(::dlsym(handle, "POS_BIZDelete_Req"));
    }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
};

// Joins fields with FS between STX and ETX, with no LRC.
std::string frameOf(const std::vector<std::string>& fields) {
    std::string s(1, STX);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) s += FS;
        s += fields[i];
    }
    return s + ETX;
}

// Header, transaction code, terminal ID, "01" and card data, then placeholder fields F5 to F15,
// for sixteen fields in all.
std::string creditRequest(const std::string& code, const std::string& tid, const std::string& card = "4111111111111111=2512101") {
    std::vector<std::string> f = {"QDN1", code, tid, "01", card};
    for (int i = 5; i < 16; ++i) f.push_back("F" + std::to_string(i));
    return frameOf(f);
}

// Drops the first byte and everything from the last ETX onward (ETX and LRC), then splits on FS.
// Empty fields are kept, and a body without FS gives one field.
std::vector<std::string> fieldsOf(const std::string& frame) {
    std::vector<std::string> out;
    std::string body = frame.substr(1);
    size_t etx = body.rfind(ETX);
    if (etx != std::string::npos) body = body.substr(0, etx);
    size_t start = 0;
    for (;;) {
        size_t pos = body.find(FS, start);
        out.push_back(body.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return out;
        start = pos + 1;
    }
}

// Each test gets a fresh temporary directory with an INI file, named through QDNDLL_INI, whose
// paths all point inside it. It also gets short step timeouts and a simulator on a system-chosen
// port.
class OutsideCaller : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qdn-outside-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, and dir keeps the resulting path.
        dir = ::mkdtemp(tmpl);
        ini = dir + "/QDNDLL.ini";
        ::setenv("QDNDLL_INI", ini.c_str(), 1);
        set("PATHS", "BASE_DIR", dir);
        set("PATHS", "LOG_DIR", dir + "/Log");
        set("PATHS", "KEYSTORE_DIR", dir + "/registry");
        set("PATHS", "LOCK_DIR", dir + "/locks");
        // Short step budgets keep every failure path quick.
        for (auto [k, v] : {std::pair<const char*, const char*> {"CONNECT_TIMEOUT_MS", "2000"},
                            {"ENQ_TIMEOUT_MS", "1000"}, {"RESPONSE_TIMEOUT_MS", "1000"}, {"EOT_TIMEOUT_MS", "200"},
                            {"CANCEL_ENQ_TIMEOUT_MS", "1500"}, {"CANCEL_REPLY_TIMEOUT_MS", "1000"},
                            {"BARE_REPLY_TIMEOUT_MS", "1000"}, {"PAUSE_MS", "1"}})
            set("VAN", k, v);
        // Checked here, after the INI is written, because lib is a member loaded when the fixture
        // is constructed.
        ASSERT_NE(lib.handle, nullptr) << ::dlerror();
        ASSERT_NE(lib.dataProcPos, nullptr);
        // A 4 s stall outlasts every step budget set above, so stalled exchanges end on the
        // library's side.
        sim.setStallMs(4000);
        port = sim.start(0);
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        sim.stop();
        qdn::platform::removeTree(dir);
        ::unsetenv("QDNDLL_INI");
    }
    void set(const std::string& s, const std::string& k, const std::string& v) {
        qdn::platform::writeIniValue(ini, s, k, v);
    }
    int run(const std::string& request, std::string& out) {
        // The 0x7F fill carries no terminator, so a missing terminator from the library shows up
        // as a 4096-byte string rather than an empty one.
        std::vector<char> buf(4096, '\x7f');
        int r = lib.dataProcPos("127.0.0.1", port, request.c_str(), buf.data());
        out = std::string(buf.data(), strnlen(buf.data(), buf.size()));
        return r;
    }
    // Concatenates every non-hidden file in the log directory. Unreadable files add nothing, and a
    // missing directory gives an empty string.
    std::string dayLog() const {
        std::string all;
        if (DIR* d = ::opendir((dir + "/Log").c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') all += qdn::platform::readWholeFile(dir + "/Log/" + e->d_name).value_or("");
            ::closedir(d);
        }
        return all;
    }
    qdn::platform::KeyStore keys() const { return qdn::platform::KeyStore(dir + "/registry"); }
    // Stores the company values under the current-user key. The registration test later finds C001
    // and SN00000001 in the request sent to the host.
    void writeCompany() {
        auto k = keys();
        const char* key = "SOFTWARE\\VAN_POS_SECURITY\\COMPANY";
        k.CreateRegKey(RootKey::CurrentUser, key);
        for (auto [n, v] : {std::pair<const char*, const char*> {"COMPANY NAME", "Shop"}, {"COMPANY CODE", "C001"},
                            {"SERIALNO", "SN00000001"}, {"VERSION", "1.0.0"}, {"INSTALLDATE", "20240101"}})
            k.SetRegStr(RootKey::CurrentUser, key, n, v);
    }

    Library lib;
    VanHostSim sim;
    std::string dir, ini;
    int port = 0;
};

// The library's texts are compared in CP949, so the UTF-8 literals are converted first.
std::string cp949(const char* utf8) { return qdn::platform::toCp949(utf8); }

}  // namespace

// A normal exchange returns 1 and leaves one approval on the simulator that was not reversed.
TEST_F(OutsideCaller, ApprovalIsAcknowledgedAndClosed) {
    std::string out;
    ASSERT_EQ(run(creditRequest("1100", "QDN0000001"), out), 1) << out;
    ASSERT_GE(out.size(), 16u);
    // Offset 12 is the reply code: STX at 0, the 10-character host header at 1 to 10, and FS at
    // 11.
    EXPECT_EQ(out.substr(12, 4), "0000");
    auto approvals = sim.approvals();
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_FALSE(approvals[0].reversed);
    // The card number never reaches the day log in the clear.
    std::string log = dayLog();
    EXPECT_NE(log.find("SEND_DATA OK"), std::string::npos);
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(log.find("2512101"), std::string::npos);
}

TEST_F(OutsideCaller, RefusalIsReturnedWithoutClosingWait) {
    // The refusal code comes back in the same place. No approval is recorded, and no second
    // connection is made.
    sim.push(Script {Behaviour::Refuse, 1, "8001"});
    std::string out;
    ASSERT_EQ(run(creditRequest("1100", "QDN0000001"), out), 1);
    EXPECT_EQ(out.substr(12, 4), "8001");
    EXPECT_TRUE(sim.approvals().empty());
    EXPECT_EQ(sim.connections(), 1);
}

// Without the closing EOT, the library opens a second connection with a 1109 cancel. The simulator
// marks the approval reversed when a six-character field matches the start of its number.
TEST_F(OutsideCaller, LostClosingEotCancelsTheApprovalOnTheNetwork) {
    sim.push(Behaviour::NoClosingEot);
    std::string out;
    EXPECT_EQ(run(creditRequest("1100", "QDN0000001"), out), 0);
    EXPECT_EQ(out, cp949("신용 망취소 완료"));
    auto approvals = sim.approvals();
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_TRUE(approvals[0].reversed);
    auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    auto cancel = fieldsOf(requests[1]);
    ASSERT_GE(cancel.size(), 12u);
    EXPECT_EQ(cancel[1], "1109");
    // Field 10 of the cancel carries the first six characters of the eight-character approval
    // number.
    EXPECT_EQ(cancel[10], approvals[0].approvalNo.substr(0, 6));
}

// The second connection takes CancelNak, so the cancel is never acknowledged.
TEST_F(OutsideCaller, UnacknowledgedNetworkCancelReportsFailure) {
    sim.push(Behaviour::NoClosingEot);
    sim.push(Behaviour::CancelNak);
    std::string out;
    EXPECT_EQ(run(creditRequest("1100", "QDN0000001"), out), 0);
    EXPECT_EQ(out, cp949("망취소 실패"));
}

// count says how many times a behaviour repeats. requestsSeen of -1 skips the request check.
TEST_F(OutsideCaller, HostFailuresGiveTheirTexts) {
    struct Case {
        Behaviour b;
        int count;
        int result;
        const char* text;  // nullptr: an answer frame
        int requestsSeen;
    };
    // NakRequest with count 3 succeeds on the fourth request, while with count 4 the library stops
    // after four. BadLrc with count 3 is cured by NAKs on one request, while with count 4 it is
    // not.
    const Case cases[] = {
        {Behaviour::TripleEnq, 1, 1, nullptr, 1},
        {Behaviour::NoEnq, 1, 0, "WAIT ENQ ERROR", 0},
        {Behaviour::WrongFirstByte, 1, 0, "WAIT ENQ ERROR", 0},
        {Behaviour::CloseAfterEnq, 1, 0, "RECV_DATA ERROR", -1},
        {Behaviour::NakRequest, 3, 1, nullptr, 4},
        {Behaviour::NakRequest, 4, 0, "LRC CHECK ERROR", 4},
        {Behaviour::BadLrc, 3, 1, nullptr, 1},
        {Behaviour::BadLrc, 4, 0, "LRC CHECK ERROR", 1},
        {Behaviour::DropAnswer, 1, 0, "RECV_DATA TimeOut", 1},
        {Behaviour::StallMidAnswer, 1, 0, "RECV_DATA ERROR", 1},
        {Behaviour::CloseAfterRequest, 1, 0, "RECV_DATA ERROR", 1},
    };
    for (const auto& c : cases) {
        // Each case gets its own simulator, so one case's script cannot leak into the next.
        VanHostSim local;
        local.setStallMs(4000);
        int p = local.start(0);
        ASSERT_GT(p, 0);
        local.push(c.b, c.count);
        // Zero-filled, so out ends at the first NUL the library leaves.
        std::vector<char> buf(4096, 0);
        int r = lib.dataProcPos("127.0.0.1", p, creditRequest("1100", "QDN0000001").c_str(), buf.data());
        std::string out(buf.data());
        local.stop();
        // Tags any failure with the behaviour's enum value and the count.
        SCOPED_TRACE(static_cast<int>(c.b));
        SCOPED_TRACE(c.count);
        EXPECT_EQ(r, c.result) << out;
        if (c.text) {
            EXPECT_EQ(out, c.text);
        } else {
            EXPECT_EQ(out.substr(12, 4), "0000");
        }
        if (c.requestsSeen >= 0) {
            EXPECT_EQ(static_cast<int>(local.requests().size()), c.requestsSeen);
        }
    }
}

// With the simulator stopped, the connection fails. Bad input fails with a different text.
TEST_F(OutsideCaller, ClosedPortAndBadInput) {
    sim.stop();
    std::string out;
    EXPECT_EQ(run(creditRequest("1100", "QDN0000001"), out), 0);
    EXPECT_EQ(out, "Open Socket Error");
    EXPECT_EQ(run("not a frame", out), 0);
    EXPECT_EQ(out, "Make Req Data Error");
    std::vector<char> buf(4096, 0);
    // Null host and request give 0. The output buffer is not checked.
    EXPECT_EQ(lib.dataProcPos(nullptr, port, nullptr, buf.data()), 0);
}

// DataProcess_QDN uses the bare exchange: no ENQ and no acknowledgements. It returns the host's
// frame as it arrived, with ETX second to last and the LRC after it.
TEST_F(OutsideCaller, BareExchangeReturnsTheRawFrame) {
    sim.push(Behaviour::Bare);
    std::vector<char> buf(4096, 0);
    ASSERT_EQ(lib.dataProcess("127.0.0.1", port, creditRequest("1102", "QDN0000001").c_str(), buf.data()), 1);
    std::string out(buf.data());
    EXPECT_EQ(out[0], STX);
    EXPECT_EQ(out[out.size() - 2], ETX);
    // A lone ENQ followed by silence is no frame: the read ends at the step's deadline.
    sim.push(Behaviour::DropAnswer);
    EXPECT_EQ(lib.dataProcess("127.0.0.1", port, creditRequest("1102", "QDN0000001").c_str(), buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), "Host Data Read Error");
    // NoEnq sends nothing at all, which gives a different text from the lone ENQ above.
    sim.push(Behaviour::NoEnq);
    EXPECT_EQ(lib.dataProcess("127.0.0.1", port, creditRequest("1102", "QDN0000001").c_str(), buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), "ReadFromHost TimeOut");
}

// Holds the named mutex for the whole test.
class SecuredCaller : public OutsideCaller {
protected:
    void SetUp() override {
        OutsideCaller::SetUp();
        writeCompany();
        mutex = std::make_unique<qdn::platform::NamedMutexHolder>(dir + "/locks", "POS Security sc");
        ASSERT_TRUE(mutex->held());
    }
    void TearDown() override {
        // Released before the base TearDown removes the directory that holds the lock.
        mutex.reset();
        OutsideCaller::TearDown();
    }
    // A six-field 9900 registration request.
    std::string registrationRequest() { return frameOf({"QDN1", "9900", "QDN0000001", "0001", "A", "B"}); }
    std::unique_ptr<qdn::platform::NamedMutexHolder> mutex;
};

TEST_F(SecuredCaller, RegistrationStoresKeyAndTerminalId) {
    // The simulator pads the assigned TID to 16 characters with spaces.
    sim.setAssignedTid("QDNTID0001");
    std::string out;
    ASSERT_EQ(run(registrationRequest(), out), 1) << out;
    auto f = fieldsOf(out);
    ASSERT_EQ(f.size(), 15u);
    // The padded TID reaches the caller as the last field of the answer.
    EXPECT_EQ(f[14], "QDNTID0001      ");
    auto k = keys();
    // The key store keeps the TID without the padding.
    EXPECT_EQ(k.GetRegStr(RootKey::CurrentUser, "SOFTWARE\\VAN_POS_SECURITY\\1900", "TID", 16), "QDNTID0001");
    EXPECT_EQ(k.GetRegInt(RootKey::CurrentUser, "SOFTWARE\\VAN_QDN_SN", "TID_READNO"), 1u);
    // The registration request carries the company values.
    auto req = fieldsOf(sim.requests().at(0));
    ASSERT_EQ(req.size(), 10u);
    EXPECT_EQ(req[6], "C001");
    EXPECT_EQ(req[7], "SN00000001");

    // A refused registration keeps the working key and terminal ID.
    sim.push(Script {Behaviour::Refuse, 1, "8001"});
    // The refused registration still returns 1. The refusal shows only in the answer.
    ASSERT_EQ(run(registrationRequest(), out), 1);
    EXPECT_EQ(k.GetRegStr(RootKey::CurrentUser, "SOFTWARE\\VAN_POS_SECURITY\\1900", "TID", 16), "QDNTID0001");

    // Secured credit sale: registered terminal ID, no card-security record marker -> flag N.
    ASSERT_EQ(run(creditRequest("1100", "QDNTID0001"), out), 1) << out;
    std::string sent = sim.requests().back();
    // The tail of the sent request, from its last empty fields through ETX.
    const std::string emptyThenFlag = {FS, FS, 'N', FS, FS, FS, FS, FS, 'N', ETX};
    EXPECT_NE(sent.find(emptyThenFlag), std::string::npos);

    // An unknown terminal ID is refused before any connection.
    int before = sim.connections();
    EXPECT_EQ(run(creditRequest("1100", "QDNOTHER01"), out), 0);
    EXPECT_EQ(out, cp949("Van부여ID[QDNOTHER01] 개시등록 해주세요!"));
    // An unchanged connection count shows the request never reached the network.
    EXPECT_EQ(sim.connections(), before);

    // Terminal-ID deletion.
    std::vector<char> buf(1024, 0);
    EXPECT_EQ(lib.bizDelete("1234567890", "QDNTID0001", buf.data()), 1);
    EXPECT_EQ(std::string(buf.data()), cp949("저장된 BizNo=[1234567890],TID[QDNTID0001]정상 삭제 완료!"));
    // The second delete returns 0 because nothing is stored any more.
    EXPECT_EQ(lib.bizDelete("1234567890", "QDNTID0001", buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), cp949("저장된 Van부여ID[QDNTID0001]가 없으십니다."));
}

// A 9000 request goes out byte for byte as given.
TEST_F(SecuredCaller, NeverRebuiltCodesGoOutAsReceived) {
    std::string req = frameOf({"QDN1", "9000", "T1", "01", "X"});
    std::string out;
    ASSERT_EQ(run(req, out), 1) << out;
    std::string sent = sim.requests().at(0);
    // The only byte added is the trailing LRC, which substr drops.
    EXPECT_EQ(sent.substr(0, sent.size() - 1), req);
}
