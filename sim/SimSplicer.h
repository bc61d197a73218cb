// A fusion splicer's remote line on a pseudo-terminal, with a simulated
// fibre-rotation motor.
//
// Texts end with "\r\n" both ways. The peer records every text it receives
// (without the line end). A motor command "&MTRA-<TL|TR>-<F|R>-<nnnn>" turns
// the fibre by nnnn tenths of a degree, forward (F) or reverse (R); turning
// the right-hand fibre (TR) turns the axes against each other the other way
// round. A well-formed motor command is answered with "&MTRA:ACK"; any other
// text only is recorded. The splicer's own texts (the remote alignment
// request, the PER and power requests, "$RESET", "$SET") are sent with Send
// or the helpers below.
//
// Remote alignment: after RequestAlignment, as a splicer does, every motor
// turn is followed by the alignment request again (the same target), which
// asks for the next measurement, until "&RMT-FINISH" comes; Reset ends the
// alignment as well.
//
// The splice angle a PER analyzer sees is the angle between the two fibres'
// axes, an undirected angle in [0, 90] degrees: the motor angle folded with a
// period of 180 degrees.
//
// The slave side's path is what a serial port is pointed at (the profile's
// "SerialPorts" section, key "COM<n>"). The peer keeps the slave side open
// itself, so that the line survives the port's closing and opening again.
// The answering thread runs from construction to destruction. Safe to use
// from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "SimPtyLine.h"

namespace travo::sim {

class SimSplicer {
 public:
  static constexpr const char* kMotorAck = "&MTRA:ACK";
  static constexpr const char* kFinish = "&RMT-FINISH";

  // Opens the pseudo-terminal and starts answering, the motor at
  // `angleDegrees`; Path() is empty when no pseudo-terminal could be had.
  explicit SimSplicer(double angleDegrees = 0.0);
  // Stops the thread and closes both sides.
  ~SimSplicer();
  SimSplicer(const SimSplicer&) = delete;
  SimSplicer& operator=(const SimSplicer&) = delete;

  const std::string& Path() const { return m_line.Path(); }

  // The motor angle in degrees (the sum of every turn so far).
  double Angle() const;
  void SetAngle(double degrees);
  // The angle between the axes as an analyzer measures it, in [0, 90].
  double SpliceAngle() const;
  static double FoldAngle(double degrees);

  // Sends `text` followed by "\r\n" as the splicer.
  void Send(const std::string& text);
  // "&RMT-ALN<tenths>": align to `tenths` / 10 degrees.
  void RequestAlignment(int tenths);
  void RequestPER() { Send("&PER-MES"); }
  void RequestPower() { Send("&PWR-MES"); }
  void Reset();
  void Set() { Send("$SET"); }

  // Every text received so far, in order, without its line end.
  std::vector<std::string> Texts() const;
  // Forgets the texts received so far.
  void ClearTexts();
  // The motor commands among them (texts starting with "&MTRA-").
  std::vector<std::string> MotorCommands() const;
  // Waits until at least `count` texts came; false after `bound`.
  bool WaitForTexts(size_t count, std::chrono::milliseconds bound) const;
  // Whether an alignment is going on (requested and not finished).
  bool Aligning() const;
  // Waits until `text` came (any time so far); false after `bound`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds bound) const;

 private:
  // Records one received text and gives the answer to it (empty: none).
  std::string Answer(const std::string& text);

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  double m_angle = 0.0;
  int m_alignTarget = -1;  // tenths of a degree while aligning, else -1
  std::vector<std::string> m_texts;
  SimPtyLine m_line;  // last: its thread stops before the state above goes
};

}  // namespace travo::sim
