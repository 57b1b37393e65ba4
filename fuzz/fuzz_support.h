// Shared set-up of the fuzz targets: a Context whose message boxes are
// answered at once, a working directory of its own, and file helpers.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/files.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/screen.h"

namespace pmk::fuzz {

struct FuzzWorld {
  AnsweringFrontEnd front;
  VirtualClock clock;
  Context ctx;
  FuzzWorld() {
    ctx.platform.front = &front;
    ctx.platform.clock = &clock;
    ctx.platform.end_program = [](int, const std::string& reason) {
      std::fprintf(stderr, "program ended: %s\n", reason.c_str());
      abort();
    };
  }
};

// Moves into a fresh directory of its own, once; it is removed when the
// fuzzer exits.
inline void enter_work_directory() {
  static std::string dir;
  if (!dir.empty()) return;
  char tmpl[] = "/tmp/pmk-fuzz-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) abort();
  dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
}

inline void write_bytes_to(const char* name, std::string_view bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  std::fclose(f);
}

// A small block that puts block edges all over a small input.
inline size_t small_block(const uint8_t* data, size_t size) { return 16 + (size ? data[0] % 48 : 0); }

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

}  // namespace pmk::fuzz
