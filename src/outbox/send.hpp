// One later send of a kept report: the same URL, headers and body as its
// first try plus the first-try header, on a handle of its own, with a short
// time limit, ended at once when the tool stops.
#pragma once

#include <chrono>
#include <string>

#include "net/transfer_stop.hpp"
#include "outbox/report.hpp"

namespace pelmo::outbox {

struct SendOutcome {
  int status = 0;        // the final answer's status; 0 when no reply came
  bool stopped = false;  // ended by the stop, nothing decided
  std::string why;       // curl's words when no reply came
};

SendOutcome SendAgain(const Report& report, const std::string& ca_file, std::chrono::milliseconds limit,
                      net::TransferStop& stop);

// Whether a report read from the folder may be sent: its URL is `report_url`,
// its headers are the ones a report goes out with and its body is a form
// body. Anything else was not written by the tool and is not sent.
Status CheckSendable(const Report& report, const std::string& report_url);

}  // namespace pelmo::outbox
