/*
 * Answers GET requests for the application's pages from the embedded file table. The path picks a
 * file, the file is decompressed, and an HTML page gets a policy element written into it before
 * the bytes go to the web engine. That policy is put together anew for each HTML answer from the
 * base policy, the file's hash sources and the aliases.
 */
#include "app_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <sstream>

#include "app.h"

namespace kolvane::shell {

namespace {

// Keeps empty pieces between separators, which page_policy has to skip, but a separator at the
// very end adds none: "a;" gives just "a".
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{std::string(text)};
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

std::string escape_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// With the alias pair (A, B) and the hash source H, "default-src 'self'; img-src A" becomes
// "default-src 'self'; img-src A B; script-src 'self' H;".
std::string page_policy(std::string_view policy, std::string_view hash_sources,
                        const SourceAliases& aliases) {
  std::vector<std::vector<std::string>> directives;
  for (const std::string& raw : split(policy, ';')) {
    std::vector<std::string> tokens;
    for (const std::string& t : split(raw, ' ')) {
      if (t.empty()) continue;
      tokens.push_back(t);
      // Runs through all pairs, since one source has an alias for each listener lane and a request
      // may be redirected to any of them. The match is on the exact text of the source.
      for (const auto& [source, alias] : aliases) {
        if (t == source) tokens.push_back(alias);
      }
    }
    if (!tokens.empty()) directives.push_back(std::move(tokens));
  }
  if (!hash_sources.empty()) {
    auto named = [&](std::string_view name) {
      return std::find_if(directives.begin(), directives.end(),
                          [&](const auto& d) { return d.front() == name; });
    };
    auto scripts = named("script-src");
    if (scripts == directives.end()) {
      // Scripts fall back to default-src; the hashes need a script-src of the same sources.
      const auto fallback = named("default-src");
      std::vector<std::string> derived{"script-src"};
      if (fallback != directives.end())
        derived.insert(derived.end(), fallback->begin() + 1, fallback->end());
      directives.push_back(std::move(derived));
      // push_back may move the vector's storage and invalidate earlier iterators, so the new
      // directive is taken from the end.
      scripts = directives.end() - 1;
    }
    scripts->emplace_back(hash_sources);
  }
  std::string out;
  for (const auto& tokens : directives) {
    if (!out.empty()) out += ' ';
    for (std::size_t i = 0; i < tokens.size(); ++i) out += (i ? " " : "") + tokens[i];
    out += ';';
  }
  return out;
}

std::string with_policy(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\">";
  // Lowering works byte for byte, so a position found here is also right in the original text.
  std::string lowered(html);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::size_t at = 0;
  for (std::size_t pos = lowered.find("<head"); pos != std::string::npos;
       pos = lowered.find("<head", pos + 1)) {
    // The next character tells "<head>" from "<header>". In "<html><head><title>" the closing
    // bracket is at 11, so the element goes in at 12; with no head tag it goes at the very start.
    const char next = pos + 5 < lowered.size() ? lowered[pos + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n') {
      at = lowered.find('>', pos);
      at = at == std::string::npos ? 0 : at + 1;
      break;
    }
  }
  std::string out(html);
  out.insert(at, meta);
  return out;
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  std::string path = job->requestUrl().path().toStdString();
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedFile* file = find_embedded(files_, path);
  if (!file) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  std::optional<std::string> bytes = decompress(*file);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  const std::string_view mime = mime_type_for(path);
  if (mime.starts_with("text/html")) {
    bytes = with_policy(*bytes, page_policy(policy_, file->csp_sources, aliases_));
  }
  // The job is the buffer's parent, so the bytes last as long as the request does. The data must
  // be set before open(), as QBuffer ignores setData() while open.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), buffer);
}

void register_app_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), kAppScheme.size()));
  // Host syntax leaves no room for a port, which agrees with is_app_origin accepting only an
  // address without one.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so that the pages are a secure context (media devices, cache storage, crypto).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace kolvane::shell
