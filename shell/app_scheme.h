#pragma once

// Serves the application's own pages (kolvane-app://localhost/...) from the embedded file table,
// with the content security policy put into every HTML page.

#include <QWebEngineUrlSchemeHandler>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embedded_files.h"

namespace kolvane::shell {

// Source aliases: wherever the policy names `first`, `second` is admitted beside it (the loopback
// listener that serves a custom http scheme).
using SourceAliases = std::vector<std::pair<std::string, std::string>>;

// The policy of one page: the base policy with the page's hash sources added to script-src and
// each alias source added after the source it stands for.
std::string page_policy(std::string_view policy, std::string_view hash_sources,
                        const SourceAliases& aliases);

// The page with the policy as the first element of its head.
std::string with_policy(std::string_view html, std::string_view policy);

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AppSchemeHandler(EmbeddedFiles files, std::string policy, SourceAliases aliases, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent),
        files_(files),
        policy_(std::move(policy)),
        aliases_(std::move(aliases)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  EmbeddedFiles files_;
  std::string policy_;
  SourceAliases aliases_;
};

// Registers the page origin's scheme; must run before the Qt application exists.
void register_app_scheme();

}  // namespace kolvane::shell
