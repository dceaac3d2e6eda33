/*
 * Checks the text of desktop entries and the autostart file built from it. Quoting is tested by
 * itself first, then as it appears in the `Exec` line that `Autostart` writes to disk, and last in
 * an entry that registers a link scheme. The autostart test works in its own temporary folder and
 * follows one entry from absent to written to removed.
 */
#include "window/desktop_entry.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kolvane {
namespace {

// Plain words pass unchanged, and a space is enough to need quotes. Inside them `$` and `"` get a
// backslash and `%` is doubled, so /opt/100%/k becomes "/opt/100%%/k". An empty argument becomes a
// pair of quotes, or it would vanish from the command line.
TEST(DesktopExecQuote, QuotesWhatTheLauncherWouldSplitOrExpand) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/usr/bin/kolvane", "/usr/bin/kolvane"},
      {"--autostart", "--autostart"},
      {"/home/a b/kolvane", "\"/home/a b/kolvane\""},
      {"/opt/$HOME/k", "\"/opt/\\$HOME/k\""},
      {"/opt/100%/k", "\"/opt/100%%/k\""},
      {"a\"b", "\"a\\\"b\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_quote(c.in), c.out) << c.in;
}

TEST(Autostart, EnableWritesTheEntryWithItsArgumentAndDisableRemovesIt) {
  auto dir =
      std::filesystem::temp_directory_path() / ("kolvane-autostart-" + std::to_string(getpid()));
  // Neither this folder nor its parent exists yet, so `enable` has to create both.
  Autostart autostart{
      dir / "autostart" / "kolvane.desktop", "/opt/Kolvane app/kolvane", {"--autostart"}};
  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_FALSE(autostart.enable());
  EXPECT_TRUE(autostart.is_enabled());
  std::ifstream in(autostart.entry);
  std::stringstream text;
  text << in.rdbuf();
  // The newlines on both sides pin the whole line, so extra text before `Exec` or after the
  // argument fails.
  EXPECT_NE(text.str().find("\nExec=\"/opt/Kolvane app/kolvane\" --autostart\n"), std::string::npos)
      << text.str();
  ASSERT_FALSE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_FALSE(autostart.disable()) << "disabling twice is fine";
  std::filesystem::remove_all(dir);
}

TEST(DesktopEntryText, DeclaresTheLinkScheme) {
  auto text =
      desktop_entry_text("Kolvane", "/usr/bin/kolvane", {"%u"}, {"x-scheme-handler/kolvane"});
  EXPECT_NE(text.find("MimeType=x-scheme-handler/kolvane;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=/usr/bin/kolvane %u\n"), std::string::npos) << "field code kept";
}

}  // namespace
}  // namespace kolvane
