/*
 * Runs the shell without windows: a terminal front end prints dialogs, results and log lines, and
 * a polling loop stands in for the window timers. RunHeadless blocks SIGINT, SIGTERM and SIGUSR1
 * before starting a waiter thread, so that thread collects them with sigwait. A stop signal
 * becomes a stop request plus a dropped connection, and the SIGUSR1 sent on scope exit lets the
 * thread return so it can be joined. After StartUp, the loop copies the shell's timer flags into
 * LoopTimers on every pass until the shell or a signal ends it, and Close follows the loop.
 */
#include "client/shell/headless.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "client/shell/client_shell.h"
#include "client/shell/nm_dialup.h"
#include "common/host_text.h"
#include "common/language.h"
#include "common/program_folder.h"

namespace kx::client {
namespace {

using Clock = std::chrono::steady_clock;

class TerminalFrontEnd : public FrontEnd {
 public:
  void ShowError(const std::string& caption, const std::string& text) override {
    std::cerr << ToTerminal(caption) << ": " << ToTerminal(text) << std::endl;
  }
  void ShowInfo(const std::string& caption, const std::string& text) override {
    std::cout << ToTerminal(caption) << ": " << ToTerminal(text) << std::endl;
  }
  // Giving nullopt, the Cancel answer, refuses every input or password prompt on the terminal.
  std::optional<std::string> AskInput(const std::string&, bool) override {
    return std::nullopt;
  }
  void ShowMainWindow() override {}
  void ShowResults(const std::string& heading,
                   const std::vector<ResultsRow>& rows) override {
    std::cout << ToTerminal(heading) << "\n";
    for (const ResultsRow& row : rows) {
      if (row.label.empty())
        std::cout << "  ----------------------------------------\n";
      else
        std::cout << "  " << ToTerminal(row.label) << " "
                  << ToTerminal(row.value) << "\n";
    }
    std::cout.flush();
  }
  void ShowNewMessages(const std::vector<int64_t>& unread) override {
    std::string label = Lang("GetNewMsgForm1");
    // A built-in label is used when Lang gives an empty text.
    if (label.empty()) label = U("Сообщение");
    std::cout << ToTerminal(label) << ": " << unread.size() << std::endl;
  }
  bool StopRequested() const override { return stop_.load(); }

  void RequestStop() { stop_ = true; }

 private:
  // Atomic because the signal thread sets it while the main loop reads it.
  std::atomic<bool> stop_{false};
};

// A repeating timer of the event loop.
struct LoopTimer {
  std::chrono::milliseconds interval;
  bool enabled = false;
  Clock::time_point due{};

  // Turning on a timer that is already on keeps its due time, so the loop's Set on every pass does
  // not keep pushing the first tick back; turning it on anew schedules it one interval ahead.
  void Set(bool on, Clock::time_point now) {
    if (on && !enabled) due = now + interval;
    enabled = on;
  }
  bool Fire(Clock::time_point now) {
    if (!enabled || now < due) return false;
    // The next due time counts from now, not from the old due time, so late ticks are not caught
    // up in a burst.
    due = now + interval;
    return true;
  }
};

}  // namespace

HeadlessArgs ParseHeadlessArgs(const std::vector<std::string>& args) {
  HeadlessArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--headless") continue;
    if (a == "--connect") {
      parsed.connect = true;
    } else if (a == "--once") {
      parsed.once = true;
    } else if (a == "--help" || a == "-h") {
      parsed.help = true;
    } else if (a.rfind("--", 0) == 0) {
      parsed.error = "unknown option " + a;
    } else if (parsed.params.size() < 2) {
      std::optional<std::string> text = Utf8ToCp1251(a);
      if (!text) {
        parsed.error = "the argument " + a + " cannot be written in CP1251";
        continue;
      }
      parsed.params.push_back(*text);
    } else {
      parsed.error = "unexpected argument " + a;
    }
  }
  return parsed;
}

std::string HeadlessUsage() {
  return "usage: kxcl --headless [SWITCH] [--connect] [--once]\n"
         "\n"
         "Runs KESTRIX Client without windows: the start-up sequence, the\n"
         "scheduler and the reconnect timer on the terminal; log lines are\n"
         "printed, the results of a session as a summary.\n"
         "\n"
         "SWITCH (letter case does not matter):\n"
         "  /SERVICE          log the service-mode line at start\n"
         "  /SETUP            no automatic connection at this start\n"
         "  /IMPORT FILE      import the settings profile FILE and end (0)\n"
         "  /EXPORT FILE      export the settings profile to FILE and end (0)\n"
         "\n"
         "  --connect         start one session at once, as the connect\n"
         "                    button would\n"
         "  --once            end as soon as nothing is left to do (no\n"
         "                    session running, no retry pending), whatever\n"
         "                    'stay running after work' says\n"
         "  --help            this text\n"
         "\n"
         "The program folder is $KESTRIX_HOME, else the folder of kxcl.\n"
         "Exit codes: 0 normal end; 1 database missing; 2 unknown database\n"
         "version; 3 database in use or not writable.\n"
         "SIGINT and SIGTERM end the program in order (a running session is\n"
         "dropped).\n";
}

int RunHeadless(const HeadlessArgs& args) {
  // Signals go to one waiting thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // ends the waiting thread
  // With these blocked, the signals stay pending for the waiter's sigwait instead of taking their
  // default action.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TerminalFrontEnd front;
  NmDialBackend dial;
  ClientShell shell(ProgramFolder(), front, dial);
  shell.log().set_view([](const std::string& line) {
    std::cout << ToTerminal(line) << std::endl;
  });

  std::thread waiter([&] {
    for (;;) {
      int sig = 0;
      // A failed sigwait is simply retried.
      if (sigwait(&signals, &sig) != 0) continue;
      if (sig == SIGUSR1) return;
      front.RequestStop();
      // A session under way on the main thread loses its connection, so the main thread can get
      // back to the loop and see the stop request.
      shell.DropConnection();
    }
  });
  // Declared after the waiter and the shell, so its destructor runs on every return below, the
  // early StartUp one included, and joins the thread before shell and front are destroyed.
  struct Joiner {
    std::thread& t;
    ~Joiner() {
      pthread_kill(t.native_handle(), SIGUSR1);
      t.join();
    }
  } joiner{waiter};

  // A code from StartUp (database failure, import or export) ends the program here, before the
  // loop and without Close.
  if (std::optional<int> code = shell.StartUp(args.params)) return *code;
  // --connect runs one session to its end before the timers start.
  if (args.connect && !shell.end_requested()) shell.Connect();

  LoopTimer scheduler{std::chrono::seconds(60)};
  LoopTimer reconnect{std::chrono::seconds(5)};
  LoopTimer status{std::chrono::seconds(1)};
  // Only the scheduler is switched on here; reconnect and status follow the shell's flags on each
  // pass.
  scheduler.Set(true, Clock::now());
  while (!shell.end_requested() && !front.StopRequested()) {
    auto now = Clock::now();
    reconnect.Set(shell.reconnect_timer_on(), now);
    status.Set(shell.status_timer_on(), now);
    // With --once, the first pass with no retry pending, that is with the reconnect timer off,
    // ends the loop.
    if (args.once && !reconnect.enabled) break;
    if (scheduler.Fire(now)) shell.SchedulerTick();
    if (reconnect.Fire(now)) shell.ReconnectTimerTick();
    if (status.Fire(now)) shell.StatusTimerTick();
    // The 100 ms sleep bounds how late a tick fires and how soon a stop request is noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  shell.Close();
  return shell.exit_code();
}

}  // namespace kx::client
