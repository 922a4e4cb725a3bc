#pragma once
// A serial port (or pseudo-terminal) in raw mode: 8 data bits, no parity, one
// stop bit, no flow control, no character translation.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tiklo::nfclib {

// termios speed constant for a baud rate; 0 when the rate is not supported.
unsigned int SpeedFor(int baudRate);

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens and configures the port; false with errno-style text in Error().
  bool Open(const std::string& path, int baudRate);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

  // Writes every byte within `timeoutMs`; false on error or time-out.
  bool WriteAll(const std::uint8_t* data, std::size_t size, int timeoutMs);
  // Waits up to `timeoutMs` for input and reads what is there. Returns the
  // byte count, 0 on time-out, -1 when the port hung up or failed.
  long ReadSome(std::uint8_t* buffer, std::size_t size, int timeoutMs);
  // Throws away pending input (after a probe).
  void DiscardInput();

 private:
  int fd_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace tiklo::nfclib
