// Stands in for the program when the relaunch starts "itself": writes what
// it was given into the file named by its first argument, NUL-separated (the
// back-end variable, the tried list, then every argument), and exits with 3;
// with "kill-me" as its second argument it ends by SIGKILL instead.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  for (const char* name : {"TN_GL_BACKEND", "TN_TRIED_BACKENDS"}) {
    const char* value = std::getenv(name);
    std::fprintf(out, "%s=%s", name, value ? value : "(unset)");
    std::fputc('\0', out);
  }
  for (int i = 1; i < argc; ++i) {
    std::fwrite(argv[i], 1, std::strlen(argv[i]), out);
    std::fputc('\0', out);
  }
  std::fclose(out);
  if (argc > 2 && std::strcmp(argv[2], "kill-me") == 0) std::raise(SIGKILL);
  return 3;
}
