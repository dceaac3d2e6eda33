#include "app/run_main.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "app.h"
#include "app/app_context.h"
#include "app/browser_switches.h"
#include "app/build_variant.h"
#include "app/program_facilities.h"
#include "app/settings_overrides.h"
#include "app/setup.h"
#include "app/shell_adapter.h"
#include "app/shell_parts.h"
#include "app/tray_handlers.h"
#include "base/data_dir.h"
#include "base/host_state.h"
#include "browser_flags.h"
#include "clipboard.h"
#include "dialog.h"
#include "facilities.h"
#include "kolvane_settings.h"
#include "media/drive_upstream.h"
#include "media/media_scheme.h"
#include "opener.h"

std::span<const kolvane::shell::EmbeddedFile> embedded_interface_files();

namespace kolvane {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "gen-app-context";
constexpr int kContextFailedExitCode = 101;
constexpr const char* kAutostartArgument = "--autostart";

// The update endpoint may point elsewhere at run time like other addresses; the key may not.
std::string updater_endpoint() {
  for (const auto& [key, value] : settings_overrides()) {
    if (key == "updaterEndpoint") return value;
  }
  return std::string(settings::updaterEndpoint);
}

// The `media` scheme's handler; its data folder is known once setup has the application handle.
shell::SchemeHandler media_scheme(const HostState& host) {
  auto context = std::make_shared<const MediaSchemeContext>(
      MediaSchemeContext{[&host]() -> Result<std::filesystem::path> {
                           if (!host.app) return fail("Brak uchwytu aplikacji");
                           return data_dir(*host.app);
                         },
                         drive_upstream_from_settings()});
  return adapt_media_handler(
      [context](MediaRequest request, std::shared_ptr<MediaResponder> responder) {
        handle_media_scheme(context, std::move(request), std::move(responder));
      });
}

struct ContextJob {
  shell::EmbeddedFiles files;
  std::optional<shell::AppConfig> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->context = build_app_context(job->files);
  } catch (const std::exception& e) {
    std::cerr << "the generated application context failed during its creation: " << e.what()
              << std::endl;
  } catch (...) {
    std::cerr << "the generated application context failed during its creation" << std::endl;
  }
  return nullptr;
}

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
shell::AppConfig create_context() {
  ContextJob job{embedded_interface_files(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context) std::_Exit(kContextFailedExitCode);
  return std::move(*job.context);
}

}  // namespace

int run_main(int argc, char** argv) {
  // 1. Every web view of the process plays media without a user gesture.
  ::setenv(shell::kAdditionalBrowserArgsEnv, kAutoplayArgument, 1);

  HostState host;
  shell::App* running = nullptr;

  ShellParts parts;
  parts.executable = current_executable();
  auto single_instance = std::make_unique<shell::SingleInstance>(
      [&parts](shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
        // The links go to the page before the window comes forward.
        if (parts.deep_link) parts.deep_link->open(app, args);
        handle_second_instance(app, args, cwd);
      });
  parts.single_instance = single_instance.get();
  auto deep_link = std::make_unique<shell::DeepLink>(
      std::vector<std::string>{std::string(settings::deepLinkScheme)});
  parts.deep_link = deep_link.get();

  // 2-3. The builder and its registrations, in order.
  shell::Builder builder;
  builder.facility(shell::make_clipboard_facility())
      .facility(shell::make_placeholder_facility("fs"))
      .facility(shell::make_dialog_facility(
          [chosen = parts.chosen_paths](const std::string& path) { chosen->record(path); }))
      // Served beside the loop: photos and videos loading never delay the window's commands.
      .scheme_beside_loop("media", media_scheme(host))
      .facility(std::move(single_instance))
      .facility(make_autostart_facility(parts.executable, {kAutostartArgument}))
      .facility(std::move(deep_link))
      .facility(shell::make_opener_facility())
      .facility(make_updater_facility({updater_endpoint(), updater_public_key(),
                                       std::string(settings::version), parts.executable},
                                      parts.gate))
      .setup([&](shell::App& app) {
        running = &app;
        return setup_app(app, host, parts);
      })
      .window_events([&host, &parts](shell::Window& window, shell::WindowEvent& event) {
        handle_window_event(*host.window_settings, parts.tray.get(), window, event);
      })
      .commands([&](shell::Call call) {
        if (running && handle_test_command(*running, host, parts, call)) return;
        invoke_host_command(host, running, parts.gate, std::move(call));
      });

  // 4. The application context, on a thread of its own.
  shell::AppConfig context = create_context();

  // 5. Build the application and run its loop.
  shell::RunOutcome outcome = builder.run(argc, argv, std::move(context));
  if (!outcome.error.empty()) {
    fatal("Błąd podczas uruchamiania aplikacji " + std::string(shell::kShellName), outcome.error);
  }
  return outcome.exit_code;
}

}  // namespace kolvane
