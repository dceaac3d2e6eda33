/*
 * Loads a page's start address again when its renderer terminates, waiting longer as deaths follow
 * quickly on one another. The termination signal leads to on_death, which picks the wait and
 * starts a one-shot timer; the timer's handler notes the time and loads. The next death is
 * measured against that time.
 */
#include "page_recovery.h"

#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>

namespace kolvane::shell {

namespace {

const char* status_text(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
      return "ended";
    case QWebEnginePage::AbnormalTerminationStatus:
      return "failed";
    case QWebEnginePage::CrashedTerminationStatus:
      return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
      return "was killed";
  }
  return "ended";
}

}  // namespace

PageRecovery::PageRecovery(QWebEnginePage* page, QUrl start)
    : QObject(page), page_(page), start_(std::move(start)) {
  reload_.setSingleShot(true);
  connect(&reload_, &QTimer::timeout, this, [this] {
    // Taken when the load begins, not at the death, so the wait does not count as time lived.
    last_reload_ = std::chrono::steady_clock::now();
    page_->load(start_);
  });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
            on_death(status, exit_code);
          });
}

void PageRecovery::on_death(int status, int exit_code) {
  using Clock = std::chrono::steady_clock;
  // A page that lived a good while after its last reload starts the back-off over.
  if (last_reload_ == Clock::time_point{} || Clock::now() - last_reload_ >= kRecoveredAfter) {
    next_wait_ = std::chrono::milliseconds(0);
  }
  const auto wait = next_wait_;
  // Twice zero is still zero, so the lower bound supplies the first step: quick deaths wait 0,
  // 1000, 2000 ms and so on to 32000, then 60000 rather than 64000.
  next_wait_ = std::clamp(next_wait_ * 2, kFirstBackOff, kLongestBackOff);
  std::fprintf(stderr, "the page's renderer %s (exit code %d); reloading it in %lld ms\n",
               status_text(static_cast<QWebEnginePage::RenderProcessTerminationStatus>(status)),
               exit_code, static_cast<long long>(wait.count()));
  reload_.start(wait);
}

}  // namespace kolvane::shell
