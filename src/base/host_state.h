#pragma once

// The host's shared state, created once at setup and injected into the commands that need it.

#include <memory>
#include <mutex>

#include "base/app_handle.h"
#include "base/async_runtime.h"
#include "base/video_streams.h"

namespace kolvane {

class SpellService;
// The message cache's connection (message_cache.h).
struct DbState;

// Close-to-tray flag (injected as `state`); read by the window-event handler on close.
struct WindowSettingsState {
  std::mutex mutex;
  bool minimize_to_tray = false;
};

// Setup fills `db` (open_message_db + create_messages_table, message_cache.h) and `app`; the
// runtime starts its threads on first use.
struct HostState {
  std::shared_ptr<DbState> db;
  std::shared_ptr<WindowSettingsState> window_settings = std::make_shared<WindowSettingsState>();
  std::shared_ptr<AppHandle> app;
  // Runs the asynchronous commands; lives for the whole run.
  std::shared_ptr<AsyncRuntime> runtime = std::make_shared<AsyncRuntime>();
  // The Polish spell checker, opened in the background at start (injected as `spell`).
  std::shared_ptr<SpellService> spell;
  // Playing videos and paused proxy threads, shared with the video proxy.
  std::shared_ptr<VideoStreams> video_streams = std::make_shared<VideoStreams>();
};

}  // namespace kolvane
