// bitlatch: sets or clears one user flag in the host's users.bbs.
#include <cstdio>

int main() {
  std::fputs("Bitlatch v1.0 - user flag setter\r\n", stdout);
  return 0;
}
