/*
 * Sends the POS registration as root string fields taken from the POS settings, the reader data
 * and the entered numbers, then reads the answer's RegisterRecord. On success, posTid and apiKey
 * from the answer are kept in ctx.shop together with the entered numbers and written to the shop
 * file. On failure, the error is reported with a popup flag.
 */
#include "agent/server/PosRegistration.h"

#include "agent/server/ShopRegistration.h"
#include "common/SimpleLog.h"

namespace tiklo::server {

bool RegisterPos(ExchangeContext& ctx, const std::string& registrationNumber, const std::string& vanPosTid) {
  struct Field {
    const char* name;
    std::string value;
  };
  const Field fields[] = {
      {"posType", "POS"},
      {"vanCorpCode", ctx.pos.vanCode},
      {"vanPosTid", vanPosTid},
      {"registrationNumber", registrationNumber},
      {"dongleSerial", ctx.reader.serial},
      {"posVersion", ctx.posVersion},
      {"dongleVersion", ctx.reader.firmwareVersion},
      {"dongleLibVersion", ctx.reader.libraryVersion},
  };
  for (const auto& f : fields) ctx.sender.AddField(f.name, "", f.value, kValueString, false, kFieldRoot);
  ctx.sender.Send(kPosRegister, true);

  const RegisterRecord& r = ctx.sender.Message().Register();
  // In QDN_IC mode the POS decides about the popup through ErrEndPopYN.
  bool popup = ctx.pos.touchMode != "QDN_IC" || ctx.pos.errEndPopYN != "N";
  // A failed file write is only logged. The call still returns true, and the values stay in
  // ctx.shop for this run.
  if (r.Succeeded()) {
    ctx.shop.posTid = r.posTid;
    ctx.shop.apiKey = r.apiKey;
    ctx.shop.registerNumber = registrationNumber;
    ctx.shop.vanPosTid = vanPosTid;
    if (!WriteShopRegistration(ctx.shopInfoPath, ctx.shop))
      TLOG(LOG_ERROR, "[RegisterPos] cannot write [%s]", ctx.shopInfoPath.c_str());
    return true;
  }
  // An answer that has a code and a message but did not succeed is a server error "S" with that
  // code and text. An empty answer is reported as the network error "C".
  if (!r.Empty())
    ctx.errors.Report("S", r.resultCode, r.message, popup);
  else
    ctx.errors.Report("C", kNetworkErrorCode, kNetworkErrorText, popup);
  return false;
}

}  // namespace tiklo::server
