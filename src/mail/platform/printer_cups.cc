// Handing a printout to CUPS through libcups.
//
// The server is the one libcups is told of (CUPS_SERVER, client.conf, the
// local socket); the destination is the default one or a named queue.  The
// printout goes as one PDF document of one job, with the paper size as the
// job's media, so that the queue's own filters and driver print it.
#include <cups/cups.h>

#include <string>

#include "mail/platform/printer.h"
#include "mail/platform/printer_module.h"
#include "shell/files.h"

namespace pmk {

namespace {

std::string last_cups_error() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : "no answer from the CUPS server";
}

constexpr int kPrinterNotReady = kErrDeviceTimeout;

bool cups_has_default() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return false;
  cupsFreeDests(1, dest);
  return true;
}

int submit_pdf(std::string_view queue, std::string_view pdf, Paper paper, std::string& error) {
  std::string name(queue);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
  if (!dest) {
    error = name.empty() ? "no default destination: " + last_cups_error()
                         : "no queue \"" + name + "\": " + last_cups_error();
    return kPrinterNotReady;
  }
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  cups_option_t* options = nullptr;
  int option_count = cupsAddOption(CUPS_MEDIA, paper == Paper::letter ? CUPS_MEDIA_LETTER : CUPS_MEDIA_A4, 0, &options);
  int job_id = 0;
  int result = 0;
  ipp_status_t status = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job_id, "Posmikan", option_count, options);
  if (status > IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED || job_id == 0) {
    error = "the job was refused: " + last_cups_error();
    result = kPrinterNotReady;
  } else if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job_id, "Posmikan", CUPS_FORMAT_PDF, 0, nullptr, 1) !=
             HTTP_STATUS_CONTINUE) {
    error = "the document was refused: " + last_cups_error();
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job_id);
    result = kPrinterNotReady;
  } else {
    bool sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) > IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED || !sent) {
      error = "the document could not be sent: " + last_cups_error();
      result = kPrinterNotReady;
    }
  }
  cupsFreeOptions(option_count, options);
  if (info) cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
  return result;
}

}  // namespace
}  // namespace pmk

extern "C" __attribute__((visibility("default"))) int pmk_print_submit_to_cups(const char* queue, const char* pdf,
                                                                               size_t size, int paper,
                                                                               std::string* error) {
  return pmk::submit_pdf(queue, std::string_view(pdf, size), paper == 1 ? pmk::Paper::letter : pmk::Paper::a4, *error);
}

extern "C" __attribute__((visibility("default"))) bool pmk_print_cups_has_default() { return pmk::cups_has_default(); }
