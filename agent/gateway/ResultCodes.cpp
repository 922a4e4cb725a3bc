/*
 * Holds the table of agent result codes and their messages, looks rows up by displayed code, and
 * keeps the one process-wide last error. DisplayCode builds the key that FindResultCode and
 * ResultMessage match against, so a raw code has to be padded through it before any lookup.
 * SetLastError and ClearLastError replace the whole stored pair, and LastError returns a reference
 * to that same stored value.
 */
#include "agent/gateway/ResultCodes.h"

namespace tiklo::gateway {

// Rows are searched in order and the first match wins. "C0501" appears twice, so lookups return
// the earlier row, whose replyOnly is false. The last row is the success reply, keyed by the bare
// "0" and carrying an empty message.
const std::vector<ResultCodeRow> kResultCodes = {
    {"C", "0001", "TIKLO 소켓생성 오류발생! 다시 시작해주세요.", false},
    {"C", "0002", "TIKLO 인증서 로드실패! POS대리점에 문의하여 TIKLO를 재설치  하세요", false},
    {"C", "0003", "대리점에 문의해 주세요. TikloNfcLib.dll 파일을 찾을 수 없습니다.", false},
    {"C", "0501", "TIKLO 결제가 종료되었습니다.", false},
    {"C", "0502", "서비스 타입을 확인할 수 없습니다.", false},
    {"C", "0506", "TIKLO 결제가 종료되었습니다.", false},
    {"C", "0507", "TIKLO 결제가 종료되었습니다.", false},
    {"C", "0508", "TIKLO 결제가 종료되었습니다.", false},
    {"C", "1001", "TIKLO 동글연결 실패! 동글을 뺏다 꼽아 주세요. 문제가 지속되는 경우 대리점에 문의하세요", false},
    {"C", "1002", "시스템 오류! POS를 재시작 하세요", false},
    {"C", "1003",
     "TIKLO 동글이 연결 되지 않았습니다. 티클로 창을 닫고, 동글연결 유무를 확인후 재시도 하세요. 문제가 지속되는 경우 "
     "대리점에 문의하세요",
     false},
    {"C", "1004", "카드 종류를 확인해 주세요.", false},
    {"C", "1006", "한장의 카드를 대주세요. 여러장의 카드가 인식되었습니다.", false},
    {"C", "1007",
     "결제비밀번호 입력 후 동글에 휴대폰을 다시 터치하도록 안내해 주세요. 또는 휴대폰 화면의 바코드를 리더기로 읽어주세요",
     false},
    {"C", "1008",
     "고객이 취소할 내역을 선택하지 않았습니다. 티클로앱>취소할 내역 선택 후 동글에 터치하도록 안내해 주세요.", false},
    {"C", "1010", "TIKLO앱 또는 네트워크에 오류가 발생 하였습니다. 잠시후 다시 시도하거나 대리점에 문의하세요", false},
    {"C", "1011", "네트워크 오류가 발생 하였습니다. 잠시후 다시 시도하거나 대리점에 문의하세요", false},
    {"C", "1013", "TIKLO앱 또는 카드를 동글에 다시 대주세요", false},
    {"C", "1016", "결제할 금액이 없습니다. 결제할 금액을 확인하시고 다시 시도하세요", false},
    {"C", "1017", "사용가능한 서비스가 없습니다.", false},
    {"C", "1018", "TIKLO 서비스가 등록되지 않았습니다. 대리점에 문의하세요", false},
    {"C", "1019", "사용하실 TIKLO 포인트 금액을 입력하세요.", false},
    {"C", "1020", "TIKLO 포인트로 사용가능한 금액을 초과 하였습니다. 다시 입력하세요.", false},
    // The kiosk tag screen shows its own variant ("USB선 을").
    {"C", "1021", "TIKLO 동글이 연결되어 있지 않습니다.\r\n동글에 꽂힌 USB선을 뽑고 다시 꽂아 주세요.", false},
    {"C", "1023", "바코드 번호가 입력되지 않았습니다. 다시 입력하세요", false},
    {"C", "1024", "바코드 번호를 잘 확인하시고 다시 입력하세요.", false},
    {"C", "1025", "네트워크 오류가 발생 하였습니다. 잠시후 다시 시도하거나 대리점에 문의하세요", false},
    {"C", "1027", "한장의 카드를 대주세요. 여러장의 카드가 인식되었습니다..", false},
    {"C", "1028", "한장의 카드를 대주세요. BLE결제시 다른 카드가 인식되었습니다.", false},
    {"C", "1029", "현재 상점에서는 아래 서비스만 거래 가능합니다.\r\n거래가능서비스 : %s", false},
    {"C", "3001", "카드를 다시 대주세요. 결제가 완료 될때 까지 카드를 떼지 마세요", false},
    {"C", "5001", "결제 진행중 장애가 발생하였습니다. 카드를 확인해 주십시오.", false},
    {"C", "5002", "반품 처리 되지 않았습니다. 처음부터 다시 진행해 주십시오.", false},
    {"C", "5003", "사용 불가 카드입니다. 한국스마트카드 고객센터(1644-0088)로 문의바랍니다.", false},
    {"C", "5004", "비정상 카드입니다. 한국스마트카드 고객센터(1644-0088)로 문의바랍니다.", false},
    {"C", "5005", "사용 불가한 카드입니다.", false},
    {"C", "5006", "카드잔액이 부족합니다. 충전 후 결제해 주십시오.", false},
    {"C", "5007", "결제 진행중 카드가 바뀌었습니다. 카드를 확인해 주십시오.", false},
    {"C", "5008", "결제에 사용한 카드가 아닙니다. 카드 번호를 확인해 주십시오.", false},
    {"C", "5009", "인증오류 : 담당자에게 확인해 주세요.", false},
    {"C", "5010", "결제가 되지 않았습니다.", false},
    {"C", "5011", "티머니 결제 처리 실패", false},
    {"C", "5014", "취소가 되었는지 확인 불가능 합니다. 한국스마트카드 고객센터(1644-0088)로 문의바랍니다.", false},
    {"C", "5015", "취소가 되지 않았습니다. 다시 취소 바랍니다.", false},
    {"C", "5016", "서버 또는 네트워크 확인이 필요 합니다. 문제가 지속될 경우, 대리점에 문의해 주세요.", false},
    {"C", "5017", "서비스가 불가능 합니다.", false},
    {"C", "5018", "카드를 다시 대주세요.", false},
    {"C", "5019", "티머니는 강제취소가 불가능합니다.", false},
    {"C", "0005", "TIKLO 결제 요청에 실패하였습니다.", true},
    {"C", "0010", "TIKLO 전문요청에 실패하였습니다. 다시 시도해주세요", true},
    {"C", "0500", "TIKLO 결제가 종료되었습니다.", true},
    {"C", "0501", "TIKLO 결제가 종료되었습니다.", true},
    {"C", "0504", "TIKLO 결제가 종료되었습니다. (망취소요청)", true},
    {"C", "0505", "망취소를 요청할 수 없는 상태입니다.", true},
    {"", "0", "", true},
};

// Pads only codes shorter than four characters: "C" and "7" give "C0007", an empty code gives
// "C0000", and "12345" gives "C12345".
std::string DisplayCode(std::string_view kind, std::string_view code) {
  std::string out(kind);
  if (code.size() < 4) out.append(4 - code.size(), '0');
  out.append(code);
  return out;
}

// Linear scan that treats kind and code as the two halves of one string. The length check means an
// unpadded "C501" never matches "C0501", and "0" matches only the row with an empty kind.
const ResultCodeRow* FindResultCode(std::string_view displayed) {
  for (const auto& row : kResultCodes) {
    std::string_view kind(row.kind);
    std::string_view code(row.code);
    if (displayed.size() == kind.size() + code.size() && displayed.substr(0, kind.size()) == kind &&
        displayed.substr(kind.size()) == code)
      return &row;
  }
  return nullptr;
}

// An unknown code and the success code "0" both yield an empty string, because the success row's
// message is empty.
std::string ResultMessage(std::string_view displayed) {
  const ResultCodeRow* row = FindResultCode(displayed);
  return row ? row->message : std::string();
}

namespace {
// A function-local static, built on first use, so every caller in the process shares this one
// value.
LastErrorValue& LastErrorStore() {
  static LastErrorValue value;
  return value;
}
}  // namespace

const LastErrorValue& LastError() { return LastErrorStore(); }
void SetLastError(const std::string& displayedCode, const std::string& message) {
  // Both fields are replaced together; a later call overwrites the earlier error entirely.
  LastErrorStore() = {displayedCode, message};
}
// Resets code and message to empty strings.
void ClearLastError() { LastErrorStore() = {}; }

}  // namespace tiklo::gateway
