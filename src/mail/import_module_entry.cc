// The import module's entry point (see mail/platform/import_module.h).
#include "mail/mime_import.h"
#include "mail/platform/import_module.h"

extern "C" __attribute__((visibility("default"))) int pmk_import_main(const std::vector<std::string>* args) {
  return pmk::run_import_command(*args);
}
