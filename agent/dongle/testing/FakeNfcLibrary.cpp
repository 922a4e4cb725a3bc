/*
 * Test helpers that build reader answer frames, plus a fake control library. The builders wrap a
 * payload as STX, two-byte length, command, status, payload, ETX and LRC. FakeNfcLibrary records
 * each call in public members and returns the scripted results. Once SetRevHandle has stored a
 * receiver, Inject and InjectLost call it. SendCommand hands each written frame to onSend, so a
 * test can answer from inside the send.
 */
#include "agent/dongle/testing/FakeNfcLibrary.h"

#include <cstdio>

namespace tiklo::dongle::testing {

Bytes AnswerFrame(std::uint8_t command, std::uint8_t status, const Bytes& payload) {
  // The length counts command, status, payload and ETX, so an empty payload gives 00 03.
  std::size_t length = payload.size() + 3;
  Bytes f{kStx, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), command, status};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(kEtx);
  // The LRC covers the bytes after STX through ETX. For an empty CARD_READ_START answer it is D3,
  // the value the link test expects.
  f.push_back(Lrc(f.data(), 1, f.size()));
  return f;
}

Bytes VersionAnswer(const std::string& serial, const std::string& version) {
  // The serial fills payload 0..9 and the version 10..17, zero-padded; longer text is cut.
  Bytes payload(18, 0);
  for (std::size_t i = 0; i < 10 && i < serial.size(); ++i) payload[i] = static_cast<std::uint8_t>(serial[i]);
  for (std::size_t i = 0; i < 8 && i < version.size(); ++i) payload[10 + i] = static_cast<std::uint8_t>(version[i]);
  return AnswerFrame(0xD1, 0, payload);
}

Bytes DetectionFrame(std::uint8_t flags, std::uint8_t type, std::uint8_t sub, const Bytes& cardData,
                     std::uint8_t status) {
  Bytes payload(17, 0);
  // Payload 0..9 get filler 0x11, 0x22 … 0xAA, and 10..13 stay 0.
  for (std::size_t i = 0; i < 10; ++i) payload[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
  payload[14] = type;
  payload[15] = sub;
  payload[16] = flags;
  payload.insert(payload.end(), cardData.begin(), cardData.end());
  return AnswerFrame(0xD9, status, payload);
}

Bytes ApduAnswer(const Bytes& data, std::uint16_t statusWord, std::uint8_t command, std::uint8_t kindByte) {
  Bytes payload(10, 0);
  // The card-kind byte at payload 10 lands at frame offset 15, and the data begins at offset 16.
  payload.push_back(kindByte);
  payload.insert(payload.end(), data.begin(), data.end());
  payload.push_back(static_cast<std::uint8_t>(statusWord >> 8));
  payload.push_back(static_cast<std::uint8_t>(statusWord & 0xFF));
  return AnswerFrame(command, 0, payload);
}

void FakeNfcLibrary::AddPort(const std::string& path, const std::string& fwVersion) {
  TikloNfcPortInfo info{};
  info.port = static_cast<int>(ports.size());
  std::snprintf(info.path, sizeof info.path, "%s", path.c_str());
  std::snprintf(info.fwVersion, sizeof info.fwVersion, "%s", fwVersion.c_str());
  std::snprintf(info.hwId, sizeof info.hwId, "fake%d", info.port);
  std::snprintf(info.description, sizeof info.description, "Fake port");
  ports.push_back(info);
}

void FakeNfcLibrary::Inject(const Bytes& frame) {
  // The frame is delivered synchronously on the caller's thread. Without a registered receiver it
  // is dropped.
  if (receiver_) receiver_(context_, TIKLO_NFC_EVENT_FRAME, frame.data(), static_cast<int>(frame.size()));
}

void FakeNfcLibrary::InjectLost() {
  if (receiver_) receiver_(context_, TIKLO_NFC_EVENT_LINK_LOST, nullptr, 0);
}

std::vector<std::uint8_t> FakeNfcLibrary::SentCommands() const {
  std::vector<std::uint8_t> out;
  // Byte 3 follows STX and the two length bytes. Frames of three bytes or fewer report 0.
  for (const auto& f : sent) out.push_back(f.size() > 3 ? f[3] : 0);
  return out;
}

int FakeNfcLibrary::GetVersion(char* buffer, int size) {
  if (!buffer || size < 15) return 0;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", version.c_str());
  return 1;
}

int FakeNfcLibrary::QuerySerialPorts(TikloNfcPortInfo** list, int, int, int* count) {
  *list = ports.empty() ? nullptr : ports.data();
  *count = static_cast<int>(ports.size());
  return queryResult;
}

int FakeNfcLibrary::Connect(const char* port, int) {
  connectAttempts.emplace_back(port ? port : "");
  // Ports without a scripted result fail with 0. A null port is recorded and looked up as an empty
  // string.
  auto it = connectResults.find(port ? port : "");
  return it == connectResults.end() ? 0 : it->second;
}

int FakeNfcLibrary::SendCommand(const unsigned char* frame, int length) {
  Bytes f(frame, frame + length);
  sent.push_back(f);
  // Every frame is recorded, but onSend runs only when sendResult is non-zero.
  if (sendResult && onSend) onSend(f);
  return sendResult;
}

int FakeNfcLibrary::StartDownload(int type, const char* port, int, const char* image, int* progress) {
  downloads.push_back(std::to_string(type) + " " + (port ? port : "") + " " + (image ? image : ""));
  if (progress) *progress = 100;
  return 1;
}

}  // namespace tiklo::dongle::testing
