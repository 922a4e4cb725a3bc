// The loading popup with the shared client against the simulator.
#include "agent/screens/loading/LoadingPopup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "agent/server/ServerSender.h"
#include "agent/server/tests/SimFixture.h"

namespace tiklo {
namespace {

using test::SimServer;

// QApplication keeps references to argc and argv, so both are statics; the application is made
// only once, and only when none exists yet.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "loading_popup_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
}

const char* kServices = "/pos/v3/services";
const char* kDongleStatus = "/pos/v1/dongleStatus";

class LoadingPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(sim.Started());
    // Every test's shared client trusts the simulator's TLS material.
    shared.SetTlsOptions(sim.Tls());
  }
  SimServer sim;
  CSslClient shared{true};
};

TEST_F(LoadingPopup, ClosesOnTheAnswer) {
  PopUp_Loading_Dialog popup(shared, https::kContentJson, sim.Url(kDongleStatus), "{\"posTid\":\"TK1\"}\n", {50, 10000});
  // 101 is the popup's exec result for every ending.
  EXPECT_EQ(popup.exec(), 101);
  EXPECT_EQ(popup.EndReason(), PopUp_Loading_Dialog::End::Received);
  EXPECT_NE(popup.Answer().find("\"resultCode\":0"), std::string::npos);
  // The answer is also left in the shared client's response text.
  EXPECT_EQ(shared.GetResponseText(), popup.Answer());
}

TEST_F(LoadingPopup, ClosesAtOnceWhenTheSendFails) {
  PopUp_Loading_Dialog popup(shared, https::kContentJson, "https://127.0.0.1:1/x", "{}", {50, 10000});
  popup.exec();
  EXPECT_EQ(popup.EndReason(), PopUp_Loading_Dialog::End::SendFailed);
  EXPECT_EQ(popup.Answer(), "");
  EXPECT_EQ(shared.GetResponseText(), "");
}

TEST_F(LoadingPopup, GivesUpAtItsLimitAndDropsTheLateAnswer) {
  sim::Behaviour late{sim::Mode::Late};
  // The answer is held for 1000 ms against a 300 ms limit, so the limit fires first.
  late.delayMs = 1000;
  sim.Sim().SetBehaviour(kServices, late);
  {
    // The inner scope destroys this popup, which cancels its exchange, before the next exchange
    // starts.
    PopUp_Loading_Dialog popup(shared, https::kContentJson, sim.Url(kServices), "{}\n", {50, 300});
    // Keys and Escape do not close it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent before exec; the overridden key handler and the empty reject leave the popup open.
    QApplication::sendEvent(&popup, &escape);
    popup.exec();
    EXPECT_EQ(popup.EndReason(), PopUp_Loading_Dialog::End::TimedOut);
    EXPECT_EQ(popup.Answer(), "");
  }
  // The next exchange gets its own answer, never the one given up.
  std::string answer = RunLoadingPopup(shared, https::kContentJson, sim.Url(kDongleStatus), "{}\n", {50, 10000});
  EXPECT_NE(answer.find("\"resultCode\":0"), std::string::npos);
  // The absence of any "services" text shows that the given-up answer of the services call did not
  // reach this exchange.
  EXPECT_EQ(answer.find("services"), std::string::npos);
}

TEST_F(LoadingPopup, SendWithPopupRunsUnderIt) {
  // Registers the POS in the simulator so that the services call succeeds.
  sim.Sim().State().AddPos({"TK1", "key", "1234567890", "V001"});
  InstallLoadingPopup(shared, {50, 10000});
  server::CServerMessage message(server::Stage::Home);
  server::CServerSender sender(server::Stage::Home, message);
  https::ServerSettings settings;
  settings.payServerReal = sim.Base();
  settings.caFile = sim.Tls().caFile;
  sender.SetConfig(settings, "R");
  sender.AddField("posTid", "", "TK1", server::kValueString, false, server::kFieldRoot);
  sender.AddField("registrationNumber", "", "1234567890", server::kValueString, false, server::kFieldRoot);
  // The second argument asks for the popup, so the exchange runs through the installed
  // RunLoadingPopup.
  EXPECT_EQ(sender.Send(server::kConfirmService, true), 1);
  EXPECT_TRUE(message.Services().Succeeded());
  EXPECT_EQ(message.Services().serviceType.size(), 3u);
  // The popup's exchange went through the shared client.
  EXPECT_EQ(shared.GetResponseText(), message.RawAnswer());
  // Uninstalls the popup, whose lambda holds this fixture's client, before the fixture is
  // destroyed.
  server::SetPopupExchange(nullptr);
}

}  // namespace
}  // namespace tiklo
