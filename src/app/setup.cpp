#include "setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "data_dir.h"
#include "io_error.h"
#include "message_cache.h"
#include "shell_adapter.h"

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

  std::filesystem::create_directories(folder.value() / kMediaCacheFolder, ec);  // errors ignored

  host.app = handle;
  return std::nullopt;
}

}  // namespace kolvane
