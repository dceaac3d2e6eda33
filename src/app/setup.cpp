#include "app/setup.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/shell_adapter.h"
#include "app/tray_handlers.h"
#include "base/data_dir.h"
#include "base/io_error.h"
#include "base/stdout_log.h"
#include "cache/message_cache.h"
#include "media/drive_upstream.h"
#include "media/media_cache.h"
#include "media/video_proxy.h"
#include "net/http_client.h"
#include "spell/spell_check.h"
#include "window/system_menu.h"

namespace kolvane {

namespace {

constexpr int kFatalExitCode = 101;

}  // namespace

void fatal(std::string_view message, std::string_view error) {
  std::cout.flush();
  std::cerr << message << ": " << error << std::endl;
  std::_Exit(kFatalExitCode);
}

std::optional<std::string> setup_app(shell::App& app, HostState& host, ShellParts& parts) {
  auto handle = std::make_shared<ShellAppHandle>(app, &parts);
  // When the loop ends, running downloads stop and nothing more reaches the shell, which is
  // destroyed next.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [gate = parts.gate] { gate->close(); });

  auto folder = data_dir(*handle);
  if (!folder) fatal("Nie udało się pobrać folderu danych", folder.error());

  std::error_code ec;
  std::filesystem::create_directories(folder.value(), ec);
  if (ec) fatal("Nie udało się utworzyć folderu danych", io_error_to_string(ec));

  const std::filesystem::path db_path = folder.value() / "chat_history.db";
  std::cout << "[DB] Otwieram bazę w: " << db_path.string() << std::endl;

  auto connection = open_message_db(db_path);
  if (!connection) fatal("Nie udało się otworzyć bazy", connection.error());
  if (auto created = create_messages_table(connection.value()); !created) {
    fatal("Nie udało się utworzyć tabeli", created.error());
  }
  host.db = std::make_shared<DbState>(std::move(connection).value());
  host.window_settings = std::make_shared<WindowSettingsState>();

  // The video proxy's one client, shared by all its connections; the default one if need be.
  auto client = http::Client::create(upstream_client_options());
  if (!client) client = http::Client::create();

  const std::filesystem::path media_cache = folder.value() / kMediaCacheFolder;
  std::filesystem::create_directories(media_cache, ec);  // errors ignored
  // Fills that an ended or crashed run left half-done; the folder may be large, so not here.
  host.runtime->spawn_blocking([media_cache] {
    remove_stale_temporaries(media_cache, std::filesystem::file_time_type::clock::now());
  });

  if (client) {
    auto proxy = std::make_shared<const ProxyContext>(
        ProxyContext{media_cache, client.value(), drive_upstream_from_settings(),
                     host.video_streams, print_stdout_line});
    try {
      std::thread(run_video_proxy_server, std::move(proxy)).detach();
    } catch (const std::system_error& error) {
      fatal("Nie udało się uruchomić serwera wideo", error.what());
    }
  }

  // The dictionary opens at the first spell command, off the event loop.
  host.spell = SpellService::start_polish(folder.value());

  // The tray icon, with the window's icon and its menu.
  const auto& config = app.config();
  QImage icon;
  if (config.window_icon_size > 0) {
    icon = QImage(config.window_icon_rgba.data(), config.window_icon_size, config.window_icon_size,
                  QImage::Format_RGBA8888)
               .copy();
  }
  parts.tray = std::make_unique<shell::Tray>(
      icon, tray_menu_items(), [&app](const std::string& id) { handle_tray_menu_event(app, id); },
      [&app](const shell::TrayIconEvent& event) { handle_tray_icon_event(app, event); });

  host.app = handle;

  shell::Window* main = app.window(kMainWindowLabel);
  if (!main) return std::nullopt;
  // The web view answers the page's permission requests.
  if (main->page()) parts.permissions = new shell::Permissions(main->page());
  // The system menu's extension on the main window, now or once its native window exists.
  if (auto window = handle->window(kMainWindowLabel))
    install_system_menu_extension(handle.get(), window);
  return std::nullopt;
}

}  // namespace kolvane
