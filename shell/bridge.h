#pragma once

// The command bridge of one window: the object the page's isolated world reaches through
// QWebChannel, the scripts that define window.__KOLVANE__ in the page, and the binary path that
// carries large byte arguments and results through the loopback listener as they are.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app.h"

namespace kolvane::shell {

// The attribute that marks an element as the window's drag region.
inline constexpr const char* kDragRegionAttribute = "data-kolvane-drag-region";
// The page reaches the binary path at http://<this>.localhost, which the shell sends on to the
// loopback listener with its key.
inline constexpr std::string_view kBridgeScheme = "bridge";

class Bridge final : public QObject {
  Q_OBJECT

 public:
  // Receives every call of the page (the window label left empty).
  using CallSink = std::function<void(Call)>;
  using PageReset = std::function<void()>;

  // `page_settings`: JSON object text the page finds as window.__KOLVANE__.settings.
  Bridge(Window& window, std::string page_settings, CallSink calls, PageReset reset);

  // Installs the channel and the scripts into the window's page.
  void install();
  // Sends one message (JSON text) to the page. Loop thread.
  void send(const std::string& message);
  // A call on the binary path: POST /invoke?command=..&key=..&args=.. whose body is the byte
  // argument `key`; answered with the result's bytes, its JSON, or the error text as JSON with
  // status 400. Loop thread; does nothing long there.
  void call_with_bytes(HttpRequest request, std::shared_ptr<HttpResponder> responder);

  // Called by the page's isolated world; packet = "<id>\n<command>\n<arguments JSON>".
  Q_INVOKABLE void call(const QString& packet);
  // Called by the page's isolated world when a new document has connected.
  Q_INVOKABLE void hello();

 Q_SIGNALS:
  void message(const QString& text);

 private:
  bool from_app_origin() const;

  Window& window_;
  std::string page_settings_;
  CallSink calls_;
  PageReset reset_;
  quint64 generation_ = 0;
};

}  // namespace kolvane::shell
