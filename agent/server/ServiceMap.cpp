/*
 * Holds the service catalogue keyed by numeric order plus insertion index, so iteration follows
 * the server's order and keeps ties in arrival order. Rebuild clears everything and feeds each
 * answer row through AddService, which also keeps the available count and the comma-separated name
 * texts, then fills the table of restricted T-money centres. The lookups walk the map from the
 * lowest order and return copies, with an empty entry when nothing matches.
 */
#include "agent/server/ServiceMap.h"

#include <cstdlib>

#include "common/SimpleLog.h"

namespace tiklo::server {

namespace {
// Non-numeric text gives 0, so such entries sort first; numeric comparison puts "10" after "9".
long long OrderNumber(const std::string& order) { return std::strtoll(order.c_str(), nullptr, 10); }

struct NextKindRow {
  int kind;
  const char* serviceType;
  bool matchMeansExcluded;  // true: every type but this one; false: only this one
};
const NextKindRow kNextKinds[] = {
    {kNextUsable, "ORVIL", true},
    {kNextUsableTiklo, "TIKLO", false},
};

bool Qualifies(int kind, const ServiceEntry& e) {
  for (const auto& row : kNextKinds) {
    if (row.kind != kind) continue;
    bool match = e.serviceType == row.serviceType;
    // Only the exact text "false" disqualifies, so an empty or other availability value passes
    // here, while AddService counts only "true".
    return (row.matchMeansExcluded ? !match : match) && e.available != "false";
  }
  // A kind missing from kNextKinds never qualifies.
  return false;
}

void AppendName(std::string& text, const std::string& name) {
  // Names are joined with ", ", so "A" then "B" gives "A, B".
  if (!text.empty()) text += ", ";
  text += name;
}
}  // namespace

void CServiceMap::Clear() {
  entries_.clear();
  inserted_ = 0;
  availableCount_ = 0;
  availableText_.clear();
  availableTikloText_.clear();
  tmoneyCenters_.clear();
}

void CServiceMap::AddService(const ServiceEntry& entry) {
  // The insertion counter makes every key unique, so all entries with the same order are kept; the
  // counter restarts only in Clear.
  entries_[{OrderNumber(entry.order), inserted_++}] = entry;
  if (entry.available != "true") return;
  ++availableCount_;
  AppendName(availableText_, entry.subServiceName);
  // The TIKLO text tests subServiceType, whereas the TIKLO kind of NextService tests serviceType.
  if (entry.subServiceType == "TIKLO") AppendName(availableTikloText_, entry.subServiceName);
}

void CServiceMap::AddTmoneyCenter(const std::string& centerId, const std::string& functionCode) {
  tmoneyCenters_[centerId] = functionCode;
}

void CServiceMap::Rebuild(const ServiceRecord& r) {
  Clear();
  // Lists shorter than serviceType read as empty at the missing positions; extra items in the
  // other lists are ignored.
  auto at = [](const StringList& list, size_t i) { return i < list.size() ? list[i] : std::string(); };
  for (size_t i = 0; i < r.serviceType.size(); ++i) {
    ServiceEntry e{at(r.serviceType, i),    at(r.serviceName, i),    at(r.merchantId, i),
                   at(r.merchantName, i),   at(r.available, i),      at(r.order, i),
                   at(r.subServiceType, i), at(r.subServiceName, i), at(r.commonUseAid, i),
                   at(r.subAid, i)};
    AddService(e);
  }
  // A repeated centre id keeps the last function code.
  for (size_t i = 0; i < r.tmoneyCenterId.size(); ++i) AddTmoneyCenter(r.tmoneyCenterId[i], at(r.tmoneyFunctionCode, i));
}

ServiceEntry CServiceMap::FindByType(const std::string& name, int field) const {
  for (const auto& [key, e] : entries_) {
    const std::string& value = field == kFieldSubServiceType ? e.subServiceType : e.serviceType;
    if (value == name) return e;
  }
  return {};
}

ServiceEntry CServiceMap::NextService(int kind, int& cursor) const {
  for (const auto& [key, e] : entries_) {
    // Example: with orders 1, 3 and 5 and cursor 0, the call returns order 1 and sets the cursor
    // to 2; the next call returns order 3 and sets it to 4. The cursor moves past the whole order
    // number, so a later entry with the same order is skipped.
    if (key.first < cursor || !Qualifies(kind, e)) continue;
    cursor = static_cast<int>(key.first) + 1;
    return e;
  }
  return {};
}

std::string CServiceMap::isAvailableService(const std::string& serviceType) const {
  ServiceEntry e = FindByType(serviceType, kFieldServiceType);
  // Only the first entry with that serviceType is checked; a later available entry with the same
  // type is not.
  return e.available == "true" ? e.serviceName : std::string();
}

int CServiceMap::isTmoneyPossible(const std::string& centerId) const {
  // Any listed centre is restricted, whatever its function code.
  if (tmoneyCenters_.count(centerId)) {
    TLOG(LOG_TRACE, "isTmoneyPossible 제한!! [%s]", centerId.c_str());
    return 0;
  }
  TLOG(LOG_TRACE, "isTmoneyPossible 가능!! [%s]", centerId.c_str());
  return 1;
}

void CServiceMap::PrintServiceMapData() const {
  // Returning early keeps the loops from formatting lines the log would drop.
  if (!Log().Enabled(LOG_TRACE)) return;
  Log().Print(LOG_TRACE, "=============PrintServiceMapData 시작 ===============");
  for (const auto& [key, e] : entries_)
    Log().Print(LOG_TRACE, "Key[%s] Use[%s] CommonUseAid[%s] SubAid[%s] Type[%s] Name[%s] SubType[%s] SubName[%s]",
                e.order.c_str(), e.available.c_str(), e.commonUseAid.c_str(), e.subAid.c_str(), e.serviceType.c_str(),
                e.serviceName.c_str(), e.subServiceType.c_str(), e.subServiceName.c_str());
  for (const auto& [id, code] : tmoneyCenters_)
    Log().Print(LOG_TRACE, "CenterID[%s] FunctionCode[%s]", id.c_str(), code.c_str());
  Log().Print(LOG_TRACE, "=============PrintServiceMapData 종료 ===============");
}

std::vector<ServiceEntry> CServiceMap::EntriesInOrder() const {
  std::vector<ServiceEntry> out;
  // Copies the entries in map order, the same order the lookups use.
  for (const auto& [key, e] : entries_) out.push_back(e);
  return out;
}

}  // namespace tiklo::server
