/*
 * Splits AX into a function number and an argument and routes the request to the port line or the
 * local screen. Function 04h sets open_ only after the line has opened, and 05h, AttachLine or a
 * failed open leave it false. open_ therefore implies a non-null line_, which is why the port
 * functions test open_ alone before using the pointer.
 */
#include "platform/line_driver.h"

#include <utility>

namespace platform {

LineDriver::LineDriver(std::unique_ptr<PortLine> line, LocalScreen* screen)
    : line_(std::move(line)), screen_(screen) {}

LineDriver::~LineDriver() {
  if (open_) line_->Close();
}

void LineDriver::AttachLine(std::unique_ptr<PortLine> line) {
  // Closes before the assignment below destroys the old line.
  if (open_) line_->Close();
  open_ = false;
  line_ = std::move(line);
}

uint16_t LineDriver::StatusWord() {
  uint16_t word = 0x0008;  // AL bit 3 is always set in a FOSSIL status word
  LineStatus status;
  if (open_) {
    status = line_->Status();
  } else {
    // A caller polling for drained output would otherwise wait forever on a closed line.
    status.output_empty = true;
  }
  if (status.carrier) word |= kStatusCarrier;
  if (status.output_empty) word |= kStatusOutputEmpty | 0x2000;
  if (status.input_ready) word |= 0x0100;
  return word;
}

void LineDriver::ShowNotices() {
  if (!line_) return;
  for (const std::string& notice : line_->TakeNotices()) screen_->WriteLine(notice);
}

uint16_t LineDriver::Call(uint16_t ax, uint16_t /*dx*/) {
  const uint8_t function = static_cast<uint8_t>(ax >> 8);
  const uint8_t argument = static_cast<uint8_t>(ax & 0xFF);
  switch (function) {
    case kFossilWriteAnsi:
      screen_->PutAnsi(argument);
      return ax;
    case kFossilWriteBios:
      screen_->PutBios(argument);
      return ax;
    case kFossilInitialize:
      // A repeated 04h succeeds without opening the line a second time.
      if (open_) return kFossilSignature;
      if (!line_) {
        failure_ = "no serial device is configured";
        return 0;
      }
      open_ = line_->Open();
      // A successful open clears the reason left by an earlier failure.
      failure_ = open_ ? std::string() : line_->FailureReason();
      ShowNotices();
      return open_ ? kFossilSignature : 0;
    case kFossilDeinitialize:
      if (open_) line_->Close();
      open_ = false;
      ShowNotices();
      return ax;
    case kFossilSetRate:
      if (open_) line_->SetLineControl(argument);
      ShowNotices();
      return StatusWord();
    case kFossilStatus:
      return StatusWord();
    case kFossilDtr:
      if (open_) line_->SetDtr(argument != 0);
      return argument != 0 ? 1 : 0;
    case kFossilPurgeInput:
      if (open_) line_->PurgeInput();
      return ax;
    case kFossilTransmitNoWait:
      if (!open_) return 1;
      return line_->TransmitNoWait(argument) ? 1 : 0;
    case kFossilPeek: {
      if (!open_) return kPeekNothing;
      int byte = line_->Peek();
      // A waiting FFh gives 0x00FF, distinct from kPeekNothing, FFFFh.
      return byte < 0 ? kPeekNothing : static_cast<uint16_t>(byte & 0xFF);
    }
    default:
      return ax;
  }
}

std::string LineDriver::LineName() const {
  return line_ ? line_->Name() : std::string();
}

std::string LineDriver::FailureReason() const {
  return failure_;
}

}  // namespace platform
