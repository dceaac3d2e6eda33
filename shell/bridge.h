#pragma once

// The command bridge of one window: the object the page's isolated world reaches through
// QWebChannel, and the scripts that define window.__KOLVANE__ in the page.

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace kolvane::shell {

class Window;

// The attribute that marks an element as the window's drag region.
inline constexpr const char* kDragRegionAttribute = "data-kolvane-drag-region";

class Bridge final : public QObject {
  Q_OBJECT

 public:
  // Receives every call of the page: window label, command, JSON text of the arguments, and the
  // function that sends the answer message.
  using CallSink = std::function<void(std::string command, std::string args_json,
                                      std::function<void(bool, std::string)> answer)>;
  using PageReset = std::function<void()>;

  // `page_settings`: JSON object text the page finds as window.__KOLVANE__.settings.
  Bridge(Window& window, std::string page_settings, CallSink calls, PageReset reset);

  // Installs the channel and the scripts into the window's page.
  void install();
  // Sends one message (JSON text) to the page. Loop thread.
  void send(const std::string& message);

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
