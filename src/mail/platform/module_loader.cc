/*
 * Builds a list of candidate paths from the running executable's location and returns the first
 * handle that dlopen yields.
 */
#include "mail/platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace pmk {

void* open_program_module(const char* name, std::string& error) {
  std::vector<std::string> candidates;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    // readlink writes no terminating NUL, so the length must come from n.
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    candidates.push_back(dir + name);
    candidates.push_back(dir + "../lib/posmikan/" + name);
  }
  // When readlink fails, this bare name is the only candidate.
  candidates.push_back(name);
  for (const std::string& path : candidates) {
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* e = ::dlerror();
    if (error.empty() && e) error = e;
  }
  return nullptr;
}

}  // namespace pmk
