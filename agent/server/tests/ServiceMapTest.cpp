/*
 * Tests for the service catalogue. Entries are ordered by the numeric value of their order field,
 * and NextService walks them from a cursor by kind, skipping unavailable and ORVIL entries. The
 * availability texts join available names with ", ". FindByType matches case-sensitively on the
 * service or sub-service type, and Tmoney center ids added to the map change what isTmoneyPossible
 * reports. Rebuild replaces every entry from the parallel lists of a service answer.
 */
#include "agent/server/ServiceMap.h"

#include <gtest/gtest.h>

namespace tiklo::server {
namespace {

// serviceName is the type followed by " 서비스", so the expected value of isAvailableService can be
// written from the type.
ServiceEntry Entry(const char* type, const char* order, const char* available, const char* subType,
                   const char* subName) {
  ServiceEntry e;
  e.serviceType = type;
  e.serviceName = std::string(type) + " 서비스";
  e.order = order;
  e.available = available;
  e.subServiceType = subType;
  e.subServiceName = subName;
  return e;
}

TEST(ServiceMap, OrderIsComparedAsANumber) {
  CServiceMap map;
  // As text "10" would sort before "2", so this order only holds if orders are compared as
  // numbers.
  map.AddService(Entry("TIKLO", "10", "true", "TIKLO", "티클로B"));
  map.AddService(Entry("TMONEY", "2", "true", "TMONEY", "티머니"));
  map.AddService(Entry("TIKLO", "1", "true", "TIKLO", "티클로A"));
  std::vector<std::string> orders;
  for (const auto& e : map.EntriesInOrder()) orders.push_back(e.order);
  EXPECT_EQ(orders, (std::vector<std::string>{"1", "2", "10"}));

  // Cursor 0: no order 0, so the walk starts at order 1; "10" comes after "9"-like gaps.
  int cursor = 0;
  std::vector<std::string> walked;
  // The loop ends when NextService returns an empty entry. Each call moves the cursor one past the
  // order it returned, so after "10" the cursor is 11.
  for (ServiceEntry e = map.NextService(kNextUsable, cursor); !e.Empty(); e = map.NextService(kNextUsable, cursor))
    walked.push_back(e.order);
  EXPECT_EQ(walked, (std::vector<std::string>{"1", "2", "10"}));
  EXPECT_EQ(cursor, 11);
}

TEST(ServiceMap, NextServiceKinds) {
  CServiceMap map;
  map.AddService(Entry("ORVIL", "1", "true", "ORVIL", "오르빌"));
  map.AddService(Entry("TIKLO", "2", "false", "TIKLO", "꺼진 티클로"));
  map.AddService(Entry("TMONEY", "3", "true", "TMONEY", "티머니"));
  map.AddService(Entry("TIKLO", "4", "true", "TIKLO", "티클로"));
  struct Case {
    int kind;
    int cursor;
    const char* expectedOrder;  // "" = none
  };
  // The cursor is inclusive, so cursor 4 returns order 4. kNextUsableTiklo also passes over the
  // TMONEY entry, and an unknown kind such as 99 finds nothing.
  const Case cases[] = {
      {kNextUsable, 0, "3"},      // ORVIL and unavailable entries are skipped
      {kNextUsable, 4, "4"},
      {kNextUsable, 5, ""},
      {kNextUsableTiklo, 0, "4"},
      {kNextUsableTiklo, 5, ""},
      {99, 0, ""},
  };
  for (const auto& c : cases) {
    int cursor = c.cursor;
    EXPECT_EQ(map.NextService(c.kind, cursor).order, c.expectedOrder) << c.kind << "/" << c.cursor;
  }
}

TEST(ServiceMap, TextsCountsAndLookups) {
  CServiceMap map;
  map.AddService(Entry("TIKLO", "1", "true", "TIKLO", "티클로"));
  map.AddService(Entry("TMONEY", "2", "true", "TMONEY", "티머니"));
  map.AddService(Entry("PARTNER", "3", "false", "TIKLO", "제휴"));
  map.AddService(Entry("ORVIL", "4", "true", "TIKLO", "오르빌"));
  // ORVIL is counted and named here even though NextService skips it; only the unavailable PARTNER
  // entry is left out.
  EXPECT_EQ(map.AvailableCount(), 3);
  EXPECT_EQ(map.AvailableServicesText(), "티클로, 티머니, 오르빌");
  // The Tiklo text selects by sub-service type, so ORVIL (sub-type TIKLO) is listed and TMONEY is
  // not.
  EXPECT_EQ(map.AvailableTikloServicesText(), "티클로, 오르빌");
  EXPECT_EQ(map.FindByType("TMONEY", kFieldServiceType).order, "2");
  // Two entries have sub-type TIKLO, and the one with the lower order (1) is returned.
  EXPECT_EQ(map.FindByType("TIKLO", kFieldSubServiceType).order, "1");
  EXPECT_TRUE(map.FindByType("tmoney", kFieldServiceType).Empty());
  // isAvailableService returns the service name only for an available entry, and "" for
  // unavailable or unknown types.
  EXPECT_EQ(map.isAvailableService("TIKLO"), "TIKLO 서비스");
  EXPECT_EQ(map.isAvailableService("PARTNER"), "");
  EXPECT_EQ(map.isAvailableService("NONE"), "");

  // After this call, "99" reports 0 and "01" reports 1.
  map.AddTmoneyCenter("99", "01");
  EXPECT_EQ(map.isTmoneyPossible("99"), 0);
  EXPECT_EQ(map.isTmoneyPossible("01"), 1);
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.AvailableCount(), 0);
  EXPECT_EQ(map.AvailableServicesText(), "");
  // Clear also drops the added Tmoney centers, so "99" reports 1 again.
  EXPECT_EQ(map.isTmoneyPossible("99"), 1);
}

TEST(ServiceMap, RebuiltFromTheServiceAnswer) {
  ServiceRecord r;
  r.serviceType = {"TIKLO", "TMONEY"};
  r.serviceName = {"티클로페이", "티머니"};
  r.available = {"true", "false"};
  r.order = {"1", "2"};
  r.subServiceType = {"TIKLO", "TMONEY"};
  r.subServiceName = {"티클로", "티머니"};
  // Items are paired by index, so the single commonUseAid belongs to the first service and the
  // second service gets "".
  r.commonUseAid = {"D41"};  // shorter lists give empty values
  r.tmoneyCenterId = {"77"};
  r.tmoneyFunctionCode = {"02"};
  CServiceMap map;
  map.AddService(Entry("OLD", "5", "true", "OLD", "old"));
  // Rebuild discards the earlier "OLD" entry, leaving only the two services from the record.
  map.Rebuild(r);
  ASSERT_EQ(map.Size(), 2u);
  EXPECT_EQ(map.FindByType("TIKLO", 0).commonUseAid, "D41");
  EXPECT_EQ(map.FindByType("TMONEY", 0).commonUseAid, "");
  EXPECT_EQ(map.AvailableServicesText(), "티클로");
  // The Tmoney center id from the answer is registered the same way as with AddTmoneyCenter.
  EXPECT_EQ(map.isTmoneyPossible("77"), 0);
  // An answer without services empties the catalogue.
  map.Rebuild(ServiceRecord{});
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.AvailableCount(), 0);
}

}  // namespace
}  // namespace tiklo::server
