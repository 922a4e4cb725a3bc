/*
 * Default seams that only write one info line to the process log saying the step is not set up.
 * CNoPaymentRun returns at once, and RunUpdateCommand logs its interactive flag as 1 or 0.
 */
#include "agent/flow/AgentSeams.h"

#include "common/SimpleLog.h"

namespace tiklo {

void CNoPaymentRun::MainStart() { Log().Print(LOG_INFO, "[MainStart] 결제 프로세스 미구성: 즉시 종료"); }

void CLoggingMaintenance::PlaceWaitingUpdater() {
  Log().Print(LOG_INFO, "[Maintenance] 대기중인 업데이트 프로그램 교체 (미구성)");
}

void CLoggingMaintenance::RunDongleFirmwareDialog() {
  Log().Print(LOG_INFO, "[Maintenance] 동글 펌웨어 다운로드 (미구성)");
}

void CLoggingMaintenance::RunVersionCheckAndLogUpload() {
  Log().Print(LOG_INFO, "[Maintenance] 버전체크 및 로그 업로드 (미구성)");
}

void CLoggingMaintenance::RunUpdateCommand(bool interactive) {
  Log().Print(LOG_INFO, "[Maintenance] 최신버전 업데이트 (미구성) interactive[%d]", interactive ? 1 : 0);
}

}  // namespace tiklo
