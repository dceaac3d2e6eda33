#include "app_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <sstream>

#include "app.h"

namespace kolvane::shell {

namespace {

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{std::string(text)};
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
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

std::string page_policy(std::string_view policy, std::string_view hash_sources,
                        const SourceAliases& aliases) {
  std::string out;
  for (const std::string& raw : split(policy, ';')) {
    const std::string directive = trim(raw);
    if (directive.empty()) continue;
    std::vector<std::string> tokens;
    for (const std::string& t : split(directive, ' ')) {
      if (t.empty()) continue;
      tokens.push_back(t);
      for (const auto& [source, alias] : aliases) {
        if (t == source) tokens.push_back(alias);
      }
    }
    if (tokens.front() == "script-src" && !hash_sources.empty()) {
      tokens.emplace_back(hash_sources);
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) out += (i ? " " : "") + tokens[i];
    out += "; ";
  }
  if (!out.empty()) out.pop_back();  // the policy ends with ";"
  return out;
}

std::string with_policy(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\">";
  std::string lowered(html);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::size_t at = 0;
  for (std::size_t pos = lowered.find("<head"); pos != std::string::npos;
       pos = lowered.find("<head", pos + 1)) {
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
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), buffer);
}

void register_app_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), kAppScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so that the pages are a secure context (media devices, cache storage, crypto).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace kolvane::shell
