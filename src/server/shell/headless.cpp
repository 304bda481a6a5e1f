#include "server/shell/headless.h"

#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "common/host_text.h"

namespace kx::server {
namespace {

void Print(std::FILE* stream, const std::string& cp1251) {
  const std::string out = ToTerminal(cp1251) + "\n";
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
}

// Lines typed on the terminal (UTF-8) as CP1251; characters CP1251 cannot
// hold become "?".
std::string FromTerminal(const std::string& line) {
  if (std::optional<std::string> text = Utf8ToCp1251(line)) return *text;
  return U(line);
}

// Shared by the loop and the input thread, which may outlive the loop while
// it is blocked in read().
struct InputChannel {
  std::mutex mutex;
  asio::io_context* io = nullptr;  // null once the loop has ended
  std::function<void(std::optional<std::string>)> deliver;

  // Hands a line (or the end of input: nullopt) to the loop's thread.
  void Post(std::optional<std::string> line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (io == nullptr) return;
    asio::post(*io,
               [deliver = deliver, line = std::move(line)] { deliver(line); });
  }
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex);
    io = nullptr;
  }
};

void ReadInput(std::shared_ptr<InputChannel> channel) {
  std::string pending;
  char buf[4096];
  while (true) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      channel->Post(FromTerminal(pending.substr(0, eol)));
      pending.erase(0, eol + 1);
    }
  }
  if (!pending.empty()) channel->Post(FromTerminal(pending));
  channel->Post(std::nullopt);
}

}  // namespace

void TerminalView::ShowError(const std::string& caption,
                             const std::string& text) {
  Print(stderr, caption.empty() ? text : caption + ": " + text);
}

void TerminalView::ShowInfo(const std::string& text) { Print(stdout, text); }

bool TerminalView::AskQuestion(const std::string& caption,
                               const std::string& text) {
  Print(stderr, caption + ": " + text + " -> no");
  return false;
}

std::optional<std::string> TerminalView::AskInput(const std::string&,
                                                  const std::string&,
                                                  const std::string&) {
  return std::nullopt;
}

void TerminalView::Open(const std::string& path) { Print(stdout, path); }

int RunHeadless(ServerShell& shell, const std::vector<std::string>& args,
                const HeadlessOptions& options) {
  asio::io_context io;
  bool done = false;
  auto finish = [&] {
    done = true;
    io.stop();
  };
  auto close = [&] {
    if (shell.Close()) finish();
  };

  // SIGUSR1 is the report menu's "write now and open" of a desktop.
  asio::signal_set report_signal(io, SIGUSR1);
  std::function<void(const std::error_code&, int)> on_report =
      [&](const std::error_code& ec, int) {
        if (ec || done) return;
        shell.ReportNowAndOpen();
        report_signal.async_wait(on_report);
      };
  report_signal.async_wait(on_report);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  std::function<void(const std::error_code&, int)> on_signal =
      [&](const std::error_code& ec, int) {
        if (ec) return;
        close();
        if (!done) signals.async_wait(on_signal);
      };
  signals.async_wait(on_signal);

  // The signals above are caught from here on; one that arrives during the
  // start-up is handled as soon as the loop runs.
  const int code = shell.StartUp(args);
  if (code != 0) return code;

  using Clock = std::chrono::steady_clock;
  asio::steady_timer timer(io);
  Clock::time_point next = Clock::now() + std::chrono::seconds(1);
  std::function<void(const std::error_code&)> on_tick =
      [&](const std::error_code& ec) {
        if (ec || done) return;
        if (shell.listening()) shell.Tick();
        next += std::chrono::seconds(1);
        if (next < Clock::now()) next = Clock::now() + std::chrono::seconds(1);
        timer.expires_at(next);
        timer.async_wait(on_tick);
      };
  timer.expires_at(next);
  timer.async_wait(on_tick);

  auto channel = std::make_shared<InputChannel>();
  channel->io = &io;
  channel->deliver = [&](std::optional<std::string> line) {
    if (done) return;
    if (!line) {
      close();
      return;
    }
    const bool listening_before = shell.listening();
    if (shell.ExecuteCommand(*line)) {
      finish();
      return;
    }
    // A start by command begins a fresh second for the uptime.
    if (!listening_before && shell.listening()) {
      next = Clock::now() + std::chrono::seconds(1);
      timer.expires_at(next);
      timer.async_wait(on_tick);
    }
  };
  if (options.read_commands) std::thread(ReadInput, channel).detach();

  io.run();
  channel->Detach();
  return 0;
}

}  // namespace kx::server
