/*
 * Sends payment authentication through the stage's sender and interprets the answer.
 * BuildAuthenticationRequest adds the common fields, then either the cancel fields or the product
 * list, then the ORVIL extras. Authenticate computes the signature and keeps it in the shared
 * PaymentAuth() record, then builds and sends the request and maps the outcome to 1, 308 or 309.
 * An answer of "2003" also deletes the stored registration and clears the one held in memory.
 */
#include "agent/server/Authentication.h"

#include "agent/server/PaymentAuthValues.h"
#include "agent/server/ProductList.h"
#include "agent/server/RequestSignature.h"
#include "agent/server/ShopRegistration.h"
#include "common/SimpleLog.h"

namespace tiklo::server {

void BuildAuthenticationRequest(ExchangeContext& ctx, const AuthRequestInput& in, const std::string& signature) {
  struct Field {
    const char* first;
    const char* second;  // nested member of `first` when not empty
    std::string value;
    int kind;
  };
  // A row with a second name becomes a member of an object named by the first:
  // {"extras","posVersion",...} adds posVersion inside extras.
  const Field common[] = {
      {"signature", "", signature, kValueString},
      {"tradeType", "", ctx.pos.tradeMethod, kValueString},
      {"deviceAuthType", "", in.deviceAuthType, kValueString},
      {"serviceType", "", in.serviceType, kValueString},
      {"registrationNumber", "", ctx.shop.registerNumber, kValueString},
      {"posTid", "", ctx.shop.posTid, kValueString},
      {"vanCorpCode", "", ctx.pos.vanCode, kValueString},
      {"vanPosTid", "", ctx.shop.vanPosTid, kValueString},
      {"dongleSerial", "", ctx.reader.serial, kValueString},
      {"uuid", "", in.uuid, kValueString},
      {"pinCode", "", in.token, kValueString},
      {"totalAmount", "", ctx.pos.totalAmount, kValueInt},
      {"currency", "", "KRW", kValueString},
      {"productName", "", ctx.pos.productName, kValueString},
      {"extras", "posVersion", ctx.posVersion, kValueString},
      {"extras", "dongleVersion", ctx.reader.firmwareVersion, kValueString},
      {"extras", "dongleLibVersion", ctx.reader.libraryVersion, kValueString},
  };
  auto add = [&](const Field& f) {
    if (*f.second)
      ctx.sender.AddField(f.first, f.second, f.value, f.kind, false, kFieldNested);
    else
      ctx.sender.AddField(f.first, "", f.value, f.kind, false, kFieldRoot);
  };
  for (const auto& f : common) add(f);

  // Cancels carry the original approval instead of a product list; an empty product list adds
  // nothing.
  if (ctx.pos.tradeMethod == "CANCEL") {
    add({"approvalNo", "", ctx.pos.approvalNo, kValueString});
    add({"approvalDatetime", "", ctx.pos.approvalDatetime, kValueString});
    add({"approvalAmount", "", ctx.pos.approvalAmount, kValueString});
  } else if (!ctx.pos.productList.empty()) {
    // A list that does not parse is logged and left out; the payment goes on.
    if (auto items = ParseProductList(ctx.pos.productList, ctx.pos.productListFieldCount))
      AddProductInfoList(ctx.sender.Message(), *items);
  }
  if (in.orvil) {
    add({"extras", "apiType", in.orvilApiType, kValueString});
    add({"extras", "orvilInfo", in.orvilInfo, kValueString});
    // Only the second ORVIL authentication ("02") sends the trade request number taken from the
    // first answer.
    if (in.orvilApiType == "02") add({"tradeRequestNo", "", in.orvilTradeRequestNo, kValueString});
  }
}

int Authenticate(ExchangeContext& ctx, const AuthRequestInput& in) {
  PaymentAuthValues& kept = PaymentAuth();
  // The signature is stored in PaymentAuth() before the request is built, so it is kept whatever
  // the outcome of the send.
  kept.signature = ComputeSignature(ctx.shop.apiKey, in.token, ctx.shop.posTid);
  BuildAuthenticationRequest(ctx, in, kept.signature);

  // A Send result of 0 means no answer was obtained; this gives 308 and nothing is reported to the
  // user.
  if (ctx.sender.Send(kCertification, PopupAllowed(ctx.pos)) == 0) {
    TLOG(LOG_ERROR, "%s", in.orvil ? "JsonReadData FAIL" : "RequestJsonData FAIL");
    return kAuthNoAnswer;
  }
  const AuthRecord& r = ctx.sender.Message().Auth();
  if (r.Succeeded()) {
    kept.auth = r;
    kept.authenticated = true;
    return kAuthOk;
  }
  // Runs before the result is reported, so a 2003 answer is still reported; ctx.shop is reset even
  // when deleting the file fails.
  if (r.resultCode == "2003") {
    // The server no longer knows this POS: the next payment starts at registration.
    if (!DeleteShopRegistration(ctx.shopInfoPath))
      TLOG(LOG_ERROR, "[Authenticate] cannot delete the registration in [%s]", ctx.shopInfoPath.c_str());
    ctx.shop = ShopInfo{};
  }
  // A failed answer with no content counts as no answer and is not reported.
  if (r.Empty()) return kAuthNoAnswer;
  // The popup is shown unless the POS sent ErrEndPopYN as exactly "N"; a lowercase "n" still shows
  // it.
  ctx.errors.Report("S", r.resultCode, r.message, ctx.pos.errEndPopYN != "N");
  return kAuthServerError;
}

}  // namespace tiklo::server
