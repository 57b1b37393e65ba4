// Loads the import module (see import_module.h) where the program keeps
// its modules (module_loader.h) and runs the import in it.
#include "mail/platform/import_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "mail/platform/module_loader.h"

namespace pmk {

int run_import_module(const std::vector<std::string>& args) {
  // GLib's slice allocator takes a lock shared by the import's converting
  // threads for the small blocks GMime asks for; plain malloc does not (a
  // 100 MB import on 6 threads went from 1.8 s to 1.55 s).  GLib reads the
  // setting as it is loaded, so it is set before; one the user set stays.
  ::setenv("G_SLICE", "always-malloc", 0);
  std::string error;
  void* handle = open_program_module(PMK_IMPORT_MODULE, error);
  PmkImportMain run = handle ? reinterpret_cast<PmkImportMain>(::dlsym(handle, "pmk_import_main")) : nullptr;
  if (!run) {
    std::fprintf(stderr, "posmikan import: the import module " PMK_IMPORT_MODULE " cannot be loaded%s%s\n",
                 error.empty() ? "" : ": ", error.c_str());
    return 1;
  }
  // The module stays loaded until the program ends: GLib cannot be unloaded.
  return run(&args);
}

}  // namespace pmk
