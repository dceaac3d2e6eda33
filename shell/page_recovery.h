#pragma once

// Brings a page back when its renderer process dies (crashed, killed, out of memory): the window
// would otherwise stay dead while the program runs on. Reloads come at once the first time and
// then later and later while the page keeps dying soon after each load, so that a page that dies
// at every start does not keep the machine busy; each death is logged.

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QWebEnginePage;

namespace kolvane::shell {

// A reload after the page had lived this long starts the back-off over.
inline constexpr std::chrono::seconds kRecoveredAfter{60};
// Waits before a reload after quick deaths: 1 s, then doubling up to the longest.
inline constexpr std::chrono::milliseconds kFirstBackOff{1000};
inline constexpr std::chrono::milliseconds kLongestBackOff{60'000};

class PageRecovery final : public QObject {
 public:
  // Watches `page` (its parent) and loads `start` again after each death.
  PageRecovery(QWebEnginePage* page, QUrl start);

 private:
  void on_death(int status, int exit_code);

  QWebEnginePage* page_;
  QUrl start_;
  QTimer reload_;
  std::chrono::steady_clock::time_point last_reload_{};
  std::chrono::milliseconds next_wait_{0};
};

}  // namespace kolvane::shell
