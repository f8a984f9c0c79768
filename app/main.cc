// The door binary: the game with the real framework, or the sysop utility.
#include <cstdio>

int main() {
  std::puts("fizzora: not yet wired");
  return 0;
}
