#include "server/shell/desktop_open.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/host_text.h"

namespace kx::server {

bool OpenWithDesktop(const std::string& cp1251_path) {
  const std::string path = HostPath(cp1251_path).string();
  const char* const argv[] = {"xdg-open", path.c_str(), nullptr};
  // The intermediate child exits at once, so the opener is adopted by init
  // and never left as a zombie of the server.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (fork() == 0) {
      execvp(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kx::server
