// Vorlix entry point. The application object does the real work; until the application shell
// lands this only reports what it is.
#include <cstdio>

int main() {
  std::puts("Vorlix");
  return 0;
}
