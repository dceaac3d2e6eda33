/*
 * Places the data folder beside the application's local-data folder, not inside it.
 */
#include "base/data_dir.h"

#include <string>

namespace kolvane {

Result<std::filesystem::path> data_dir(const AppHandle& app) {
  std::string error;
  std::filesystem::path local = app.app_local_data_dir(error);
  if (!error.empty()) return fail(error);
  // A bare root such as "/" is its own parent, so testing for emptiness is not enough.
  if (local.empty() || local == local.root_path()) return fail("Brak katalogu nadrzędnego");
  return local.parent_path() / "Kolvane" / "data";
}

}  // namespace kolvane
