#pragma once
// CServiceMap: the shop's payment services from the last service inquiry,
// in the server's order (compared as numbers), with availability, the
// texts of the payable services and the restricted T-money centres.
#include <map>
#include <string>
#include <utility>

#include "agent/server/ResponseRecords.h"

namespace tiklo::server {

struct ServiceEntry {
  std::string serviceType, serviceName, merchantId, merchantName, available, order, subServiceType, subServiceName,
      commonUseAid, subAid;
  bool Empty() const { return serviceType.empty() && order.empty(); }
};

// Fields FindByType can compare.
enum ServiceField : int { kFieldServiceType = 0, kFieldSubServiceType = 1 };
// Kinds of NextService.
enum NextServiceKind : int {
  kNextUsable = 3,       // any usable service other than ORVIL
  kNextUsableTiklo = 4,  // usable TIKLO services
};

class CServiceMap {
 public:
  void Clear();
  void AddService(const ServiceEntry& entry);
  void AddTmoneyCenter(const std::string& centerId, const std::string& functionCode);
  // Clears the map and adds every service and centre of a service inquiry answer.
  void Rebuild(const ServiceRecord& record);

  // The first entry in order whose serviceType (field 0) or subServiceType
  // (field 1) equals `name`; an empty entry when none does.
  ServiceEntry FindByType(const std::string& name, int field) const;
  // The first entry of the kind whose order is not below the cursor; the
  // cursor then points past it. An empty entry when there is none.
  ServiceEntry NextService(int kind, int& cursor) const;
  // The service name when that service is available, else "".
  std::string isAvailableService(const std::string& serviceType) const;
  // 1 unless the centre is restricted.
  int isTmoneyPossible(const std::string& centerId) const;
  void PrintServiceMapData() const;

  const std::string& AvailableServicesText() const { return availableText_; }
  const std::string& AvailableTikloServicesText() const { return availableTikloText_; }
  int AvailableCount() const { return availableCount_; }
  size_t Size() const { return entries_.size(); }
  std::vector<ServiceEntry> EntriesInOrder() const;

 private:
  // Key: order as a number, then insertion index (equal orders both stay).
  std::map<std::pair<long long, size_t>, ServiceEntry> entries_;
  size_t inserted_ = 0;
  int availableCount_ = 0;
  std::string availableText_;
  std::string availableTikloText_;
  std::map<std::string, std::string> tmoneyCenters_;
};

}  // namespace tiklo::server
