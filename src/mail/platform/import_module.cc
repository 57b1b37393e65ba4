// Loads the import module (see import_module.h) from beside the program,
// then from ../lib/posmikan, then by the library search path.
#include "mail/platform/import_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pmk {

int run_import_module(const std::vector<std::string>& args) {
  std::vector<std::string> candidates;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    candidates.push_back(dir + PMK_IMPORT_MODULE);
    candidates.push_back(dir + "../lib/posmikan/" PMK_IMPORT_MODULE);
  }
  candidates.push_back(PMK_IMPORT_MODULE);
  // GLib's slice allocator takes a lock shared by the import's converting
  // threads for the small blocks GMime asks for; plain malloc does not (a
  // 100 MB import on 6 threads went from 1.8 s to 1.55 s).  GLib reads the
  // setting as it is loaded, so it is set before; one the user set stays.
  ::setenv("G_SLICE", "always-malloc", 0);
  void* handle = nullptr;
  std::string error;
  for (const std::string& path : candidates) {
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
    const char* e = ::dlerror();
    if (error.empty() && e) error = e;
  }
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
