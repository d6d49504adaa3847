// ringhold: the callback verifier, run by the BBS as a door.
#include <cstdio>

int main() {
  std::fputs("\r\nRinghold v0.50b - callback verifier\r\n\r\n", stdout);
  return 0;
}
