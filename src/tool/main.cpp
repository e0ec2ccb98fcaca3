// The entry of the command tool.
#include <cstdio>

int main() {
  std::fputs("Tabulor: prepares 3-column table relating two sets L and R,\n", stdout);
  return 1;
}
