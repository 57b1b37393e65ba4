#include <cstdio>

int main() {
  std::puts("posmikan: not built yet");
  return 0;
}
