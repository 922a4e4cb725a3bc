/*
 * Turns one POS request into a host session result. The request is checked, logged in masked form
 * and cut. The secured path is taken only when a security mutex exists, a company record is
 * present and the cut succeeded; host and port are then normalised and the request may be rebuilt.
 * Otherwise the request goes out as given, except that a PXPT request whose cut failed is
 * rewritten and rebuilt. Cancel building and registration saving reach runPosSession as callbacks
 * that capture this call's locals.
 */
#include "transaction.h"

#include "cancel_builder.h"
#include "code_tables.h"
#include "config_error.h"
#include "control_bytes.h"
#include "cp949.h"
#include "day_log.h"
#include "engine_settings.h"
#include "fields.h"
#include "host_session.h"
#include "masking.h"
#include "message_builder.h"
#include "named_mutex.h"
#include "registration_store.h"
#include "settings.h"

namespace qdn::engine {

using platform::dayLog;

namespace {

// Logs the refusal and returns result 0 with the CP949 text as the caller's response.
TransactionResult refuse(const std::string& cp949Text) {
    dayLog("DLL->APP](%d)[%s]", __LINE__, cp949Text.c_str());
    return TransactionResult {0, cp949Text};
}

TransactionResult refuseUtf8(const char* utf8) { return refuse(platform::toCp949(utf8)); }

}  // namespace

void normaliseHost(std::string& host, int& port) {
    EngineSettings s = loadEngineSettings();
    // Example: hostB on 19976 becomes hostA on 19825, and hostC on 9976 stays hostC on 9825. Any
    // other pair is left unchanged and only logged.
    if ((host == s.hostA && (port == 19825 || port == 19976)) || (host == s.hostB && port == 19976)) {
        host = s.hostA;
        port = 19825;
    } else if (host == s.hostC && (port == 9976 || port == 9825)) {
        port = 9825;
    } else {
        dayLog("POS->Dll]IP/PORT PARSING FAIL[%s]=[%d] - Fail", host.c_str(), port);
    }
}

TransactionResult processPosRequest(const std::string& hostIn, int portIn, const std::string& request) {
    EngineSettings settings = loadEngineSettings();
    platform::LibraryPaths paths = platform::loadPaths();
    platform::KeyStore keys(paths.keyStoreDir);
    RegistrationStore store(keys);

    int code = transactionCode(request);
    // transactionCode returns a negative code for an unknown transaction. An empty request, a
    // first byte other than STX, or such a code is refused.
    if (request.empty() || request[0] != STX || code < 0) {
        dayLog("POS->DLL](%d)Bad Request Len[%d]", __LINE__, static_cast<int>(request.size()));
        return refuseUtf8("Make Req Data Error");
    }
    std::string shown = maskRequestForLog(request, code);
    dayLog("POS->DLL](%d)ORG READ OK strCard [%.*s]", __LINE__, static_cast<int>(shown.size()), shown.c_str());

    CutResult cut = cutRequest(request, code);
    std::optional<CompanyRecord> company = store.readCompany();
    // Either of the two named security mutexes is enough to open the secured path.
    bool mutex = platform::namedMutexExists(paths.lockDir, "POS Security sc") ||
                 platform::namedMutexExists(paths.lockDir, "POS Security sf");

    SessionRequest rq;
    rq.host = hostIn;
    rq.port = portIn;
    rq.code = code;
    rq.request = request;
    BuildResult built;

    // Shared by both secured branches, which run only with a company record present, as *company
    // needs. Status -2 refuses with a prompt to register the TID, and -1 refuses for bad card
    // data. Otherwise the rebuilt request replaces the base one unless it is empty or starts with
    // a blank.
    auto applyBuild = [&](BuilderFamily family, const std::string& base) -> std::optional<TransactionResult> {
        built = buildSecured(family, base, store, *company, settings.cardKey);
        if (built.status == -2) {
            std::string f = platform::toCp949("Van부여ID[%s] 개시등록 해주세요!");
            return refuse(platform::formatText(f.c_str(), built.tid.c_str()));
        }
        if (built.status == -1) return refuseUtf8("카드정보 오류 , 재거래 요망");
        rq.request = (built.request.empty() || built.request[0] == ' ') ? base : built.request;
        return std::nullopt;
    };

    if (mutex && company && cut.ok) {
        normaliseHost(rq.host, rq.port);
        rq.secured = true;
        BuilderFamily family = builderFor(code);
        // For registration codes the registration keys are created first. A failure is only
        // logged, and the build still runs.
        if (family == BuilderFamily::Registration && !store.createRegistrationKeys())
            dayLog("DLL->Reg](%d)Reg Create FAIL[%s]-실패", __LINE__, kRegistrationKey);
        if (family != BuilderFamily::None) {
            if (auto r = applyBuild(family, cut.text)) return *r;
        } else {
            rq.request = cut.text;
        }
    } else if (!company || cut.ok) {
        rq.request = request;
    } else if (bytesAt(request, 1, "PXPT")) {
        auto rewritten = rewriteAtFlag(request);
        BuilderFamily family = builderFor(code);
        if (!rewritten || !(code == 1104 || family == BuilderFamily::Cash)) return refuseUtf8("Make Req Data Error");
        if (auto r = applyBuild(code == 1104 ? BuilderFamily::Credit : BuilderFamily::Cash, *rewritten)) return *r;
    }

    // The cancel callback sees these copies. With flag Y it also gets the security record used for
    // the build, and otherwise null. On the plain path, built keeps its default values.
    const char flag = built.flag;
    const SecurityRecord record = built.record;
    const std::string sent = rq.request;
    // The callbacks capture by reference, which relies on runPosSession being called before this
    // function returns.
    rq.buildCancel = [&](const std::string& response) {
        return buildCancel(sent, response, code, flag, flag == 'Y' ? &record : nullptr);
    };
    bool companyComplete = company.has_value();
    std::string serialNo = company ? company->serialNo : std::string();
    rq.decodeRegistration = [&](const std::string& response) {
        RegistrationAnswer a = decodeRegistrationAnswer(response, companyComplete);
        if (a.approved) {
            std::string why;
            // A save failure is only logged; the decoded answer still goes to the caller.
            if (!store.saveRegistration(a.values, serialNo, &why))
                dayLog("REG->APP](%d)Save Reg Fail=[%s", __LINE__, why.c_str());
        }
        return a.toCaller;
    };
    SessionResult r = runPosSession(rq, settings);
    return TransactionResult {r.result, r.response};
}

}  // namespace qdn::engine
