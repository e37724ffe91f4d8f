#pragma once
// The simulated instrument on a pseudo-terminal: the program opens DevicePath() as it
// would open a serial port. Output is paced at the line speed (10 bits a byte) and
// requests count as arrived only once their bytes would have crossed the wire, so times
// measured against it are those of a real line.

#include <atomic>
#include <string>
#include <thread>

#include "sim/Instrument.h"

namespace adccal::sim {

struct PtyOptions {
  int baud = 38400;        // pacing speed; 0: no pacing
  int turnaroundMs = 0;    // between the end of a request and the start of its reply
};

class PtyServer {
public:
  PtyServer(Instrument& instrument, PtyOptions options = {});
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pty in raw mode; false (with errorText) when the system has none.
  bool Create();
  const std::string& DevicePath() const { return devicePath_; }
  const std::string& ErrorText() const { return errorText_; }

  void Start();                // serves on a thread of its own
  void Serve();                // serves on this thread until Stop()
  void Stop();

  // Bytes that crossed the line each way and requests answered, for wire-time bounds.
  long long BytesIn() const { return bytesIn_; }
  long long BytesOut() const { return bytesOut_; }
  long long Replies() const { return replies_; }
  void ResetCounts() { bytesIn_ = bytesOut_ = replies_ = 0; }

private:
  void Answer(const RequestFrame& frame);
  void Vanish();

  Instrument& instrument_;
  PtyOptions options_;
  int master_ = -1;
  int slave_ = -1;   // kept open so the master never reads EIO between the program's opens
  std::string devicePath_;
  std::string errorText_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> bytesIn_{0}, bytesOut_{0}, replies_{0};
  long long wireFreeNs_ = 0;   // when the request bytes read so far have crossed the wire
};

}  // namespace adccal::sim
