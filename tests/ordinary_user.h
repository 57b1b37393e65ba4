// Runs a piece of a test as an ordinary user, for the checks of file
// permissions: root may read and write any file, so under root the piece
// runs in a child process that has given up root for the user "nobody"
// (the test's directory handed to that user first).  Without root it runs
// in place.  Failures in the child fail the test.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace pmk::test {

inline void as_ordinary_user(const std::filesystem::path& dir, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t kNobody = 65534;
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = ::chown(dir.c_str(), kNobody, kNobody) == 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      ok = ok && ::lchown(e.path().c_str(), kNobody, kNobody) == 0;
    ok = ok && ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    if (!ok) {
      std::fprintf(stderr, "could not become an ordinary user\n");
      ::_exit(2);
    }
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as an ordinary user failed (see above)";
}

}  // namespace pmk::test
