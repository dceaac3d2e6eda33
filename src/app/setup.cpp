#include "setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "data_dir.h"
#include "drive_upstream.h"
#include "http_client.h"
#include "io_error.h"
#include "message_cache.h"
#include "shell_adapter.h"
#include "spell_check.h"
#include "stdout_log.h"
#include "system_menu.h"
#include "video_proxy.h"

namespace kolvane {

namespace {

constexpr int kFatalExitCode = 101;

}  // namespace

void fatal(std::string_view message, std::string_view error) {
  std::cout.flush();
  std::cerr << message << ": " << error << std::endl;
  std::_Exit(kFatalExitCode);
}

std::optional<std::string> setup_app(shell::App& app, HostState& host) {
  auto handle = std::make_shared<ShellAppHandle>(app);

  auto folder = data_dir(*handle);
  if (!folder) fatal("Nie udało się pobrać folderu danych", folder.error());

  std::error_code ec;
  std::filesystem::create_directories(folder.value(), ec);
  if (ec) fatal("Nie udało się utworzyć folderu danych", io_error_to_string(ec));

  const std::filesystem::path db_path = folder.value() / "chat_history.db";
  std::cout << "[DB] Otwieram bazę w: " << db_path.string() << std::endl;

  auto connection = sqlite::Connection::open(db_path);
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

  // Opening the dictionary takes long enough to stall the window; the commands wait for it.
  host.spell = SpellService::start_polish(folder.value());

  host.app = handle;

  // The system menu's extension on the main window, now or once its native window exists.
  if (auto main = handle->window("main")) install_system_menu_extension(handle.get(), main);
  return std::nullopt;
}

}  // namespace kolvane
